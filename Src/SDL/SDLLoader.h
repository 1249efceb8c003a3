// Loading SDL at run time. One library file is held by at most one loader of the process.
#pragma once
#include <cstdint>
#include <string>

#include "FFBase/Component.h"
#include "FFLoad/FFLoad.h"

namespace tw {

namespace platform {
class TCriticalSection;
}

// The SDL library loaded when no other file is named. The name "SDL.dll" used by hosts that
// were written for another platform stands for it too.
constexpr const char* kDefaultSDLLibrary = "libSDL2-2.0.so.0";

struct TSDL_version {
  uint8_t major = 0;
  uint8_t minor = 0;
  uint8_t patch = 0;
};

class TSDLLoader : public TObject {
 public:
  TSDLLoader();
  ~TSDLLoader() override;

  // Loads AFile from the folder APath (or through the system's search order when the folder does
  // not hold it). Loading the file this loader already holds answers true at once; a file held
  // by another loader is refused with "%s alreay loaded in another instance.".
  bool Load(const TPathFileName& APath, const TPathFileName& AFile);
  bool Loaded() const { return FHandle && FFixuped; }
  void Unload();

  // The path or name the library was loaded by; empty when none.
  const TPathFileName& LibFile() const { return FLibFile; }
  TSDL_version SDLVersion() const { return FSDLVersion; }
  const std::string& LastErrMsg() const { return FLastErrMsg; }

 private:
  void Release();

  TPathFileName FLibFile;
  platform::TLibHandle FHandle = nullptr;
  bool FFixuped = false;
  TSDL_version FSDLVersion;
  std::string FLastErrMsg;
};

// Serialises loading, unloading and SDL's initialisation for a playback across all players.
platform::TCriticalSection& SDLGlobalLock();

}  // namespace tw

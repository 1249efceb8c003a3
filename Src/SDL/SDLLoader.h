// Loading SDL at run time. One library file is held by at most one loader of the process.
#pragma once
#include <cstdint>
#include <string>

#include "FFBase/Component.h"
#include "FFLoad/FFLoad.h"
#include "SDL/SDLEntries.h"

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
  // not hold it) and binds every entry point of SDLEntries.inc. The library is known by APath
  // joined with AFile (AFile alone without a folder). Loading the name this loader already holds (letter case included)
  // answers true at once; a name held by any loader, this one included, when compared without
  // regard to letter case is refused with "%s alreay loaded in another instance.". A missing
  // required entry releases the library again and names the entry in LastErrMsg.
  bool Load(const TPathFileName& APath, const TPathFileName& AFile);
  bool Loaded() const { return FHandle && FFixuped; }
  void Unload();

  // The path or name the library was loaded by; empty when none.
  const TPathFileName& LibFile() const { return FLibFile; }
  TSDL_version SDLVersion() const { return FSDLVersion; }
  // The bound entry points; all null while not loaded.
  const TSDLEntries& Entries() const { return FEntries; }
  const std::string& LastErrMsg() const { return FLastErrMsg; }

 private:
  void Release();

  TPathFileName FLibFile;
  platform::TLibHandle FHandle = nullptr;
  bool FFixuped = false;
  TSDL_version FSDLVersion;
  std::string FLastErrMsg;
  TSDLEntries FEntries;
};

// Serialises loading, unloading and SDL's initialisation for a playback across all players.
platform::TCriticalSection& SDLGlobalLock();

}  // namespace tw

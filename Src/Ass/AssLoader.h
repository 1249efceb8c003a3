// Loading libass, the renderer of text subtitles, at run time: once per process, shared by every
// player. Without it text subtitles are off and everything else works.
#pragma once
#include <mutex>
#include <string>

#include "Ass/AssEntries.h"
#include "FFLoad/FFLoad.h"

namespace tw {

// The library loaded when no other file is named, and the oldest version taken (0.15.0: the
// one whose interface the entries above follow).
constexpr const char* kDefaultAssLibrary = "libass.so.9";
constexpr int kMinAssVersion = 0x01500000;

class TAssLoader {
 public:
  TAssLoader() = default;
  ~TAssLoader();
  TAssLoader(const TAssLoader&) = delete;
  TAssLoader& operator=(const TAssLoader&) = delete;

  // Loads ALibraryName (kDefaultAssLibrary when empty) from the folder AFolder, or through the
  // system's search order when the folder does not hold it, binds every entry point and checks
  // the version. True at once when loaded already. False with the reason in LastErrMsg: the
  // library is missing ("Load library %s error: %s"), lacks an entry, or is older than
  // kMinAssVersion. Any thread.
  bool Load(const TPathFileName& AFolder = {}, const TPathFileName& ALibraryName = {});
  bool Loaded() const;
  void Unload();

  // The library's version (LIBASS_VERSION's form: 0xMMmmpp..), 0 while not loaded.
  int Version() const;
  // The bound entry points; all null while not loaded. Valid until Unload.
  const TAssEntries& Entries() const { return FEntries; }
  std::string LastErrMsg() const;

 private:
  void Release();

  mutable std::mutex FLock;
  platform::TLibHandle FHandle = nullptr;
  TAssEntries FEntries;
  int FVersion = 0;
  std::string FLastErrMsg;
};

// The process's loader of libass.
TAssLoader& AssLoader();

}  // namespace tw

#include "SDL/SDLLoader.h"

#include <strings.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "FFLog/FFLog.h"
#include "Platform/Paths.h"
#include "Platform/Sync.h"
#include "SDL/SDLEvents.h"

namespace tw {

namespace {

struct TLoadedSDL {
  TPathFileName File;  // compared without regard to letter case
  platform::TLibHandle Handle;
};

struct TSDLModule {
  platform::TCriticalSection Lock;
  std::vector<TLoadedSDL> Loaded;
};

TSDLModule& Module() {
  static TSDLModule m;
  return m;
}

bool SameFileName(const std::string& A, const std::string& B) { return strcasecmp(A.c_str(), B.c_str()) == 0; }

std::vector<TLoadedSDL>::iterator FindLoaded(const TPathFileName& AFile) {
  auto& files = Module().Loaded;
  return std::find_if(files.begin(), files.end(), [&](const TLoadedSDL& f) { return SameFileName(f.File, AFile); });
}

// Another name (a link, the bare name beside a path) can reach a library instance that is
// already loaded; the instance is then shared and must not be shut down by one of its holders.
bool HandleShared(platform::TLibHandle AHandle) {
  const auto& files = Module().Loaded;
  return std::count_if(files.begin(), files.end(), [&](const TLoadedSDL& f) { return f.Handle == AHandle; }) > 1;
}

void BindAll(const TPathFileName& AFile, platform::TLibHandle AHandle, TSDLEntries& AEntries) {
#define TW_SDL_REQ(name) \
  AEntries.name = reinterpret_cast<decltype(&::name)>(BindEntry(AFile, AHandle, #name, false));
#define TW_SDL_OPT(name) \
  AEntries.name = reinterpret_cast<decltype(&::name)>(BindEntry(AFile, AHandle, #name, true));
#include "SDL/SDLEntries.inc"
#undef TW_SDL_REQ
#undef TW_SDL_OPT
}

}  // namespace

platform::TCriticalSection& SDLGlobalLock() { return Module().Lock; }

TSDLLoader::TSDLLoader() = default;

TSDLLoader::~TSDLLoader() { Unload(); }

bool TSDLLoader::Load(const TPathFileName& APath, const TPathFileName& AFile) {
  const TPathFileName file = SameFileName(AFile, "SDL.dll") ? TPathFileName(kDefaultSDLLibrary) : AFile;
  const TPathFileName full = APath.empty() ? file : platform::IncludeTrailingPathDelimiter(APath) + file;

  std::lock_guard<platform::TCriticalSection> guard(Module().Lock);
  if (Loaded() && FLibFile == full) return true;
  if (FindLoaded(full) != Module().Loaded.end()) {
    FLastErrMsg = FormatMessage("%s alreay loaded in another instance.", full.c_str());
    return false;
  }
  Release();

  std::string error;
  FHandle = LoadLibraryFrom(APath, file, error);
  if (!FHandle) {
    // Named as last tried: the folder's copy, or the bare name when the folder has none.
    const TPathFileName tried = !APath.empty() && platform::FileExists(full) ? full : file;
    FLastErrMsg = FormatMessage("Load library %s error: %s", tried.c_str(), error.c_str());
    return false;
  }
  try {
    BindAll(full, FHandle, FEntries);
    SDL_version v{};
    FEntries.SDL_GetVersion(&v);
    FSDLVersion = {v.major, v.minor, v.patch};
    FFixuped = true;
  } catch (const std::exception& e) {
    FLastErrMsg = e.what();
  }
  if (!FFixuped) {
    Release();
    return false;
  }
  FLibFile = full;
  Module().Loaded.push_back({full, FHandle});
  return true;
}

void TSDLLoader::Unload() {
  std::lock_guard<platform::TCriticalSection> guard(Module().Lock);
  Release();
}

void TSDLLoader::Release() {
  FSDLVersion = {};
  if (FFixuped) {
    // Whatever is still initialised goes down with the last holder of the library; the code
    // stays mapped, so its threads would otherwise keep running unowned.
    if (FEntries.SDL_Quit && !HandleShared(FHandle)) {
      FEntries.SDL_Quit();
      ForgetPlayerEvents();
    }
    FFixuped = false;
  }
  FEntries = TSDLEntries{};
  if (FHandle) {
    platform::FreeSharedLibrary(FHandle);
    FHandle = nullptr;
  }
  if (!FLibFile.empty()) {
    auto it = FindLoaded(FLibFile);
    if (it != Module().Loaded.end()) Module().Loaded.erase(it);
    FLibFile.clear();
  }
}

}  // namespace tw

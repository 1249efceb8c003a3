#include "SDL/SDLLoader.h"

#include <SDL_version.h>
#include <strings.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "FFLog/FFLog.h"
#include "Platform/Paths.h"
#include "Platform/Sync.h"

namespace tw {

namespace {

struct TSDLModule {
  platform::TCriticalSection Lock;
  std::vector<TPathFileName> LoadedFiles;  // compared without regard to letter case
};

TSDLModule& Module() {
  static TSDLModule m;
  return m;
}

bool SameFileName(const std::string& A, const std::string& B) { return strcasecmp(A.c_str(), B.c_str()) == 0; }

std::vector<TPathFileName>::iterator FindLoaded(const TPathFileName& AFile) {
  auto& files = Module().LoadedFiles;
  return std::find_if(files.begin(), files.end(), [&](const TPathFileName& f) { return SameFileName(f, AFile); });
}

}  // namespace

platform::TCriticalSection& SDLGlobalLock() { return Module().Lock; }

TSDLLoader::TSDLLoader() = default;

TSDLLoader::~TSDLLoader() { Unload(); }

bool TSDLLoader::Load(const TPathFileName& APath, const TPathFileName& AFile) {
  const TPathFileName file = SameFileName(AFile, "SDL.dll") ? TPathFileName(kDefaultSDLLibrary) : AFile;
  // The name the library is known by: its path in the folder when the folder holds it, else the
  // bare name that the system's search order resolves.
  const TPathFileName inFolder = APath.empty() ? TPathFileName() : platform::IncludeTrailingPathDelimiter(APath) + file;
  const TPathFileName full = !inFolder.empty() && platform::FileExists(inFolder) ? inFolder : file;

  if (Loaded() && FLibFile == full) return true;

  std::lock_guard<platform::TCriticalSection> guard(Module().Lock);
  if (FindLoaded(full) != Module().LoadedFiles.end()) {
    FLastErrMsg = FormatMessage("%s alreay loaded in another instance.", full.c_str());
    return false;
  }
  Release();

  std::string error;
  FHandle = LoadLibraryFrom(APath, file, error);
  if (!FHandle) {
    FLastErrMsg = FormatMessage("Load library %s error: %s", full.c_str(), error.c_str());
    return false;
  }
  try {
    auto getVersion = reinterpret_cast<decltype(&::SDL_GetVersion)>(BindEntry(full, FHandle, "SDL_GetVersion", false));
    SDL_version v{};
    getVersion(&v);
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
  Module().LoadedFiles.push_back(full);
  return true;
}

void TSDLLoader::Unload() {
  std::lock_guard<platform::TCriticalSection> guard(Module().Lock);
  Release();
}

void TSDLLoader::Release() {
  FSDLVersion = {};
  FFixuped = false;
  if (FHandle) {
    platform::FreeSharedLibrary(FHandle);
    FHandle = nullptr;
  }
  if (!FLibFile.empty()) {
    auto it = FindLoaded(FLibFile);
    if (it != Module().LoadedFiles.end()) Module().LoadedFiles.erase(it);
    FLibFile.clear();
  }
}

}  // namespace tw

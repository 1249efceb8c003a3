/*
 * Loads libass on demand, binds every entry listed in AssEntries.inc into FEntries and rejects a
 * library older than kMinAssVersion. One mutex guards the handle, entries, version and last error.
 * The public methods take it, while Release expects its caller to hold it. A failed Load leaves
 * everything as if nothing had been loaded.
 */
#include "Ass/AssLoader.h"

#include <stdexcept>

#include "FFLog/FFLog.h"
#include "Platform/Library.h"

namespace tw {

namespace {

// Splits a packed version into three fields: 4 bits from bit 28, then 8 bits from bit 20, then 8
// bits from bit 12. For example, 0x00F00000 prints as 0.15.0.
std::string VersionText(int AVersion) {
  return FormatMessage("%d.%d.%d", (AVersion >> 28) & 0xF, (AVersion >> 20) & 0xFF, (AVersion >> 12) & 0xFF);
}

}  // namespace

TAssLoader::~TAssLoader() { Unload(); }

bool TAssLoader::Load(const TPathFileName& AFolder, const TPathFileName& ALibraryName) {
  const TPathFileName file = ALibraryName.empty() ? TPathFileName(kDefaultAssLibrary) : ALibraryName;
  std::lock_guard<std::mutex> guard(FLock);
  // A second Load returns at once without rebinding, whatever folder or file it names.
  if (FHandle) return true;
  std::string error;
  FHandle = LoadLibraryFrom(AFolder, file, error);
  if (!FHandle) {
    FLastErrMsg = FormatMessage("Load library %s error: %s", file.c_str(), error.c_str());
    return false;
  }
  try {
#define TW_ASS_REQ(name) FEntries.name = reinterpret_cast<decltype(&::name)>(BindEntry(file, FHandle, #name, false));
#define TW_ASS_OPT(name) FEntries.name = reinterpret_cast<decltype(&::name)>(BindEntry(file, FHandle, #name, true));
#include "Ass/AssEntries.inc"
#undef TW_ASS_REQ
#undef TW_ASS_OPT
    const int version = FEntries.ass_library_version();
    if (version < kMinAssVersion)
      throw std::runtime_error(FormatMessage("%s is version %s; text subtitles need %s or later.", file.c_str(),
                                             VersionText(version).c_str(), VersionText(kMinAssVersion).c_str()));
    FVersion = version;
  } catch (const std::exception& e) {
    FLastErrMsg = e.what();
    Release();
    return false;
  }
  FLastErrMsg.clear();
  return true;
}

bool TAssLoader::Loaded() const {
  std::lock_guard<std::mutex> guard(FLock);
  return FHandle != nullptr;
}

void TAssLoader::Unload() {
  std::lock_guard<std::mutex> guard(FLock);
  Release();
}

int TAssLoader::Version() const {
  std::lock_guard<std::mutex> guard(FLock);
  return FVersion;
}

std::string TAssLoader::LastErrMsg() const {
  std::lock_guard<std::mutex> guard(FLock);
  return FLastErrMsg;
}

// Callers hold FLock.
void TAssLoader::Release() {
  FEntries = TAssEntries{};
  FVersion = 0;
  if (FHandle) {
    platform::FreeSharedLibrary(FHandle);
    FHandle = nullptr;
  }
}

// The function-local static is built on first use, which C++11 makes thread-safe. Its destructor
// unloads the library at exit.
TAssLoader& AssLoader() {
  static TAssLoader loader;
  return loader;
}

}  // namespace tw

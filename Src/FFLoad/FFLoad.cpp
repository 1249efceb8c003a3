/*
 * Loads a fixed set of media shared libraries plus the C library, fills each listed function
 * pointer from them, checks each library's major version against the headers, and runs its
 * registration hooks. All per-library state sits in one lazily built module record, indexed by the
 * library enum, which every TFFLoader method shares. A load may first pull in copies of its
 * dependencies from the same folder, and it is refused if the process ends up with two utility
 * libraries. A user count blocks unloading and renaming while playbacks or decoders are open. Load
 * must succeed before any bound pointer is called, and Unload clears every pointer again.
 */
#include "FFLoad/FFLoad.h"

#include <array>
#include <atomic>
#include <cassert>
#include <vector>

#include "FFLoad/FFEntries.h"
#include "FFLoad/LockManager.h"
#include "FFLog/FFLog.h"
#include "FFUtils/UnicodeProtocol.h"
#include "Platform/Paths.h"

namespace tw {

namespace {

// One entry point: its name, whether it may be missing, and where the address goes.
struct TEntry {
  // Symbol name passed to the platform lookup.
  const char* Name;
  // When true, a missing symbol stores null instead of failing the whole library.
  bool Optional;
  // Writes the found address into its function pointer; passing null clears it, which Unbind
  // relies on.
  void (*Store)(void* AAddress);
};

// Expands to one TEntry initialiser with a trailing comma, so each .inc line adds one row; the
// lambda casts the raw address to the exact type of the pointer it fills.
#define TW_ENTRY(ns, name, opt) \
  TEntry{#name, opt, [](void* p) { ns::name = reinterpret_cast<decltype(ns::name)>(p); }},
#define TW_REQ(name) TW_ENTRY(ff, name, false)
// The _T forms ignore their extra arguments here, so typed and untyped lines bind the same way.
#define TW_REQ_T(name, ...) TW_ENTRY(ff, name, false)
#define TW_OPT(name) TW_ENTRY(ff, name, true)
#define TW_OPT_T(name, ...) TW_ENTRY(ff, name, true)

const TEntry kAVCodecEntries[] = {
#include "FFLoad/Entries/avcodec.inc"
};
const TEntry kAVDeviceEntries[] = {
#include "FFLoad/Entries/avdevice.inc"
};
const TEntry kAVFilterEntries[] = {
#include "FFLoad/Entries/avfilter.inc"
};
const TEntry kAVFormatEntries[] = {
#include "FFLoad/Entries/avformat.inc"
};
const TEntry kAVUtilEntries[] = {
#include "FFLoad/Entries/avutil.inc"
};
const TEntry kSWResampleEntries[] = {
#include "FFLoad/Entries/swresample.inc"
};
const TEntry kSWScaleEntries[] = {
#include "FFLoad/Entries/swscale.inc"
};

#undef TW_REQ
#undef TW_REQ_T
// Required C-library entries fill crt:: pointers rather than ff:: ones; TW_OPT keeps its earlier
// definition.
#define TW_REQ(name) TW_ENTRY(crt, name, false)
#define TW_REQ_T(name, ...) TW_ENTRY(crt, name, false)
const TEntry kLibCEntries[] = {
#include "FFLoad/Entries/libc.inc"
};
#undef TW_REQ
#undef TW_REQ_T
#undef TW_OPT
#undef TW_OPT_T
#undef TW_ENTRY

// Pointer plus count, so entry arrays of different lengths fit in one table row type.
struct TEntryList {
  const TEntry* First;
  size_t Count;
};
// N is deduced from the array itself, so a count can never drift from its entry list.
template <size_t N>
constexpr TEntryList ListOf(const TEntry (&AEntries)[N]) {
  return {AEntries, N};
}

// Rows are looked up as kLibraryTable[ALib], so their order must match the TLibrary values. The
// fourth info field is what Load reads as InLibraryPath. The C library row is false there and has
// major -1, which is never checked because it has no version function.
struct TLibraryRow {
  TLibraryInfo Info;
  TEntryList Entries;
};

// Major versions from the headers this program is compiled against.
const TLibraryRow kLibraryTable[kLibraryCount] = {
    {{avCodec, "avcodec", LIBAVCODEC_VERSION_MAJOR, true, "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR)},
     ListOf(kAVCodecEntries)},
    {{avDevice, "avdevice", LIBAVDEVICE_VERSION_MAJOR, true, "libavdevice.so." AV_STRINGIFY(LIBAVDEVICE_VERSION_MAJOR)},
     ListOf(kAVDeviceEntries)},
    {{avFilter, "avfilter", LIBAVFILTER_VERSION_MAJOR, true, "libavfilter.so." AV_STRINGIFY(LIBAVFILTER_VERSION_MAJOR)},
     ListOf(kAVFilterEntries)},
    {{avFormat, "avformat", LIBAVFORMAT_VERSION_MAJOR, true, "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR)},
     ListOf(kAVFormatEntries)},
    {{avUtil, "avutil", LIBAVUTIL_VERSION_MAJOR, true, "libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR)},
     ListOf(kAVUtilEntries)},
    {{swResample, "swresample", LIBSWRESAMPLE_VERSION_MAJOR, true,
      "libswresample.so." AV_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR)},
     ListOf(kSWResampleEntries)},
    {{swScale, "swscale", LIBSWSCALE_VERSION_MAJOR, true, "libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR)},
     ListOf(kSWScaleEntries)},
    {{myUtil, "c", -1, false, "libc.so.6"}, ListOf(kLibCEntries)},
};

// The run-time version function of a library, once bound.
unsigned (*VersionFunction(TLibrary ALib))() {
  // Returns the stored pointer, which stays null until Bind has filled it and becomes null again
  // after Unbind.
  switch (ALib) {
    case avCodec: return ff::avcodec_version;
    case avDevice: return ff::avdevice_version;
    case avFilter: return ff::avfilter_version;
    case avFormat: return ff::avformat_version;
    case avUtil: return ff::avutil_version;
    case swResample: return ff::swresample_version;
    case swScale: return ff::swscale_version;
    case myUtil: return nullptr;
  }
  return nullptr;
}

// The order in which libraries depend on one another. When a library is loaded from a folder,
// the folder's copies of everything before it in this order are loaded first, so its
// dependencies resolve to those copies and not to the system's.
const char* const kDependencyOrder[] = {
    "libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR),
    "libswresample.so." AV_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR),
    "libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR),
    "libpostproc.so." AV_STRINGIFY(LIBPOSTPROC_VERSION_MAJOR),
    "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR),
    "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR),
    "libavfilter.so." AV_STRINGIFY(LIBAVFILTER_VERSION_MAJOR),
    "libavdevice.so." AV_STRINGIFY(LIBAVDEVICE_VERSION_MAJOR),
};

// Matches the library's default file name against the order list, ignoring any custom name. For
// example avformat gives 5, so indices 0 to 4 are loaded ahead of it. avutil gives 0, and the C
// library gives -1, so neither loads anything first.
int DependencyRank(TLibrary ALib) {
  const std::string file = kLibraryTable[ALib].Info.DefaultFile;
  for (size_t i = 0; i < std::size(kDependencyOrder); ++i)
    if (file == kDependencyOrder[i]) return static_cast<int>(i);
  return -1;
}

// Handle is set once the file is open, and Fixuped once every entry is bound and the version
// matches. Loaded needs both.
struct TLibraryStatus {
  TLibrary Lib;
  TPathFileName Name;
  platform::TLibHandle Handle = nullptr;
  bool Fixuped = false;
  std::vector<platform::TLibHandle> Siblings;  // the folder's copies loaded ahead of it
};

struct TLoaderModule {
  std::string LastErrMsg;
  TPathFileName LibraryPath;
  std::array<TLibraryStatus, kLibraryCount> Status{};
  // Playbacks and decoders register on the threads that open and end them.
  std::atomic<int> Users{0};
  // Set once, so protocol registration is tried only once per process, even across unload and
  // reload.
  bool UnicodeProtocolTried = false;
  bool UnicodeProtocolRegistered = false;
  // Slot i describes TLibrary(i), matching the table's indexing.
  TLoaderModule() {
    for (int i = 0; i < kLibraryCount; ++i) Status[static_cast<size_t>(i)].Lib = static_cast<TLibrary>(i);
  }
};

TLoaderModule& Module() {
  // Built on first use by whichever caller reaches it first.
  static TLoaderModule m;
  return m;
}

TLibraryStatus& StatusOf(TLibrary ALib) { return Module().Status[ALib]; }

// Clears every pointer, so no stale address into a freed library can be called.
void Unbind(TLibrary ALib) {
  const TEntryList& list = kLibraryTable[ALib].Entries;
  for (size_t i = 0; i < list.Count; ++i) list.First[i].Store(nullptr);
}

// Binds every entry point of the library, checks its version and runs its registration step.
// Throws with the message for LastErrMsg on the first failure.
void Bind(TLibrary ALib, const TPathFileName& AFile, platform::TLibHandle AHandle) {
  // Stops at the first required entry that is missing. Entries stored before it stay set until
  // Load's failure path calls Unbind.
  const TEntryList& list = kLibraryTable[ALib].Entries;
  for (size_t i = 0; i < list.Count; ++i)
    list.First[i].Store(BindEntry(AFile, AHandle, list.First[i].Name, list.First[i].Optional));

  const TLibraryInfo& info = kLibraryTable[ALib].Info;
  if (auto version = VersionFunction(ALib)) {
    const unsigned v = version();
    // Packed as major in bits 16 and up, minor in bits 8–15 and micro in bits 0–7. For example
    // 0x3A1264 gives 58.18.100, and its major 58 must equal the header's.
    const int major = static_cast<int>(v >> 16);
    if (major != info.MajorVersion)
      throw std::runtime_error(FormatMessage(
          "Library %s has version %u.%u.%u, but this program was built for major version %d.", AFile.c_str(),
          v >> 16, (v >> 8) & 0xFF, v & 0xFF, info.MajorVersion));
  }

  // Some registration entries are checked for null before the call because they may be bound as
  // optional.
  switch (ALib) {
    case avCodec:
      if (ff::avcodec_register_all) ff::avcodec_register_all();
      break;
    case avDevice:
      ff::avdevice_register_all();
      break;
    case avFilter:
      if (ff::avfilter_register_all) ff::avfilter_register_all();
      break;
    case avFormat:
      if (ff::av_register_all) ff::av_register_all();
      ff::avformat_network_init();
      break;
    default:
      break;
  }
}

// Frees the siblings in the reverse of their load order.
void ReleaseSiblings(TLibraryStatus& AStatus) {
  while (!AStatus.Siblings.empty()) {
    platform::FreeSharedLibrary(AStatus.Siblings.back());
    AStatus.Siblings.pop_back();
  }
}

// Loads the folder's copies of the libraries ALib depends on, ahead of it.
void LoadSiblings(TLibrary ALib, const std::string& AFolder, TLibraryStatus& AStatus) {
  const int rank = DependencyRank(ALib);
  for (int i = 0; i < rank; ++i) {
    const std::string path = AFolder + kDependencyOrder[i];
    // A dependency absent from the folder is skipped, and a failed load is ignored. That
    // dependency then resolves through the normal search.
    if (!platform::FileExists(path)) continue;
    std::string error;
    if (auto h = platform::LoadSharedLibrary(path, error)) AStatus.Siblings.push_back(h);
  }
}

const char* kInUseMessage = "The media libraries are in use and cannot be unloaded.";

}  // namespace

const TLibraryInfo& LibraryInfo(TLibrary ALib) { return kLibraryTable[ALib].Info; }

platform::TLibHandle LoadLibraryFrom(const TPathFileName& AFolder, const TPathFileName& AFileName,
                                     std::string& AError) {
  // If the folder copy exists but fails to load, that failure is returned without trying the bare
  // name.
  if (!AFolder.empty()) {
    const std::string full = platform::IncludeTrailingPathDelimiter(AFolder) + AFileName;
    if (platform::FileExists(full)) return platform::LoadSharedLibrary(full, AError);
  }
  return platform::LoadSharedLibrary(AFileName, AError);
}

void* BindEntry(const TPathFileName& ALibFile, platform::TLibHandle AHandle, const char* AEntryName,
                bool AOptional) {
  std::string error;
  void* p = platform::FindSymbol(AHandle, AEntryName, error);
  // A missing optional entry returns null. A missing required one throws with the platform's
  // lookup error.
  if (!p && !AOptional)
    throw std::runtime_error(
        FormatMessage("Load function %s@%s error: %s", AEntryName, ALibFile.c_str(), error.c_str()));
  return p;
}

TFFLoader::TFFLoader() = default;

TFFLoader::~TFFLoader() = default;

const std::string& TFFLoader::LastErrMsg() const { return Module().LastErrMsg; }

const TPathFileName& TFFLoader::LibraryPath() const { return Module().LibraryPath; }

void TFFLoader::SetLibraryPath(const TPathFileName& AValue) { Module().LibraryPath = AValue; }

TPathFileName TFFLoader::GetLibraryName(TLibrary AIndex) const {
  const auto& st = StatusOf(AIndex);
  // A custom name set through SetLibraryName takes precedence over the table default.
  if (!st.Name.empty()) return st.Name;
  return kLibraryTable[AIndex].Info.DefaultFile;
}

void TFFLoader::SetLibraryName(TLibrary AIndex, const TPathFileName& AValue) {
  if (Module().Users > 0) {
    Module().LastErrMsg = kInUseMessage;
    return;
  }
  // Unloading first means the next Load opens the new name, not the old handle.
  Unload(AIndex);
  StatusOf(AIndex).Name = AValue;
}

bool TFFLoader::Load(TLibrary ALibrary) {
  auto& m = Module();
  auto& st = StatusOf(ALibrary);
  const TLibraryInfo& info = kLibraryTable[ALibrary].Info;
  // An already open handle skips the whole file step and goes straight to binding.
  if (!st.Handle) {
    std::string folder, file;
    platform::SplitPath(GetLibraryName(ALibrary), folder, file);
    // A name with a folder of its own is loaded from there and nowhere else.
    const bool explicitFolder = !folder.empty();
    // LibraryPath applies only to bare names in rows marked InLibraryPath. For example
    // "libavcodec.so.58" with path "/opt/ff" gives folder "/opt/ff/".
    if (!explicitFolder && !m.LibraryPath.empty() && info.InLibraryPath)
      folder = platform::IncludeTrailingPathDelimiter(m.LibraryPath);
    // Siblings are loaded only when the library itself is present in that folder.
    const bool fromFolder = !folder.empty() && platform::FileExists(folder + file);
    if (fromFolder) LoadSiblings(ALibrary, folder, st);
    std::string error;
    // An explicit folder gets no fallback to the system search, while the other branch falls back
    // to the bare name.
    if (explicitFolder)
      st.Handle = platform::LoadSharedLibrary(folder + file, error);
    else
      st.Handle = LoadLibraryFrom(folder, file, error);
    if (!st.Handle) {
      ReleaseSiblings(st);
      m.LastErrMsg = FormatMessage("Load library %s error: %s", (folder + file).c_str(), error.c_str());
      return false;
    }
    // Every library must share one utility library; a second copy means the folder's copies
    // and the system's got mixed.
    if (platform::CountLoadedObjects("libavutil.so.") > 1) {
      m.LastErrMsg = FormatMessage(
          "Load library %s error: it brought a second copy of libavutil into the process "
          "(the libraries of one set must come from one folder)",
          (folder + file).c_str());
      platform::FreeSharedLibrary(st.Handle);
      st.Handle = nullptr;
      ReleaseSiblings(st);
      return false;
    }
  }
  // Bind throws on its first failure. The message is kept, and the block below then unbinds, frees
  // and drops the siblings, so the next call starts from nothing.
  if (!st.Fixuped) {
    try {
      Bind(ALibrary, GetLibraryName(ALibrary), st.Handle);
      st.Fixuped = true;
    } catch (const std::exception& e) {
      m.LastErrMsg = e.what();
    }
  }
  if (!st.Fixuped) {
    Unbind(ALibrary);
    platform::FreeSharedLibrary(st.Handle);
    st.Handle = nullptr;
    ReleaseSiblings(st);
    return false;
  }
  // These hooks run on every successful call, including calls for a library that was already
  // loaded.
  switch (ALibrary) {
    case avCodec:
      if (ff::av_lockmgr_register) ff::av_lockmgr_register(LockManagerCallback);
      break;
    case avUtil:
      // The log callback is installed only when FInstallLogger is set.
      if (FInstallLogger) DefaultLogger()->InstallAVLogCallback();
      break;
    case avFormat:
      if (!m.UnicodeProtocolTried) {
        m.UnicodeProtocolTried = true;
        // The library takes no outside protocols: "unicode:" names go through an I/O context
        // of our own, and the answer is "not registered".
        m.UnicodeProtocolRegistered = RegisterProtocolOnce();
      }
      break;
    default:
      break;
  }
  return true;
}

bool TFFLoader::Load(TLibraries ALibraries) {
  assert(!ALibraries.Empty());
  // Snapshot taken before any loading, so the rollback can tell this call's loads from earlier
  // ones.
  bool loadedBefore[kLibraryCount];
  for (int i = 0; i < kLibraryCount; ++i) loadedBefore[i] = Loaded(static_cast<TLibrary>(i));
  // Libraries are loaded in enum order, not dependency order.
  for (int i = 0; i < kLibraryCount; ++i) {
    const auto lib = static_cast<TLibrary>(i);
    if (!ALibraries.Contains(lib)) continue;
    if (!Load(lib)) {
      // Undo only what this call loaded; libraries other components use stay.
      const std::string error = Module().LastErrMsg;
      // Only the requested libraries before the failing one are undone, and only while no user has
      // registered.
      for (int j = 0; j < i; ++j)
        if (ALibraries.Contains(static_cast<TLibrary>(j)) && !loadedBefore[j] && Module().Users == 0)
          Unload(static_cast<TLibrary>(j));
      // Restored so the caller sees why the load failed rather than anything the rollback wrote.
      Module().LastErrMsg = error;
      return false;
    }
  }
  return true;
}

bool TFFLoader::Loaded(TLibrary ALibrary) const {
  const auto& st = StatusOf(ALibrary);
  return st.Handle && st.Fixuped;
}

bool TFFLoader::Loaded(TLibraries ALibraries) const {
  assert(!ALibraries.Empty());
  for (int i = 0; i < kLibraryCount; ++i)
    if (ALibraries.Contains(static_cast<TLibrary>(i)) && !Loaded(static_cast<TLibrary>(i))) return false;
  return true;
}

// Throws for the first library not loaded, in enum order. A library that is not requested is never
// checked.
void TFFLoader::CheckLibAV(TLibraries ALibraries) const {
  for (int i = 0; i < kLibraryCount; ++i) {
    const auto lib = static_cast<TLibrary>(i);
    if (ALibraries.Contains(lib) && !Loaded(lib))
      throw ELibraryNotLoaded(FormatMessage("Library %s not loaded.", kLibraryTable[lib].Info.BaseName));
  }
}

void TFFLoader::Unload(TLibrary ALibrary) {
  auto& m = Module();
  if (m.Users > 0) {
    m.LastErrMsg = kInUseMessage;
    return;
  }
  auto& st = StatusOf(ALibrary);
  // The lock manager and log callback are detached before Unbind, because detaching calls through
  // the still-bound pointers.
  if (st.Fixuped) {
    if (ALibrary == avCodec && ff::av_lockmgr_register) ff::av_lockmgr_register(nullptr);
    if (ALibrary == avUtil) RemoveAVLogCallback();
    Unbind(ALibrary);
    st.Fixuped = false;
  }
  if (st.Handle) {
    platform::FreeSharedLibrary(st.Handle);
    st.Handle = nullptr;
  }
  // Runs even with no handle, so siblings left by a partial load are freed too.
  ReleaseSiblings(st);
}

void TFFLoader::Unload(TLibraries ALibraries) {
  assert(!ALibraries.Empty());
  for (int i = 0; i < kLibraryCount; ++i)
    if (ALibraries.Contains(static_cast<TLibrary>(i))) Unload(static_cast<TLibrary>(i));
}

void TFFLoader::AddUser() { ++Module().Users; }

void TFFLoader::ReleaseUser() {
  auto& users = Module().Users;
  int n = users.load();
  // A failed compare-exchange reloads n. The loop stops at zero, so a surplus release leaves the
  // count at zero instead of making it negative.
  while (n > 0 && !users.compare_exchange_weak(n, n - 1)) {
  }
}

int TFFLoader::Users() const { return Module().Users; }

std::string TFFLoader::LoadedPath(TLibrary ALibrary) const {
  if (!Loaded(ALibrary)) return {};
  // The address of a bound function locates the file that supplied it. The C library uses
  // vsnprintf because it has no version function.
  const void* probe = ALibrary == myUtil ? reinterpret_cast<const void*>(crt::vsnprintf)
                                         : reinterpret_cast<const void*>(VersionFunction(ALibrary));
  return platform::ModulePathOf(probe);
}

std::string TFFLoader::RuntimeVersion(TLibrary ALibrary) const {
  if (!Loaded(ALibrary)) return {};
  auto version = VersionFunction(ALibrary);
  if (!version) return {};
  const unsigned v = version();
  // Same split as in Bind: 0x3A1264 reads "58.18.100".
  return FormatMessage("%u.%u.%u", v >> 16, (v >> 8) & 0xFF, v & 0xFF);
}

bool TFFLoader::UnicodeProtocolRegistered() const { return Module().UnicodeProtocolRegistered; }

namespace {
// Module end: the lock manager stops working, every library is released, the records go.
struct TLoaderFinaliser {
  ~TLoaderFinaliser() {
    SetLockManagerFinalising(true);
    // Forced to zero so the unload below is not refused by users that never released.
    Module().Users = 0;
    FFLoader().Unload(kPlayerLibraries);
    FreeLockManagerRecords();
  }
};
}  // namespace

TFFLoader& FFLoader() {
  // The module state is made first so that it outlives the finaliser below.
  static TLoaderModule& module = Module();
  (void)module;
  static TFFLoader loader;
  // Constructed last of the three statics, so its destructor runs first while the loader and
  // module state still exist.
  static TLoaderFinaliser finaliser;
  return loader;
}

}  // namespace tw

/*
 * Tests of the FFmpeg loader reached through FFLoader(), a single shared instance whose state
 * (loaded libraries, user count, file names, library folder) carries from one call to the next,
 * and of the lock manager callback. The Loader fixture resets that instance before and after each
 * test, so a test sees only what it loads itself. Loading binds the ff:: and crt:: entry pointers;
 * unloading sets them back to null. The lock manager tests call LockManagerCallback directly on a
 * slot pointer and collect log lines through a handler set on a TDADodovu object.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>
#include <vector>

#include "FFLoad/FFEntries.h"
#include "FFLoad/FFLoad.h"
#include "FFLoad/LockManager.h"
#include "FFLog/FFLog.h"
#include "Platform/Library.h"
#include "Platform/MainThread.h"
#include "Platform/Paths.h"

using namespace tw;
namespace fs = std::filesystem;

namespace {

// Every test starts and ends with nothing loaded, default names and no library folder.
class Loader : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  // Users are released first: as LibrariesInUseAreNotReleased shows, Unload leaves libraries
  // loaded while any user remains. Setting a name to "" brings back the default file name, as
  // FullPathNameIgnoresTheLibraryFolder checks.
  static void Reset() {
    while (FFLoader().Users() > 0) FFLoader().ReleaseUser();
    FFLoader().Unload(kPlayerLibraries);
    for (int i = 0; i < kLibraryCount; ++i) FFLoader().SetLibraryName(static_cast<TLibrary>(i), "");
    FFLoader().SetLibraryPath("");
  }
  // TW_FIXTURE_DIR comes from the build; Fixture("") gives that folder with a trailing slash,
  // which FolderFirstThenSystemSearchOrder uses as a prefix to search for.
  static std::string Fixture(const std::string& AFolder) { return std::string(TW_FIXTURE_DIR) + "/" + AFolder; }
};

// Runs the command through the shell and returns all of its standard output. AExit is the exit
// status, or -1 when popen fails or the child did not exit normally, for example when a signal
// killed it.
std::string RunCapture(const std::string& ACommand, int& AExit) {
  std::string out;
  FILE* p = ::popen(ACommand.c_str(), "r");
  if (!p) {
    AExit = -1;
    return out;
  }
  std::array<char, 4096> buf{};
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  const int status = ::pclose(p);
  AExit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

}  // namespace

TEST_F(Loader, DefaultFileNamesAreTheSonames) {
  struct Case {
    TLibrary lib;
    const char* file;
  } cases[] = {
      {avCodec, "libavcodec.so.59"},   {avDevice, "libavdevice.so.59"},     {avFilter, "libavfilter.so.8"},
      {avFormat, "libavformat.so.59"}, {avUtil, "libavutil.so.57"},         {swResample, "libswresample.so.4"},
      {swScale, "libswscale.so.6"},    {myUtil, "libc.so.6"},
  };
  for (const auto& c : cases) EXPECT_EQ(FFLoader().GetLibraryName(c.lib), c.file);
}

// Loading must leave the working directory as it found it; the check compares the directory before
// and after the call.
TEST_F(Loader, LoadsTheSystemLibrariesAndBindsRequiredEntries) {
  const std::string cwd = platform::CurrentDirectory();
  ASSERT_TRUE(FFLoader().Load(kPlayerLibraries)) << FFLoader().LastErrMsg();
  EXPECT_EQ(platform::CurrentDirectory(), cwd);
  EXPECT_TRUE(FFLoader().Loaded(kPlayerLibraries));
  EXPECT_NE(ff::avcodec_open2, nullptr);
  EXPECT_NE(ff::avformat_open_input, nullptr);
  EXPECT_NE(ff::av_buffersink_get_frame, nullptr);
  EXPECT_NE(ff::swr_convert, nullptr);
  EXPECT_NE(ff::sws_scale, nullptr);
  EXPECT_NE(crt::vsnprintf, nullptr);
  // Calls removed from today's libraries are optional and simply stay absent.
  EXPECT_EQ(ff::av_lockmgr_register, nullptr);
  EXPECT_EQ(ff::av_register_all, nullptr);
  EXPECT_EQ(ff::ffurl_register_protocol, nullptr);
  // The entry points really work.
  EXPECT_EQ(ff::avcodec_version() >> 16, unsigned(LIBAVCODEC_VERSION_MAJOR));
  EXPECT_NE(ff::av_find_input_format("wav"), nullptr);
  // Exactly one libavutil object is mapped, so the set did not pull in a second copy next to the
  // one it bound.
  EXPECT_EQ(platform::CountLoadedObjects("libavutil.so."), 1);
  EXPECT_FALSE(FFLoader().UnicodeProtocolRegistered());

  FFLoader().Unload(kPlayerLibraries);
  EXPECT_FALSE(FFLoader().Loaded(avCodec));
  EXPECT_EQ(ff::avcodec_open2, nullptr);
  EXPECT_EQ(crt::vsnprintf, nullptr);
}

// A repeated Load of a library that is already loaded binds nothing new and takes no extra
// reference.
TEST_F(Loader, SecondLoadKeepsTheBinding) {
  ASSERT_TRUE(FFLoader().Load(avUtil));
  auto* first = ff::av_malloc;
  ASSERT_TRUE(FFLoader().Load(avUtil));
  EXPECT_EQ(ff::av_malloc, first);
  // One unload releases it: the second load did not take a second reference.
  FFLoader().Unload(avUtil);
  EXPECT_FALSE(FFLoader().Loaded(avUtil));
}

TEST_F(Loader, CheckLibAVNamesTheFirstMissingLibrary) {
  ASSERT_TRUE(FFLoader().Load(TLibraries{avUtil, avCodec}));
  // All of the named libraries are loaded, so nothing is thrown. The next call asks for a set in
  // which avformat is the first library not loaded.
  EXPECT_NO_THROW(FFLoader().CheckLibAV(TLibraries{avUtil, avCodec}));
  try {
    FFLoader().CheckLibAV(kDecoderLibraries);
    FAIL() << "no error raised";
  } catch (const ELibraryNotLoaded& e) {
    EXPECT_STREQ(e.what(), "Library avformat not loaded.");
  }
}

TEST_F(Loader, MissingFileGivesTheLoadLibraryMessage) {
  FFLoader().SetLibraryName(avFormat, "/nonexistent/libavformat.so.59");
  EXPECT_FALSE(FFLoader().Load(avFormat));
  // rfind with position 0 can only match at the start, so comparing with 0 is a prefix test on the
  // message.
  EXPECT_EQ(FFLoader().LastErrMsg().rfind("Load library /nonexistent/libavformat.so.59 error: ", 0), 0u)
      << FFLoader().LastErrMsg();
}

// The fixture copy lacks sws_get_class. The load fails on that entry and clears the entries it had
// already bound from this library.
TEST_F(Loader, MissingRequiredEntryLeavesNothingOfThatLibraryBound) {
  const std::string file = Fixture("partial-swscale") + "/libswscale.so.6";
  FFLoader().SetLibraryName(swScale, file);
  EXPECT_FALSE(FFLoader().Load(swScale));
  EXPECT_EQ(FFLoader().LastErrMsg().rfind("Load function sws_get_class@" + file + " error: ", 0), 0u)
      << FFLoader().LastErrMsg();
  EXPECT_FALSE(FFLoader().Loaded(swScale));
  // The entries bound before the missing one are absent again.
  EXPECT_EQ(ff::swscale_version, nullptr);
  EXPECT_EQ(ff::swscale_configuration, nullptr);
}

// The fixture library reports major version 58 where 59 is required. The message names both
// numbers, and nothing is bound.
TEST_F(Loader, RefusesALibraryOfAnotherMajorVersion) {
  FFLoader().SetLibraryPath(Fixture("old-avdevice"));
  EXPECT_FALSE(FFLoader().Load(avDevice));
  EXPECT_NE(FFLoader().LastErrMsg().find("libavdevice.so.59 has version 58.0.0"), std::string::npos)
      << FFLoader().LastErrMsg();
  EXPECT_NE(FFLoader().LastErrMsg().find("major version 59"), std::string::npos);
  EXPECT_EQ(ff::avdevice_register_all, nullptr);
}

TEST_F(Loader, FolderFirstThenSystemSearchOrder) {
  // The folder holds a copy of the device library: that copy is loaded.
  FFLoader().SetLibraryPath(Fixture("good-avdevice"));
  ASSERT_TRUE(FFLoader().Load(avDevice)) << FFLoader().LastErrMsg();
  EXPECT_EQ(fs::path(FFLoader().LoadedPath(avDevice)).parent_path(), fs::path(Fixture("good-avdevice")));
  EXPECT_EQ(FFLoader().RuntimeVersion(avDevice), "59.1.100");
  // The folder lacks the utility library: the system's copy is found by name.
  ASSERT_TRUE(FFLoader().Load(avUtil)) << FFLoader().LastErrMsg();
  EXPECT_NE(FFLoader().LoadedPath(avUtil).find("libavutil.so.57"), std::string::npos);
  EXPECT_NE(fs::path(FFLoader().LoadedPath(avUtil)).parent_path(), fs::path(Fixture("good-avdevice")));
  // The C runtime is never looked for in the folder, even when a file of its name is there.
  ASSERT_TRUE(FFLoader().Load(myUtil));
  // The path must not contain the fixture root at all, so the copy came from the system search.
  EXPECT_EQ(FFLoader().LoadedPath(myUtil).find(Fixture("")), std::string::npos);
}

TEST_F(Loader, FullPathNameIgnoresTheLibraryFolder) {
  FFLoader().SetLibraryPath("/nonexistent-folder");
  FFLoader().SetLibraryName(avDevice, Fixture("good-avdevice") + "/libavdevice.so.59");
  ASSERT_TRUE(FFLoader().Load(avDevice)) << FFLoader().LastErrMsg();
  EXPECT_EQ(FFLoader().RuntimeVersion(avDevice), "59.1.100");
  // Renaming a loaded library unloads it.
  FFLoader().SetLibraryName(avDevice, "");
  EXPECT_FALSE(FFLoader().Loaded(avDevice));
  EXPECT_EQ(FFLoader().GetLibraryName(avDevice), "libavdevice.so.59");
}

// A failed set load unloads only the libraries that this call itself loaded. avUtil was loaded
// before the call and stays bound; avCodec was loaded by the call and is unloaded.
TEST_F(Loader, FailedSetLoadUndoesOnlyWhatItLoaded) {
  // The utility library was in use before the call; the codec library is loaded by the call.
  ASSERT_TRUE(FFLoader().Load(avUtil));
  FFLoader().SetLibraryName(avFormat, "/nonexistent/libavformat.so.59");
  EXPECT_FALSE(FFLoader().Load(TLibraries{avCodec, avFormat, avUtil}));
  EXPECT_NE(FFLoader().LastErrMsg().find("/nonexistent/libavformat.so.59"), std::string::npos);
  EXPECT_FALSE(FFLoader().Loaded(avCodec));
  EXPECT_TRUE(FFLoader().Loaded(avUtil));
  EXPECT_NE(ff::av_malloc, nullptr);
}

TEST_F(Loader, LibrariesInUseAreNotReleased) {
  ASSERT_TRUE(FFLoader().Load(kDecoderLibraries));
  // While a user is registered, Unload is refused. After ReleaseUser the same Unload goes through.
  FFLoader().AddUser();
  FFLoader().Unload(kDecoderLibraries);
  EXPECT_TRUE(FFLoader().Loaded(kDecoderLibraries));
  EXPECT_NE(ff::avformat_open_input, nullptr);
  FFLoader().ReleaseUser();
  FFLoader().Unload(kDecoderLibraries);
  EXPECT_FALSE(FFLoader().Loaded(avFormat));
}

// Only lines at or above the logger's warning threshold reach the handler. The library's own level
// reads back as 24 after the load, the error line arrives without its trailing newline, and the
// info line is dropped.
TEST_F(Loader, InstallsTheLogCallbackWithTheUtilityLibrary) {
  TDADodovu logger(nullptr);
  logger.SetLogLevel(llWarning);
  std::vector<std::string> lines;
  logger.SetOnLog([&](TObject*, int32_t, TLogLevel, const std::string& AMsg) { lines.push_back(AMsg); });
  ASSERT_TRUE(FFLoader().Load(avUtil));
  EXPECT_EQ(ff::av_log_get_level(), 24);
  ff::av_log(nullptr, AV_LOG_ERROR, "from the library %d\n", 42);
  ff::av_log(nullptr, AV_LOG_INFO, "below the threshold\n");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "from the library 42");
}

// Loading from a folder of copies must take every sibling from that folder, not mix in the
// system's copies. Run in a child process so the system's copies are not mapped already.
TEST_F(Loader, FolderOfCopiesWinsOverTheSystem) {
  const fs::path dir = fs::temp_directory_path() / ("tw-libs-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  for (const char* name : {"libavutil.so.57", "libswresample.so.4", "libswscale.so.6", "libpostproc.so.56",
                           "libavcodec.so.59", "libavformat.so.59", "libavfilter.so.8", "libavdevice.so.59"}) {
    const fs::path src = fs::path("/usr/lib/x86_64-linux-gnu") / name;
    ASSERT_TRUE(fs::exists(src)) << src;
    // canonical resolves the soname link, so the real library file is copied under the soname.
    fs::copy_file(fs::canonical(src), dir / name, fs::copy_options::overwrite_existing);
  }
  int rc = 0;
  const std::string out =
      RunCapture(std::string(TW_BIN_DIR) + "/tarnwick-play --version --lib-dir " + dir.string() + " 2>&1", rc);
  EXPECT_EQ(rc, 0) << out;
  // Group 2 is the path in parentheses on each version line; every such path must lie in the copy
  // folder.
  const std::regex line(R"((avutil|swresample|swscale|avcodec|avformat|avfilter|avdevice) \d+\.\d+\.\d+ \((.*)\))");
  int matched = 0;
  for (std::sregex_iterator it(out.begin(), out.end(), line), end; it != end; ++it) {
    ++matched;
    EXPECT_EQ(fs::path((*it)[2].str()).parent_path(), dir) << (*it)[0];
  }
  // Seven names are matched. libpostproc is copied but is not in the pattern, so it is not
  // counted.
  EXPECT_EQ(matched, 7) << out;
  fs::remove_all(dir);
}

TEST(LockManager, CreateObtainReleaseDestroy) {
  TDADodovu logger(nullptr);
  logger.SetLogLevel(llDebug);
  std::vector<std::string> lines;
  logger.SetOnLog([&](TObject*, int32_t, TLogLevel, const std::string& AMsg) { lines.push_back(AMsg); });

  void* slot = nullptr;
  const int before = LockManagerRecordCount();
  EXPECT_EQ(LockManagerCallback(&slot, AV_LOCK_CREATE_OP), 0);
  EXPECT_NE(slot, nullptr);
  // A second create on a slot that already holds a mutex fails with -1 and leaves the slot as it
  // is.
  EXPECT_EQ(LockManagerCallback(&slot, AV_LOCK_CREATE_OP), -1);  // already exists
  EXPECT_EQ(LockManagerCallback(&slot, AV_LOCK_OBTAIN_OP), 0);

  // Another thread cannot take it while it is held, nor release it.
  // Its error line goes to the main thread, so the wait keeps serving main-thread calls.
  std::atomic<int> otherRelease{1};
  std::atomic<bool> otherDone{false};
  std::thread other([&] {
    otherRelease = LockManagerCallback(&slot, AV_LOCK_RELEASE_OP);
    otherDone = true;
  });
  // The main thread runs its loop until the other thread signals it is done, so the error line
  // that thread sends to the main thread can be delivered. The run must end with the predicate
  // true, within the limit of 10000.
  ASSERT_TRUE(platform::RunMainLoop([&] { return otherDone.load(); }, 10000));
  other.join();
  EXPECT_EQ(otherRelease.load(), -1);

  EXPECT_EQ(LockManagerCallback(&slot, AV_LOCK_RELEASE_OP), 0);
  EXPECT_EQ(LockManagerCallback(&slot, AV_LOCK_DESTROY_OP), 0);
  EXPECT_EQ(slot, nullptr);
  // Destroy removes the record that create added, so the count returns to where it started.
  EXPECT_EQ(LockManagerRecordCount(), before);

  const std::regex created(R"(\[lock manager\] mutex \[-?\d+\] created\.)");
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(std::regex_match(lines[0], created)) << lines[0];
  // lines[1] is the error from the other thread's release attempt. It comes right after the
  // creation line because obtaining the mutex logged nothing at debug level.
  EXPECT_EQ(lines[1].rfind("[lock manager] error, mutex [", 0), 0u) << lines[1];
  EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                         [](const std::string& s) { return s.find("could not release mutex") != std::string::npos; }),
            lines.end());
}

TEST(LockManager, MutexReallyExcludesOtherThreads) {
  void* slot = nullptr;
  ASSERT_EQ(LockManagerCallback(&slot, AV_LOCK_CREATE_OP), 0);
  int counter = 0;
  auto work = [&] {
    for (int i = 0; i < 10000; ++i) {
      LockManagerCallback(&slot, AV_LOCK_OBTAIN_OP);
      ++counter;
      LockManagerCallback(&slot, AV_LOCK_RELEASE_OP);
    }
  };
  std::thread a(work), b(work);
  a.join();
  b.join();
  // counter is a plain int. Both threads reach exactly 20000 only if obtain and release keep every
  // increment under the mutex; interleaved increments could lose updates.
  EXPECT_EQ(counter, 20000);
  EXPECT_EQ(LockManagerCallback(&slot, AV_LOCK_DESTROY_OP), 0);
}

TEST(LockManager, OperationsWithoutAMutexAndInvalidCodesFail) {
  TDADodovu logger(nullptr);
  std::vector<std::string> lines;
  logger.SetOnLog([&](TObject*, int32_t, TLogLevel, const std::string& AMsg) { lines.push_back(AMsg); });
  struct Case {
    int op;
    const char* message;
  } cases[] = {
      {AV_LOCK_OBTAIN_OP, "[lock manager] error, mutex not available."},
      {AV_LOCK_RELEASE_OP, "[lock manager] error, mutex not available."},
      {4, "[lock manager] error, invalid mutex operation 4."},
      {AV_LOCK_DESTROY_OP, "[lock manager] error, mutex not available."},
  };
  void* slot = nullptr;
  for (const auto& c : cases) {
    lines.clear();
    // Code 4 is outside the lock operations and is rejected as invalid. The other operations fail
    // because the slot holds no mutex.
    EXPECT_EQ(LockManagerCallback(&slot, static_cast<TAVLockOp>(c.op)), -1) << c.op;
    ASSERT_EQ(lines.size(), 1u) << c.op;
    EXPECT_EQ(lines[0], c.message);
  }
  // Destroy removed the record, also without a mutex.
  EXPECT_EQ(slot, nullptr);
}

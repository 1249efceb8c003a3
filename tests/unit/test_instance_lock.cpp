// One running instance per login: the lock file, held by another process, by a killed one, and
// given up with the object.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "Platform/InstanceLock.h"

using tw::platform::InstanceLockPath;
using tw::platform::TInstanceLock;

namespace {

// ctest runs tests side by side, each in a process of its own: the lock's name carries the
// process id, and the file is removed at the end.
class InstanceLock : public ::testing::Test {
 protected:
  void TearDown() override { std::remove(InstanceLockPath(Name).c_str()); }

  // A process of its own that takes the lock and keeps it until it is killed. Answers its id
  // once it holds the lock (or -1 when it could not take it).
  pid_t StartHolder() {
    int ready[2];
    if (pipe(ready) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
      close(ready[0]);
      TInstanceLock lock;
      const char answer = lock.TryAcquire(Name) && lock.Held() ? 'y' : 'n';
      if (write(ready[1], &answer, 1) != 1) _exit(1);
      for (;;) pause();
    }
    close(ready[1]);
    char answer = 0;
    const bool told = child > 0 && read(ready[0], &answer, 1) == 1;
    close(ready[0]);
    if (child > 0 && (!told || answer != 'y')) {
      Kill(child);
      return -1;
    }
    return child;
  }

  static void Kill(pid_t AChild) {
    kill(AChild, SIGKILL);
    int status = 0;
    waitpid(AChild, &status, 0);
  }

  const std::string Name = "tw-test-instance-" + std::to_string(static_cast<long>(getpid()));
};

TEST_F(InstanceLock, AnotherHolderKeepsItAndAKilledOneDoesNot) {
  const pid_t holder = StartHolder();
  ASSERT_GT(holder, 0);
  {
    TInstanceLock second;
    EXPECT_FALSE(second.TryAcquire(Name));
    EXPECT_FALSE(second.Held());
  }
  // Killed without a chance to give the lock up: the next start still gets it.
  Kill(holder);
  TInstanceLock next;
  EXPECT_TRUE(next.TryAcquire(Name));
  EXPECT_TRUE(next.Held());
}

TEST_F(InstanceLock, GoesWithTheObject) {
  TInstanceLock other;
  {
    TInstanceLock first;
    ASSERT_TRUE(first.TryAcquire(Name));
    ASSERT_TRUE(first.Held());
    // Another descriptor, even in the same process, finds it taken.
    EXPECT_FALSE(other.TryAcquire(Name));
  }
  EXPECT_TRUE(other.TryAcquire(Name));
  EXPECT_TRUE(other.Held());
  // Taking it again through the same object is no conflict with itself.
  EXPECT_TRUE(other.TryAcquire(Name));
  EXPECT_TRUE(other.Held());
}

TEST_F(InstanceLock, ALockFileThatCannotBeMadeDoesNotStopTheProgram) {
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  const std::string restore = saved ? saved : "";
  // A folder standing where the lock file would be: no file can be opened there.
  const std::string folder = testing::TempDir() + "tw-lock-folder-" + std::to_string(static_cast<long>(getpid()));
  ASSERT_TRUE(std::filesystem::create_directories(folder + "/" + Name + ".lock"));
  setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
  TInstanceLock lock;
  EXPECT_TRUE(lock.TryAcquire(Name));
  EXPECT_FALSE(lock.Held());
  if (saved) setenv("XDG_RUNTIME_DIR", restore.c_str(), 1);
  else unsetenv("XDG_RUNTIME_DIR");
  std::filesystem::remove_all(folder);
}

// Where the file lives: in the login's runtime folder, else in the temporary folder with the
// user's id; the name never leaves the folder.
TEST(InstanceLockPath, StaysInItsFolder) {
  const char* savedRuntime = std::getenv("XDG_RUNTIME_DIR");
  const std::string restoreRuntime = savedRuntime ? savedRuntime : "";
  const char* savedTemp = std::getenv("TMPDIR");
  const std::string restoreTemp = savedTemp ? savedTemp : "";
  const std::string runtime = testing::TempDir() + "tw-runtime-" + std::to_string(static_cast<long>(getpid()));
  std::filesystem::create_directories(runtime);
  const std::string uid = std::to_string(static_cast<unsigned long>(getuid()));

  struct {
    const char* runtime;  // nullptr: not set; "missing": a folder that does not exist
    const char* name;
    std::string expected;
  } cases[] = {
      {"set", "Tarnwick Media Player", runtime + "/Tarnwick_Media_Player.lock"},
      {"set", "../../etc/x", runtime + "/_._.._etc_x.lock"},
      {"set", ".hidden", runtime + "/_hidden.lock"},
      {"set", "", runtime + "/_.lock"},
      {nullptr, "Tarnwick Media Player", "/tmp/Tarnwick_Media_Player-" + uid + ".lock"},
      {"missing", "a/b", "/tmp/a_b-" + uid + ".lock"},
  };
  unsetenv("TMPDIR");
  for (const auto& c : cases) {
    if (!c.runtime) unsetenv("XDG_RUNTIME_DIR");
    else setenv("XDG_RUNTIME_DIR", std::string(c.runtime) == "set" ? runtime.c_str() : "/nonexistent-tw", 1);
    EXPECT_EQ(InstanceLockPath(c.name), c.expected) << (c.runtime ? c.runtime : "unset") << " " << c.name;
  }

  if (savedRuntime) setenv("XDG_RUNTIME_DIR", restoreRuntime.c_str(), 1);
  else unsetenv("XDG_RUNTIME_DIR");
  if (savedTemp) setenv("TMPDIR", restoreTemp.c_str(), 1);
  std::filesystem::remove_all(runtime);
}

}  // namespace

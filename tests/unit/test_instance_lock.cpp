// One running instance per login: the lock file, held by another process, by a killed one, and
// given up with the object; and the places it may live in, even when someone else has prepared
// them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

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
  ASSERT_EQ(chmod(folder.c_str(), 0700), 0);  // a runtime folder as a login has it
  setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
  TInstanceLock lock;
  EXPECT_TRUE(lock.TryAcquire(Name));
  EXPECT_FALSE(lock.Held());
  if (saved) setenv("XDG_RUNTIME_DIR", restore.c_str(), 1);
  else unsetenv("XDG_RUNTIME_DIR");
  std::filesystem::remove_all(folder);
}

// Where the file lives: in the login's runtime folder, else in a folder of the user's own in the
// temporary folder; the name never leaves the folder.
TEST(InstanceLockPath, StaysInItsFolder) {
  const char* savedRuntime = std::getenv("XDG_RUNTIME_DIR");
  const std::string restoreRuntime = savedRuntime ? savedRuntime : "";
  const char* savedTemp = std::getenv("TMPDIR");
  const std::string restoreTemp = savedTemp ? savedTemp : "";
  const std::string runtime = testing::TempDir() + "tw-runtime-" + std::to_string(static_cast<long>(getpid()));
  std::filesystem::create_directories(runtime);
  ASSERT_EQ(chmod(runtime.c_str(), 0700), 0);
  const std::string ours = "/tmp/tarnwick-" + std::to_string(static_cast<unsigned long>(getuid()));

  struct {
    const char* runtime;  // nullptr: not set; "missing": a folder that does not exist
    const char* name;
    std::string expected;
  } cases[] = {
      {"set", "Tarnwick Media Player", runtime + "/Tarnwick_Media_Player.lock"},
      {"set", "../../etc/x", runtime + "/_._.._etc_x.lock"},
      {"set", ".hidden", runtime + "/_hidden.lock"},
      {"set", "", runtime + "/_.lock"},
      {nullptr, "Tarnwick Media Player", ours + "/Tarnwick_Media_Player.lock"},
      {"missing", "a/b", ours + "/a_b.lock"},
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

// --- places prepared by someone else ---

// The places of one case, all under a folder of the test's own: the runtime folder, the
// temporary folder ($TMPDIR), the folder the program makes there, and a decoy that a planted
// link points at.
struct TPlaces {
  std::string Runtime, Temp, Ours, Decoy;
  int HeldFd = -1;  // a planted file locked by "another process"
};

// Where the lock should end up.
enum class TLands { Runtime, Ours, Nowhere };

constexpr uid_t kOtherUser = 65534;  // nobody
constexpr const char* kName = "tw-place";

struct TPlaceCase {
  const char* Name;
  bool Runtime;    // $XDG_RUNTIME_DIR names the runtime folder (else it is not set)
  bool NeedsRoot;  // plants something of another user: only root can give files away
  void (*Plant)(TPlaces&);
  TLands Lands;
};

void PrintTo(const TPlaceCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

void Folder(const std::string& APath, mode_t AMode, uid_t AOwner = getuid()) {
  ASSERT_EQ(mkdir(APath.c_str(), 0700), 0) << APath;
  ASSERT_EQ(chmod(APath.c_str(), AMode), 0) << APath;
  if (AOwner != getuid()) {
    ASSERT_EQ(chown(APath.c_str(), AOwner, AOwner), 0) << APath;
  }
}

void File(const std::string& APath, mode_t AMode, uid_t AOwner = getuid()) {
  const int fd = open(APath.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, AMode);
  ASSERT_GE(fd, 0) << APath;
  close(fd);
  ASSERT_EQ(chmod(APath.c_str(), AMode), 0) << APath;
  if (AOwner != getuid()) {
    ASSERT_EQ(chown(APath.c_str(), AOwner, AOwner), 0) << APath;
  }
}

void Link(const std::string& ATarget, const std::string& APath) {
  ASSERT_EQ(symlink(ATarget.c_str(), APath.c_str()), 0) << APath;
}

// Locks APath through a descriptor of the test's own, as a running process would hold it.
void Hold(TPlaces& APlaces, const std::string& APath) {
  APlaces.HeldFd = open(APath.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(APlaces.HeldFd, 0) << APath;
  ASSERT_EQ(flock(APlaces.HeldFd, LOCK_EX | LOCK_NB), 0) << APath;
}

std::string LockIn(const std::string& AFolder) { return AFolder + "/" + kName + ".lock"; }

const TPlaceCase kPlaceCases[] = {
    {"NothingPrepared", false, false, [](TPlaces&) {}, TLands::Ours},
    {"PrivateRuntimeFolder", true, false, [](TPlaces& p) { Folder(p.Runtime, 0700); }, TLands::Runtime},
    {"RuntimeFolderOthersCanRead", true, false, [](TPlaces& p) { Folder(p.Runtime, 0755); }, TLands::Ours},
    {"RuntimeFolderOthersCanWrite", true, false, [](TPlaces& p) { Folder(p.Runtime, 0777); }, TLands::Ours},
    {"RuntimeFolderOfAnotherUser", true, true, [](TPlaces& p) { Folder(p.Runtime, 0700, kOtherUser); },
     TLands::Ours},
    {"RuntimeFolderIsALink", true, false, [](TPlaces& p) { Link(p.Decoy, p.Runtime); }, TLands::Ours},
    {"MissingRuntimeFolder", true, false, [](TPlaces&) {}, TLands::Ours},
    // Our own folder, left from an earlier start.
    {"OurFolderFromBefore", false, false,
     [](TPlaces& p) {
       Folder(p.Ours, 0700);
       File(LockIn(p.Ours), 0600);
     },
     TLands::Ours},
    // Whatever stands under our folder's name and is not a private folder of ours: no lock at all
    // (the program still starts), and nothing made in it.
    {"OurFolderIsALink", false, false, [](TPlaces& p) { Link(p.Decoy, p.Ours); }, TLands::Nowhere},
    {"OurFolderOthersCanWrite", false, false, [](TPlaces& p) { Folder(p.Ours, 0777); }, TLands::Nowhere},
    {"OurFolderOthersCanRead", false, false, [](TPlaces& p) { Folder(p.Ours, 0755); }, TLands::Nowhere},
    {"OurFolderIsAFile", false, false, [](TPlaces& p) { File(p.Ours, 0600); }, TLands::Nowhere},
    {"OurFolderOfAnotherUserWithALockHeld", false, true,
     [](TPlaces& p) {
       Folder(p.Ours, 0777, kOtherUser);
       File(LockIn(p.Ours), 0666, kOtherUser);
       Hold(p, LockIn(p.Ours));
     },
     TLands::Nowhere},
    {"LockFileIsALink", false, false,
     [](TPlaces& p) {
       Folder(p.Ours, 0700);
       Link(p.Decoy + "/planted.lock", LockIn(p.Ours));
     },
     TLands::Nowhere},
    {"LockFileOfAnotherUser", false, true,
     [](TPlaces& p) {
       Folder(p.Ours, 0700);
       File(LockIn(p.Ours), 0666, kOtherUser);
     },
     TLands::Nowhere},
    // A file under a name anyone can guess in the shared temporary folder, held by whoever made
    // it, does not keep the program from starting with its lock.
    {"HeldFileUnderAGuessableSharedName", false, false,
     [](TPlaces& p) {
       const std::string guessed =
           p.Temp + "/" + kName + "-" + std::to_string(static_cast<unsigned long>(getuid())) + ".lock";
       File(guessed, 0666, getuid() == 0 ? kOtherUser : getuid());
       Hold(p, guessed);
     },
     TLands::Ours},
};

// Everything under AFolder, links not followed.
std::set<std::string> Listing(const std::string& AFolder) {
  std::set<std::string> out;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(AFolder)) out.insert(entry.path().string());
  return out;
}

class InstanceLockPlace : public ::testing::TestWithParam<TPlaceCase> {
 protected:
  void SetUp() override {
    for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
      const char* value = std::getenv(name);
      FSaved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    std::string base = testing::TempDir() + "tw-lock-place-XXXXXX";
    ASSERT_NE(mkdtemp(base.data()), nullptr);
    FBase = base;
    Places.Runtime = FBase + "/run";
    Places.Temp = FBase + "/tmp";
    Places.Ours = Places.Temp + "/tarnwick-" + std::to_string(static_cast<unsigned long>(getuid()));
    Places.Decoy = FBase + "/decoy";
    ASSERT_EQ(mkdir(Places.Temp.c_str(), 0700), 0);
    ASSERT_EQ(chmod(Places.Temp.c_str(), 01777), 0);  // shared, as /tmp is
    ASSERT_EQ(mkdir(Places.Decoy.c_str(), 0700), 0);
    setenv("TMPDIR", Places.Temp.c_str(), 1);
    unsetenv("XDG_RUNTIME_DIR");
  }

  void TearDown() override {
    if (Places.HeldFd >= 0) close(Places.HeldFd);
    for (const auto& [name, value] : FSaved) {
      if (value) setenv(name, value->c_str(), 1);
      else unsetenv(name);
    }
    if (!FBase.empty()) std::filesystem::remove_all(FBase);
  }

  TPlaces Places;
  std::string FBase;

 private:
  std::vector<std::pair<const char*, std::optional<std::string>>> FSaved;
};

TEST_P(InstanceLockPlace, NeverInAPlaceSomeoneElseCanReach) {
  const TPlaceCase& c = GetParam();
  if (c.NeedsRoot && getuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  c.Plant(Places);
  if (HasFatalFailure()) return;
  if (c.Runtime) setenv("XDG_RUNTIME_DIR", Places.Runtime.c_str(), 1);
  const std::set<std::string> before = Listing(FBase);

  TInstanceLock lock;
  EXPECT_TRUE(lock.TryAcquire(kName)) << "the program must start";
  std::set<std::string> after = Listing(FBase);

  if (c.Lands == TLands::Nowhere) {
    EXPECT_FALSE(lock.Held());
    EXPECT_EQ(after, before) << "something was made in a place prepared by someone else";
    return;
  }
  ASSERT_TRUE(lock.Held());
  const std::string folder = c.Lands == TLands::Runtime ? Places.Runtime : Places.Ours;
  const std::string file = LockIn(folder);
  EXPECT_EQ(InstanceLockPath(kName), file);
  // The only things new: the lock file, and our folder when it had to be made.
  for (const std::string& made : {file, Places.Ours})
    if (!before.count(made)) after.erase(made);
  EXPECT_EQ(after, before);

  struct stat info {};
  ASSERT_EQ(lstat(folder.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_uid, getuid());
  EXPECT_EQ(info.st_mode & 077, 0u) << std::oct << (info.st_mode & 0777);
  ASSERT_EQ(lstat(file.c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_uid, getuid());
  EXPECT_EQ(info.st_mode & 0777, 0600u) << std::oct << (info.st_mode & 0777);
  // Really held there: a second start finds it taken.
  TInstanceLock second;
  EXPECT_FALSE(second.TryAcquire(kName));
}

INSTANTIATE_TEST_SUITE_P(Cases, InstanceLockPlace, ::testing::ValuesIn(kPlaceCases),
                         [](const auto& AInfo) { return std::string(AInfo.param.Name); });

}  // namespace

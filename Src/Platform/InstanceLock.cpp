#include "Platform/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace tw::platform {

namespace {

// The name as a file name: letters, digits, ".", "-" and "_" kept, anything else "_" (so a name
// cannot climb out of the folder or name a hidden file).
std::string FileSafe(const std::string& AName) {
  std::string out;
  for (const char c : AName) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '_' || (c == '.' && !out.empty());
    out += keep ? c : '_';
  }
  return out.empty() ? std::string("_") : out;
}

bool IsFolder(const char* APath) {
  struct stat info {};
  return APath && *APath && stat(APath, &info) == 0 && S_ISDIR(info.st_mode);
}

// Opens APath as a folder that only this user can reach: a folder itself (not a link to one),
// owned by this user, with no access for the group or others. Anything else may have been put
// there by someone else, or lets someone else in: -1.
int OpenPrivateFolder(const std::string& APath) {
  if (APath.empty()) return -1;
  const int fd = open(APath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid() || (info.st_mode & 077) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

std::string RuntimeFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  return runtime ? std::string(runtime) : std::string();
}

// The folder of ours in the temporary folder. The temporary folder is everybody's: the user's
// id keeps the logins apart, and the checks of OpenPrivateFolder keep out a folder that another
// user made under the name first.
std::string OwnFolder() {
  const char* temp = std::getenv("TMPDIR");
  const std::string base = IsFolder(temp) ? std::string(temp) : std::string("/tmp");
  return base + "/tarnwick-" + std::to_string(static_cast<unsigned long>(getuid()));
}

// Opens the folder the lock lives in, making our own folder when the runtime folder does not
// do; -1 when neither is private to this user.
int OpenLockFolder() {
  int fd = OpenPrivateFolder(RuntimeFolder());
  if (fd >= 0) return fd;
  const std::string own = OwnFolder();
  // Made without access for anyone else; one that exists already is checked like any other.
  if (mkdir(own.c_str(), 0700) != 0 && errno != EEXIST) return -1;
  return OpenPrivateFolder(own);
}

}  // namespace

std::string InstanceLockPath(const std::string& AName) {
  const std::string file = FileSafe(AName) + ".lock";
  const std::string runtime = RuntimeFolder();
  const int fd = OpenPrivateFolder(runtime);
  if (fd >= 0) {
    close(fd);
    return runtime + "/" + file;
  }
  return OwnFolder() + "/" + file;
}

TInstanceLock::~TInstanceLock() {
  // Closing the file gives the lock up. The file stays: removing it could let two processes
  // lock two different files of the same name.
  if (FHandle >= 0) close(FHandle);
}

bool TInstanceLock::TryAcquire(const std::string& AName) {
  if (FHandle >= 0) {
    // A lock of this object is given up first: the same process locking the file again through
    // another descriptor would find it taken.
    close(FHandle);
    FHandle = -1;
  }
  const int folder = OpenLockFolder();
  if (folder < 0) return true;  // no private place for a lock file: start without one
  // Made inside the folder just checked, whatever its name stands for now; a symbolic link
  // under the file's name is not followed.
  const int fd =
      openat(folder, (FileSafe(AName) + ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0600);
  close(folder);
  if (fd < 0) return true;  // no lock file can be had: start without one
  // Only a plain file of this user's is locked: another user's file there is never used.
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != getuid()) {
    close(fd);
    return true;
  }
  int rc;
  do {
    rc = flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) {
    FHandle = fd;
    return true;
  }
  const bool taken = errno == EWOULDBLOCK;
  close(fd);
  return !taken;  // a file system without locks does not stop the program either
}

}  // namespace tw::platform

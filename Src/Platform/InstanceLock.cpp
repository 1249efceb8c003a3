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

}  // namespace

std::string InstanceLockPath(const std::string& AName) {
  const std::string file = FileSafe(AName);
  // The runtime folder belongs to this login alone; the temporary folder is everybody's, so the
  // user's id keeps the logins apart there.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (IsFolder(runtime)) return std::string(runtime) + "/" + file + ".lock";
  const char* temp = std::getenv("TMPDIR");
  const std::string folder = IsFolder(temp) ? std::string(temp) : std::string("/tmp");
  return folder + "/" + file + "-" + std::to_string(static_cast<unsigned long>(getuid())) + ".lock";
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
  // A symbolic link planted under the name is not followed.
  const int fd = open(InstanceLockPath(AName).c_str(), O_CREAT | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return true;  // no lock file can be had: start without one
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

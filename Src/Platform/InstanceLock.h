// One running instance per login: a lock on a file in a folder only this user can reach. The
// first holder wins; the lock goes with its process, so a killed holder does not block the next
// start.
#pragma once
#include <string>

namespace tw::platform {

class TInstanceLock {
 public:
  TInstanceLock() = default;
  ~TInstanceLock();
  TInstanceLock(const TInstanceLock&) = delete;
  TInstanceLock& operator=(const TInstanceLock&) = delete;

  // Takes the lock named AName without waiting. False when another process holds it. When no
  // private folder or no lock file of this user's can be had, the program is not stopped: true,
  // with nothing held.
  bool TryAcquire(const std::string& AName);
  bool Held() const { return FHandle >= 0; }

 private:
  int FHandle = -1;
};

// Where the lock named AName lives: in $XDG_RUNTIME_DIR when that is a folder of this user's
// that nobody else can reach, else in "tarnwick-<uid>" in the temporary folder ($TMPDIR or
// /tmp). Nothing is made.
std::string InstanceLockPath(const std::string& AName);

}  // namespace tw::platform

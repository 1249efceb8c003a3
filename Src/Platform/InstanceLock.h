// One running instance per login: a lock on a file in the user's runtime folder. The first
// holder wins; the lock goes with its process, so a killed holder does not block the next start.
#pragma once
#include <string>

namespace tw::platform {

class TInstanceLock {
 public:
  TInstanceLock() = default;
  ~TInstanceLock();
  TInstanceLock(const TInstanceLock&) = delete;
  TInstanceLock& operator=(const TInstanceLock&) = delete;

  // Takes the lock named AName without waiting. False when another process holds it. A lock
  // file that cannot be made at all does not stop the program: true, with nothing held.
  bool TryAcquire(const std::string& AName);
  bool Held() const { return FHandle >= 0; }

 private:
  int FHandle = -1;
};

// Where the lock named AName lives: $XDG_RUNTIME_DIR, else the temporary folder with the user's
// id in the file name.
std::string InstanceLockPath(const std::string& AName);

}  // namespace tw::platform

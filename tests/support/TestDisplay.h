// Connecting to the tests' X display. An X server started by xvfb-run (with an authorisation
// cookie) now and then refuses a connection for a moment, far more often while both cores are
// busy: a test that took one refusal for "no display" would skip without having run.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace tw::test {

// The display named ADisplayName, or $DISPLAY; nullptr when none is named or it keeps refusing
// for about two seconds.
inline Display* OpenTestDisplay(const char* ADisplayName = nullptr) {
  const char* name = ADisplayName ? ADisplayName : std::getenv("DISPLAY");
  if (!name || !*name) return nullptr;
  for (int attempt = 0;; ++attempt) {
    if (Display* dpy = XOpenDisplay(name)) return dpy;
    if (attempt == 40) return nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace tw::test

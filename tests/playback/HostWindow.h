// An X11 window of the test's own for a player to draw into (as a host application's window),
// with what the tests need to read what it shows and to disturb it.
#pragma once
#ifdef TW_HAVE_X11
#include <X11/Xlib.h>

#include <vector>

#include "Platform/MainThread.h"

namespace tw::test {

struct TPixel {
  int R, G, B;
};

class THostWindow {
 public:
  THostWindow() = default;
  ~THostWindow();
  THostWindow(const THostWindow&) = delete;
  THostWindow& operator=(const THostWindow&) = delete;

  // Maps a white AWidth x AHeight window on the display of DISPLAY; false when none is reachable.
  bool Open(int AWidth, int AHeight);
  ::Display* Dpy() const { return FDpy; }
  Window Win() const { return FWin; }

  // What the window shows at AX, AY ({-1, -1, -1} when it cannot be read).
  TPixel PixelAt(int AX, int AY);
  // What the whole window shows, row by row (empty when it cannot be read).
  std::vector<TPixel> Grab(int& AWidth, int& AHeight);
  // Resizes the window (the host's part of a resize; the player is told separately).
  void Resize(int AWidth, int AHeight);
  // Paints a rectangle of the window in 0xRRGGBB, as another window passing over it would leave it.
  void Paint(int AX, int AY, int AWidth, int AHeight, unsigned long ARGB);

 private:
  ::Display* FDpy = nullptr;
  Window FWin = 0;
};

// Lets the main loop run for AMs milliseconds.
inline void WaitMs(int AMs) { platform::RunMainLoop([] { return false; }, AMs); }

// Waits up to AMs for APred to hold (a loaded machine draws late).
template <typename TPred>
bool WaitUntil(TPred APred, int AMs = 4000) {
  for (int waited = 0; waited < AMs; waited += 50) {
    if (APred()) return true;
    WaitMs(50);
  }
  return APred();
}

}  // namespace tw::test
#endif

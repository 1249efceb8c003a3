// An X11 window of the test's own for a player to draw into.
#include "HostWindow.h"

#ifdef TW_HAVE_X11
#include <X11/Xutil.h>

#include "TestDisplay.h"

namespace tw::test {

// Does nothing when Open never reached a display; otherwise the window is destroyed before the
// connection it was made on is closed.
THostWindow::~THostWindow() {
  if (!FDpy) return;
  if (FWin) XDestroyWindow(FDpy, FWin);
  XCloseDisplay(FDpy);
}

bool THostWindow::Open(int AWidth, int AHeight) {
  FDpy = OpenTestDisplay();
  if (!FDpy) return false;
  const int screen = DefaultScreen(FDpy);
  // The window sits at the root's top-left with no border, and its background is the screen's
  // white pixel.
  FWin = XCreateSimpleWindow(FDpy, RootWindow(FDpy, screen), 0, 0, static_cast<unsigned>(AWidth),
                             static_cast<unsigned>(AHeight), 0, 0, WhitePixel(FDpy, screen));
  XMapWindow(FDpy, FWin);
  // XSync waits until the server has handled the creation and the map, so the window exists before
  // Open reports success.
  XSync(FDpy, False);
  return true;
}

namespace {

// Reads the pixel as 0xRRGGBB, e.g. 0x336699 gives {0x33, 0x66, 0x99}.
TPixel PixelOf(unsigned long APixel) {
  return {static_cast<int>((APixel >> 16) & 0xFF), static_cast<int>((APixel >> 8) & 0xFF),
          static_cast<int>(APixel & 0xFF)};
}

}  // namespace

TPixel THostWindow::PixelAt(int AX, int AY) {
  // Syncing first makes the server handle every request already sent on this connection before the
  // read.
  XSync(FDpy, False);
  XImage* image = XGetImage(FDpy, FWin, AX, AY, 1, 1, AllPlanes, ZPixmap);
  if (!image) return {-1, -1, -1};
  const TPixel p = PixelOf(XGetPixel(image, 0, 0));
  XDestroyImage(image);
  return p;
}

std::vector<TPixel> THostWindow::Grab(int& AWidth, int& AHeight) {
  XSync(FDpy, False);
  XWindowAttributes attributes{};
  // Zeroed first so each failure path returns an empty vector with a 0 x 0 size.
  AWidth = AHeight = 0;
  if (!XGetWindowAttributes(FDpy, FWin, &attributes)) return {};
  XImage* image = XGetImage(FDpy, FWin, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (!image) return {};
  std::vector<TPixel> pixels;
  pixels.reserve(static_cast<size_t>(attributes.width) * static_cast<size_t>(attributes.height));
  for (int y = 0; y < attributes.height; ++y)
    for (int x = 0; x < attributes.width; ++x) pixels.push_back(PixelOf(XGetPixel(image, x, y)));
  XDestroyImage(image);
  // The sizes are set only once every pixel has been read.
  AWidth = attributes.width;
  AHeight = attributes.height;
  return pixels;
}

void THostWindow::Resize(int AWidth, int AHeight) {
  XResizeWindow(FDpy, FWin, static_cast<unsigned>(AWidth), static_cast<unsigned>(AHeight));
  XSync(FDpy, False);
}

void THostWindow::Paint(int AX, int AY, int AWidth, int AHeight, unsigned long ARGB) {
  GC gc = XCreateGC(FDpy, FWin, 0, nullptr);
  XSetForeground(FDpy, gc, ARGB);  // a 24-bit TrueColor visual: the pixel is 0xRRGGBB
  XFillRectangle(FDpy, FWin, gc, AX, AY, static_cast<unsigned>(AWidth), static_cast<unsigned>(AHeight));
  XFreeGC(FDpy, gc);
  XSync(FDpy, False);
}

}  // namespace tw::test
#endif

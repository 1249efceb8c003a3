/*
 * Reads what the X server knows of the windows on the tests' display, through one Xlib connection
 * opened the first time it is needed from the display name the test main recorded. Small readers
 * fetch one window property each (a cardinal, a title, the window manager's client list) and free
 * whatever Xlib handed back. The public functions call XSync first, so the server has handled
 * every earlier request on this connection before they read. Without a display, every public
 * function answers empty or false.
 */
#include "AppXWindows.h"

// Qt's headers before Xlib's macros (Status, None, ...).
#include "AppTestSupport.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace tw::test {

namespace {

// One connection for the whole test process, to the tests' own display.
::Display* Dpy() {
  // Initialised once: with no display name, or if XOpenDisplay fails, it stays null for the whole
  // process and is not tried again.
  static ::Display* dpy = AppDisplayName().empty() ? nullptr : XOpenDisplay(AppDisplayName().c_str());
  return dpy;
}

// Passing False creates the atom when the server has none of that name yet, so the lookup never
// yields None for a valid connection.
Atom AtomOf(const char* AName) { return XInternAtom(Dpy(), AName, False); }

long CardinalOf(Window AWindow, Atom AProperty) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  long value = -1;
  // Only a single 32-bit CARDINAL is accepted; Xlib delivers 32-bit items as longs, hence the
  // unsigned long read. Anything else, or a missing property, leaves -1.
  if (XGetWindowProperty(Dpy(), AWindow, AProperty, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                         &data) == Success &&
      data && format == 32 && count == 1)
    value = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
  if (data) XFree(data);
  return value;
}

std::string TitleOf(Window AWindow) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string title;
  // The length counts 32-bit units, so up to 4096 bytes of UTF-8 title are read.
  if (XGetWindowProperty(Dpy(), AWindow, AtomOf("_NET_WM_NAME"), 0, 1024, False, AtomOf("UTF8_STRING"), &type,
                         &format, &count, &after, &data) == Success &&
      data && format == 8)
    title.assign(reinterpret_cast<char*>(data), count);
  if (data) XFree(data);
  // An empty or missing _NET_WM_NAME falls back to the older WM_NAME property.
  if (title.empty()) {
    char* name = nullptr;
    if (XFetchName(Dpy(), AWindow, &name) && name) title = name;
    if (name) XFree(name);
  }
  return title;
}

// The top-level windows: those the window manager lists, else the root's children.
std::vector<Window> TopLevelWindows() {
  std::vector<Window> windows;
  const Window root = DefaultRootWindow(Dpy());
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // Up to 4096 entries; without a window manager the property is absent and the root's children
  // are used instead.
  if (XGetWindowProperty(Dpy(), root, AtomOf("_NET_CLIENT_LIST"), 0, 4096, False, XA_WINDOW, &type, &format, &count,
                         &after, &data) == Success &&
      data && format == 32 && count > 0) {
    const auto* list = reinterpret_cast<const Window*>(data);
    windows.assign(list, list + count);
  }
  if (data) XFree(data);
  if (!windows.empty()) return windows;
  Window rootOut = 0, parent = 0;
  Window* children = nullptr;
  unsigned n = 0;
  if (XQueryTree(Dpy(), root, &rootOut, &parent, &children, &n)) windows.assign(children, children + n);
  if (children) XFree(children);
  return windows;
}

}  // namespace

std::vector<std::string> NetWmStates(unsigned long AWindow) {
  std::vector<std::string> states;
  if (!Dpy()) return states;
  XSync(Dpy(), False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(Dpy(), AWindow, AtomOf("_NET_WM_STATE"), 0, 64, False, XA_ATOM, &type, &format, &count,
                         &after, &data) == Success &&
      data && format == 32) {
    // Format-32 data comes as an array of longs, which has the same width as Atom, so it can be
    // read directly as atoms.
    const auto* atoms = reinterpret_cast<const Atom*>(data);
    for (unsigned long i = 0; i < count; ++i) {
      char* name = XGetAtomName(Dpy(), atoms[i]);
      if (name) {
        states.emplace_back(name);
        XFree(name);
      }
    }
  }
  if (data) XFree(data);
  return states;
}

bool HasNetWmState(unsigned long AWindow, const std::string& AState) {
  for (const auto& s : NetWmStates(AWindow))
    if (s == AState) return true;
  return false;
}

std::vector<std::string> ViewableWindowTitles(pid_t APid) {
  std::vector<std::string> titles;
  if (!Dpy()) return titles;
  XSync(Dpy(), False);
  // (A window that goes away meanwhile only makes its requests fail: the tests ignore X errors.)
  const Atom pidAtom = AtomOf("_NET_WM_PID");
  for (const Window w : TopLevelWindows()) {
    // A window without _NET_WM_PID yields -1, which no process id matches.
    if (CardinalOf(w, pidAtom) != static_cast<long>(APid)) continue;
    XWindowAttributes a{};
    const std::string title = TitleOf(w);
    // Only windows that have a title and are viewable count; a window that is mapped under an
    // unmapped parent is not viewable.
    if (!title.empty() && XGetWindowAttributes(Dpy(), w, &a) && a.map_state == IsViewable) titles.push_back(title);
  }
  return titles;
}

bool TopLevelViewable(unsigned long AWindow) {
  if (!Dpy() || !AWindow) return false;
  XSync(Dpy(), False);
  const Window root = DefaultRootWindow(Dpy());
  Window w = AWindow;
  // Climbs parent links until the parent is the root; with a reparenting window manager that stops
  // at its frame. A parent of 0 means AWindow was the root itself.
  for (;;) {
    Window rootOut = 0, parent = 0;
    Window* children = nullptr;
    unsigned n = 0;
    // A window destroyed meanwhile makes XQueryTree fail, which reads as not on screen.
    if (!XQueryTree(Dpy(), w, &rootOut, &parent, &children, &n)) return false;
    if (children) XFree(children);
    if (parent == root || parent == 0) break;
    w = parent;
  }
  XWindowAttributes a{};
  return XGetWindowAttributes(Dpy(), w, &a) && a.map_state == IsViewable;
}

}  // namespace tw::test

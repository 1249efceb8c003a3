// What the X server knows of the windows on the tests' display, read with Xlib: the states a
// window manager put on a window, and the windows a process has on screen.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

namespace tw::test {

// The names of the atoms in _NET_WM_STATE of AWindow ("_NET_WM_STATE_ABOVE", ...).
std::vector<std::string> NetWmStates(unsigned long AWindow);
bool HasNetWmState(unsigned long AWindow, const std::string& AState);

// The titles (_NET_WM_NAME, else WM_NAME) of the viewable top-level windows with a title whose
// _NET_WM_PID is APid.
std::vector<std::string> ViewableWindowTitles(pid_t APid);

// Whether the top-level window holding AWindow (the window manager's frame around it, or AWindow
// itself) is still on screen; false once it is unmapped or gone.
bool TopLevelViewable(unsigned long AWindow);

}  // namespace tw::test

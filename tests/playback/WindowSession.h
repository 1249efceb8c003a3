// What the end-to-end tests of the player's own window need: an X server of their own (with a
// window manager when one is installed), tarnwick-play running on it with its output read as it
// comes, and a person's input sent to its window.
#pragma once
#ifdef TW_HAVE_X11
#include <X11/Xlib.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tw::test {

// Xvfb on a display number of its own, and openbox on it when installed; both end with the
// object. Without Xvfb, the display of DISPLAY (without a window manager of ours).
class TPrivateDisplay {
 public:
  TPrivateDisplay() = default;
  ~TPrivateDisplay();
  TPrivateDisplay(const TPrivateDisplay&) = delete;
  TPrivateDisplay& operator=(const TPrivateDisplay&) = delete;

  // False with AError when no display can be had.
  bool Start(std::string& AError);
  const std::string& Name() const { return FName; }
  ::Display* Dpy() const { return FDpy; }
  bool HasWindowManager() const { return FWindowManager; }

 private:
  pid_t FServer = 0;
  pid_t FManager = 0;
  std::string FName;
  ::Display* FDpy = nullptr;
  bool FWindowManager = false;
};

// tarnwick-play running on a display, standard output read through a pipe or, with ATerminal,
// a pseudo-terminal (isatty is true there).
class TPlayerProcess {
 public:
  TPlayerProcess() = default;
  ~TPlayerProcess();
  TPlayerProcess(const TPlayerProcess&) = delete;
  TPlayerProcess& operator=(const TPlayerProcess&) = delete;

  bool Start(const std::vector<std::string>& AArgs, const std::string& ADisplay, bool ATerminal);
  pid_t Pid() const { return FPid; }
  // Reads what standard output has for up to AMs milliseconds.
  void Read(int AMs);
  // Reads until the output has AText (true) or ATimeoutMs has passed.
  bool WaitFor(const std::string& AText, int ATimeoutMs);
  // Waits up to ATimeoutMs for the program to end: its exit code, or -1 (it is then killed).
  int Wait(int ATimeoutMs);
  bool Running();

  const std::string& Out() const { return FOut; }
  std::vector<std::string> Lines() const;  // lines of Out, without "\r"
  std::vector<std::string> States() const;  // "psPlay", ... of the "state NAME" lines
  std::vector<int64_t> Positions() const;   // of the "position N" lines
  std::vector<std::string> Errors() const;  // standard error, line by line
  std::string Dump() const;

 private:
  pid_t FPid = 0;
  int FOutFd = -1;
  int FExit = -2;
  std::string FOut;
  std::string FErrFile;
};

// The window of process APid that has a title (SDL's window), once it is mapped; 0 when none
// turned up within ATimeoutMs.
Window FindWindowOf(::Display* ADpy, pid_t APid, int ATimeoutMs);
// _NET_WM_NAME (UTF-8) of AWindow, and its WM_NAME.
std::string NetWindowName(::Display* ADpy, Window AWindow);
std::string WindowName(::Display* ADpy, Window AWindow);
// The size of AWindow.
void WindowSize(::Display* ADpy, Window AWindow, int& AWidth, int& AHeight);
// Gives AWindow the keyboard focus (as a click into it would) and waits for SDL to take it.
void Focus(::Display* ADpy, Window AWindow);
// A key press and release of AKeySym (XK_space, ...) with AState (ShiftMask, ...) held.
void PressKey(::Display* ADpy, Window AWindow, unsigned long AKeySym, unsigned AState = 0);
// Two clicks of AButton at AX, AY in quick succession.
void DoubleClick(::Display* ADpy, Window AWindow, int AX, int AY, unsigned AButton = 1);
// What the close button of the window's frame does: with a window manager it is asked to close
// the window (_NET_CLOSE_WINDOW), else the window is sent WM_DELETE_WINDOW as a manager would.
void RequestClose(::Display* ADpy, Window AWindow, bool AWindowManager);

}  // namespace tw::test
#endif

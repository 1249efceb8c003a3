/*
 * Gives tests an X display of their own and drives tarnwick-play on it. TPrivateDisplay starts
 * Xvfb, which picks its own display number and reports it through a pipe, or falls back to
 * DISPLAY; it opens a connection and, on its own server, starts openbox and waits until the
 * manager really manages windows. TPlayerProcess forks the player onto that display, with standard
 * output in a non-blocking pipe or pseudo-terminal and standard error in a temporary file; Read,
 * WaitFor and Wait gather the output into FOut, which Lines, States and Positions parse. The free
 * functions find the player's window by _NET_WM_PID and send it synthetic key, pointer and close
 * events, time-stamped from one shared counter.
 */
#include "WindowSession.h"

#ifdef TW_HAVE_X11
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include "TestDisplay.h"
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace tw::test {

namespace {

using TSteady = std::chrono::steady_clock;

void SleepMs(int AMs) { std::this_thread::sleep_for(std::chrono::milliseconds(AMs)); }

// Runs AArgs[0] from the search path with AEnv added to the environment; standard input from
// /dev/null, standard output to AOutFd and standard error to AErrFd (-1: /dev/null).
pid_t Spawn(const std::vector<std::string>& AArgs, const std::vector<std::string>& AEnv, int AOutFd, int AErrFd,
            int AKeepFd = -1, bool ANewSession = false) {
  const pid_t pid = fork();
  // The parent gets the child's pid, or -1 when fork failed; only the child runs on.
  if (pid != 0) return pid;
  prctl(PR_SET_PDEATHSIG, SIGTERM);  // a test that is killed leaves no server behind
  // A new session cuts the child loose from the test's session and controlling terminal.
  if (ANewSession) setsid();
  const int null = open("/dev/null", O_RDWR);
  dup2(null, 0);
  dup2(AOutFd >= 0 ? AOutFd : null, 1);
  dup2(AErrFd >= 0 ? AErrFd : null, 2);
  // Every other inherited descriptor up to 1023 is closed, so the child holds no pipe ends or
  // files of the test; AKeepFd is spared for Xvfb's -displayfd.
  for (int fd = 3; fd < 1024; ++fd)
    if (fd != AKeepFd) close(fd);
  // putenv keeps the pointer itself; the strings stay valid in the child's copy of AEnv until exec
  // replaces the process image.
  for (const auto& e : AEnv) putenv(const_cast<char*>(e.c_str()));
  std::vector<char*> argv;
  for (const auto& a : AArgs) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  // Reached only when execvp failed; _exit skips the parent's atexit handlers and stdio buffers,
  // which the child shares by copy.
  _exit(127);
}

// Searches PATH as execvp would, skipping empty entries; without PATH it uses "/usr/bin:/bin".
bool OnPath(const char* AProgram) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');)
    if (!dir.empty() && access((dir + "/" + AProgram).c_str(), X_OK) == 0) return true;
  return false;
}

// SIGTERM first, then up to 100 polls 20 ms apart (2 s), then SIGKILL and a blocking wait; APid
// becomes 0, so a second call does nothing.
void EndProcess(pid_t& APid) {
  if (APid <= 0) return;
  kill(APid, SIGTERM);
  for (int i = 0; i < 100; ++i) {
    if (waitpid(APid, nullptr, WNOHANG) == APid) {
      APid = 0;
      return;
    }
    SleepMs(20);
  }
  kill(APid, SIGKILL);
  waitpid(APid, nullptr, 0);
  APid = 0;
}

Atom AtomOf(::Display* ADpy, const char* AName) { return XInternAtom(ADpy, AName, False); }

bool WindowManagerRuns(::Display* ADpy) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  const int rc = XGetWindowProperty(ADpy, DefaultRootWindow(ADpy), AtomOf(ADpy, "_NET_SUPPORTING_WM_CHECK"), 0, 1,
                                    False, XA_WINDOW, &type, &format, &count, &after, &data);
  // Only the presence of one window id on the root is checked, not the window it names.
  const bool found = rc == Success && data && count == 1;
  if (data) XFree(data);
  return found;
}

// The window manager has announced itself, but a window mapped in its first moments may be
// missed for good (never managed, never shown). A probe window that it manages (WM_STATE set)
// shows it is ready; a probe it missed is replaced by a new one.
bool WindowManagerManages(::Display* ADpy) {
  const Atom wmState = AtomOf(ADpy, "WM_STATE");
  // Up to 20 probes, each polled 25 times 20 ms apart, so about 0.5 s per probe and 10 s in all.
  for (int attempt = 0; attempt < 20; ++attempt) {
    const Window probe = XCreateSimpleWindow(ADpy, DefaultRootWindow(ADpy), 0, 0, 16, 16, 0, 0, 0);
    XMapWindow(ADpy, probe);
    XFlush(ADpy);
    bool managed = false;
    for (int i = 0; i < 25 && !managed; ++i) {
      Atom type = None;
      int format = 0;
      unsigned long count = 0;
      unsigned long after = 0;
      unsigned char* data = nullptr;
      managed = XGetWindowProperty(ADpy, probe, wmState, 0, 2, False, AnyPropertyType, &type, &format, &count,
                                   &after, &data) == Success &&
                data && count > 0;
      if (data) XFree(data);
      if (!managed) SleepMs(20);
    }
    XDestroyWindow(ADpy, probe);
    // XSync makes sure the destroy has reached the server before the next probe or the return.
    XSync(ADpy, False);
    if (managed) return true;
  }
  return false;
}

int64_t CardinalProperty(::Display* ADpy, Window AWindow, Atom AProperty) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  // Stays -1 unless the property holds exactly one 32-bit CARDINAL; Xlib hands format-32 items
  // back as longs, hence the unsigned long read.
  int64_t value = -1;
  if (XGetWindowProperty(ADpy, AWindow, AProperty, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                         &data) == Success &&
      data && count == 1 && format == 32)
    value = static_cast<int64_t>(*reinterpret_cast<unsigned long*>(data));
  if (data) XFree(data);
  return value;
}

Window FindByPid(::Display* ADpy, Window AFrom, Atom APidAtom, pid_t APid) {
  // Depth-first from AFrom; a window matches only with both the pid and a WM_NAME, and the first
  // match in XQueryTree order wins. A failed query gives 0 for that branch.
  if (CardinalProperty(ADpy, AFrom, APidAtom) == APid && !WindowName(ADpy, AFrom).empty()) return AFrom;
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(ADpy, AFrom, &root, &parent, &children, &count)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < count && !found; ++i) found = FindByPid(ADpy, children[i], APidAtom, APid);
  if (children) XFree(children);
  return found;
}

// Returning 0 swallows X errors, such as a window destroyed between XQueryTree and a property
// read, instead of letting Xlib's default handler end the test.
int IgnoreXErrors(::Display*, XErrorEvent*) { return 0; }

}  // namespace

// ---------------------------------------------------------------------------------------------

TPrivateDisplay::~TPrivateDisplay() {
  // The connection is closed first, then the manager, then the server it runs on.
  if (FDpy) XCloseDisplay(FDpy);
  EndProcess(FManager);
  EndProcess(FServer);
}

bool TPrivateDisplay::Start(std::string& AError) {
  // Set before anything touches the server, so errors while probing cannot end the test.
  XSetErrorHandler(IgnoreXErrors);
  if (OnPath("Xvfb")) {
    int fds[2];
    if (pipe(fds) != 0) {
      AError = "pipe() failed";
      return false;
    }
    // -displayfd makes Xvfb choose a free display number and write it, ending in a newline, to
    // fds[1], which Spawn keeps open for it.
    FServer = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x720x24", "-nolisten", "tcp"},
                    {}, -1, -1, fds[1], true);
    // Without the parent's write end, read returns 0 once Xvfb has exited without writing, ending
    // the loop early.
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    const auto until = TSteady::now() + std::chrono::seconds(10);
    while (number.find('\n') == std::string::npos && TSteady::now() < until) {
      // The 100 ms poll timeout lets the 10 s deadline be checked while Xvfb is silent.
      if (poll(&p, 1, 100) <= 0) continue;
      char c[16];
      const ssize_t n = read(fds[0], c, sizeof c);
      if (n <= 0) break;
      number.append(c, static_cast<size_t>(n));
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos) {
      AError = "Xvfb did not start";
      return false;
    }
    // Not ":" + std::string: GCC 12 at -O3 warns about that (a false -Wrestrict).
    FName = std::string(":").append(number, 0, number.find('\n'));
  } else {
    // FServer stays 0 here, so no window manager is started on a display that is not ours.
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
      AError = "no Xvfb and no DISPLAY";
      return false;
    }
    FName = display;
  }
  FDpy = OpenTestDisplay(FName.c_str());
  if (!FDpy) {
    AError = "cannot open display " + FName;
    return false;
  }
  if (FServer > 0 && OnPath("openbox")) {
    FManager = Spawn({"openbox", "--sm-disable"}, {"DISPLAY=" + FName}, -1, -1);
    // Up to 250 checks 20 ms apart (5 s) for the announcement; FWindowManager ends true only when
    // the probe window is managed too.
    for (int i = 0; i < 250 && !FWindowManager; ++i) {
      FWindowManager = WindowManagerRuns(FDpy);
      if (!FWindowManager) SleepMs(20);
    }
    if (FWindowManager) FWindowManager = WindowManagerManages(FDpy);
  }
  return true;
}

// ---------------------------------------------------------------------------------------------

TPlayerProcess::~TPlayerProcess() {
  // FExit -2 means no exit has been collected; once Running or Wait has reaped the child, its pid
  // is not signalled again.
  if (FPid > 0 && FExit == -2) {
    kill(FPid, SIGKILL);
    waitpid(FPid, nullptr, 0);
  }
  if (FOutFd >= 0) close(FOutFd);
  if (!FErrFile.empty()) std::remove(FErrFile.c_str());
}

bool TPlayerProcess::Start(const std::vector<std::string>& AArgs, const std::string& ADisplay, bool ATerminal) {
  char errFile[] = "/tmp/tw-window-err-XXXXXX";
  // Standard error goes to a file, so Errors can still read it after the process has ended; the
  // destructor removes it.
  const int errFd = mkstemp(errFile);
  if (errFd < 0) return false;
  FErrFile = errFile;
  int outWrite = -1;
  if (ATerminal) {
    int slave = -1;
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 100;
    // The master side stays as FOut's source; a 25x100 window size gives the player a terminal
    // size to read.
    if (openpty(&FOutFd, &slave, nullptr, nullptr, &size) != 0) return false;
    outWrite = slave;
  } else {
    int fds[2];
    if (pipe(fds) != 0) return false;
    FOutFd = fds[0];
    outWrite = fds[1];
  }
  std::vector<std::string> args = {std::string(TW_BIN_DIR) + "/tarnwick-play"};
  args.insert(args.end(), AArgs.begin(), AArgs.end());
  FPid = Spawn(args, {"DISPLAY=" + ADisplay, "SDL_AUDIODRIVER=dummy"}, outWrite, errFd);
  // The parent's copies of the child's ends are closed; the child holds its own.
  close(outWrite);
  close(errFd);
  // Non-blocking, so Read can drain with read() until it has nothing left instead of blocking
  // there.
  fcntl(FOutFd, F_SETFL, fcntl(FOutFd, F_GETFL) | O_NONBLOCK);
  // False only when fork failed; a failed exec shows up later as exit code 127.
  return FPid > 0;
}

void TPlayerProcess::Read(int AMs) {
  if (FOutFd < 0) return;
  pollfd p{FOutFd, POLLIN, 0};
  // Waits at most AMs for the first data, then drains without waiting; a pipe whose writer is gone
  // reads 0 and a pseudo-terminal whose child has ended reads -1, and both end the loop.
  if (poll(&p, 1, AMs) <= 0) return;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(FOutFd, buffer, sizeof buffer);
    if (n <= 0) break;
    FOut.append(buffer, static_cast<size_t>(n));
  }
}

bool TPlayerProcess::WaitFor(const std::string& AText, int ATimeoutMs) {
  const auto until = TSteady::now() + std::chrono::milliseconds(ATimeoutMs);
  // FOut is searched from its start each time and before any reading, so text that arrived earlier
  // counts at once.
  while (FOut.find(AText) == std::string::npos) {
    if (TSteady::now() >= until) return false;
    Read(20);
  }
  return true;
}

bool TPlayerProcess::Running() {
  if (FExit != -2) return false;
  int status = 0;
  // waitpid returns 0 while the child still runs; once reaped, FExit holds the exit code, or -1
  // after a signal, and later calls return false without waiting.
  if (waitpid(FPid, &status, WNOHANG) != FPid) return true;
  FExit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return false;
}

int TPlayerProcess::Wait(int ATimeoutMs) {
  const auto until = TSteady::now() + std::chrono::milliseconds(ATimeoutMs);
  while (Running()) {
    if (TSteady::now() >= until) {
      kill(FPid, SIGKILL);
      waitpid(FPid, nullptr, 0);
      // A child killed for overstaying its time reports -1.
      FExit = -1;
      break;
    }
    Read(20);
  }
  // A last 50 ms read picks up output written just before the exit.
  Read(50);
  return FExit;
}

std::vector<std::string> TPlayerProcess::Lines() const {
  std::vector<std::string> lines;
  std::istringstream in(FOut);
  for (std::string line; std::getline(in, line);) {
    // A pseudo-terminal turns each "\n" into "\r\n" by default; the "\r" left by getline is
    // dropped.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> TPlayerProcess::States() const {
  std::vector<std::string> states;
  for (const auto& l : Lines())
    if (l.rfind("state ", 0) == 0) states.push_back(l.substr(6));
  return states;
}

std::vector<int64_t> TPlayerProcess::Positions() const {
  std::vector<int64_t> positions;
  for (const auto& l : Lines())
    if (l.rfind("position ", 0) == 0) positions.push_back(std::strtoll(l.c_str() + 9, nullptr, 10));
  return positions;
}

std::vector<std::string> TPlayerProcess::Errors() const {
  std::vector<std::string> lines;
  std::ifstream in(FErrFile);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string TPlayerProcess::Dump() const {
  std::ostringstream out;
  out << "exit " << FExit << "\n";
  std::string shown;
  // Carriage returns and escape bytes from a terminal run are spelled out, so control sequences
  // stay readable in a failure message.
  for (char c : FOut) {
    if (c == '\r')
      shown += "\\r";
    else if (c == '\x1b')
      shown += "\\e";
    else
      shown += c;
  }
  out << shown << "\n";
  for (const auto& e : Errors()) out << "  stderr: " << e << "\n";
  return out.str();
}

// ---------------------------------------------------------------------------------------------

Window FindWindowOf(::Display* ADpy, pid_t APid, int ATimeoutMs) {
  const Atom pidAtom = AtomOf(ADpy, "_NET_WM_PID");
  const auto until = TSteady::now() + std::chrono::milliseconds(ATimeoutMs);
  for (;;) {
    // The deadline is checked only after a search, so a timeout of 0 still tries once; a window
    // that is found but not yet viewable waits for the next round, 50 ms later.
    const Window w = FindByPid(ADpy, DefaultRootWindow(ADpy), pidAtom, APid);
    if (w) {
      XWindowAttributes a{};
      if (XGetWindowAttributes(ADpy, w, &a) && a.map_state == IsViewable) return w;
    }
    if (TSteady::now() >= until) return 0;
    SleepMs(50);
  }
}

std::string NetWindowName(::Display* ADpy, Window AWindow) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  std::string name;
  // Reads up to 1024 32-bit units (4096 bytes) of UTF8_STRING; empty when the property is missing
  // or of another format.
  if (XGetWindowProperty(ADpy, AWindow, AtomOf(ADpy, "_NET_WM_NAME"), 0, 1024, False,
                         AtomOf(ADpy, "UTF8_STRING"), &type, &format, &count, &after, &data) == Success &&
      data && format == 8)
    name.assign(reinterpret_cast<char*>(data), count);
  if (data) XFree(data);
  return name;
}

std::string WindowName(::Display* ADpy, Window AWindow) {
  char* name = nullptr;
  std::string result;
  if (XFetchName(ADpy, AWindow, &name) && name) result = name;
  if (name) XFree(name);
  return result;
}

void WindowSize(::Display* ADpy, Window AWindow, int& AWidth, int& AHeight) {
  XWindowAttributes a{};
  // XSync first, so the size is read after every request of this connection has been handled; a
  // failed read leaves zeros.
  XSync(ADpy, False);
  XGetWindowAttributes(ADpy, AWindow, &a);
  AWidth = a.width;
  AHeight = a.height;
}

void Focus(::Display* ADpy, Window AWindow) {
  // RevertToParent: if AWindow becomes unviewable, the focus falls to its parent.
  XSetInputFocus(ADpy, AWindow, RevertToParent, CurrentTime);
  XSync(ADpy, False);
  SleepMs(400);  // SDL takes the focus a moment after it arrives
}

namespace {

// One clock for every synthetic event, 50 ms per event from 1000, so each event is stamped later
// than the one before.
Time gTime = 1000;

void SendKey(::Display* ADpy, Window AWindow, unsigned long AKeySym, int AType, unsigned AState) {
  XKeyEvent e{};
  e.display = ADpy;
  e.window = AWindow;
  e.root = DefaultRootWindow(ADpy);
  e.subwindow = None;
  e.same_screen = True;
  e.state = AState;
  // The keycode comes from the display's current keyboard map.
  e.keycode = XKeysymToKeycode(ADpy, AKeySym);
  e.x = e.y = e.x_root = e.y_root = 1;
  e.type = AType;
  e.time = gTime += 50;
  XSendEvent(ADpy, AWindow, True, AType == KeyPress ? KeyPressMask : KeyReleaseMask, reinterpret_cast<XEvent*>(&e));
}

// The modifier keys of a state mask, pressed before the key and let go after it: SDL follows the
// modifier keys themselves, not the state the event carries.
constexpr struct {
  // The bit of AState, and the left-hand key that stands for it.
  unsigned Mask;
  unsigned long KeySym;
} kModifierKeys[] = {{ShiftMask, XK_Shift_L}, {ControlMask, XK_Control_L}, {Mod1Mask, XK_Alt_L}};

}  // namespace

void PressKey(::Display* ADpy, Window AWindow, unsigned long AKeySym, unsigned AState) {
  // With ShiftMask|ControlMask: Shift_L down (state 0), Control_L down (Shift), the key down and
  // up (Shift|Control), Shift_L up (Shift|Control), Control_L up (Control); each event's state
  // holds what is down before it.
  unsigned held = 0;
  for (const auto& m : kModifierKeys) {
    if (!(AState & m.Mask)) continue;
    SendKey(ADpy, AWindow, m.KeySym, KeyPress, held);
    held |= m.Mask;
  }
  SendKey(ADpy, AWindow, AKeySym, KeyPress, held);
  SendKey(ADpy, AWindow, AKeySym, KeyRelease, held);
  for (const auto& m : kModifierKeys) {
    if (!(AState & m.Mask)) continue;
    SendKey(ADpy, AWindow, m.KeySym, KeyRelease, held);
    held &= ~m.Mask;
  }
  XSync(ADpy, False);
}

void DoubleClick(::Display* ADpy, Window AWindow, int AX, int AY, unsigned AButton) {
  XButtonEvent e{};
  e.display = ADpy;
  e.window = AWindow;
  e.root = DefaultRootWindow(ADpy);
  e.same_screen = True;
  e.button = AButton;
  e.x = AX;
  e.y = AY;
  // The pointer comes to the place first: SDL reports a click where the pointer last moved.
  XMotionEvent m{};
  m.type = MotionNotify;
  m.display = ADpy;
  m.window = AWindow;
  m.root = DefaultRootWindow(ADpy);
  m.same_screen = True;
  m.x = AX;
  m.y = AY;
  m.time = gTime += 50;
  XSendEvent(ADpy, AWindow, True, PointerMotionMask, reinterpret_cast<XEvent*>(&m));
  // Two press-and-release pairs; each release carries its button's mask, Button1Mask shifted by
  // AButton - 1, so button 3 gives Button3Mask.
  for (int i = 0; i < 2; ++i) {
    e.type = ButtonPress;
    e.state = 0;
    e.time = gTime += 50;
    XSendEvent(ADpy, AWindow, True, ButtonPressMask, reinterpret_cast<XEvent*>(&e));
    e.type = ButtonRelease;
    e.state = Button1Mask << (AButton - 1);
    e.time = gTime += 50;
    XSendEvent(ADpy, AWindow, True, ButtonReleaseMask, reinterpret_cast<XEvent*>(&e));
    XSync(ADpy, False);
    // 60 ms of real time between the clicks, while their time stamps are 100 ms apart.
    SleepMs(60);
  }
}

void RequestClose(::Display* ADpy, Window AWindow, bool AWindowManager) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = AWindow;
  e.xclient.format = 32;
  if (AWindowManager) {
    e.xclient.message_type = AtomOf(ADpy, "_NET_CLOSE_WINDOW");
    e.xclient.data.l[0] = CurrentTime;
    e.xclient.data.l[1] = 2;  // a pager or a person, not an application
    // Sent to the root with the substructure masks the window manager selects, so the manager, not
    // the application, acts on it.
    XSendEvent(ADpy, DefaultRootWindow(ADpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  } else {
    e.xclient.message_type = AtomOf(ADpy, "WM_PROTOCOLS");
    e.xclient.data.l[0] = static_cast<long>(AtomOf(ADpy, "WM_DELETE_WINDOW"));
    e.xclient.data.l[1] = CurrentTime;
    // With an empty event mask, X delivers the message to the client that created the window, the
    // player itself.
    XSendEvent(ADpy, AWindow, False, NoEventMask, &e);
  }
  // XSync sends the message on its way before the call returns.
  XSync(ADpy, False);
}

}  // namespace tw::test
#endif

// The player's own window as a person uses it through tarnwick-play: its title, its close button,
// the keys and double clicks, and what a terminal shows meanwhile. Each test runs on an X server
// of its own (Xvfb, with openbox when installed), so that the keyboard focus is ours alone.
#include <gtest/gtest.h>

#ifdef TW_HAVE_X11
#include <SDL_keycode.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "FFPlay/Player.h"
#include "Platform/MainThread.h"
#include "WindowSession.h"

using namespace tw;
using namespace tw::test;

namespace {

std::string Media(const char* AName) { return std::string(TW_MEDIA_DIR) + "/" + AName; }

constexpr int64_t kMs = 1000;

class OwnWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    if (!Display.Start(error)) GTEST_SKIP() << "no X display: " << error;
  }

  // Starts tarnwick-play on our display with sound to nowhere and waits for its window.
  Window Start(std::vector<std::string> AArgs, const std::string& AFile, bool ATerminal = false) {
    std::vector<std::string> args = {"--audio-driver", "dummy"};
    args.insert(args.end(), AArgs.begin(), AArgs.end());
    args.push_back(AFile);
    Proc = std::make_unique<TPlayerProcess>();
    if (!Proc->Start(args, Display.Name(), ATerminal)) return 0;
    const Window w = FindWindowOf(Display.Dpy(), Proc->Pid(), 8000);
    if (w) Focus(Display.Dpy(), w);
    return w;
  }

  // Presses a key, then reads the output for AThenMs.
  void Key(Window AWindow, unsigned long AKeySym, int AThenMs = 400, unsigned AState = 0) {
    PressKey(Display.Dpy(), AWindow, AKeySym, AState);
    Pass(AThenMs);
  }

  // Reads the output for AMs.
  void Pass(int AMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(AMs);
    while (std::chrono::steady_clock::now() < until) Proc->Read(20);
  }

  TPrivateDisplay Display;
  std::unique_ptr<TPlayerProcess> Proc = std::make_unique<TPlayerProcess>();
};

}  // namespace

// The title names the file, without its folder, also when the name is not plain ASCII.
TEST_F(OwnWindow, TheTitleIsTheFilesName) {
  struct TCase {
    const char* File;
    const char* Title;
  } cases[] = {{"colors.mp4", "colors.mp4"}, {"unicode-名前 ü.wav", "unicode-名前 ü.wav"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File);
    const Window w = Start({"--keep-open", "--show-mode", "waves"}, Media(c.File));
    ASSERT_NE(w, 0u) << Proc->Dump();
    EXPECT_EQ(NetWindowName(Display.Dpy(), w), c.Title);
    if (std::string(c.Title) == "colors.mp4") {
      EXPECT_EQ(WindowName(Display.Dpy(), w), c.Title);
    }
    PressKey(Display.Dpy(), w, XK_q);
    EXPECT_EQ(Proc->Wait(5000), 0) << Proc->Dump();
  }
}

// The close button of the window's frame ends the playback and the program, which exits as
// after a stop.
TEST_F(OwnWindow, ClosingTheWindowEndsTheProgram) {
  for (const char* mode : {"playing", "paused"}) {
    SCOPED_TRACE(mode);
    std::vector<std::string> args = {"--keep-open"};
    if (std::string(mode) == "paused") args.push_back("--paused");
    const Window w = Start(args, Media("colors.mp4"));
    ASSERT_NE(w, 0u) << Proc->Dump();
    Pass(300);
    RequestClose(Display.Dpy(), w, Display.HasWindowManager());
    EXPECT_EQ(Proc->Wait(3000), 0) << Proc->Dump();
    ASSERT_FALSE(Proc->States().empty()) << Proc->Dump();
    EXPECT_EQ(Proc->States().back(), "psStop") << Proc->Dump();
    EXPECT_TRUE(Proc->Errors().empty()) << Proc->Dump();
  }
}

TEST_F(OwnWindow, SpacePausesAndResumes) {
  const Window w = Start({"--keep-open"}, Media("sample.mkv"));
  ASSERT_NE(w, 0u) << Proc->Dump();
  Pass(300);
  Key(w, XK_space, 700);
  Key(w, XK_space, 400);
  Key(w, XK_q, 0);
  ASSERT_EQ(Proc->Wait(5000), 0) << Proc->Dump();
  EXPECT_EQ(Proc->States(), (std::vector<std::string>{"psPlay", "psPause", "psResume", "psStop"})) << Proc->Dump();
  // The position held while paused: the first one after the resume is where the pause was.
  int64_t before = -1;
  int64_t after = -1;
  std::string state;
  for (const auto& l : Proc->Lines()) {
    if (l.rfind("state ", 0) == 0) state = l.substr(6);
    if (l.rfind("position ", 0) != 0) continue;
    const int64_t p = std::strtoll(l.c_str() + 9, nullptr, 10);
    if (state == "psPlay") before = p;
    if (state == "psResume" && after < 0) after = p;
  }
  ASSERT_GE(before, 0) << Proc->Dump();
  ASSERT_GE(after, 0) << Proc->Dump();
  EXPECT_LT(after - before, 200 * kMs) << "0.7 s of pause moved the position\n" << Proc->Dump();
}

namespace {

struct TKeyCase {
  const char* Name;
  std::vector<std::string> Args;
  unsigned long KeySym;
  unsigned State;        // modifiers held
  int Jump;              // the position jumps: +1 forward, -1 back, 0 not
  const char* NewState;  // a state it reports, or ""
  bool Quits;            // the program ends with exit 0
};

void PrintTo(const TKeyCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class OwnWindowKey : public OwnWindow, public ::testing::WithParamInterface<TKeyCase> {};

}  // namespace

TEST_P(OwnWindowKey, DoesWhatItsBindingSays) {
  const TKeyCase& c = GetParam();
  std::vector<std::string> args = {"--keep-open"};
  args.insert(args.end(), c.Args.begin(), c.Args.end());
  const Window w = Start(args, Media("sample.mkv"));
  ASSERT_NE(w, 0u) << Proc->Dump();
  Pass(400);
  const size_t before = Proc->Positions().size();
  ASSERT_GT(before, 0u) << Proc->Dump();
  const int64_t at = Proc->Positions().back();
  Key(w, c.KeySym, 1000, c.State);
  if (!c.Quits) {
    EXPECT_TRUE(Proc->Running()) << Proc->Dump();
    Key(w, XK_q, 0);
  }
  ASSERT_EQ(Proc->Wait(5000), 0) << Proc->Dump();
  EXPECT_EQ(Proc->States().back(), "psStop") << Proc->Dump();
  if (*c.NewState) {
    const auto states = Proc->States();
    EXPECT_NE(std::find(states.begin(), states.end(), c.NewState), states.end()) << Proc->Dump();
  }
  const auto positions = Proc->Positions();
  int64_t furthest = at;
  for (size_t i = before; i < positions.size(); ++i)
    if (std::llabs(positions[i] - at) > std::llabs(furthest - at)) furthest = positions[i];
  switch (c.Jump) {
    case 1: EXPECT_GT(furthest - at, 2000 * kMs) << Proc->Dump(); break;
    case -1: EXPECT_LT(furthest - at, -2000 * kMs) << Proc->Dump(); break;
    default: EXPECT_LT(std::llabs(furthest - at), 1500 * kMs) << Proc->Dump(); break;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, OwnWindowKey,
    ::testing::Values(TKeyCase{"Right", {}, XK_Right, 0, 1, "", false},
                      TKeyCase{"ShiftRight", {}, XK_Right, ShiftMask, 1, "", false},
                      TKeyCase{"Up", {}, XK_Up, 0, 1, "", false},
                      TKeyCase{"Left", {"--start", "7"}, XK_Left, 0, -1, "", false},
                      TKeyCase{"Down", {"--start", "7"}, XK_Down, 0, -1, "", false},
                      TKeyCase{"Step", {"--paused"}, XK_s, 0, 0, "psStep", false},
                      TKeyCase{"CtrlQIsNotOurs", {}, XK_q, ControlMask, 0, "", false},
                      TKeyCase{"Q", {}, XK_q, 0, 0, "", true},
                      TKeyCase{"Escape", {}, XK_Escape, 0, 0, "", true}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// f and a double click switch to full screen and back to the window's own size; Escape leaves
// full screen first and quits only then.
TEST_F(OwnWindow, FullScreenByKeyAndDoubleClick) {
  if (!Display.HasWindowManager()) GTEST_SKIP() << "full screen needs a window manager (openbox)";
  const Window w = Start({"--keep-open"}, Media("colors.mp4"));
  ASSERT_NE(w, 0u) << Proc->Dump();
  Pass(300);
  ::Display* d = Display.Dpy();
  int width = 0;
  int height = 0;
  WindowSize(d, w, width, height);
  EXPECT_EQ(width, 160);
  EXPECT_EQ(height, 120);
  struct TStep {
    const char* What;
    int Width;
    int Height;
  };
  auto check = [&](const TStep& AStep) {
    Pass(800);
    int cw = 0;
    int ch = 0;
    WindowSize(d, w, cw, ch);
    EXPECT_EQ(cw, AStep.Width) << AStep.What;
    EXPECT_EQ(ch, AStep.Height) << AStep.What;
  };
  PressKey(d, w, XK_f);
  check({"f", 1280, 720});
  PressKey(d, w, XK_f);
  check({"f again", 160, 120});
  DoubleClick(d, w, 80, 60);
  check({"double click", 1280, 720});
  PressKey(d, w, XK_Escape);
  check({"Escape in full screen", 160, 120});
  EXPECT_TRUE(Proc->Running()) << "Escape in full screen only leaves it\n" << Proc->Dump();
  PressKey(d, w, XK_Escape);
  EXPECT_EQ(Proc->Wait(5000), 0) << Proc->Dump();
}

// On a terminal: one status line that rewrites itself and a line for each state change, instead
// of the machine-readable lines; the volume keys show there. --events brings the lines back.
TEST_F(OwnWindow, ATerminalGetsAStatusLine) {
  const Window w = Start({"--keep-open"}, Media("colors.mp4"), true);
  ASSERT_NE(w, 0u) << Proc->Dump();
  EXPECT_TRUE(Proc->WaitFor("Playing colors.mp4", 3000)) << Proc->Dump();
  EXPECT_TRUE(Proc->WaitFor(" / 0:04.0  playing  volume 100%", 3000)) << Proc->Dump();
  struct TStep {
    unsigned long KeySym;
    const char* Shows;
  } steps[] = {
      {XK_m, "playing  muted"},
      {XK_m, "playing  volume 100%"},
      {XK_9, "playing  volume 94%"},
      {XK_9, "playing  volume 88%"},
      {XK_0, "playing  volume 94%"},
      {XK_space, "Paused"},
      {XK_space, "Playing\r"},
  };
  for (const auto& s : steps) {
    PressKey(Display.Dpy(), w, s.KeySym);
    EXPECT_TRUE(Proc->WaitFor(s.Shows, 2000)) << s.Shows << "\n" << Proc->Dump();
  }
  EXPECT_TRUE(Proc->WaitFor("\r\x1b[K", 100)) << "the status line rewrites itself\n" << Proc->Dump();
  PressKey(Display.Dpy(), w, XK_q);
  EXPECT_EQ(Proc->Wait(5000), 0) << Proc->Dump();
  EXPECT_NE(Proc->Out().find("Stopped"), std::string::npos) << Proc->Dump();
  EXPECT_EQ(Proc->Out().find("state ps"), std::string::npos) << Proc->Dump();
  EXPECT_EQ(Proc->Out().find("position "), std::string::npos) << Proc->Dump();
}

TEST_F(OwnWindow, EventsOptionKeepsTheLinesOnATerminal) {
  const Window w = Start({"--keep-open", "--events"}, Media("colors.mp4"), true);
  ASSERT_NE(w, 0u) << Proc->Dump();
  EXPECT_TRUE(Proc->WaitFor("position ", 3000)) << Proc->Dump();
  PressKey(Display.Dpy(), w, XK_q);
  EXPECT_EQ(Proc->Wait(5000), 0) << Proc->Dump();
  EXPECT_EQ(Proc->States(), (std::vector<std::string>{"psPlay", "psStop"})) << Proc->Dump();
  EXPECT_EQ(Proc->Out().find("\x1b[K"), std::string::npos) << Proc->Dump();
}

// The player itself: key presses and double clicks of its own window reach the host on the main
// thread, with the modifiers held; an adopted window's input stays with the host.
class OwnWindowInput : public OwnWindow {
 protected:
  void SetUp() override {
    OwnWindow::SetUp();
    if (IsSkipped()) return;
    const char* previous = std::getenv("DISPLAY");
    FPreviousDisplay = previous ? previous : "";
    setenv("DISPLAY", Display.Name().c_str(), 1);
    ASSERT_TRUE(P.LoadAVLib("", true)) << P.LastErrMsg();
    P.SetAudioDriver(adDummy);
    P.SetOnKeyDown([this](TObject*, int32_t AKey, uint32_t AModifiers, bool ARepeat) {
      // The modifier keys come as key presses of their own too.
      if (AKey == SDLK_LSHIFT || AKey == SDLK_LCTRL || AKey == SDLK_LALT) return;
      Keys.push_back({AKey, AModifiers, ARepeat, std::this_thread::get_id() == MainThread});
    });
    P.SetOnDblClick([this](TObject*, int32_t AButton, int32_t AX, int32_t AY) {
      Clicks.push_back({AButton, AX, AY, std::this_thread::get_id() == MainThread});
    });
  }
  void TearDown() override {
    P.Stop(true);
    P.UnloadAVLib();
    if (!FPreviousDisplay.empty()) setenv("DISPLAY", FPreviousDisplay.c_str(), 1);
  }
  void Serve(int AMs) { platform::RunMainLoop([] { return false; }, AMs); }

  struct TKey {
    int32_t Key;
    uint32_t Modifiers;
    bool Repeat;
    bool OnMainThread;
  };
  struct TClick {
    int32_t Button;
    int32_t X;
    int32_t Y;
    bool OnMainThread;
  };
  std::vector<TKey> Keys;
  std::vector<TClick> Clicks;
  const std::thread::id MainThread = std::this_thread::get_id();
  TRUDuzivu P{nullptr};

 private:
  std::string FPreviousDisplay;
};

TEST_F(OwnWindowInput, KeysAndDoubleClicksReachTheHostOnTheMainThread) {
  ASSERT_TRUE(P.Open(Media("colors.mp4"), 0, true)) << P.LastErrMsg();
  const Window w = FindWindowOf(Display.Dpy(), getpid(), 5000);
  ASSERT_NE(w, 0u);
  Focus(Display.Dpy(), w);
  PressKey(Display.Dpy(), w, XK_space);
  PressKey(Display.Dpy(), w, XK_Right, ShiftMask);
  PressKey(Display.Dpy(), w, XK_a, ControlMask | Mod1Mask);
  PressKey(Display.Dpy(), w, XK_9);
  DoubleClick(Display.Dpy(), w, 30, 40);
  Serve(800);
  struct TExpected {
    int32_t Key;
    uint32_t Modifiers;
  } expected[] = {{SDLK_SPACE, 0}, {SDLK_RIGHT, kmShift}, {SDLK_a, kmCtrl | kmAlt}, {SDLK_9, 0}};
  ASSERT_EQ(Keys.size(), std::size(expected));
  for (size_t i = 0; i < Keys.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Keys[i].Key, expected[i].Key);
    EXPECT_EQ(Keys[i].Modifiers, expected[i].Modifiers);
    EXPECT_FALSE(Keys[i].Repeat);
    EXPECT_TRUE(Keys[i].OnMainThread);
  }
  ASSERT_EQ(Clicks.size(), 1u) << "two clicks are one double click";
  EXPECT_EQ(Clicks[0].Button, 1);
  EXPECT_EQ(Clicks[0].X, 30);
  EXPECT_EQ(Clicks[0].Y, 40);
  EXPECT_TRUE(Clicks[0].OnMainThread);
  EXPECT_TRUE(P.Paused()) << "the player leaves the keys to the host";
}

TEST_F(OwnWindowInput, AnAdoptedWindowsInputStaysWithTheHost) {
  ::Display* d = Display.Dpy();
  const Window host = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 320, 240, 0, 0, BlackPixel(d, 0));
  XStoreName(d, host, "host");
  XMapWindow(d, host);
  XSync(d, False);
  ASSERT_TRUE(P.Open(Media("colors.mp4"), static_cast<TWindowHandle>(host), true)) << P.LastErrMsg();
  // No size was asked for: the host's window gives it.
  EXPECT_EQ(P.ScreenWidth(), 320);
  EXPECT_EQ(P.ScreenHeight(), 240);
  Focus(d, host);
  PressKey(d, host, XK_space);
  DoubleClick(d, host, 30, 40);
  Serve(600);
  EXPECT_TRUE(Keys.empty());
  EXPECT_TRUE(Clicks.empty());
  P.Stop(true);
  XDestroyWindow(d, host);
  XSync(d, False);
}

#endif  // TW_HAVE_X11

// SDL prepared for a playback: drivers, the adopted or own window, event filtering and the
// player's events. Needs the system's SDL 2; the window tests need an X display (the test
// script provides a virtual one) and skip without one.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FFLog/FFLog.h"
#include "FFPlay/Player.h"
#include "SDL/SDLEvents.h"
#include "SDL/SDLLoader.h"

#ifdef TW_HAVE_X11
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "TestDisplay.h"
#endif

using namespace tw;

namespace {

// Lifts protected members of TCustomPlayer into public view, so the tests can drive SDL start-up,
// the window, the renderer and the mapping of screen events directly, without a playback.
class TSDLPlayer : public TCustomPlayer {
 public:
  TSDLPlayer() : TCustomPlayer(nullptr) {}
  using TCustomPlayer::ApplyScreenRequests;
  using TCustomPlayer::FSDL;
  using TCustomPlayer::InitSDL;
  using TCustomPlayer::OpenScreenWindow;
  using TCustomPlayer::PresentScreen;
  using TCustomPlayer::QuitSDL;
  using TCustomPlayer::ScreenEventOf;
  using TCustomPlayer::ScreenRenderer;
  using TCustomPlayer::ScreenWindow;
  using TCustomPlayer::TScreenEvent;
};
using TScreenEvent = TSDLPlayer::TScreenEvent;

// Collects the default logger's lines, debug level included, while it lives.
class TLogLines {
 public:
  // Saves the logger's level and handler, then lowers the level to debug so the driver lines reach
  // the handler. The handler captures this, so the object must stay alive as long as the handler
  // is installed.
  TLogLines() : FPreviousLevel(DefaultLogger()->LogLevel()) {
    FPrevious = DefaultLogger()->OnLog();
    DefaultLogger()->SetLogLevel(llDebug);
    DefaultLogger()->SetOnLog([this](TObject* ASender, int32_t, TLogLevel ALevel, const std::string& AMsg) {
      // The mutex keeps the handler's appends and Has from running at the same time, in case a
      // line arrives from another thread while a test reads.
      std::lock_guard<std::mutex> guard(FLock);
      FLines.push_back({ASender, ALevel, AMsg});
    });
  }
  // Puts back the previous handler and level. Without this, the installed lambda would point at a
  // destroyed object, and later tests would log at debug level.
  ~TLogLines() {
    DefaultLogger()->SetOnLog(FPrevious);
    DefaultLogger()->SetLogLevel(FPreviousLevel);
  }
  // A line matches only when its sender, its level and its whole message are all equal.
  bool Has(TObject* ASender, TLogLevel ALevel, const std::string& AMsg) const {
    std::lock_guard<std::mutex> guard(FLock);
    for (const auto& l : FLines)
      if (l.Sender == ASender && l.Level == ALevel && l.Msg == AMsg) return true;
    return false;
  }

 private:
  struct TLine {
    TObject* Sender;
    TLogLevel Level;
    std::string Msg;
  };
  TLogEvent FPrevious;
  TLogLevel FPreviousLevel;
  mutable std::mutex FLock;
  std::vector<TLine> FLines;
};

class SDLInit : public ::testing::Test {
 protected:
  // The variable is overwritten before SDL is loaded, so the default audio driver resolves to
  // dummy. The driver cases below expect exactly that for adDefault.
  void SetUp() override {
    // As the test script runs us: sound goes to SDL's dummy driver.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ASSERT_TRUE(P.LoadSDLLib("", kDefaultSDLLibrary)) << P.LastErrMsg();
  }
  // QuitSDL must come first, because the player refuses to unload SDL while it is initialised.
  void TearDown() override {
    P.QuitSDL();
    P.UnloadSDLLib();
  }
  // An empty string stands for a null answer from SDL, which is what a driver query gives when its
  // subsystem was never initialised.
  std::string VideoDriver() const {
    const char* d = P.FSDL.SDL_GetCurrentVideoDriver();
    return d ? d : "";
  }
  std::string AudioDriver() const {
    const char* d = P.FSDL.SDL_GetCurrentAudioDriver();
    return d ? d : "";
  }
  TSDLPlayer P;
};

}  // namespace

TEST_F(SDLInit, DisabledDisplayUsesTheDummyDriverAndNoWindow) {
  TLogLines log;
  P.SetDisableDisplay(true);
  P.SetVideoDriver(vdX11);  // the disabled display wins
  // Even with a non-zero handle, no window or renderer is made while the display is disabled.
  // Audio, video and timer are still initialised, and QuitSDL must take all three down again.
  ASSERT_TRUE(P.InitSDL(12345)) << P.LastErrMsg();
  EXPECT_EQ(VideoDriver(), "dummy");
  EXPECT_EQ(P.ScreenWindow(), nullptr);
  EXPECT_EQ(P.ScreenRenderer(), nullptr);
  EXPECT_EQ(P.FSDL.SDL_WasInit(SDL_INIT_AUDIO | SDL_INIT_VIDEO | SDL_INIT_TIMER),
            uint32_t{SDL_INIT_AUDIO | SDL_INIT_VIDEO | SDL_INIT_TIMER});
  EXPECT_TRUE(log.Has(&P, llDebug, "using video driver: dummy"));
  EXPECT_TRUE(log.Has(&P, llDebug, "using audio driver: dummy"));

  P.QuitSDL();
  EXPECT_EQ(P.FSDL.SDL_WasInit(SDL_INIT_EVERYTHING), 0u);
}

TEST_F(SDLInit, AudioDriverFollowsTheSettingOrTheEnvironment) {
  struct TCase {
    TAudioDriver Driver;
    bool DisableAudio;
    const char* Expected;  // "": audio not initialised
  };
  // In this order: a named driver must not stay in force for a later default.
  const TCase cases[] = {
      {adDefault, false, "dummy"}, {adDisk, false, "disk"},  {adDefault, false, "dummy"},
      {adDummy, false, "dummy"},   {adDisk, true, ""},       {adDefault, false, "dummy"},
  };
  // With the display disabled, no case needs an X server. Each case initialises and quits SDL
  // anew, so a driver named in one case would show up if it leaked into the next.
  P.SetDisableDisplay(true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Expected);
    P.SetAudioDriver(c.Driver);
    P.SetDisableAudio(c.DisableAudio);
    ASSERT_TRUE(P.InitSDL(0)) << P.LastErrMsg();
    EXPECT_EQ(AudioDriver(), c.Expected);
    // Disabling audio leaves the audio subsystem off altogether, which is why the expected driver
    // name is then empty.
    EXPECT_EQ(P.FSDL.SDL_WasInit(SDL_INIT_AUDIO) != 0, !c.DisableAudio);
    P.QuitSDL();
  }
}

TEST_F(SDLInit, FailureIsReportedWithTheHandleAndLeavesNothingInitialised) {
  TLogLines log;
  const char* display = std::getenv("DISPLAY");
  const std::string saved = display ? display : "";
  // Without DISPLAY the x11 driver has nothing to connect to, so InitSDL fails. The variable is
  // put back before any assertion can return early, and only if it had a value.
  unsetenv("DISPLAY");
  P.SetVideoDriver(vdX11);
  EXPECT_FALSE(P.InitSDL(77));
  if (!saved.empty()) setenv("DISPLAY", saved.c_str(), 1);

  const std::string prefix = "Could not initialize SDL with ScreenHandle(77): ";
  // rfind at position 0 checks that the message starts with the prefix. The same message must also
  // have been logged as an error with the player as sender.
  EXPECT_EQ(P.LastErrMsg().rfind(prefix, 0), 0u) << P.LastErrMsg();
  EXPECT_GT(P.LastErrMsg().size(), prefix.size());  // SDL's reason follows
  EXPECT_TRUE(log.Has(&P, llError, P.LastErrMsg()));
  EXPECT_EQ(P.FSDL.SDL_WasInit(SDL_INIT_EVERYTHING), 0u);
  EXPECT_EQ(P.ScreenWindow(), nullptr);
}

TEST_F(SDLInit, ReleasingSDLIsRefusedWhileItIsInitialised) {
  P.SetDisableDisplay(true);
  ASSERT_TRUE(P.InitSDL(0)) << P.LastErrMsg();
  // Both unloading and replacing are refused while SDL is initialised, and the loaded entry points
  // stay usable. Unloading succeeds only after QuitSDL.
  P.UnloadSDLLib();
  EXPECT_TRUE(P.SDLLibLoaded());
  EXPECT_EQ(P.LastErrMsg(), "SDL is in use and cannot be unloaded.");
  EXPECT_FALSE(P.LoadSDLLib(std::string(TW_FIXTURE_DIR) + "/good-sdl", "libSDL2-2.0.so.0"));
  EXPECT_EQ(P.LastErrMsg(), "SDL is in use and cannot be replaced.");
  EXPECT_NE(P.FSDL.SDL_PumpEvents, nullptr);

  P.QuitSDL();
  P.UnloadSDLLib();
  EXPECT_FALSE(P.SDLLibLoaded());
}

TEST_F(SDLInit, PlayerEventsAreRegisteredUserEventsCarryingThePlayback) {
  P.SetDisableDisplay(true);
  ASSERT_TRUE(P.InitSDL(0)) << P.LastErrMsg();
  // The three player event types must be consecutive user event numbers, in the order
  // AllocPicture, Quit, Refresh. They span exactly the range from FirstPlayerEventType to
  // LastPlayerEventType.
  const uint32_t alloc = PlayerEventType(TPlayerEvent::AllocPicture);
  const uint32_t quit = PlayerEventType(TPlayerEvent::Quit);
  const uint32_t refresh = PlayerEventType(TPlayerEvent::Refresh);
  EXPECT_GE(alloc, uint32_t{SDL_USEREVENT});
  EXPECT_LT(refresh, uint32_t{SDL_LASTEVENT});
  EXPECT_EQ(quit, alloc + 1);
  EXPECT_EQ(refresh, alloc + 2);
  EXPECT_EQ(FirstPlayerEventType(), alloc);
  EXPECT_EQ(LastPlayerEventType(), refresh);
  // After the filtering, the player's events stay enabled, while mouse motion and SDL's own quit
  // event are ignored.
  for (uint32_t t : {alloc, quit, refresh}) EXPECT_EQ(P.FSDL.SDL_EventState(t, SDL_QUERY), SDL_ENABLE);
  EXPECT_EQ(P.FSDL.SDL_EventState(SDL_MOUSEMOTION, SDL_QUERY), SDL_IGNORE);
  EXPECT_EQ(P.FSDL.SDL_EventState(SDL_QUIT, SDL_QUERY), SDL_IGNORE);

  int playbackA = 0, playbackB = 0;
  ASSERT_TRUE(PushPlayerEvent(P.FSDL, TPlayerEvent::Quit, &playbackA));
  ASSERT_TRUE(PushPlayerEvent(P.FSDL, TPlayerEvent::Refresh, &playbackB));
  SDL_Event e[4]{};
  // Peeking over the player's range returns the two pushed events in push order, each carrying the
  // pointer it was pushed with.
  ASSERT_EQ(P.FSDL.SDL_PeepEvents(e, 4, SDL_GETEVENT, FirstPlayerEventType(), LastPlayerEventType()), 2);
  EXPECT_EQ(PlayerEventOf(e[0]), TPlayerEvent::Quit);
  EXPECT_EQ(PlayerEventPlayback(e[0]), &playbackA);
  EXPECT_EQ(PlayerEventOf(e[1]), TPlayerEvent::Refresh);
  EXPECT_EQ(PlayerEventPlayback(e[1]), &playbackB);
  SDL_Event other{};
  other.type = SDL_KEYDOWN;
  EXPECT_EQ(PlayerEventOf(other), std::nullopt);

  // Registered once: a later playback keeps the same types.
  P.QuitSDL();
  ASSERT_TRUE(P.InitSDL(0)) << P.LastErrMsg();
  EXPECT_EQ(PlayerEventType(TPlayerEvent::AllocPicture), alloc);
}

TEST_F(SDLInit, HostRequestsAreAppliedOnceByThePlayThread) {
  P.SetDisableDisplay(true);
  ASSERT_TRUE(P.InitSDL(0)) << P.LastErrMsg();
  // Each request is consumed by one ApplyScreenRequests call, so the call after a Redraw answers
  // Ignore again.
  EXPECT_EQ(P.ApplyScreenRequests(), TScreenEvent::Ignore);

  P.ScreenExposed();
  EXPECT_EQ(P.ApplyScreenRequests(), TScreenEvent::Redraw);
  EXPECT_EQ(P.ApplyScreenRequests(), TScreenEvent::Ignore);

  P.ScreenResized(300, 200);
  P.ScreenExposed();
  P.ScreenResized(320, 240);  // the latest size counts
  // The resize outranks the expose that was pending with it, and only the later of the two sizes
  // is applied.
  EXPECT_EQ(P.ApplyScreenRequests(), TScreenEvent::Resized);
  EXPECT_EQ(P.ScreenWidth(), 320);
  EXPECT_EQ(P.ScreenHeight(), 240);
  EXPECT_EQ(P.ApplyScreenRequests(), TScreenEvent::Ignore);

  // A zero width is dropped: the call answers Ignore and the last usable size stays.
  P.ScreenResized(0, 240);  // minimised
  EXPECT_EQ(P.ApplyScreenRequests(), TScreenEvent::Ignore);
  EXPECT_EQ(P.ScreenWidth(), 320);
}

#ifdef TW_HAVE_X11

namespace {

// The colour of one pixel of an X window as 0xRRGGBB.
uint32_t ReadPixel(Display* ADisplay, Window AWindow, int AX, int AY) {
  // Grabs one pixel. On failure it returns a value that none of the checks expects, so a failed
  // read shows up as a mismatch.
  XImage* image = XGetImage(ADisplay, AWindow, AX, AY, 1, 1, AllPlanes, ZPixmap);
  if (!image) return 0xdeadbeef;
  const unsigned long p = XGetPixel(image, 0, 0);
  // Shifts the mask and the value right until the mask's lowest bit is set, then scales the value
  // to 0..255. With a 5-bit mask 0x1f, a value of 31 gives 31*255/31 = 255. A zero mask is kept
  // from dividing by zero.
  auto channel = [&](unsigned long AMask) {
    unsigned long v = p & AMask;
    while (AMask && !(AMask & 1)) {
      AMask >>= 1;
      v >>= 1;
    }
    return static_cast<uint32_t>(v * 255 / (AMask ? AMask : 1));
  };
  const uint32_t rgb = channel(image->red_mask) << 16 | channel(image->green_mask) << 8 | channel(image->blue_mask);
  XDestroyImage(image);
  return rgb;
}

// Drawing may reach the server a moment after the present.
uint32_t WaitForPixel(Display* ADisplay, Window AWindow, int AX, int AY, uint32_t AExpected) {
  uint32_t got = 0;
  // Polls up to 100 times, 10 ms apart, syncing first. The last reading is returned, so a failing
  // check prints the colour actually seen.
  for (int i = 0; i < 100; ++i) {
    XSync(ADisplay, False);
    got = ReadPixel(ADisplay, AWindow, AX, AY);
    if (got == AExpected) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return got;
}

// X errors arrive asynchronously, so the test syncs before restoring the previous handler; that
// way an error caused by its own request still sets this flag.
bool GXError = false;
int NoteXError(Display*, XErrorEvent*) {
  GXError = true;
  return 0;
}

// Clears the whole render target to one opaque colour and presents it through the player, so any
// pixel of the window can be checked.
void Fill(TSDLPlayer& AP, SDL_Renderer* AR, uint8_t ARed, uint8_t AGreen, uint8_t ABlue) {
  AP.FSDL.SDL_SetRenderDrawColor(AR, ARed, AGreen, ABlue, 255);
  AP.FSDL.SDL_RenderClear(AR);
  AP.PresentScreen();
}

// Builds a window event by hand. The tests pass it straight to ScreenEventOf instead of queueing
// it.
SDL_Event WindowEvent(uint32_t AWindowID, uint8_t AEvent, int32_t AData1 = 0, int32_t AData2 = 0) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.windowID = AWindowID;
  e.window.event = AEvent;
  e.window.data1 = AData1;
  e.window.data2 = AData2;
  return e;
}

class SDLInitX11 : public SDLInit {
 protected:
  // The display is opened before SDL is loaded, so a missing X server skips the test without
  // touching SDL. TearDown still runs after a skip, hence the null check on Dpy.
  void SetUp() override {
    Dpy = tw::test::OpenTestDisplay();
    if (!Dpy) GTEST_SKIP() << "no X display reachable (DISPLAY is unset or refused); run under xvfb-run";
    SDLInit::SetUp();
  }
  void TearDown() override {
    SDLInit::TearDown();
    if (Dpy) XCloseDisplay(Dpy);
  }
  Display* Dpy = nullptr;
};

}  // namespace

TEST_F(SDLInitX11, RendersIntoTheHostsWindowAndFollowsItsResize) {
  const Window host = XCreateSimpleWindow(Dpy, DefaultRootWindow(Dpy), 0, 0, 160, 120, 0,
                                          BlackPixel(Dpy, DefaultScreen(Dpy)), WhitePixel(Dpy, DefaultScreen(Dpy)));
  // Mapping and syncing make sure the window exists on the server before SDL adopts it by its id.
  XMapWindow(Dpy, host);
  XSync(Dpy, False);

  ASSERT_TRUE(P.InitSDL(host)) << P.LastErrMsg();
  // The host's window is already adopted by InitSDL, and OpenScreenWindow keeps that same window
  // instead of making a new one.
  EXPECT_EQ(P.ScreenHandle(), 0u) << "only a successful Open sets ScreenHandle";
  EXPECT_EQ(VideoDriver(), "x11");
  SDL_Window* w = P.ScreenWindow();
  ASSERT_NE(w, nullptr) << "a host's window is adopted on Open's thread";
  ASSERT_TRUE(P.OpenScreenWindow()) << P.LastErrMsg();
  EXPECT_EQ(P.ScreenWindow(), w);
  // No output size was asked for: the host's window gives it.
  EXPECT_EQ(P.ScreenWidth(), 160);
  EXPECT_EQ(P.ScreenHeight(), 120);
  EXPECT_NE(P.FSDL.SDL_GetWindowFlags(w) & SDL_WINDOW_FOREIGN, 0u);
  EXPECT_NE(P.FSDL.SDL_GetWindowID(w), 0u);
  int ww = 0, wh = 0;
  P.FSDL.SDL_GetWindowSize(w, &ww, &wh);
  EXPECT_EQ(ww, 160);
  EXPECT_EQ(wh, 120);

  SDL_Renderer* r = P.ScreenRenderer();
  ASSERT_NE(r, nullptr) << P.FSDL.SDL_GetError();
  EXPECT_EQ(P.ScreenRenderer(), r);
  Fill(P, r, 255, 0, 0);
  // The two points lie near opposite corners of the 160x120 window, so the fill must cover all of
  // it.
  EXPECT_EQ(WaitForPixel(Dpy, host, 10, 10, 0xff0000u), 0xff0000u);
  EXPECT_EQ(WaitForPixel(Dpy, host, 150, 110, 0xff0000u), 0xff0000u);

  // The host grows its window and says so; SDL would not notice on its own.
  XResizeWindow(Dpy, host, 240, 180);
  XSync(Dpy, False);
  // The host reports the resize, and applying that request resizes the SDL window to match.
  P.ScreenResized(240, 180);
  EXPECT_EQ(P.ApplyScreenRequests(), TScreenEvent::Resized);
  P.FSDL.SDL_GetWindowSize(w, &ww, &wh);
  EXPECT_EQ(ww, 240);
  EXPECT_EQ(wh, 180);
  P.FSDL.SDL_PumpEvents();
  // Drawing into the window's own pixels, the renderer follows the window's new surface.
  r = P.ScreenRenderer();
  ASSERT_NE(r, nullptr) << P.FSDL.SDL_GetError();
  P.FSDL.SDL_GetRendererOutputSize(r, &ww, &wh);
  EXPECT_EQ(ww, 240);
  EXPECT_EQ(wh, 180);
  Fill(P, r, 0, 0, 255);
  EXPECT_EQ(WaitForPixel(Dpy, host, 230, 170, 0x0000ffu), 0x0000ffu);

  // Closing the adopted window is the host's business.
  const uint32_t id = P.FSDL.SDL_GetWindowID(w);
  EXPECT_EQ(P.ScreenEventOf(WindowEvent(id, SDL_WINDOWEVENT_CLOSE)), TScreenEvent::Ignore);
  EXPECT_EQ(P.ScreenEventOf(WindowEvent(id, SDL_WINDOWEVENT_EXPOSED)), TScreenEvent::Redraw);

  // The window stays the host's after SDL lets it go.
  P.QuitSDL();
  EXPECT_EQ(P.ScreenWindow(), nullptr);
  // The query runs under a handler that only notes errors. A live window answers non-zero, raises
  // no error and keeps the width the host gave it.
  GXError = false;
  auto previous = XSetErrorHandler(NoteXError);
  XWindowAttributes attrs{};
  const Status alive = XGetWindowAttributes(Dpy, host, &attrs);
  XSync(Dpy, False);
  XSetErrorHandler(previous);
  EXPECT_NE(alive, 0);
  EXPECT_FALSE(GXError);
  EXPECT_EQ(attrs.width, 240);
  XDestroyWindow(Dpy, host);
  XSync(Dpy, False);
}

TEST_F(SDLInitX11, OwnWindowWithoutAHandle) {
  // The size comes from the player's settings. OpenScreenWindow, not InitSDL, makes the window,
  // and SDL does not mark it foreign.
  P.SetScreenWidth(320);
  P.SetScreenHeight(200);
  ASSERT_TRUE(P.InitSDL(0)) << P.LastErrMsg();
  EXPECT_EQ(P.ScreenWindow(), nullptr) << "the play thread makes the window";
  ASSERT_TRUE(P.OpenScreenWindow()) << P.LastErrMsg();
  SDL_Window* w = P.ScreenWindow();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(P.FSDL.SDL_GetWindowFlags(w) & SDL_WINDOW_FOREIGN, 0u);
  int ww = 0, wh = 0;
  P.FSDL.SDL_GetWindowSize(w, &ww, &wh);
  EXPECT_EQ(ww, 320);
  EXPECT_EQ(wh, 200);

  P.FSDL.SDL_ShowWindow(w);
  SDL_Renderer* r = P.ScreenRenderer();
  ASSERT_NE(r, nullptr) << P.FSDL.SDL_GetError();
  P.FSDL.SDL_SetRenderDrawColor(r, 0, 255, 0, 255);
  P.FSDL.SDL_RenderClear(r);
  // Reading one pixel back before presenting checks the renderer's target directly, without
  // waiting for the X server.
  uint32_t pixel = 0;
  const SDL_Rect one{5, 5, 1, 1};
  ASSERT_EQ(P.FSDL.SDL_RenderReadPixels(r, &one, SDL_PIXELFORMAT_ARGB8888, &pixel, 4), 0) << P.FSDL.SDL_GetError();
  EXPECT_EQ(pixel & 0xffffffu, 0x00ff00u);
  P.PresentScreen();

  // The window's own events, and those of another window.
  const uint32_t id = P.FSDL.SDL_GetWindowID(w);
  struct TCase {
    SDL_Event Event;
    TScreenEvent Expected;
  };
  // Only events of the player's own window count. Exposure, size change and close map to their
  // screen events, a move is ignored, and events of another window id are ignored.
  const TCase cases[] = {
      {WindowEvent(id, SDL_WINDOWEVENT_EXPOSED), TScreenEvent::Redraw},
      {WindowEvent(id, SDL_WINDOWEVENT_SIZE_CHANGED, 400, 300), TScreenEvent::Resized},
      {WindowEvent(id, SDL_WINDOWEVENT_CLOSE), TScreenEvent::Close},
      {WindowEvent(id, SDL_WINDOWEVENT_MOVED, 5, 5), TScreenEvent::Ignore},
      {WindowEvent(id + 1000, SDL_WINDOWEVENT_CLOSE), TScreenEvent::Ignore},
      {WindowEvent(id + 1000, SDL_WINDOWEVENT_SIZE_CHANGED, 10, 10), TScreenEvent::Ignore},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Event.window.event));
    EXPECT_EQ(P.ScreenEventOf(c.Event), c.Expected);
  }
  EXPECT_EQ(P.ScreenWidth(), 400);  // from the one size change of its own window
  EXPECT_EQ(P.ScreenHeight(), 300);

  // In full screen the window takes the screen's size; the size to return to stays.
  P.Setis_full_screen(true);
  // In full screen a size change is still reported as Resized, but the stored size stays at
  // 400x300 for returning to. After leaving full screen, the next size change is stored again.
  EXPECT_EQ(P.ScreenEventOf(WindowEvent(id, SDL_WINDOWEVENT_SIZE_CHANGED, 1280, 720)), TScreenEvent::Resized);
  EXPECT_EQ(P.ScreenWidth(), 400);
  EXPECT_EQ(P.ScreenHeight(), 300);
  P.Setis_full_screen(false);
  EXPECT_EQ(P.ScreenEventOf(WindowEvent(id, SDL_WINDOWEVENT_SIZE_CHANGED, 420, 310)), TScreenEvent::Resized);
  EXPECT_EQ(P.ScreenWidth(), 420);
}

#endif  // TW_HAVE_X11

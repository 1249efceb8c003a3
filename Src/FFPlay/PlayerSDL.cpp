// The player's side of SDL: loading the library, preparing SDL for a playback's window, and the
// requests through which the host and the other threads reach that window. The play thread makes
// a window of SDL's own, draws into it, pumps its events and destroys it: SDL's windows,
// renderers, textures and event pump belong to one thread. (A host's window is only wrapped, on
// Open's thread; the play thread uses the wrapper and lets it go.)
#include <cstdlib>
#include <mutex>

#include "FFLog/FFLog.h"
#include "FFPlay/PlayEvent.h"
#include "FFPlay/Player.h"
#include "SDL/SDLLoader.h"

namespace tw {

namespace {

const char* AudioDriverName(TAudioDriver ADriver) {
  switch (ADriver) {
    case adPulseAudio:
      return "pulseaudio";
    case adALSA:
      return "alsa";
    case adDisk:
      return "disk";
    case adDummy:
      return "dummy";
    case adDefault:
      break;
  }
  return nullptr;
}

const char* VideoDriverName(TVideoDriver ADriver) {
  switch (ADriver) {
    case vdX11:
      return "x11";
    case vdDefault:
      break;
  }
  return nullptr;
}

// Selects SDL's driver through its hint. A named driver overrides the environment, as setting
// the variable would; none (null) drops our choice so that the environment, or SDL itself,
// decides again.
void SelectDriver(const TSDLEntries& ASDL, const char* AHint, const char* ADriver) {
  if (ADriver) {
    ASDL.SDL_SetHintWithPriority(AHint, ADriver, SDL_HINT_OVERRIDE);
  } else if (ASDL.SDL_ResetHint) {
    ASDL.SDL_ResetHint(AHint);
  } else {
    // Older SDL: the environment's value at override priority is what a reset would leave.
    ASDL.SDL_SetHintWithPriority(AHint, std::getenv(AHint), SDL_HINT_OVERRIDE);
  }
}

constexpr uint64_t kResizePending = uint64_t{1} << 63;

}  // namespace

// ---------------------------------------------------------------------------------------------
// The library

bool TCustomPlayer::SDLLibLoaded() const { return FSDLLoader->Loaded(); }

bool TCustomPlayer::LoadSDLLib(const TPathFileName& APath, const TPathFileName& AFile) {
  if (HasPlayback() || FSDLInitFlags != 0) {
    ReportError("SDL is in use and cannot be replaced.", true);
    return false;
  }
  const bool loaded = FSDLLoader->Load(APath, AFile);
  // The copies follow what the loader holds: after a refusal that is still the library loaded
  // before, after a failed load nothing.
  FSDL = FSDLLoader->Entries();
  if (!loaded) SetLastErrMsg(FSDLLoader->LastErrMsg());
  return loaded;
}

void TCustomPlayer::UnloadSDLLib() {
  if (HasPlayback() || FSDLInitFlags != 0) {
    ReportError("SDL is in use and cannot be unloaded.", true);
    return;
  }
  FSDLLoader->Unload();
  FSDL = TSDLEntries{};
}

// ---------------------------------------------------------------------------------------------
// Initialisation for a playback

bool TCustomPlayer::InitSDL(TWindowHandle AScreenHandle) {
  std::lock_guard<platform::TCriticalSection> guard(SDLGlobalLock());
  if (!FSDL.Bound()) {
    ReportError("SDL not loaded.", true);
    return false;
  }
  // What an earlier playback of this player left behind.
  QuitSDL();
  FScreenResize = 0;
  FScreenExpose = false;

  const bool display = !Fdisplay_disable;
  FScreenWanted = display;
  FScreenTarget = display ? AScreenHandle : 0;
  FScreenFailed = false;

  // The host owns the process's signals.
  FSDL.SDL_SetHintWithPriority(SDL_HINT_NO_SIGNAL_HANDLERS, "1", SDL_HINT_OVERRIDE);
  SelectDriver(FSDL, SDL_HINT_AUDIODRIVER, AudioDriverName(FAudioDriver));
  SelectDriver(FSDL, SDL_HINT_VIDEODRIVER, display ? VideoDriverName(FVideoDriver) : "dummy");

  // Pictures go into the window's own pixels unless the host asked for SDL's renderer. The
  // window's surface must then be a plain X11 image: without a GPU, SDL's OpenGL path runs on a
  // software rasteriser at ten times the cost, and the sound's displays use the software renderer.
  // With the renderer chosen, SDL (or the environment) picks it, on a GPU where there is one.
  FSurfaceOutput = FVideoOutput == voSurface;
  if (FSurfaceOutput) {
    FSDL.SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_OVERRIDE);
    FSDL.SDL_SetHintWithPriority(SDL_HINT_RENDER_DRIVER, "software", SDL_HINT_OVERRIDE);
  } else {
    SelectDriver(FSDL, SDL_HINT_FRAMEBUFFER_ACCELERATION, nullptr);
    SelectDriver(FSDL, SDL_HINT_RENDER_DRIVER, nullptr);
  }

  uint32_t flags = SDL_INIT_TIMER | SDL_INIT_VIDEO | SDL_INIT_EVENTS;
  if (!Faudio_disable) flags |= SDL_INIT_AUDIO;

  auto fail = [&]() {
    const std::string error = FSDL.SDL_GetError();
    QuitSDL();
    ReportError(FormatMessage("Could not initialize SDL with ScreenHandle(%u): %s",
                              static_cast<unsigned>(AScreenHandle), error.c_str()),
                true);
    return false;
  };

  if (FSDL.SDL_InitSubSystem(flags) != 0) return fail();
  FSDLInitFlags = flags;

  // An adopted window stays the host's: SDL only wraps it, here on Open's thread, so that a handle
  // SDL cannot use fails the Open before any thread of the playback runs (Xlib ends the process
  // on a window that does not exist). The play thread draws into it and lets it go. A window of
  // SDL's own is the play thread's from the start (OpenScreenWindow).
  if (FScreenTarget != 0) {
    FSDLWindow = FSDL.SDL_CreateWindowFrom(reinterpret_cast<const void*>(FScreenTarget));
    FSDLForeignWindow = FSDLWindow != nullptr;
    if (!FSDLWindow) return fail();
  }
  if (!RegisterPlayerEvents(FSDL)) return fail();

  if (const char* name = FSDL.SDL_GetCurrentAudioDriver()) LogMsg(this, llDebug, FormatMessage("using audio driver: %s", name));
  if (const char* name = FSDL.SDL_GetCurrentVideoDriver()) LogMsg(this, llDebug, FormatMessage("using video driver: %s", name));

  SDL_DisplayMode mode{};
  if (display && FSDL.SDL_GetDesktopDisplayMode(0, &mode) == 0) {
    Ffs_screen_width = mode.w;
    Ffs_screen_height = mode.h;
  }

  // Events nobody handles only fill the queue. SDL_QUIT concerns the whole process (the last
  // window closed), never one playback: closing SDL's own window arrives as a window event.
  FSDL.SDL_EventState(SDL_MOUSEMOTION, SDL_IGNORE);
  FSDL.SDL_EventState(SDL_SYSWMEVENT, SDL_IGNORE);
  FSDL.SDL_EventState(SDL_QUIT, SDL_IGNORE);
  for (auto e : {TPlayerEvent::AllocPicture, TPlayerEvent::Quit, TPlayerEvent::Refresh})
    FSDL.SDL_EventState(PlayerEventType(e), SDL_ENABLE);
  return true;
}

bool TCustomPlayer::OpenScreenWindow() {
  {
    std::lock_guard<std::mutex> guard(FWindowInputLock);
    FWindowInputs.clear();
  }
  if (!FScreenWanted || FSDLInitFlags == 0) return true;
  if (!FSDLWindow && FScreenTarget == 0) {
    std::lock_guard<platform::TCriticalSection> guard(SDLGlobalLock());
    const int w = Fscreen_width > 0 ? Fscreen_width.load() : Fdefault_width;
    const int h = Fscreen_height > 0 ? Fscreen_height.load() : Fdefault_height;
    const std::string title = WindowTitleOf(FileName());
    FSDLWindow = FSDL.SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, w, h,
                                       SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
    if (!FSDLWindow) {
      ReportError(FormatMessage("Could not initialize SDL with ScreenHandle(0): %s", FSDL.SDL_GetError()), true);
      FScreenFailed = true;
      return false;
    }
  }
  if (!FSDLWindow) return true;
  // The host's window keeps the host's size unless the host asked for another.
  if (FSDLForeignWindow && (Fscreen_width == 0 || Fscreen_height == 0)) {
    int w = 0;
    int h = 0;
    FSDL.SDL_GetWindowSize(FSDLWindow, &w, &h);
    Fscreen_width = w;
    Fscreen_height = h;
  }
  return true;
}

void TCustomPlayer::QuitSDL() {
  if (FSDLRenderer || FSDLWindow) {
    std::lock_guard<platform::TCriticalSection> guard(FUpdateRectLock);
    ReleaseScreenOutput();
    FSurfaceOpen = false;
    // SDL lets an adopted window go without destroying it.
    if (FSDLWindow) FSDL.SDL_DestroyWindow(FSDLWindow);
    FSDLWindow = nullptr;
  }
  FSDLForeignWindow = false;
  if (FSDLInitFlags != 0) {
    if (FSDL.SDL_QuitSubSystem) FSDL.SDL_QuitSubSystem(FSDLInitFlags);
    FSDLInitFlags = 0;
  }
}

// ---------------------------------------------------------------------------------------------
// Requests of the host and window events

bool TCustomPlayer::PushPlayerEvent(TPlayerEvent AEvent) {
  TVideoState* is = FVideoState.load(std::memory_order_acquire);
  if (!is || !tw::PushPlayerEvent(FSDL, AEvent, is)) return false;
  WakePlayThread();  // served now, not after the refresh's wait
  return true;
}

void TCustomPlayer::ScreenResized(int32_t AWidth, int32_t AHeight) {
  if (AWidth <= 0 || AHeight <= 0) return;  // minimised: nothing to draw into
  FScreenResize.store(kResizePending | (static_cast<uint64_t>(AWidth) << 32) | static_cast<uint32_t>(AHeight),
                      std::memory_order_release);
  PushPlayerEvent(TPlayerEvent::Refresh);
}

void TCustomPlayer::ScreenExposed() {
  FScreenExpose.store(true, std::memory_order_release);
  PushPlayerEvent(TPlayerEvent::Refresh);
}

// SDL draws in window coordinates: a move of the window or of a parent needs no more than a
// redraw.
void TCustomPlayer::UpdateScreenPosition() { ScreenExposed(); }

TCustomPlayer::TScreenEvent TCustomPlayer::ApplyScreenRequests() {
  const uint64_t resize = FScreenResize.exchange(0, std::memory_order_acq_rel);
  const bool expose = FScreenExpose.exchange(false, std::memory_order_acq_rel);
  if (resize & kResizePending) {
    const int w = static_cast<int>((resize >> 32) & 0x7fffffffu);
    const int h = static_cast<int>(resize & 0xffffffffu);
    if (FSDLWindow) {
      std::lock_guard<platform::TCriticalSection> guard(FUpdateRectLock);
      FSDL.SDL_SetWindowSize(FSDLWindow, w, h);
    }
    Fscreen_width = w;
    Fscreen_height = h;
    return TScreenEvent::Resized;
  }
  return expose ? TScreenEvent::Redraw : TScreenEvent::Ignore;
}

TCustomPlayer::TScreenEvent TCustomPlayer::ScreenEventOf(const SDL_Event& AEvent) {
  if (!FSDLWindow) return TScreenEvent::Ignore;
  const uint32_t id = FSDL.SDL_GetWindowID(FSDLWindow);
  switch (AEvent.type) {
    case SDL_WINDOWEVENT:
      if (AEvent.window.windowID != id) return TScreenEvent::Ignore;
      switch (AEvent.window.event) {
        case SDL_WINDOWEVENT_EXPOSED:
          return TScreenEvent::Redraw;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          // A full screen has the screen's size: the window size to return to stays.
          if (!Fis_full_screen && (FSDL.SDL_GetWindowFlags(FSDLWindow) & SDL_WINDOW_FULLSCREEN) == 0) {
            Fscreen_width = AEvent.window.data1;
            Fscreen_height = AEvent.window.data2;
          }
          return TScreenEvent::Resized;
        case SDL_WINDOWEVENT_CLOSE:
          return FSDLForeignWindow ? TScreenEvent::Ignore : TScreenEvent::Close;
        default:
          return TScreenEvent::Ignore;
      }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      if (AEvent.button.windowID == id) FSDL.SDL_SetWindowInputFocus(FSDLWindow);
      return TScreenEvent::Ignore;
    default:
      return TScreenEvent::Ignore;
  }
}

// ---------------------------------------------------------------------------------------------
// The own window's title, full screen and input

std::string WindowTitleOf(const TPathFileName& AFileName) {
  const size_t slash = AFileName.find_last_of('/');
  if (slash == std::string::npos || slash + 1 == AFileName.size()) return AFileName;
  return AFileName.substr(slash + 1);
}

void TCustomPlayer::SetFullScreen(bool AValue) {
  if (Fis_full_screen.exchange(AValue) != AValue) RequestRedraw(true);
}

void TCustomPlayer::QueueWindowInput(const SDL_Event& AEvent) {
  if (!FSDLWindow || FSDLForeignWindow) return;
  const uint32_t id = FSDL.SDL_GetWindowID(FSDLWindow);
  TWindowInput input;
  if (AEvent.type == SDL_KEYDOWN && AEvent.key.windowID == id) {
    if (!OnKeyDown()) return;
    const uint16_t mod = AEvent.key.keysym.mod;
    input.Key = AEvent.key.keysym.sym;
    input.Modifiers = ((mod & KMOD_SHIFT) ? kmShift : 0u) | ((mod & KMOD_CTRL) ? kmCtrl : 0u) |
                      ((mod & KMOD_ALT) ? kmAlt : 0u) | ((mod & KMOD_GUI) ? kmGui : 0u);
    input.Repeat = AEvent.key.repeat != 0;
  } else if (AEvent.type == SDL_MOUSEBUTTONDOWN && AEvent.button.windowID == id && AEvent.button.clicks >= 2 &&
             AEvent.button.clicks % 2 == 0) {
    // Clicks in quick succession count on: every second one is a double click.
    if (!OnDblClick()) return;
    input.Click = true;
    input.Key = AEvent.button.button;
    input.X = AEvent.button.x;
    input.Y = AEvent.button.y;
  } else {
    return;
  }
  {
    std::lock_guard<std::mutex> guard(FWindowInputLock);
    FWindowInputs.push_back(input);
  }
  PushPlayEvent(pekInput, 0);
}

}  // namespace tw

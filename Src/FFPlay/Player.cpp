/*
 * Holds the player component's construction and teardown, the loading and unloading of the media
 * libraries, pause and step control, option setting, capture of the shown picture, and error text.
 * Control calls read the published playback (FVideoState), then confirm through LockPlayback that
 * it is still current. LockPlayback leaves FDataLock held whatever it answers, so every caller
 * unlocks unconditionally. Anything that waits, such as SwitchPause or raising a state through
 * SetPlayState, runs with the lock released, because FDataLock holders must never wait for other
 * threads.
 */
#include "FFPlay/Player.h"

#include <algorithm>

#include "FFDecode/Decoder.h"
#include "FFLoad/FFEntries.h"
#include "FFLog/FFLog.h"
#include "FFPlay/EventThread.h"
#include "FFPlay/PlayEvent.h"
#include "FFPlay/PlayThread.h"
#include "FFPlay/PlaybackMath.h"
#include "FFUtils/FormatConverter.h"
#include "FFUtils/Orientation.h"
#include "FFUtils/Options.h"
#include "SDL/SDLLoader.h"

namespace tw {

// Example: the picture is drawn at (100,50)-(420,290), 320x240, and the frame is 640x480. The rect
// (150,100)-(250,200) becomes (50,50)-(150,150) after offsetting and (100,100)-(300,300) after
// scaling both axes by 2.
TRect DisplayToPictureRect(TRect ARect, const TRect& ADisplayRect, int32_t AFrameWidth, int32_t AFrameHeight) {
  if (ARect.left > ARect.right) std::swap(ARect.left, ARect.right);
  if (ARect.top > ARect.bottom) std::swap(ARect.top, ARect.bottom);

  // Clip each edge into the drawn area, so a rectangle outside it collapses onto its border.
  TRect d = ADisplayRect;
  if (d.left > d.right) std::swap(d.left, d.right);
  if (d.top > d.bottom) std::swap(d.top, d.bottom);
  ARect.left = std::clamp(ARect.left, d.left, d.right) - d.left;
  ARect.right = std::clamp(ARect.right, d.left, d.right) - d.left;
  ARect.top = std::clamp(ARect.top, d.top, d.bottom) - d.top;
  ARect.bottom = std::clamp(ARect.bottom, d.top, d.bottom) - d.top;

  // Truncating integer scaling; the products do not fit 32 bits for large pictures.
  auto scale = [](int32_t AValue, int32_t AFrame, int32_t ADisplay) {
    return static_cast<int32_t>(static_cast<int64_t>(AValue) * AFrame / ADisplay);
  };
  const int32_t displayWidth = d.right - d.left;
  const int32_t displayHeight = d.bottom - d.top;
  // When an axis has a zero drawn extent or an unknown frame size, its coordinates stay offset but
  // unscaled.
  if (displayWidth > 0 && AFrameWidth > 0) {
    ARect.left = scale(ARect.left, AFrameWidth, displayWidth);
    ARect.right = scale(ARect.right, AFrameWidth, displayWidth);
  }
  if (displayHeight > 0 && AFrameHeight > 0) {
    ARect.top = scale(ARect.top, AFrameHeight, displayHeight);
    ARect.bottom = scale(ARect.bottom, AFrameHeight, displayHeight);
  }
  return ARect;
}

TCustomPlayer::TCustomPlayer(TComponent* AOwner)
    : TFFBaseComponent(AOwner),
      FOptions(std::make_unique<TFFOptions>()),
      FSDLLoader(std::make_unique<TSDLLoader>()),
      FDecoder(std::make_unique<TFFDecoder>(nullptr)),
      FPlayEvent(std::make_unique<TPlayEvent>()),
      FRGBConverter(std::make_unique<TFormatConverter>()),
      FHookConverter(std::make_unique<TFormatConverter>()) {
  for (auto& w : Fwanted_stream) w = -1;
  ResetPlayer();
}

TCustomPlayer::~TCustomPlayer() {
  // Threads call the hooks directly: first make sure nothing new starts, then end the playback,
  // and only then let go of the handlers.
  FClosing = true;
  // An open still waiting for its input is given up without a word to a host that is going.
  if (FPendingOpen) FPendingOpen->OnDone = nullptr;
  CancelPendingOpen();
  Stop(true);
  ReapPlayThread();
  ClearPlayEvents();
  TerminateEventThread();
  // QuitSDL must run on the window's thread or once no window is left, so it comes only after the
  // play thread has been reaped.
  QuitSDL();
  ClearHandlers();
}

void TCustomPlayer::ClearHandlers() {
  // Worker threads read the handlers under this lock, so clearing them here cannot race a hook
  // call in flight.
  std::lock_guard<std::mutex> guard(FHandlerLock);
  FOnPosition = nullptr;
  FOnPlayState = nullptr;
  FOnAudioHook = nullptr;
  FOnVideoHook = nullptr;
  FOnFrameHook = nullptr;
  FOnFileOpen = nullptr;
  FOnBeforeFindStreamInfo = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Libraries

bool TCustomPlayer::AVLibLoaded() const {
  // When FAutoLoadSDL is off, SDL's state does not count.
  return FFLoader().Loaded(kPlayerLibraries) && (!FAutoLoadSDL || SDLLibLoaded());
}

bool TCustomPlayer::LoadAVLib(const TPathFileName& APath, bool AAutoLoadSDL) {
  if (Designing()) return true;
  FFLoader().SetLibraryPath(APath);
  if (!FFLoader().Load(kPlayerLibraries)) {
    SetLastErrMsg(FFLoader().LastErrMsg());
    return false;
  }
  {
    std::lock_guard<std::recursive_mutex> options(FOptionsLock);
    // The option dictionaries need the loaded libraries and are read by the input thread, hence
    // the lock.
    FOptions->init_opts();
  }
  FAutoLoadSDL = AAutoLoadSDL;
  // If SDL fails to load, the result is false, yet the media libraries stay loaded.
  if (FAutoLoadSDL) return LoadSDLLib(APath, kDefaultSDLLibrary);
  return true;
}

void TCustomPlayer::UnloadAVLib() {
  // The libraries cannot go while a playback exists; the refusal is stored in LastErrMsg.
  if (HasPlayback()) {
    ReportError("The media libraries are in use and cannot be unloaded.", true);
    return;
  }
  // Nothing of the libraries may outlive them: the option objects, the converters' buffers and
  // the forced format.
  {
    std::lock_guard<std::recursive_mutex> options(FOptionsLock);
    FOptions->uninit_opts();
  }
  FRGBConverter->ReleaseLibraryObjects();
  FHookConverter->ReleaseLibraryObjects();
  {
    std::lock_guard<std::mutex> guard(FTextLock);
    Ffile_iformat = nullptr;
    FForceFormatName.clear();
  }
  // Everything that holds library objects was released above, before the libraries themselves go.
  FFLoader().Unload(kPlayerLibraries);
  if (FAutoLoadSDL) UnloadSDLLib();
}

// ---------------------------------------------------------------------------------------------
// Playback

void TCustomPlayer::ResetPlayer() {
  Fscreen = nullptr;
  FState = psStop;
  FLastPTS = AV_NOPTS_VALUE;
  FCurrentPTS = -1;
  for (auto& w : Fwanted_stream) w = -1;
  Fseek_by_bytes = -1;
  FFrameWidth = 0;
  FFrameHeight = 0;
  // During Open's stop of a previous playback (FLoading), the per-file settings chosen for the new
  // file survive.
  if (!FLoading) {
    Fstart_time = AV_NOPTS_VALUE;
    FPlayTime = AV_NOPTS_VALUE;
    FRepeatType = rtRewind;
    FVerticalFlip = false;
    {
      std::lock_guard<std::mutex> guard(FTextLock);
      Ffile_iformat = nullptr;
      FForceFormatName.clear();
      Faudio_codec_name.clear();
      Fvideo_codec_name.clear();
      Fsubtitle_codec_name.clear();
    }
    std::lock_guard<std::recursive_mutex> options(FOptionsLock);
    // Without the libraries the dictionaries cannot be rebuilt; LoadAVLib initialises them later.
    if (FFLoader().Loaded(kPlayerLibraries)) FOptions->init_opts();
  }
  // Leaves the seek event signalled and FSeeking false, which is the state of no seek pending.
  FSeekEvent.Set();
  FSeeking = false;
}

// The pause operations read the playback only under the teardown's lock (LockPlayback), and
// raise their state only while the playback they switched is still the current one.
void TCustomPlayer::Pause() { SwitchPauseTo(true); }

void TCustomPlayer::Resume() { SwitchPauseTo(false); }

void TCustomPlayer::SwitchPauseTo(bool APause) {
  TVideoState* is = FVideoState.load(std::memory_order_acquire);
  if (!is) return;
  // Acts only when the playback is still current and its pause state differs from the one asked
  // for; Pause on a paused playback does nothing.
  bool act = LockPlayback(is) && (is->paused != 0) != APause;
  FDataLock.unlock();
  if (!act) return;
  // Called without FDataLock, because SwitchPause may wait for a seek or for the video thread's
  // picture.
  SwitchPause(is);
  // The playback may have ended during SwitchPause, so currency is checked again before the step
  // is cleared and the state is raised.
  act = LockPlayback(is);
  if (act) is->step = 0;
  FDataLock.unlock();
  if (act) SetPlayState(APause ? psPause : psResume);
}

void TCustomPlayer::TogglePause() {
  TVideoState* is = FVideoState.load(std::memory_order_acquire);
  if (!is) return;
  // Switches unconditionally, then reads back the resulting state under the lock to choose psPause
  // or psResume.
  SwitchPause(is);
  bool paused = false;
  const bool act = LockPlayback(is);
  if (act) {
    is->step = 0;
    paused = is->paused != 0;
  }
  FDataLock.unlock();
  if (act) SetPlayState(paused ? psPause : psResume);
}

void TCustomPlayer::StepToNextFrame() {
  TVideoState* is = FVideoState.load(std::memory_order_acquire);
  if (!is) return;
  bool paused = false;
  if (LockPlayback(is)) {
    is->open_paused = 0;
    is->seek_paused = 0;
    paused = is->paused != 0;
  } else {
    is = nullptr;
  }
  FDataLock.unlock();
  if (!is) return;
  // Resuming lets exactly one picture through; the step flag set below makes the refresh pause
  // again.
  if (paused) SwitchPause(is);  // runs until the next picture, then the refresh pauses again
  bool first = false;
  const bool act = LockPlayback(is);
  // exchange reports whether a step was already pending, so psStep is raised only for the first
  // call of a series.
  if (act) first = is->step.exchange(1) == 0;
  FDataLock.unlock();
  if (act && first) SetPlayState(psStep);
}

void TCustomPlayer::ToggleAudioDisplay() {
  TVideoState* is = FVideoState.load(std::memory_order_acquire);
  if (!is) return;
  int32_t next = -1;
  // Cycles through the modes, with the last wrapping to 0. The next mode is computed under the
  // lock and applied after unlocking.
  if (LockPlayback(is)) next = (static_cast<int32_t>(is->show_mode.load()) + 1) % SHOW_MODE_NB;
  FDataLock.unlock();
  if (next >= 0) SetShowMode(static_cast<TShowMode>(next));
}

// ---------------------------------------------------------------------------------------------
// Options

bool TCustomPlayer::opt_default(const std::string& opt, const std::string& arg) {
  if (!FFLoader().Loaded(kPlayerLibraries)) {
    ReportError("libav not loaded.", true);
    return false;
  }
  int ret;
  {
    std::lock_guard<std::recursive_mutex> options(FOptionsLock);
    ret = FOptions->opt_default(opt, arg);
  }
  // A return of 0 means the option was accepted.
  if (ret == 0) return true;
  // An unknown name leaves the module's text alone; say which name it was.
  if (ret == AVERROR_OPTION_NOT_FOUND)
    ReportError(FormatMessage("Option not found: %s", opt.c_str()), true);
  else
    SetLastErrMsg(LastOptionError());
  return false;
}

bool TCustomPlayer::DefaultOptions(const std::string& AOptions) {
  // Each parsed name and value pair goes through opt_default, so every failure is reported and
  // stored there.
  return ApplyOptionString(this, AOptions, [this](const std::string& opt, const std::string& arg) {
    return opt_default(opt, arg);
  });
}

// ---------------------------------------------------------------------------------------------
// The picture on screen

const TBitmap& TCustomPlayer::CurrentFrame(int64_t& APTS) {
  APTS = -1;
  TVideoState* is = FVideoState.load(std::memory_order_acquire);
  // The lock is taken only when a playback exists, and adopted so that every return below releases
  // it.
  const bool current = is && LockPlayback(is);
  std::unique_lock<platform::TMutex> dataLock;
  if (is) dataLock = std::unique_lock<platform::TMutex>(FDataLock, std::adopt_lock);
  // The converter is shared with VideoHookBitsPixel's setter, which may run on another thread.
  std::lock_guard<std::mutex> converter(FRGBConverterLock);
  TBitmap& bitmap = FRGBConverter->Bitmap();
  // The bitmap is emptied when no playback is current or it has no open video decoder.
  if (!current || is->video_stream < 0 || !is->video_avctx) {
    bitmap.Clear();
    return bitmap;
  }
  // Sized from the decoder's dimensions, with width and height exchanged when the stream's
  // orientation turns the picture sideways.
  if (StreamOrientation(is->video_st).SwapsSides())
    bitmap.SetSize(is->video_avctx->height, is->video_avctx->width);
  else
    bitmap.SetSize(is->video_avctx->width, is->video_avctx->height);
  std::lock_guard<std::mutex> shown(is->shown_lock);
  const AVFrame* frame = is->shown_frame;
  // Without a usable shown frame, the bitmap is returned sized but not converted, and APTS stays
  // -1.
  if (!frame || !frame->data[0] || frame->width <= 0 || frame->height <= 0) return bitmap;
  // Example: shown_pts 12.5 s gives 12500000 µs; with a StartTime of 1000000, APTS becomes
  // 11500000.
  const int64_t pts = RoundToInt64(is->shown_pts * AV_TIME_BASE);
  if (pts != AV_NOPTS_VALUE) APTS = SaturatingSub(pts, is->StartTime);
  // The picture as it is on screen (a flipped one has negative line sizes), with its text.
  AVFrame* withText = FrameWithText(*is, frame, is->shown_pts);
  if (withText) frame = withText;
  TAVPicture picture = PictureOfFrame(*frame);
  // A failed conversion leaves an empty bitmap instead of a partial one.
  if (!FRGBConverter->PictureToRGB(&picture, static_cast<AVPixelFormat>(frame->format), frame->width, frame->height,
                                   true))
    bitmap.Clear();
  if (withText) ff::av_frame_free(&withText);
  return bitmap;
}

const TBitmap& TCustomPlayer::CurrentFrame() {
  int64_t pts;
  return CurrentFrame(pts);
}

TRect TCustomPlayer::DisplayToActualRect(const TRect& ADisplayRect) {
  // Without a playback there is no display rect to map into, so an empty rect is returned.
  if (!HasPlayback()) return TRect{};
  std::lock_guard<platform::TCriticalSection> guard(FDisplayRectLock);
  return DisplayToPictureRect(ADisplayRect, FDisplayRect, FFrameWidth, FFrameHeight);
}

// ---------------------------------------------------------------------------------------------
// Errors

void TCustomPlayer::ReportError(const std::string& AMsg, bool AStore) {
  LogMsg(this, llError, AMsg);
  // FLastErrMsg shares FTextLock with the other texts that several threads read.
  if (AStore) SetLastErrMsg(AMsg);
}

void TCustomPlayer::SetLastErrMsg(const std::string& AValue) {
  std::lock_guard<std::mutex> guard(FTextLock);
  FLastErrMsg = AValue;
}

std::string TCustomPlayer::LastErrMsg() const {
  std::lock_guard<std::mutex> guard(FTextLock);
  return FLastErrMsg;
}

}  // namespace tw

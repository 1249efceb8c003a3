// Opening and ending a playback: the open sequence with its hand-over to the input thread and the
// play thread, stopping with its bounded wait and forced teardown, the teardown itself, and the
// seek operations with the request they share.
#include <cmath>
#include <limits>
#include <mutex>
#include <utility>

#include "FFDecode/Decoder.h"
#include "FFLoad/FFEntries.h"
#include "FFLog/FFLog.h"
#include "FFPlay/Clock.h"
#include "FFPlay/PlayThread.h"
#include "FFPlay/PlaybackMath.h"
#include "FFPlay/Player.h"
#include "FFUtils/Orientation.h"
#include "FFUtils/Options.h"
#include "Platform/MainThread.h"
#include "Platform/Thread.h"

namespace tw {

namespace {

constexpr int kStopPassMs = 100;          // one pass of WaitForStop
constexpr int kForcedPassesReading = 10;  // passes before a forced teardown while a read blocks
constexpr int kForcedPasses = 20;         // passes before a forced teardown in any case
constexpr int kSeekWaitStepMs = 100;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Open

bool TCustomPlayer::Open(const TPathFileName& AFileName, TWindowHandle AScreenHandle, bool APaused) {
  const AVInputFormat* format = nullptr;
  if (!BeginOpen(AScreenHandle, format)) return false;
  const TWindowHandle previousHandle = FScreenHandle;
  const bool opened =
      OpenPlayback(AFileName, format, APaused) && CompleteOpen(AFileName, AScreenHandle);
  if (!opened) FailOpen(previousHandle);
  EndOpenAttempt();
  return opened;
}

bool TCustomPlayer::BeginOpen(TWindowHandle AScreenHandle, const AVInputFormat*& AFormat) {
  if (!FFLoader().Loaded(kPlayerLibraries)) {
    ReportError("LibAV not loaded.", true);
    return false;
  }
  if (!SDLLibLoaded()) {
    ReportError("SDL not loaded.", true);
    return false;
  }
  if (FClosing) return false;

  int64_t flags = 0;
  {
    std::lock_guard<std::recursive_mutex> options(FOptionsLock);
    if (FOptions->sws_opts() && ff::av_opt_get_int(FOptions->sws_opts(), "sws_flags", 0, &flags) >= 0)
      Fsws_flags = flags;
  }

  // The previous playback ends; the settings made for this file survive its reset.
  FLoading = true;
  Stop(true);
  FLoading = false;

  // From here on a Stop (from a handler run during one of the waits that follow) cancels this
  // Open, until EndOpenAttempt.
  FCancelOpen = false;
  FOpening = true;

  {
    std::lock_guard<platform::TCriticalSection> guard(FDisplayRectLock);
    FDisplayRect = TRect{};
  }
  TerminateEventThread();
  ClearPlayEvents();
  FLastPTS = AV_NOPTS_VALUE;

  if (platform::IsMainThread()) {
    platform::SleepMs(10);
    platform::ProcessMainThreadCalls();
    platform::SleepMs(10);
  }

  if (!InitSDL(AScreenHandle)) {  // reported by InitSDL
    FOpening = false;
    return false;
  }

  if (Fdisplay_disable) {
    Fvideo_disable = true;
  } else {
    SDL_DisplayMode mode{};
    const bool known = FSDL.SDL_GetDesktopDisplayMode && FSDL.SDL_GetDesktopDisplayMode(0, &mode) == 0;
    Ffs_screen_width = known ? mode.w : 0;
    Ffs_screen_height = known ? mode.h : 0;
  }

  std::lock_guard<std::mutex> guard(FTextLock);
  AFormat = Ffile_iformat;
  return true;
}

bool TCustomPlayer::CompleteOpen(const TPathFileName& AFileName, TWindowHandle AScreenHandle) {
  if (OpenCancelled() || FClosing) {
    SetLastErrMsg("connecting/reading canceled");
    return false;
  }

  {
    std::lock_guard<std::mutex> guard(FTextLock);
    Finput_filename = AFileName;
  }
  FScreenHandle = AScreenHandle;
  // The input thread has attached its demuxer to FDecoder before reporting the open (it reads the
  // stream information on the thread that reads the demuxer); it detaches it when it ends.
  FScreenPos = TWindowPos{};
  FScreenPos.hwnd = AScreenHandle;
  FScreenPos.flags = SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER;

  if (FTriggerEventInMainThread)
    CallInMainThread([this] { FireFileOpen(); });
  else
    FireFileOpen();
  // The handler may have stopped the playback it was told about.
  if (OpenCancelled() || !HasPlayback()) {
    SetLastErrMsg("connecting/reading canceled");
    return false;
  }
  return StartThreads();
}

void TCustomPlayer::FailOpen(TWindowHandle APreviousHandle) {
  // Only a successful Open changes ScreenHandle.
  EndPlayback();
  QuitSDL();
  FScreenHandle = APreviousHandle;
}

void TCustomPlayer::EndOpenAttempt() {
  // Options given for this Open apply to it alone, whatever its outcome.
  {
    std::lock_guard<std::recursive_mutex> options(FOptionsLock);
    if (FFLoader().Loaded(kPlayerLibraries)) FOptions->init_opts();
  }
  FOpening = false;
}

void TCustomPlayer::FireFileOpen() {
  const TFileOpenEvent handler = OnFileOpen();
  // What the handler is told is read under the teardown's lock (served while waiting on the main
  // thread); the handler itself runs without it, since it may switch streams or stop, and sound
  // may already be playing with a hook that reads the player.
  TVideoState* is = FVideoState.load(std::memory_order_acquire);
  if (is && handler) {
    int32_t frameWidth = -1;
    int32_t frameHeight = -1;
    int64_t duration = 0;
    const bool current = LockPlayback(is);
    if (current) {
      if (is->video_stream >= 0 && is->video_avctx && is->video_avctx->width > 0) {
        frameWidth = is->video_avctx->width;
        frameHeight = is->video_avctx->height;
        // The size the pictures are shown at: a stream stored on its side is stood upright.
        if (StreamOrientation(is->video_st).SwapsSides()) std::swap(frameWidth, frameHeight);
      }
      duration = is->IsImage2 ? 0 : is->FileDuration.load();
    }
    FDataLock.unlock();
    if (current) {
      int32_t screenWidth = Fscreen_width;
      int32_t screenHeight = Fscreen_height;
      handler(this, duration, frameWidth, frameHeight, screenWidth, screenHeight);
      Fscreen_width = screenWidth;
      Fscreen_height = screenHeight;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Stop

void TCustomPlayer::Stop(bool AWaitForStop) {
  // An open that does not wait is given up at once; its input thread is left behind when it
  // cannot be interrupted.
  if (platform::IsMainThread() && FPendingOpen) CancelPendingOpen();
  TVideoState* is = FVideoState.load(std::memory_order_acquire);
  if (is) {
    bool paused = false;
    if (LockPlayback(is)) {
      paused = is->paused != 0;
      is->step = 0;
      // The pause is lifted so the threads can end: no repeat action pauses it again.
      is->stop_requested = 1;
    } else {
      is = nullptr;
    }
    FDataLock.unlock();
    if (is) {
      if (paused) SwitchPause(is);
      // Opened, but the Open has not returned yet: it sees the cancel and fails.
      if (FOpening) FCancelOpen = true;
      PushPlayerEvent(TPlayerEvent::Quit);
    }
    if (AWaitForStop) WaitForStop();
    return;
  }
  // No playback: an Open may be waiting for its input. The interrupt callback, the open steps
  // and OpenPlayback all look at the cancel flag; FLastRead alone would be overwritten by the
  // input thread's next blocking call.
  FLastRead = 0;
  if (FOpening) FCancelOpen = true;
  // A playback that ended by itself may still be tearing down on its play thread.
  if (AWaitForStop) WaitForStop();
}

bool TCustomPlayer::OnPlayThread() const {
  std::lock_guard<std::mutex> guard(FThreadLock);
  return FPlayThread && FPlayThread->IsCurrentThread();
}

void TCustomPlayer::WaitForStop() {
  // The play thread cannot wait for its own end.
  if (OnPlayThread()) return;
  int passes = 1;
  while (FStopEvent.WaitFor(kStopPassMs) == platform::TWaitResult::wrTimeout) {
    if (platform::IsMainThread()) platform::ProcessMainThreadCalls();
    if (!HasPlayback()) break;
    if (!FDataLock.Acquire(kStopPassMs)) continue;
    ++passes;
    TVideoState* is = FVideoState.load(std::memory_order_acquire);
    const bool force = is && ((passes > kForcedPassesReading && is->Reading) || passes > kForcedPasses);
    if (is && !force) PushPlayerEvent(TPlayerEvent::Quit);
    FDataLock.unlock();
    if (!is) break;
    if (force) {
      // The teardown unpublishes the playback under the data lock, so the play loop, which reads
      // it under that lock on every pass, leaves without touching it again. SDL stays up until
      // the play thread has ended: its window belongs to that thread.
      LogMsg(this, llWarning, "The play thread does not end; tearing the playback down.");
      EndPlayback();
      break;
    }
  }
  platform::WaitServingMainThread(FStopEvent, platform::INFINITE_WAIT);
}

// ---------------------------------------------------------------------------------------------
// Teardown

void TCustomPlayer::EndPlayback() {
  platform::LockServingMainThread(FEndPlaybackLock);
  std::lock_guard<std::mutex> endGuard(FEndPlaybackLock, std::adopt_lock);

  // Unpublish first, under the data lock: from here on nothing reaches the playback through the
  // player. The release runs without that lock, since the threads joined below may be waiting
  // for it (a position update on the video thread, for one).
  TVideoState* is;
  LockPlayback(nullptr);
  is = FVideoState.exchange(nullptr, std::memory_order_acq_rel);
  if (is) {
    TVideoState* expected = is;
    FVideoStateCB.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
  }
  FDataLock.unlock();

  if (is) {
    ClosePlayback(*is);
    {
      std::lock_guard<std::mutex> guard(FStatisticsLock);
      FLastStatistics = StatisticsOf(*is);
    }
    delete is;
  }
  // SDL's window and renderer belong to the play thread: it shuts SDL down itself, and a
  // teardown elsewhere leaves that to it unless no play thread runs.
  if (is || OnPlayThread()) {
    if (OnPlayThread() || !PlayThreadRunning()) QuitSDL();
  }
  FScreenWndProc = nullptr;
  FSDLWndProc = nullptr;
  ResetPlayer();
}

void TCustomPlayer::ClosePlayback(TVideoState& AState) {
  // The input thread closes the stream decoders (joining the video and subtitle threads and
  // closing the audio device) and the demuxer before it ends.
  JoinInputThread(AState);
  CloseStreamSwitches(AState);  // a thread that never ran its exit leaves no requester waiting
  AState.videoq.Cancel();
  AState.audioq.Cancel();
  AState.subtitleq.Cancel();
  // Consumers the input thread could not close (it failed before it had the streams in hand).
  {
    std::lock_guard<std::mutex> guard(AState.pictq_mutex);
    AState.pictq_cond.notify_all();
  }
  {
    std::lock_guard<std::mutex> guard(AState.subpq_mutex);
    AState.subpq_cond.notify_all();
  }
  platform::JoinServingMainThread(AState.video_tid, AState.video_tid_ended);
  platform::JoinServingMainThread(AState.subtitle_tid, AState.subtitle_tid_ended);
  // The queues, pictures and subtitles go with the record.
  AState.videoq.Clear();
  AState.audioq.Clear();
  AState.subtitleq.Clear();
}

// ---------------------------------------------------------------------------------------------
// Seeking

bool TCustomPlayer::PostSeekLocked(TVideoState& is, int64_t APos, int64_t ARel, TSeekFlags AFlags) {
  // Every requester holds the data lock, so only the input thread's end of the previous request
  // can change seek_req under us: it signals FSeekEvent before it clears seek_req, so the reset
  // below never swallows a completion.
  if (is.seek_req.load(std::memory_order_acquire)) return false;
  FSeeking = true;
  is.seek_paused = is.paused.load();
  is.run_bell.Ring();
  is.step = 0;
  FSeekEvent.Reset();
  if (!PostSeekRequest(is, TSeekRequest{APos, ARel, SeekFlagsToAV(AFlags)})) {
    FSeekEvent.Set();
    return false;
  }
  is.continue_read_thread.Signal();
  return true;
}

void TCustomPlayer::WaitForSeekEnd(TVideoState* AState, bool AHasVideo) {
  auto current = [this, AState] { return FVideoState.load(std::memory_order_acquire) == AState; };
  while (current() && !platform::WaitServingMainThread(FSeekEvent, kSeekWaitStepMs)) {
  }
  if (!AHasVideo) return;
  while (current() && !platform::WaitServingMainThread(FPictEvent, kSeekWaitStepMs)) {
  }
}

bool TCustomPlayer::RequestSeek(int64_t APos, int64_t ARel, TSeekFlags AFlags, bool AWait) {
  return PostSeek(AFlags, AWait, [APos, ARel](TVideoState&, int64_t& APosOut, int64_t& ARelOut) {
    APosOut = APos;
    ARelOut = ARel;
    return true;
  });
}

bool TCustomPlayer::PostSeek(TSeekFlags AFlags, bool AWait, const TSeekTarget& ATarget) {
  TVideoState* is = FVideoState.load(std::memory_order_acquire);
  if (!is) return false;
  bool posted = false;
  bool hasVideo = false;
  if (LockPlayback(is)) {
    // The target is worked out under the lock, from the playback as it is now.
    hasVideo = is->video_stream >= 0;
    int64_t pos = 0;
    int64_t rel = 0;
    if (ATarget(*is, pos, rel)) posted = PostSeekLocked(*is, pos, rel, AFlags);
  }
  FDataLock.unlock();
  if (posted && AWait) WaitForSeekEnd(is, hasVideo);
  return posted;
}

void TCustomPlayer::Seek(int64_t APTS, TSeekFlags ASeekFlags, bool AWaitForSeekEnd) {
  SeekTo(APTS, ASeekFlags, AWaitForSeekEnd);
}

bool TCustomPlayer::SeekTo(int64_t APTS, TSeekFlags ASeekFlags, bool AWaitForSeekEnd) {
  if (APTS == AV_NOPTS_VALUE) return false;
  return PostSeek(ASeekFlags, AWaitForSeekEnd, [APTS, ASeekFlags](TVideoState& is, int64_t& APos, int64_t& ARel) {
    APos = APTS;
    ARel = 0;
    if (!ASeekFlags.Contains(sfByte)) {
      const AVFormatContext* ic = is.ic.load(std::memory_order_acquire);
      const int64_t duration = ic ? ic->duration : AV_NOPTS_VALUE;
      const int64_t start = ic ? ic->start_time : AV_NOPTS_VALUE;
      APos = TimeSeekTarget(APTS, duration, start, SafeFrameDelay(is));
    }
    return true;
  });
}

void TCustomPlayer::Seek(double ADelta, TSeekFlags ASeekFlags, bool AWaitForSeekEnd) {
  PostSeek(ASeekFlags, AWaitForSeekEnd, [ADelta, ASeekFlags](TVideoState& is, int64_t& APos, int64_t& ARel) {
    const AVFormatContext* ic = is.ic.load(std::memory_order_acquire);
    if (ASeekFlags.Contains(sfByte)) {
      const int64_t bitRate = ic ? ic->bit_rate : 0;
      const double distance = bitRate > 0 ? ADelta * static_cast<double>(bitRate) / 8.0 : ADelta * 180000.0;
      const double here = static_cast<double>(CurrentBytePosition(is));
      APos = RoundToInt64(here + distance);
      ARel = RoundToInt64(distance);
    } else {
      double pos = is.video_stream >= 0 ? VideoClockNow(is, true) : MasterClockNow(is);
      if (std::isnan(pos)) pos = static_cast<double>(is.seek_pos.load() / AV_TIME_BASE);
      APos = RoundToInt64((pos + ADelta) * AV_TIME_BASE);
      ARel = RoundToInt64(ADelta * AV_TIME_BASE);
    }
    return APos != AV_NOPTS_VALUE && ARel != AV_NOPTS_VALUE;
  });
}

int64_t CurrentBytePosition(const TVideoState& is) {
  // The byte position of the picture on screen when there is one. The demuxer's own position
  // belongs to the input thread (reading it here would race its reads); without a picture the
  // position is estimated from the master clock and the container's bit rate.
  const int64_t picturePos = is.video_current_pos.load();
  if (is.video_stream >= 0 && picturePos > 0) return picturePos;
  const AVFormatContext* ic = is.ic.load(std::memory_order_acquire);
  const double clock = MasterClockNow(is);
  if (!ic || ic->bit_rate <= 0 || std::isnan(clock)) return 0;
  const double start = ic->start_time != AV_NOPTS_VALUE ? static_cast<double>(ic->start_time) / AV_TIME_BASE : 0.0;
  const int64_t bytes = RoundToInt64((clock - start) * static_cast<double>(ic->bit_rate) / 8.0);
  return bytes == AV_NOPTS_VALUE || bytes < 0 ? 0 : bytes;
}

double SafeFrameDelay(const TVideoState& is) {
  const double delay = is.frame_delay.load();
  if (std::isfinite(delay) && delay > 0.0 && delay < 10.0) return delay;
  AVFormatContext* ic = is.ic.load(std::memory_order_acquire);
  AVStream* st = is.video_st.load(std::memory_order_acquire);
  if (!ic || !st) return 0.0;
  const AVRational rate = ff::av_guess_frame_rate(ic, st, nullptr);
  if (rate.num <= 0 || rate.den <= 0) return 0.0;
  return static_cast<double>(rate.den) / rate.num;
}

void TCustomPlayer::FlushQueue() {
  TVideoState* is = FVideoState.load(std::memory_order_acquire);
  if (!is) return;
  if (LockPlayback(is)) {
    is->flush_req = 1;
    is->continue_read_thread.Signal();
  }
  FDataLock.unlock();
}

TCustomPlayer::TDisplayStatistics TCustomPlayer::StatisticsOf(TVideoState& AState) {
  TDisplayStatistics stats;
  stats.Shown = AState.frames_shown;
  stats.EarlyDrops = AState.frame_drops_early;
  stats.LateDrops = AState.frame_drops_late;
  std::lock_guard<std::mutex> guard(AState.av_diff_lock);
  stats.AVDiffMs = AState.av_diff_ms;
  return stats;
}

TCustomPlayer::TDisplayStatistics TCustomPlayer::DisplayStatistics() const {
  auto& self = const_cast<TCustomPlayer&>(*this);
  TVideoState* is = FVideoState.load(std::memory_order_acquire);
  if (is) {
    TDisplayStatistics stats;
    const bool current = self.LockPlayback(is);
    if (current) stats = StatisticsOf(*is);
    self.FDataLock.unlock();
    if (current) return stats;
  }
  std::lock_guard<std::mutex> guard(FStatisticsLock);
  return FLastStatistics;
}

TCustomPlayer::TShownPicture TCustomPlayer::LastShownPicture() const {
  TShownPicture shown;
  shown.Count = FShownCount.load(std::memory_order_acquire);
  shown.PresentedAtUs = FShownAtUs.load(std::memory_order_relaxed);
  shown.Pts = FShownPts.load(std::memory_order_relaxed);
  return shown;
}

}  // namespace tw

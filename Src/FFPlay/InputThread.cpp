// The input thread of a playback: opens the input, chooses and opens the streams, then reads
// packets into the queues and carries out seeks, flushes and stream switches until the playback
// closes. OpenPlayback starts it and waits for the outcome of the open.
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <string>
#include <system_error>

#include "FFDecode/Decoder.h"
#include "FFLoad/FFEntries.h"
#include "FFLog/FFLog.h"
#include "FFPlay/Clock.h"
#include "FFPlay/PlaybackMath.h"
#include "FFPlay/Player.h"
#include "FFPlay/SubtitleQueue.h"
#include "FFUtils/ErrorText.h"
#include "FFUtils/Options.h"
#include "FFUtils/StreamOptions.h"
#include "FFUtils/UnicodeProtocol.h"
#include "Platform/MainThread.h"
#include "Platform/Thread.h"

namespace tw {

namespace {

constexpr int64_t kAudioHoldUs = 500000;  // the longest the sound waits for the first picture
constexpr int kReadWaitMs = 10;       // full queues, paused network source, errors, end of input
constexpr int kIdleWaitMs = 100;      // after reading has stopped, until the playback closes
constexpr int kRingWaitMs = 1000;     // waits that a ring ends; this only bounds a missed one
// How long a given-up open waits for its input thread before leaving it behind. Network reads
// notice an interrupt within 100 ms.
constexpr int kLeaveBehindMs = 250;
constexpr int64_t kSeekWindowSlack = 2;

int64_t Now() { return ff::av_gettime_relative(); }

// At the end of the input: the queues are empty and the decoders have given out their last
// frames, so everything the input held has reached the outputs.
bool InputPlayedOut(const TVideoState& is) {
  if (is.audioq.size() + is.videoq.size() + is.subtitleq.size() != 0) return false;
  return (is.audio_stream < 0 || is.audio_drained.load(std::memory_order_acquire)) &&
         (is.video_stream < 0 || is.video_drained.load(std::memory_order_acquire));
}

bool StartsWith(const char* AText, const char* APrefix) {
  return AText && std::strncmp(AText, APrefix, std::strlen(APrefix)) == 0;
}

bool FormatNamed(const AVFormatContext* ic, const char* AName) {
  return ic->iformat && ic->iformat->name && std::strcmp(ic->iformat->name, AName) == 0;
}

// The I/O context's end-of-file flag and error code are cleared so that reading goes on.
void ClearIOState(AVFormatContext* ic) {
  if (!ic->pb) return;
  ic->pb->eof_reached = 0;
  ic->pb->error = 0;
}

int IOError(const AVFormatContext* ic) { return ic->pb ? ic->pb->error : 0; }

// One still picture: an image pipe ("png_pipe", "jpeg_pipe", ...), or the image sequence format
// holding a single file (its video stream lasts one picture).
bool IsSinglePicture(const AVFormatContext* ic) {
  const char* name = ic->iformat ? ic->iformat->name : nullptr;
  if (!name) return false;
  const size_t length = std::strlen(name);
  if (length > 5 && std::strcmp(name + length - 5, "_pipe") == 0) return true;
  if (!FormatNamed(ic, "image2")) return false;
  for (unsigned i = 0; i < ic->nb_streams; ++i) {
    const AVStream* st = ic->streams[i];
    if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) return st->duration != AV_NOPTS_VALUE && st->duration <= 1;
  }
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Opening a playback

bool TCustomPlayer::OpenPlayback(const TPathFileName& AFileName, const AVInputFormat* AFormat, bool APaused) {
  // A playback still held is ended the ordinary way first; its threads must not outlive it.
  if (HasPlayback()) Stop(true);
  if (HasPlayback()) {
    ReportError("The previous playback could not be closed.", true);
    return false;
  }
  FVideoStateCB.store(nullptr, std::memory_order_release);

  // Without an Open around it, this call is the open that Stop cancels.
  const bool outerOpen = FOpening.exchange(true);
  if (!outerOpen) FCancelOpen = false;
  struct TOpeningGuard {
    std::atomic<bool>& Flag;
    bool Keep;
    ~TOpeningGuard() {
      if (!Keep) Flag = false;
    }
  } openingGuard{FOpening, outerOpen};

  TVideoState* is = StartInput(AFileName, AFormat, APaused, nullptr);
  if (!is) return false;
  while (is->FileOpened.load(std::memory_order_acquire) == kFileOpening) {
    if (OpenCancelled() || FClosing) {
      // Given up: the thread ends (or, stuck where it cannot be interrupted, is left behind).
      if (!EndOpeningInput(*is)) delete is;
      SetLastErrMsg("connecting/reading canceled");
      return false;
    }
    if (platform::IsMainThread())
      platform::WaitAndProcessMainThreadCalls(kReadWaitMs);
    else
      platform::SleepMs(kReadWaitMs);
  }
  return FinishInput(is);
}

TVideoState* TCustomPlayer::StartInput(const TPathFileName& AFileName, const AVInputFormat* AFormat, bool APaused,
                                       std::function<void()> AOpenSettled) {
  auto* is = new (std::nothrow) TVideoState();
  if (!is) {
    ReportError("av_mallocz() failed.", true);
    return nullptr;
  }
  if (!SetFileName(*is, AFileName)) {
    delete is;
    ReportError(FormatMessage("%s: the file name is longer than %zu characters.", AFileName.c_str(), kMaxFileNameUnits),
                true);
    return nullptr;
  }
  is->Owner = this;
  is->iformat = AFormat;
  is->OpenSettled = std::move(AOpenSettled);
  if (APaused) {
    is->paused = 1;
    is->open_paused = 1;
    is->step = 0;
  }
  is->av_sync_type = Fav_sync_type;
  is->speed = FPlaybackSpeed.load();
  ResetClocks(*is);

  // The thread keeps the libraries in use for as long as it holds a demuxer or decoders.
  FFLoader().AddUser();
  try {
    is->read_tid = std::thread(&TCustomPlayer::InputThread, this, is);
  } catch (const std::system_error&) {
    FFLoader().ReleaseUser();
    delete is;
    ReportError("SDL_CreateThread() failed.", true);
    return nullptr;
  }
  return is;
}

bool TCustomPlayer::FinishInput(TVideoState* AState) {
  TVideoState* is = AState;
  if (is->FileOpened.load(std::memory_order_acquire) == kFileOpenedOK && !OpenCancelled() && !FClosing) {
    PublishPlayback(is);
    return true;
  }
  // Failed, or cancelled after the input had opened: the thread ends (closing what it opened)
  // before the state goes.
  if (is->FileOpened.load(std::memory_order_acquire) == kFileOpenedOK) {
    SetLastErrMsg("connecting/reading canceled");
  } else {
    while (is->FileOpened.load(std::memory_order_acquire) == kFileOpenFailed) {
      if (platform::IsMainThread())
        platform::WaitAndProcessMainThreadCalls(kReadWaitMs);
      else
        platform::SleepMs(kReadWaitMs);
    }
  }
  JoinInputThread(*is);
  delete is;
  return false;
}

bool TCustomPlayer::EndOpeningInput(TVideoState& AState) {
  // An input that has opened reads on until it is told to stop; one still opening sees the
  // cancel in its interrupt callback (and says so in the log).
  if (AState.FileOpened.load(std::memory_order_acquire) != kFileOpening) AbortInput(AState);
  const int64_t deadline = Now() + static_cast<int64_t>(kLeaveBehindMs) * 1000;
  while (!AState.read_tid_ended.load(std::memory_order_acquire)) {
    if (Now() >= deadline) {
      AbortInput(AState);
      if (LeaveBehindInput(AState)) return true;
    }
    if (platform::IsMainThread())
      platform::WaitAndProcessMainThreadCalls(kReadWaitMs);
    else
      platform::SleepMs(kReadWaitMs);
  }
  JoinInputThread(AState);
  return false;
}

void TCustomPlayer::AbortInput(TVideoState& AState) {
  AState.abort_request.store(1, std::memory_order_release);
  AState.continue_read_thread.Signal();
}

void TCustomPlayer::JoinInputThread(TVideoState& AState) {
  AbortInput(AState);
  platform::JoinServingMainThread(AState.read_tid, AState.read_tid_ended);
}

// ---------------------------------------------------------------------------------------------
// The interrupt callback

int TCustomPlayer::InterruptCallback(void* AOpaque) {
  auto* is = static_cast<TVideoState*>(AOpaque);
  if (!is || !is->Owner) return 0;
  // A thread left behind by its opener ends its call at once, without a word: the player may be
  // gone. Held while the player is read, so it cannot be left behind meanwhile.
  const std::lock_guard<std::mutex> orphanGuard(is->OrphanLock);
  if (is->Orphaned) return 1;
  TCustomPlayer& player = *is->Owner;
  if (is->abort_request.load(std::memory_order_acquire)) {
    LogMsg(&player, llInfo, "connecting/reading broken");
    return 1;
  }
  // Stop while the input is being opened.
  if (is->FileOpened.load(std::memory_order_acquire) == kFileOpening && player.OpenCancelled()) {
    LogMsg(&player, llInfo, "connecting/reading canceled");
    return 1;
  }
  const int64_t lastRead = player.FLastRead.load(std::memory_order_acquire);
  const int64_t timeout = static_cast<int64_t>(player.ReadTimeout()) * 1000;
  if (lastRead == INT64_MAX || timeout <= 0) return 0;
  if (SaturatingSub(Now(), lastRead) <= timeout) return 0;
  LogMsg(&player, llInfo, lastRead != 0 ? "connecting/reading timeout" : "connecting/reading canceled");
  return 1;
}

// ---------------------------------------------------------------------------------------------
// The thread

void TCustomPlayer::InputThread(TVideoState* AState) {
  platform::SetThreadName("tw-input");
  TVideoState& is = *AState;
  int result = -1;
  bool readError = false;
  bool settled = false;
  auto settle = [&is, &settled] {
    settled = true;
    if (is.OpenSettled) is.OpenSettled();
  };
  try {
    result = OpenInput(is, readError);
    if (result == kInputOrphaned) {
      // The opener has gone: nothing of the player may be touched any more.
      delete &is;
      FFLoader().ReleaseUser();
      return;
    }
    if (result == 0) {
      settle();
      ReadLoop(is, readError);
      // Reading has stopped; the decoders go on emptying the queues. After a read error that
      // ended reading (CheckIOERR) the decoders are drained and the end is reported once the
      // queues are empty, as at the end of the input.
      is.seek_paused = 0;
      FLastRead = INT64_MAX;
      bool drained = false;
      while (!is.abort_request.load(std::memory_order_acquire)) {
        ServeStreamSwitches(is);
        if (readError) {
          if (!drained) {
            if (is.video_stream >= 0) is.videoq.AddDrain(is.video_stream);
            if (is.audio_stream >= 0) is.audioq.AddDrain(is.audio_stream);
            FPictEvent.Set();
            drained = true;
          }
          if (InputPlayedOut(is) && !is.ReachEOF.exchange(1)) WakePlayThread();
        }
        is.continue_read_thread.WaitFor(readError && !is.ReachEOF ? kReadWaitMs : kIdleWaitMs);
      }
    }
  } catch (const std::exception& e) {
    ReportError(e.what(), true);
    result = -1;
  } catch (...) {
    ReportError("The input thread failed.", true);
    result = -1;
  }
  CloseInput(is, result);
  if (!settled) settle();
  FFLoader().ReleaseUser();
  // SDL keeps per-thread data (its error text) that it frees only for threads of its own.
  if (FSDL.SDL_TLSCleanup) FSDL.SDL_TLSCleanup();
  is.read_tid_ended.store(1, std::memory_order_release);
}

bool TCustomPlayer::LeaveBlockingCall(TVideoState& is) {
  const std::lock_guard<std::mutex> guard(is.OrphanLock);
  is.InBlockingCall.store(false, std::memory_order_release);
  return is.Orphaned;
}

bool TCustomPlayer::LeaveBehindInput(TVideoState& is) {
  {
    // The interrupt callback may be logging under the lock, and a log line may wait for the main
    // thread.
    platform::LockServingMainThread(is.OrphanLock);
    const std::lock_guard<std::mutex> guard(is.OrphanLock, std::adopt_lock);
    if (!is.InBlockingCall.load(std::memory_order_acquire) || is.read_tid_ended.load(std::memory_order_acquire))
      return false;
    is.read_tid.detach();
    is.Orphaned = true;
    if (FAVFormatContext == is.ic.load(std::memory_order_acquire)) FAVFormatContext = nullptr;
  }
  LogMsg(this, llWarning, "The input does not answer; it is left behind.");
  // The libraries stay loaded for it: the thread gives its use of them up when it ends.
  return true;
}

void TCustomPlayer::RaiseBeforeFindStreamInfo(AVFormatContext* AContext) {
  TBeforeFindStreamInfoEvent handler;
  {
    std::lock_guard<std::mutex> guard(FHandlerLock);
    handler = FOnBeforeFindStreamInfo;
  }
  if (!handler) return;
  FAVFormatContext = AContext;
  if (FTriggerEventInMainThread)
    CallInMainThread([&] { handler(this, AContext); });
  else
    handler(this, AContext);
}

int TCustomPlayer::OpenInput(TVideoState& is, bool&) {
  is.last_video_stream = -1;
  is.video_stream = -1;
  is.last_audio_stream = -1;
  is.audio_stream = -1;
  is.last_subtitle_stream = -1;
  is.subtitle_stream = -1;

  const std::string fileName = is.filename;
  AVFormatContext* ic = ff::avformat_alloc_context();
  if (!ic) {
    SetLastErrMsg(ErrorText(fileName, AVERROR(ENOMEM)));
    return -1;
  }
  ic->interrupt_callback.callback = &TCustomPlayer::InterruptCallback;
  ic->interrupt_callback.opaque = &is;

  // The demuxer takes what it knows from a copy; the player's options stay for the next file.
  AVDictionary* formatOpts = nullptr;
  {
    std::lock_guard<std::recursive_mutex> options(FOptionsLock);
    if (FOptions->format_opts()) ff::av_dict_copy(&formatOpts, FOptions->format_opts(), 0);
  }
  FLastRead = Now();
  is.InBlockingCall.store(true, std::memory_order_release);
  const int err = OpenInputURL(&ic, FileNameToURL(fileName), is.iformat, &formatOpts);
  if (LeaveBlockingCall(is)) {
    ff::av_dict_free(&formatOpts);
    if (err >= 0) CloseInputURL(&ic);
    return kInputOrphaned;
  }
  if (err < 0) {
    ff::av_dict_free(&formatOpts);
    SetLastErrMsg(OpenFailureText(fileName, err));
    return -1;
  }
  for (const AVDictionaryEntry* t = nullptr; (t = ff::av_dict_get(formatOpts, "", t, AV_DICT_IGNORE_SUFFIX));)
    LogFmt(this, llError, "Option %s not found, ignored.", t->key);
  ff::av_dict_free(&formatOpts);

  is.ic = ic;
  if (Fgenpts) ic->flags |= AVFMT_FLAG_GENPTS;

  RaiseBeforeFindStreamInfo(ic);
  if (OpenCancelled() || is.abort_request) {
    SetLastErrMsg("connecting/reading canceled");
    return -1;
  }

  {
    const unsigned streamCount = ic->nb_streams;
    AVDictionary** streamOpts;
    {
      std::lock_guard<std::recursive_mutex> options(FOptionsLock);
      streamOpts = StreamInfoOptions(ic, FOptions->codec_opts());
    }
    FLastRead = Now();
    is.InBlockingCall.store(true, std::memory_order_release);
    const int ret = ff::avformat_find_stream_info(ic, streamOpts);
    FreeStreamInfoOptions(streamOpts, streamCount);
    if (LeaveBlockingCall(is)) {
      AVFormatContext* orphaned = is.ic.exchange(nullptr, std::memory_order_acq_rel);
      CloseInputURL(&orphaned);
      return kInputOrphaned;
    }
    if (ret < 0) {
      SetLastErrMsg(FormatMessage("%s: could not find codec parameters", fileName.c_str()));
      return -1;
    }
  }
  ClearIOState(ic);

  const bool discontinuous = (ic->iformat->flags & AVFMT_TS_DISCONT) != 0;
  if (Fseek_by_bytes < 0) Fseek_by_bytes = discontinuous ? 1 : 0;
  is.max_frame_duration = discontinuous ? 10.0 : 3600.0;

  is.IsImage2 = FormatNamed(ic, "image2") ? 1 : 0;
  is.SinglePicture = IsSinglePicture(ic) ? 1 : 0;
  const AVClass* formatClass = ic->iformat->priv_class;
  is.IsDevice = formatClass && AV_IS_INPUT_DEVICE(formatClass->category) ? 1 : 0;

  is.StartTime = ic->start_time != AV_NOPTS_VALUE ? ic->start_time : 0;
  is.FileDuration = ic->duration != AV_NOPTS_VALUE ? ic->duration : -1;

  const int64_t startTime = Fstart_time;
  if (startTime != AV_NOPTS_VALUE) {
    int64_t timestamp = startTime;
    if (ic->start_time != AV_NOPTS_VALUE) timestamp = SaturatingAdd(timestamp, ic->start_time);
    FLastRead = Now();
    if (ff::avformat_seek_file(ic, -1, INT64_MIN, timestamp, INT64_MAX, 0) < 0)
      ReportError(FormatMessage("%s: could not seek to position %0.3f", fileName.c_str(),
                                static_cast<double>(timestamp) / AV_TIME_BASE),
                  false);
  }

  is.realtime = (FormatNamed(ic, "rtp") || FormatNamed(ic, "rtsp") || FormatNamed(ic, "sdp") ||
                 (ic->pb && (StartsWith(ic->url, "rtp:") || StartsWith(ic->url, "udp:"))))
                    ? 1
                    : 0;

  for (unsigned i = 0; i < ic->nb_streams; ++i) ic->streams[i]->discard = AVDISCARD_ALL;

  int st_index[AVMEDIA_TYPE_NB];
  for (int& i : st_index) i = -1;
  if (!Fvideo_disable)
    st_index[AVMEDIA_TYPE_VIDEO] =
        ff::av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, Fwanted_stream[WantedIndex(AVMEDIA_TYPE_VIDEO)], -1, nullptr, 0);
  if (!Faudio_disable)
    st_index[AVMEDIA_TYPE_AUDIO] =
        ff::av_find_best_stream(ic, AVMEDIA_TYPE_AUDIO, Fwanted_stream[WantedIndex(AVMEDIA_TYPE_AUDIO)],
                                st_index[AVMEDIA_TYPE_VIDEO], nullptr, 0);
  if (!Fvideo_disable && !Fsubtitle_disable)
    st_index[AVMEDIA_TYPE_SUBTITLE] = ff::av_find_best_stream(
        ic, AVMEDIA_TYPE_SUBTITLE, Fwanted_stream[WantedIndex(AVMEDIA_TYPE_SUBTITLE)],
        st_index[AVMEDIA_TYPE_AUDIO] >= 0 ? st_index[AVMEDIA_TYPE_AUDIO] : st_index[AVMEDIA_TYPE_VIDEO], nullptr, 0);

  is.show_mode = static_cast<TVideoShowMode>(FShowMode.load());

  // Picture and sound start together: the sound waits for the first picture, for a while.
  if (st_index[AVMEDIA_TYPE_AUDIO] >= 0 && st_index[AVMEDIA_TYPE_VIDEO] >= 0 && !Fdisplay_disable &&
      (is.show_mode == SHOW_MODE_NONE || is.show_mode == SHOW_MODE_VIDEO))
    is.audio_hold_until_us = ClockTimeMicroseconds() + kAudioHoldUs;
  FindAttachedFonts(is);
  if (st_index[AVMEDIA_TYPE_AUDIO] >= 0) OpenStreamDecoder(is, st_index[AVMEDIA_TYPE_AUDIO]);
  int videoResult = -1;
  if (st_index[AVMEDIA_TYPE_VIDEO] >= 0) videoResult = OpenStreamDecoder(is, st_index[AVMEDIA_TYPE_VIDEO]);
  if (videoResult < 0) is.audio_hold_until_us = 0;
  if (is.show_mode == SHOW_MODE_NONE) is.show_mode = videoResult >= 0 ? SHOW_MODE_VIDEO : SHOW_MODE_WAVES;
  if (st_index[AVMEDIA_TYPE_SUBTITLE] >= 0) OpenStreamDecoder(is, st_index[AVMEDIA_TYPE_SUBTITLE]);
  OpenSubtitleFiles(is, fileName, Fwanted_stream[WantedIndex(AVMEDIA_TYPE_SUBTITLE)] >= 0);

  if (is.video_stream < 0 && is.audio_stream < 0) {
    SetLastErrMsg(FormatMessage("%s: could not open codecs, no stream to play.", fileName.c_str()));
    return -1;
  }
  if (OpenCancelled() || is.abort_request) {
    SetLastErrMsg("connecting/reading canceled");
    return -1;
  }

  FPictEvent.Set();
  FVideoStateCB.store(&is, std::memory_order_release);
  if (Finfinite_buffer < 0 && is.realtime) Finfinite_buffer = 1;
  // The companion decoder reads the stream information here, on the thread that reads the
  // demuxer, before reading starts; ReadLoop refreshes it when reads add streams.
  FDecoder->SetFileHandle(ic);
  is.FileOpened.store(kFileOpenedOK, std::memory_order_release);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Requests served between reads

void TCustomPlayer::FlushStreamQueues(TVideoState& is) {
  // The decoders see the flush marker at the head of the new generation and reset themselves;
  // whatever the audio decoder still holds is stale by its serial.
  if (is.audio_stream >= 0) is.audioq.Flush();
  if (is.subtitle_stream >= 0) {
    is.subtitleq.Flush();
    WakeSubtitleThread(is);
  }
  if (is.video_stream >= 0) {
    is.seek_flushed = 0;
    is.videoq.Flush();
    FPictEvent.Reset();
  }
}

void TCustomPlayer::ServeSeekRequest(TVideoState& is, bool& AEndOfFile) {
  TSeekRequest request;
  if (!PendingSeekRequest(is, request)) return;
  AVFormatContext* ic = is.ic;

  const int64_t target = request.pos;
  const int64_t minPos =
      request.rel > 0 ? SaturatingAdd(SaturatingSub(target, request.rel), kSeekWindowSlack) : INT64_MIN;
  const int64_t maxPos =
      request.rel < 0 ? SaturatingSub(SaturatingSub(target, request.rel), kSeekWindowSlack) : INT64_MAX;

  LogFmt(this, llDebug, "seeking to %lld (%s)", static_cast<long long>(target),
         (request.flags & AVSEEK_FLAG_BYTE) ? "bytes" : "microseconds");
  FLastRead = Now();
  int ret = ff::avformat_seek_file(ic, -1, minPos, target, maxPos, request.flags);
  if (ret < 0) {
    FLastRead = Now();
    ret = ff::avformat_seek_file(ic, -1, minPos, target, maxPos, request.flags ^ AVSEEK_FLAG_BACKWARD);
  }
  if (ret < 0) {
    ReportError(FormatMessage("%s: error while seeking", is.filename.c_str()), false);
    is.seek_paused = 0;
    if (is.video_stream >= 0) FPictEvent.Set();
  } else {
    FlushStreamQueues(is);
    RebaseExternalClock(is, (request.flags & AVSEEK_FLAG_BYTE) ? std::numeric_limits<double>::quiet_NaN()
                                                                : static_cast<double>(target) / AV_TIME_BASE);
    is.flush_req = 0;
  }
  is.IOEOFLog = 0;
  is.IOERRLog = 0;
  is.ReachEOF = 0;
  // Sound alone may end again after the seek (the video decoder does this for a picture).
  if (is.video_stream < 0) is.EndEventDone = 0;
  is.seek_done = 1;
  FSeekEvent.Set();
  if (is.video_stream < 0) FSeeking = false;
  FinishSeekRequest(is);
  AEndOfFile = false;
}

void TCustomPlayer::ServeFlushRequest(TVideoState& is) {
  if (!is.flush_req.load(std::memory_order_acquire)) return;
  FlushStreamQueues(is);
  // No anchor until the next picture sets one.
  RebaseExternalClock(is, std::numeric_limits<double>::quiet_NaN());
  is.flush_req = 0;
  is.seek_done = 1;
}

// ---------------------------------------------------------------------------------------------
// Reading

void TCustomPlayer::ReadLoop(TVideoState& is, bool& AReadError) {
  AVFormatContext* ic = is.ic;
  const std::string fileName = is.filename;
  AVPacket* pkt = ff::av_packet_alloc();
  if (!pkt) {
    ReportError(ErrorText(fileName, AVERROR(ENOMEM)), false);
    AReadError = true;
    return;
  }
  bool eof = false;
  bool drainQueued = false;  // the drain markers of this end of input are queued

  auto logEndOfFile = [&] {
    if (!is.IsImage2 && !is.IOEOFLog.exchange(1)) LogFmt(this, llInfo, "reach end of file: %s", fileName.c_str());
  };
  auto isRtsp = FormatNamed(ic, "rtsp");
  unsigned knownStreams = ic->nb_streams;  // as the companion decoder last saw them
  unsigned knownPrograms = ic->nb_programs;

  while (!is.abort_request.load(std::memory_order_acquire)) {
    // Pause and resume of network sources.
    const int32_t paused = is.paused;
    if (paused != is.last_paused) {
      is.last_paused = paused;
      FLastRead = Now();
      if (paused)
        is.read_pause_return = ff::av_read_pause(ic);
      else
        ff::av_read_play(ic);
    }

    ServeStreamSwitches(is);
    if (is.seek_req.load(std::memory_order_acquire)) {
      ServeSeekRequest(is, eof);
      drainQueued = false;
      WakePlayThread();  // a paused playback reports where it went
    } else if (is.flush_req.load(std::memory_order_acquire)) {
      ServeFlushRequest(is);
      drainQueued = false;
    }

    // A paused live source is not read.
    if (paused && (isRtsp || (ic->pb && StartsWith(is.filename.c_str(), "mmsh:")))) {
      platform::SleepMs(kReadWaitMs);
      continue;
    }

    if (is.queue_attachments_req.exchange(0)) ff::avformat_queue_attached_pictures(ic);

    // The queues ring when they make room, as do seeks, switches and the end of the playback.
    if (QueuesFull(is, Finfinite_buffer)) {
      is.continue_read_thread.WaitFor(kRingWaitMs);
      continue;
    }

    if (eof) {
      if (!drainQueued) {
        if (is.video_stream >= 0) is.videoq.AddDrain(is.video_stream);
        // Every audio decoder is drained, not only those that declare a delay: a decoder
        // running on several threads holds frames back as well.
        if (is.audio_stream >= 0) is.audioq.AddDrain(is.audio_stream);
        drainQueued = true;
      }
      if (is.video_stream >= 0) FPictEvent.Set();
      // Once the end has been reported nothing changes until a seek, which rings.
      is.continue_read_thread.WaitFor(is.ReachEOF ? kRingWaitMs : kReadWaitMs);
      if (InputPlayedOut(is) && !is.ReachEOF.exchange(1)) WakePlayThread();
      eof = false;
      continue;
    }

    is.Reading = 1;
    FLastRead = Now();
    const int ret = ff::av_read_frame(ic, pkt);
    if (is.abort_request.load(std::memory_order_acquire)) {
      if (ret >= 0) ff::av_packet_unref(pkt);
      is.Reading = 0;
      break;
    }
    is.Reading = 0;

    if (ret < 0) {
      if (is.video_stream >= 0) FPictEvent.Set();
      if (ret == AVERROR(EAGAIN)) {
        platform::SleepMs(kReadWaitMs);
        ClearIOState(ic);
      } else if (ret == AVERROR_EOF || ret == AVERROR(EPIPE)) {
        eof = true;
        logEndOfFile();
        if (ic->pb) ic->pb->error = 0;
      } else if (IOError(ic) == AVERROR(EAGAIN)) {
        platform::SleepMs(kReadWaitMs);
        ClearIOState(ic);
      } else if (ic->pb && ff::avio_feof(ic->pb)) {
        if (FCheckIOEOF) {
          eof = true;
          logEndOfFile();
          ic->pb->error = 0;
        } else {
          ClearIOState(ic);
        }
      } else {
        if (!is.IsImage2 && !is.IOERRLog.exchange(1))
          ReportError(FormatMessage("error #%d while reading file: %s", ret, fileName.c_str()), false);
        if (ret == -1 && FNegativeOneAsEOF) {
          eof = true;
          if (ic->pb) ic->pb->error = 0;
        }
      }
      if (IOError(ic)) {
        if (FCheckIOERR) {
          AReadError = true;
          break;
        }
        ClearIOState(ic);
      }
      is.continue_read_thread.WaitFor(kReadWaitMs);
      continue;
    }

    drainQueued = false;
    if (ic->nb_streams != knownStreams || ic->nb_programs != knownPrograms) {
      knownStreams = ic->nb_streams;
      knownPrograms = ic->nb_programs;
      FDecoder->RefreshStreamInfo(ic);
    }
    if (pkt->stream_index == is.audio_stream)
      is.audioq.Add(pkt);
    else if (pkt->stream_index == is.video_stream)
      is.videoq.Add(pkt);
    else if (pkt->stream_index == is.subtitle_stream)
      is.subtitleq.Add(pkt);
    else
      ff::av_packet_unref(pkt);
  }
  ff::av_packet_free(&pkt);
}

// ---------------------------------------------------------------------------------------------
// Exit

void TCustomPlayer::CloseInput(TVideoState& is, int) {
  if (is.FileOpened.load(std::memory_order_acquire) != kFileOpenedOK)
    is.FileOpened.store(kFileOpenFailed, std::memory_order_release);
  FLastRead = INT64_MAX;
  TVideoState* expected = &is;
  FVideoStateCB.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);

  // Switches asked for from here on are answered at once: the streams are closing.
  CloseStreamSwitches(is);
  if (is.ic) {
    CloseStreamDecoder(is, is.audio_stream);
    CloseStreamDecoder(is, is.video_stream);
    CloseStreamDecoder(is, is.subtitle_stream);
  }
  AVFormatContext* ic = is.ic.exchange(nullptr, std::memory_order_acq_rel);
  if (ic && FDecoder->FileHandle() == ic) FDecoder->SetFileHandle(nullptr);
  if (FAVFormatContext == ic) FAVFormatContext = nullptr;
  // The interrupt callback goes with the context: it stays installed until the demuxer is gone.
  if (ic) CloseInputURL(&ic);

  // A failed open has no play thread that a quit event could end: Open reports the failure.
  if (is.FileOpened.load(std::memory_order_acquire) == kFileOpenFailed)
    is.FileOpened.store(kFileOpenFinished, std::memory_order_release);
}

}  // namespace tw

// The stream components of a playback: one decoder with the consumer of its packet queue for the
// video, the audio and the subtitle stream. Opened by the input thread when it opens the input
// and by a stream switch, closed when the input thread ends and by a stream switch.
#include <cmath>
#include <string>

#include "FFLoad/FFEntries.h"
#include "FFLog/FFLog.h"
#include "FFPlay/Audio.h"
#include "FFPlay/AudioTempo.h"
#include "FFPlay/Clock.h"
#include "FFPlay/Player.h"
#include "FFPlay/SubtitleQueue.h"
#include "FFUtils/Options.h"
#include "FFUtils/StreamOptions.h"
#include "Platform/MainThread.h"
#include "Platform/Thread.h"

namespace tw {

namespace {

// Gives null when there is no format context, when the index is negative or when it is at or
// beyond nb_streams. OpenStreamDecoder turns that into -1, and CloseStreamDecoder simply returns.
AVStream* StreamAt(const TVideoState& is, int32_t AIndex) {
  AVFormatContext* ic = is.ic;
  if (!ic || AIndex < 0 || static_cast<unsigned>(AIndex) >= ic->nb_streams) return nullptr;
  return ic->streams[AIndex];
}

// Both parts must be positive, so the 0/1 used for an unknown rate is rejected, and so is a
// negative one.
bool ValidRational(AVRational r) { return r.num > 0 && r.den > 0; }

// A packet buffer of the audio decoder, allocated once and blank.
bool BlankPacket(AVPacket*& APacket) {
  // The packet is allocated on the first call only; later calls unref it to make it blank again.
  // The result is false only when that allocation fails.
  if (!APacket) APacket = ff::av_packet_alloc();
  if (!APacket) return false;
  ff::av_packet_unref(APacket);
  return true;
}

}  // namespace

// The result is kept as is.audio_hw_buf_size when it is not negative; a negative result makes
// OpenStreamDecoder close the device and fail.
int TCustomPlayer::OpenAudioOutput(TVideoState& AState, int AChannels, const AVChannelLayout& ALayout, int ASampleRate,
                                   TAudioParams& AParams) {
  return OpenAudioDevice(*this, AState, AChannels, ALayout, ASampleRate, AParams);
}

void TCustomPlayer::CloseAudioOutput(TVideoState& AState) { CloseAudioDevice(*this, AState); }

// Returns 0 when the stream plays, else -1 or a negative AVERROR. On success the codec context
// moves into the state, the type's queue is started, and for video and subtitles its thread is
// started. The last_*_stream index is recorded before any later step can fail.
int TCustomPlayer::OpenStreamDecoder(TVideoState& is, int32_t AIndex) {
  AVFormatContext* ic = is.ic;
  AVStream* st = StreamAt(is, AIndex);
  if (!st) return -1;

  AVCodecContext* avctx = ff::avcodec_alloc_context3(nullptr);
  if (!avctx) return AVERROR(ENOMEM);
  // Every way out below frees the context (and with it the opened decoder) unless it is kept.
  struct TContextGuard {
    AVCodecContext*& Ctx;
    ~TContextGuard() {
      if (Ctx) ff::avcodec_free_context(&Ctx);
    }
  } contextGuard{avctx};

  int ret = ff::avcodec_parameters_to_context(avctx, st->codecpar);
  if (ret < 0) return ret;
  // This lets the decoder read packet timestamps in the stream's own time base.
  avctx->pkt_timebase = st->time_base;

  const AVCodec* codec = ff::avcodec_find_decoder(avctx->codec_id);
  std::string forcedName;
  switch (avctx->codec_type) {
    case AVMEDIA_TYPE_AUDIO:
      is.last_audio_stream = AIndex;
      forcedName = audio_codec_name();
      break;
    case AVMEDIA_TYPE_VIDEO:
      is.last_video_stream = AIndex;
      forcedName = video_codec_name();
      break;
    case AVMEDIA_TYPE_SUBTITLE:
      is.last_subtitle_stream = AIndex;
      forcedName = subtitle_codec_name();
      break;
    default:
      break;
  }
  // A forced name replaces the decoder found by id. An unknown name leaves codec null even when
  // the id has a decoder, and the open fails.
  if (!forcedName.empty()) codec = ff::avcodec_find_decoder_by_name(forcedName.c_str());
  if (!codec) {
    if (!forcedName.empty())
      ReportError(FormatMessage("No codec could be found with name \"%s\"", forcedName.c_str()), false);
    else
      ReportError(FormatMessage("No codec could be found with id %d", static_cast<int>(avctx->codec_id)), false);
    return -1;
  }

  avctx->codec_id = codec->id;
  avctx->workaround_bugs = Fworkaround_bugs;
  // lowres is capped at what the decoder supports: a setting of 3 against a max_lowres of 0
  // becomes 0, with a warning.
  int lowres = Flowres;
  if (lowres > codec->max_lowres) {
    LogFmt(this, llWarning, "The maximum value for lowres supported by the decoder is %d", codec->max_lowres);
    lowres = codec->max_lowres;
  }
  avctx->lowres = lowres;
  avctx->idct_algo = Fidct_algo;
  // These settings are read once here, so a later change reaches only decoders opened afterwards.
  avctx->skip_frame = static_cast<AVDiscard>(Fskip_frame.load());
  avctx->skip_idct = static_cast<AVDiscard>(Fskip_idct.load());
  avctx->skip_loop_filter = static_cast<AVDiscard>(Fskip_loop_filter.load());
  avctx->error_concealment = Ferror_concealment;
  if (Ffast) avctx->flags2 |= AV_CODEC_FLAG2_FAST;

  AVDictionary* opts;
  {
    // The options lock is held only while the per-stream dictionary is built from the shared
    // options.
    std::lock_guard<std::recursive_mutex> options(FOptionsLock);
    opts = CodecOptionsForStream(FOptions->codec_opts(), avctx->codec_id, ic, st, codec);
  }
  // The dictionary is freed on every way out, including after avcodec_open2 has left unused
  // entries in it.
  struct TDictGuard {
    AVDictionary*& Dict;
    ~TDictGuard() { ff::av_dict_free(&Dict); }
  } dictGuard{opts};
  // Decoding threads default to "auto" unless the options already name a count.
  if (!ff::av_dict_get(opts, "threads", nullptr, 0)) ff::av_dict_set(&opts, "threads", "auto", 0);
  const AVCodecDescriptor* descriptor = ff::avcodec_descriptor_get(codec->id);
  const bool textSubtitles = avctx->codec_type == AVMEDIA_TYPE_SUBTITLE && descriptor &&
                             (descriptor->props & AV_CODEC_PROP_TEXT_SUB) != 0;
  // Text events keep their numbers across seeks: the track below tells them apart by them.
  if (textSubtitles) avctx->flags2 |= AV_CODEC_FLAG2_RO_FLUSH_NOOP;

  if (ff::avcodec_open2(avctx, codec, &opts) < 0) {
    ReportError("avcodec_open2() failed.", false);
    return -1;
  }
  // Entries still in opts after avcodec_open2 are ones the decoder did not consume. The first of
  // them is reported and the open fails, and the guard frees the opened context.
  if (const AVDictionaryEntry* t = ff::av_dict_get(opts, "", nullptr, AV_DICT_IGNORE_SUFFIX)) {
    ReportError(FormatMessage("Option %s not found.", t->key), false);
    return AVERROR_OPTION_NOT_FOUND;
  }

  if (avctx->codec_type == AVMEDIA_TYPE_AUDIO) {
    TAudioParams params;
    // audio_ready is cleared before the device opens and set again only after every audio field
    // below has been filled in.
    is.audio_ready.store(0, std::memory_order_release);
    const int bufferSize =
        OpenAudioOutput(is, avctx->ch_layout.nb_channels, avctx->ch_layout, avctx->sample_rate, params);
    if (bufferSize < 0) {
      CloseAudioOutput(is);
      return -1;
    }
    // The source and target formats both start as the device's parameters.
    is.audio_src = params;
    is.audio_hw_buf_size = bufferSize;
    is.audio_tgt = params;
  }

  // Only now does the demuxer stop dropping this stream's packets. The paths that fail or do not
  // play the stream set it back to AVDISCARD_ALL.
  st->discard = AVDISCARD_DEFAULT;
  switch (avctx->codec_type) {
    case AVMEDIA_TYPE_AUDIO: {
      if (!BlankPacket(is.audio_pkt) || !BlankPacket(is.audio_pkt_temp)) {
        st->discard = AVDISCARD_ALL;
        CloseAudioOutput(is);
        return AVERROR(ENOMEM);
      }
      is.audio_avctx = avctx;
      avctx = nullptr;
      is.audio_st = st;
      // The duration is converted to AV_TIME_BASE units, or -1 when unknown. For example, 441000
      // at a time base of 1/44100 gives 10000000.
      is.AudioDuration = st->duration != AV_NOPTS_VALUE
                             ? ff::av_rescale_q(st->duration, st->time_base, AVRational{1, AV_TIME_BASE})
                             : -1;
      is.audio_buf_size = 0;
      is.audio_buf_index = 0;
      is.audio_silence_left = 0;
      is.audio_gap_serial = -1;
      is.audio_diff_avg_coef = AudioDiffAvgCoef();
      is.audio_diff_avg_count = 0;
      // This is the byte size of one second of output. With 2 channels of 16-bit samples at 48000
      // Hz it is 192000, so a hardware buffer of 8192 bytes gives a threshold of 2 × 8192 /
      // 192000, about 0.085 s.
      const int bytesPerSecond =
          ff::av_samples_get_buffer_size(nullptr, is.audio_tgt.channels, is.audio_tgt.freq, is.audio_tgt.fmt, 1);
      is.audio_diff_threshold = bytesPerSecond > 0 ? 2.0 * is.audio_hw_buf_size / bytesPerSecond : 0.0;
      is.audioq.Start();
      is.audio_stream = AIndex;
      is.audio_ready.store(1, std::memory_order_release);
      // The device is unpaused last, once the stream, its queue and audio_ready are all set.
      if (is.audio_dev && FSDL.SDL_PauseAudioDevice) FSDL.SDL_PauseAudioDevice(is.audio_dev, 0);
      break;
    }
    case AVMEDIA_TYPE_VIDEO: {
      // The duration of one frame: the decoder's time base when it agrees with the container's
      // frame rate, else the container's (guessed) frame rate; 0 when neither is known.
      const AVRational tb = avctx->time_base;
      const AVRational fr = st->r_frame_rate;
      const AVRational guessed = ff::av_guess_frame_rate(ic, st, nullptr);
      const int ticks = avctx->ticks_per_frame > 0 ? avctx->ticks_per_frame : 1;
      is.video_frame_rate = ValidRational(guessed) ? guessed : AVRational{0, 1};
      is.video_start_pts = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
      // Example: a codec time base of 1/25, an r_frame_rate of 25/1 and 1 tick per frame match,
      // since 1 == 1 and 25 × 1 == 25, so frame_delay becomes 0.04 s.
      if (ValidRational(tb) && ValidRational(fr) && tb.num == fr.den &&
          static_cast<int64_t>(fr.num) * ticks == tb.den) {
        is.frame_delay = static_cast<double>(tb.num) / tb.den;
      } else {
        if (ValidRational(tb) && ValidRational(fr))
          LogFmt(this, llInfo,
                 "Seems stream %d codec frame rate differs from container frame rate: %2.2f (%d/%d) -> %2.2f (%d/%d)",
                 AIndex, static_cast<double>(tb.den) / tb.num, tb.den, tb.num, static_cast<double>(fr.num) / fr.den,
                 fr.num, fr.den);
        // Otherwise the delay is the inverse of the guessed rate; 30000/1001 gives about 0.0334 s.
        is.frame_delay = ValidRational(guessed) ? static_cast<double>(guessed.den) / guessed.num : 0.0;
      }
      is.video_avctx = avctx;
      avctx = nullptr;
      is.video_st = st;
      is.videoq.Start();
      is.video_stream = AIndex;
      StartVideoThread(is);
      break;
    }
    case AVMEDIA_TYPE_SUBTITLE:
      // The text track gets the context before the state takes ownership of it.
      if (textSubtitles) StartTextSubtitles(is, avctx);
      is.subtitle_avctx = avctx;
      avctx = nullptr;
      is.subtitle_st = st;
      is.subtitleq.Start();
      is.subtitle_stream = AIndex;
      StartSubtitleThread(is);
      break;
    // avctx is still set here, so the guard frees the context on return.
    default:
      // Data and attachment streams are not played.
      st->discard = AVDISCARD_ALL;
      return -1;
  }
  return 0;
}

// This acts only when AIndex is the stream in use for its type. Each type first stops its consumer
// and empties its queue, then clears the state under FDataLock, and frees the decoder last.
void TCustomPlayer::CloseStreamDecoder(TVideoState& is, int32_t AIndex) {
  AVStream* st = StreamAt(is, AIndex);
  if (!st) return;
  AVCodecContext** avctx = nullptr;
  switch (st->codecpar->codec_type) {
    case AVMEDIA_TYPE_AUDIO:
      if (AIndex != is.audio_stream) return;
      // The queue is cancelled before the device closes.
      is.audioq.Cancel();
      CloseAudioOutput(is);  // the callback has returned and is not called again
      is.audioq.Clear();
      if (is.audio_pkt) ff::av_packet_free(&is.audio_pkt);
      if (is.audio_pkt_temp) ff::av_packet_free(&is.audio_pkt_temp);
      if (is.swr_ctx) ff::swr_free(&is.swr_ctx);
      if (is.audio_buf1) ff::av_freep(&is.audio_buf1);
      is.audio_buf1_size = 0;
      is.audio_buf = nullptr;
      if (is.frame) ff::av_frame_free(&is.frame);
      if (is.audio_tempo_held) ff::av_frame_free(&is.audio_tempo_held);
      is.audio_tempo.reset();
      is.audio_buf_speed = 1.0;
      avctx = &is.audio_avctx;
      break;
    case AVMEDIA_TYPE_VIDEO:
      if (AIndex != is.video_stream) return;
      is.videoq.Cancel();
      {
        std::lock_guard<std::mutex> guard(is.pictq_mutex);
        is.pictq_cond.notify_all();
      }
      // The queue is cleared only after the video thread has been joined, so no consumer reads it
      // while it is emptied.
      platform::JoinServingMainThread(is.video_tid, is.video_tid_ended);
      is.videoq.Clear();
      avctx = &is.video_avctx;
      break;
    case AVMEDIA_TYPE_SUBTITLE:
      if (AIndex != is.subtitle_stream) return;
      is.subtitleq.Cancel();
      {
        std::lock_guard<std::mutex> guard(is.subpq_mutex);
        // The flag is set under subpq_mutex together with the notify, so a waiter cannot miss it.
        is.subtitle_stream_changed = 1;
        is.subpq_cond.notify_all();
      }
      platform::JoinServingMainThread(is.subtitle_tid, is.subtitle_tid_ended);
      is.subtitleq.Clear();
      {
        // The text track is dropped under its own lock, which is the lock ServeStreamSwitch takes
        // to read sub_files.
        std::lock_guard<std::mutex> guard(is.text_subs_lock);
        is.text_subs.reset();
      }
      avctx = &is.subtitle_avctx;
      break;
    default:
      return;
  }

  // The consumer has ended. What the data lock's holders read of the stream (the refresh draws
  // the spectrum, CurrentFrame reads the decoder's size) leaves their sight and goes under that
  // lock: the stream is closed first, then its decoder is freed. Nothing that holds the lock waits
  // for this thread.
  std::lock_guard<platform::TMutex> data(FDataLock);
  // The default branch serves only subtitles, because the first switch has already returned for
  // every other type.
  switch (st->codecpar->codec_type) {
    case AVMEDIA_TYPE_AUDIO:
      is.audio_stream = -1;
      is.audio_st = nullptr;
      is.AudioDuration = -1;
      if (is.rdft) ff::av_tx_uninit(&is.rdft);
      is.rdft_fn = nullptr;
      is.rdft_bits = 0;
      if (is.rdft_data) ff::av_freep(&is.rdft_data);
      if (is.rdft_out) ff::av_freep(&is.rdft_out);
      break;
    case AVMEDIA_TYPE_VIDEO:
      is.video_stream = -1;
      is.video_st = nullptr;
      break;
    default:
      is.subtitle_stream = -1;
      is.subtitle_st = nullptr;
      // The subtitle on screen goes with its stream, and the next stream starts afresh.
      ClearSubtitleQueue(is);
      break;
  }
  // avctx points at the state's own field, so avcodec_free_context also nulls that field.
  st->discard = AVDISCARD_ALL;
  if (*avctx) ff::avcodec_free_context(avctx);
}

// This queues a request for the input thread and wakes it. A type other than video, audio or
// subtitle is answered ssTypeMismatch at once, and a closed queue is answered ssGone. The shared
// pointer keeps the request alive for both the poster and the server.
std::shared_ptr<TStreamSwitch> TCustomPlayer::PostStreamSwitch(TVideoState& is, AVMediaType AType, int32_t AIndex,
                                                               bool ADetached) {
  auto request = std::make_shared<TStreamSwitch>();
  request->Type = AType;
  request->Index = AIndex;
  request->Detached = ADetached;
  if (AType != AVMEDIA_TYPE_VIDEO && AType != AVMEDIA_TYPE_AUDIO && AType != AVMEDIA_TYPE_SUBTITLE) {
    request->Verdict = ssTypeMismatch;
    return request;
  }
  {
    std::lock_guard<std::mutex> guard(is.switch_lock);
    if (is.switch_closed) {
      request->Verdict = ssGone;
      return request;
    }
    is.switch_requests.push_back(request);
  }
  is.continue_read_thread.Signal();
  return request;
}

// The verdict is polled every 5 ms; on the main thread, queued main-thread calls keep running
// between polls.
bool TCustomPlayer::AwaitStreamSwitch(const TStreamSwitch& ARequest) {
  // The request is ours: nothing of the playback is touched while waiting, and a teardown meanwhile
  // answers it.
  while (ARequest.Verdict.load(std::memory_order_acquire) == ssPending) {
    if (platform::IsMainThread())
      platform::WaitAndProcessMainThreadCalls(5);
    else
      platform::SleepMs(5);
  }
  return ReportSwitchVerdict(ARequest.Verdict.load(std::memory_order_acquire));
}

// Only ssDone gives true. The listed failures are reported, while ssGone or any other value
// returns false silently.
bool TCustomPlayer::ReportSwitchVerdict(int32_t AVerdict) {
  switch (AVerdict) {
    case ssDone: return true;
    case ssTypeMismatch: ReportError("the stream type is not matched.", true); return false;
    case ssCurrentInvalid: ReportError("the current stream is invalid.", true); return false;
    case ssIndexInvalid: ReportError("the stream index is invalid.", true); return false;
    case ssAudioInvalid: ReportError("the audio stream is invalid.", true); return false;
    default: return false;  // the playback ended first
  }
}

TStreamSwitchVerdict TCustomPlayer::ServeStreamSwitch(TVideoState& is, const TStreamSwitch& ARequest) {
  // On the input thread, between two reads: the demuxer's stream table holds still here.
  const auto type = static_cast<AVMediaType>(ARequest.Type);
  const int32_t index = ARequest.Index;
  int32_t current;
  switch (type) {
    case AVMEDIA_TYPE_VIDEO: current = is.video_stream; break;
    case AVMEDIA_TYPE_AUDIO: current = is.audio_stream; break;
    case AVMEDIA_TYPE_SUBTITLE: current = is.subtitle_stream; break;
    default: return ssTypeMismatch;
  }
  // Audio and video need an open current stream to switch from; subtitles may switch from none.
  if (type != AVMEDIA_TYPE_SUBTITLE && current < 0) return ssCurrentInvalid;
  AVFormatContext* ic = is.ic;
  if (type == AVMEDIA_TYPE_SUBTITLE && ic) {
    // A subtitle file, after the file's own streams, takes the place of the subtitle stream; any
    // other choice puts a file shown away.
    if (index >= 0 && static_cast<unsigned>(index) >= ic->nb_streams) {
      const size_t file = static_cast<unsigned>(index) - ic->nb_streams;
      {
        std::lock_guard<std::mutex> guard(is.text_subs_lock);
        if (file >= is.sub_files.size()) return ssIndexInvalid;
      }
      if (is.subtitle_stream >= 0) CloseStreamDecoder(is, is.subtitle_stream);
      ShowSubtitleFile(is, static_cast<int32_t>(file));
      return ssDone;
    }
    // Any other subtitle choice, -1 included, hides a shown file before the index is checked
    // below.
    ShowSubtitleFile(is, -1);
  }
  // -1 is accepted only for subtitles, where it closes the current stream without opening another.
  const int32_t lowest = type == AVMEDIA_TYPE_SUBTITLE ? -1 : 0;
  if (!ic || index < lowest || (index >= 0 && static_cast<unsigned>(index) >= ic->nb_streams)) return ssIndexInvalid;
  // Choosing the stream already in use is done without reopening it.
  if (index == current) return ssDone;
  if (index >= 0) {
    const AVCodecParameters* par = ic->streams[index]->codecpar;
    if (par->codec_type != type) return ssTypeMismatch;
    // An audio stream with no sample rate or no channels is refused before the current one is
    // closed.
    if (type == AVMEDIA_TYPE_AUDIO && (par->sample_rate == 0 || par->ch_layout.nb_channels == 0))
      return ssAudioInvalid;
  }
  // The current stream is closed first. The verdict is ssDone whatever OpenStreamDecoder returns.
  CloseStreamDecoder(is, current);
  if (index >= 0) OpenStreamDecoder(is, index);
  return ssDone;
}

// Requests are popped one at a time, and switch_lock is released while each is served so posters
// do not wait on it. Detached requests are reported here, as nobody awaits them. The verdict is
// stored last, with release, after the switch's effects are in place.
void TCustomPlayer::ServeStreamSwitches(TVideoState& is) {
  for (;;) {
    std::shared_ptr<TStreamSwitch> request;
    {
      std::lock_guard<std::mutex> guard(is.switch_lock);
      if (is.switch_requests.empty()) return;
      request = std::move(is.switch_requests.front());
      is.switch_requests.pop_front();
    }
    const TStreamSwitchVerdict verdict = ServeStreamSwitch(is, *request);
    if (request->Detached) ReportSwitchVerdict(verdict);
    request->Verdict.store(verdict, std::memory_order_release);
  }
}

// Once closed, PostStreamSwitch answers ssGone itself. The requests still queued are answered
// ssGone outside the lock, which ends any AwaitStreamSwitch loop polling them.
void TCustomPlayer::CloseStreamSwitches(TVideoState& is) {
  std::deque<std::shared_ptr<TStreamSwitch>> left;
  {
    std::lock_guard<std::mutex> guard(is.switch_lock);
    is.switch_closed = true;
    left.swap(is.switch_requests);
  }
  for (auto& request : left) request->Verdict.store(ssGone, std::memory_order_release);
}

}  // namespace tw

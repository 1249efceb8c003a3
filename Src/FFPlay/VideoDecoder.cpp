// The video thread of a playback: takes packets from videoq, decodes them, drops pictures that
// are late already, runs the rest through the filter graph and queues them for the play thread.
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
}

#include "FFLoad/FFEntries.h"
#include "FFLog/FFLog.h"
#include "FFPlay/Clock.h"
#include "FFPlay/NativeFilters.h"
#include "FFPlay/Player.h"
#include "Platform/MainThread.h"
#include "FFPlay/VideoFilters.h"
#include "FFUtils/ErrorText.h"
#include "Platform/Thread.h"

namespace tw {

namespace {

// Paused, the thread sleeps until the bell rings; this only bounds a wait whose ring was missed.
constexpr int kPausedWaitMs = 1000;
// The video thread keeps at most this many pictures queued ahead of the screen.
constexpr int32_t kPicturesAhead = 2;

bool Positive(AVRational r) { return r.num > 0 && r.den > 0; }

// What the current filter graph was built for; a frame that differs rebuilds it.
struct TGraphKey {
  int Width = 0;
  int Height = 0;
  int Format = -2;
  int Serial = -1;
  TVideoFilterSettings Settings;

  bool Matches(const AVFrame* AFrame, int ASerial, const TVideoFilterSettings& ASettings) const {
    return Width == AFrame->width && Height == AFrame->height && Format == AFrame->format && Serial == ASerial &&
           Settings.Filters == ASettings.Filters && Settings.Deinterlace == ASettings.Deinterlace &&
           Settings.SwsFlags == ASettings.SwsFlags;
  }
};

// The time of a picture without a time stamp, in the video stream's time base: the first picture
// of a generation is put at the stream's start, every other one after the last picture that had a
// stamp, one frame of the guessed rate for each picture since (or, with no rate known, after the
// picture before by the length of its packet).
int64_t UnstampedPictureTime(TVideoState& is, const AVFrame* AFrame) {
  if (is.video_stamped_pts == AV_NOPTS_VALUE) {
    is.video_stamped_pts = is.video_start_pts;
    is.video_unstamped = 0;
    return is.video_stamped_pts;
  }
  const AVStream* st = is.video_st;
  const AVRational rate = is.video_frame_rate;
  if (st && Positive(rate) && Positive(st->time_base)) {
    ++is.video_unstamped;
    return is.video_stamped_pts + ff::av_rescale_q(is.video_unstamped, av_inv_q(rate), st->time_base);
  }
  // Counted from the picture before: it is the last with a time, stamped or not.
  if (AFrame->pkt_duration > 0) is.video_stamped_pts += AFrame->pkt_duration;
  return is.video_stamped_pts;
}

const char* PixFmtName(int AFormat) {
  const char* name = AFormat >= 0 ? ff::av_get_pix_fmt_name(static_cast<AVPixelFormat>(AFormat)) : nullptr;
  return name ? name : "none";
}

}  // namespace

void TCustomPlayer::StartVideoThread(TVideoState& AState) {
  TVideoState* is = &AState;
  is->video_tid_ended = 0;
  is->video_drained = 0;
  is->video_tid = std::thread([this, is] {
    platform::SetThreadName("tw-video");
    try {
      VideoThread(*is);
    } catch (const std::exception& e) {
      LogMsg(this, llError, std::string("video thread: ") + e.what());
    }
    is->video_tid_ended.store(1, std::memory_order_release);
  });
}

TVideoFilterSettings TCustomPlayer::CurrentFilterSettings() const {
  TVideoFilterSettings settings;
  settings.Filters = VideoFilters();
  settings.Deinterlace = FDeinterlace;
  settings.SwsFlags = Fsws_flags;
  return settings;
}

int TCustomPlayer::GetVideoFrame(TVideoState& is, AVFrame* AFrame, AVPacket* APacket, int64_t& APts,
                                 int32_t& ASerial) {
  AVCodecContext* dec = is.video_avctx;
  for (;;) {
    // The frames of what was sent, unless a seek made them stale.
    if (ASerial == is.videoq.serial()) {
      const int ret = ff::avcodec_receive_frame(dec, AFrame);
      if (ret >= 0) break;
      if (ret == AVERROR_EOF) {
        is.video_drained.store(1, std::memory_order_release);
        if (!is.EndEventDone) UpdatePosition();
      } else if (ret != AVERROR(EAGAIN)) {
        return 0;  // a decoding error: the picture is skipped
      }
    }

    TPacketKind kind = TPacketKind::pkData;
    int32_t serial = 0;
    if (is.videoq.Take(APacket, true, &serial, &kind) < 0) return -1;
    ASerial = serial;
    if (kind == TPacketKind::pkFlush) {
      ff::avcodec_flush_buffers(dec);
      is.video_drained = 0;
      std::unique_lock<std::mutex> lock(is.pictq_mutex);
      // Pictures from before the seek are shown or dropped by the refresh first.
      is.pictq_cond.wait(lock, [&is] { return is.pictq_size <= 0 || is.videoq.abort_request(); });
      is.video_current_pos = -1;
      is.frame_last_pts = static_cast<double>(AV_NOPTS_VALUE);
      is.frame_last_duration = 0.0;
      is.frame_timer = ClockTimeSeconds();
      is.frame_last_dropped_pts = static_cast<double>(AV_NOPTS_VALUE);
      is.video_stamped_pts = AV_NOPTS_VALUE;
      is.video_unstamped = 0;
      is.seek_flushed = 1;
      return 0;
    }
    if (serial != is.videoq.serial()) {
      ff::av_packet_unref(APacket);
      continue;
    }
    const bool drain = kind == TPacketKind::pkDrain;
    if (!drain && APacket->stream_index != is.video_stream) {
      ff::av_packet_unref(APacket);
      continue;
    }
    // The decoder takes every packet after its frames were taken; after the drain it answers
    // AVERROR_EOF until the next flush, which is no error.
    const int ret = ff::avcodec_send_packet(dec, drain ? nullptr : APacket);
    if (ret < 0 && ret != AVERROR_EOF && ret != AVERROR(EAGAIN)) LogFmt(this, llDebug, "video decoding error %d", ret);
    ff::av_packet_unref(APacket);
  }

  // A picture came out.
  const int32_t reorder = Fdecoder_reorder_pts;
  int64_t pts;
  if (reorder == -1)
    pts = AFrame->best_effort_timestamp;
  else if (reorder != 0)
    pts = AFrame->pts;
  else
    pts = AFrame->pkt_dts;
  if (pts != AV_NOPTS_VALUE) {
    is.video_stamped_pts = pts;
    is.video_unstamped = 0;
  } else {
    pts = UnstampedPictureTime(is, AFrame);
  }
  APts = pts;

  const int32_t framedrop = Fframedrop;
  const bool earlyDrop =
      framedrop > 0 || (framedrop != 0 && MasterClockKind(is) != Tav_sync_type::AV_SYNC_VIDEO_MASTER && is.step == 0);
  if (earlyDrop) {
    std::lock_guard<std::mutex> lock(is.pictq_mutex);
    const double lastPts = is.frame_last_pts;
    AVStream* st = is.video_st;
    if (lastPts != static_cast<double>(AV_NOPTS_VALUE) && pts != 0 && st) {
      const double clockdiff = VideoClockNow(is, true) - MasterClockNow(is);
      const double dpts = static_cast<double>(pts) * av_q2d(st->time_base);
      const double ptsdiff = dpts - lastPts;
      if (!std::isnan(clockdiff) && std::fabs(clockdiff) < kNoSyncThreshold && ptsdiff > 0 &&
          ptsdiff < kNoSyncThreshold && clockdiff + ptsdiff - is.frame_last_filter_delay < 0) {
        is.frame_last_dropped_pos = AFrame->pkt_pos;
        is.frame_last_dropped_pts = dpts;
        ++is.frame_drops_early;
        ff::av_frame_unref(AFrame);
        return 0;
      }
    }
  }
  return 1;
}

int TCustomPlayer::QueuePicture(TVideoState& is, AVFrame* AFrame, double APts, int64_t APos, int32_t ASerial) {
  std::unique_lock<std::mutex> lock(is.pictq_mutex);
  is.pictq_cond.wait(lock, [&is] { return is.pictq_size < kPicturesAhead || is.videoq.abort_request(); });
  if (is.videoq.abort_request()) {
    ff::av_frame_unref(AFrame);
    return -1;
  }
  TPictureQueueEntry& e = is.pictq[static_cast<size_t>(is.pictq_windex)];
  lock.unlock();
  // The entry is the video thread's until it is counted in pictq_size.
  if (!e.frame) e.frame = ff::av_frame_alloc();
  if (!e.frame) {
    ff::av_frame_unref(AFrame);
    return 0;
  }
  ff::av_frame_unref(e.frame);
  ff::av_frame_move_ref(e.frame, AFrame);
  e.width = e.frame->width;
  e.height = e.frame->height;
  e.sample_aspect_ratio = e.frame->sample_aspect_ratio;
  e.allocated = 1;
  e.pts = APts;
  e.pos = APos;
  e.serial = ASerial;
  FFrameWidth = e.width;
  FFrameHeight = e.height;
  lock.lock();
  // The first picture after a seek ends the seek's hold on paused pictures before it can be seen:
  // a refresh that finds it queued also finds seek_paused moved on, and does not take it for a
  // stale one.
  if (is.seek_done && is.seek_flushed) {
    is.seek_done = 0;
    is.seek_paused = 2;
  }
  is.pictq_windex = (is.pictq_windex + 1) % static_cast<int32_t>(kPictureQueueSize);
  // A picture into an empty queue may be due at once (the first after an open or a seek): the
  // play thread looks now instead of at the end of its wait.
  if (++is.pictq_size == 1) WakePlayThread();
  is.pictq_cond.notify_all();
  return 0;
}

void TCustomPlayer::VideoThread(TVideoState& is) {
  const TStreamConsumerScope consumer;  // closing the stream joins this thread
  AVPacket* pkt = ff::av_packet_alloc();
  AVFrame* frame = ff::av_frame_alloc();
  AVFrame* filtered = ff::av_frame_alloc();
  AVFilterGraph* graph = nullptr;
  AVFilterContext* source = nullptr;
  AVFilterContext* sink = nullptr;
  TNativeFilterChain natives;  // the description's native filters, run after the sink
  TGraphKey key;
  int64_t pts = AV_NOPTS_VALUE;
  int32_t serial = 0;
  std::vector<AVFrame*> ready;  // pictures out of the sink, queued after the graph lock is let go

  auto freeGraph = [&] {
    std::lock_guard<std::mutex> guard(is.filter_graph_lock);
    is.FilterGraph = nullptr;
    is.in_video_filter = nullptr;
    is.out_video_filter = nullptr;
    if (graph) ff::avfilter_graph_free(&graph);
    source = nullptr;
    sink = nullptr;
    natives.Clear();
  };

  if (pkt && frame && filtered) {
    for (;;) {
      is.run_bell.WaitUntil(
          [&] { return !is.paused || is.videoq.abort_request() || is.seek_paused || is.open_paused; },
          kPausedWaitMs);
      const int r = GetVideoFrame(is, frame, pkt, pts, serial);
      if (r < 0) {
        // A stopped queue is the normal end of the stream (a stop, a switch, the teardown): no
        // error for the user to see.
        LogFmt(this, is.videoq.abort_request() ? llDebug : llError, "Error: get_video_frame() return %d", r);
        break;
      }
      if (r == 0) continue;

      const TVideoFilterSettings settings = CurrentFilterSettings();
      if (!graph || !key.Matches(frame, serial, settings)) {
        if (key.Format != -2 || key.Serial != -1)
          LogFmt(this, llInfo, "Video frame changed from size:%dx%d format:%s serial:%d to size:%dx%d format:%s serial:%d",
                 key.Width, key.Height, PixFmtName(key.Format), key.Serial, frame->width, frame->height,
                 PixFmtName(frame->format), serial);
        freeGraph();
        std::lock_guard<std::mutex> guard(is.filter_graph_lock);
        graph = ff::avfilter_graph_alloc();
        const int ret = graph ? ConfigureVideoFilters(graph, settings, frame, is.video_st, is.video_avctx, source, sink,
                                                        natives)
                              : AVERROR(ENOMEM);
        if (ret < 0) {
          if (graph) ff::avfilter_graph_free(&graph);
          source = sink = nullptr;
          ReportError(ErrorText("configure_video_filters() failed", ret), true);
          tw::PushPlayerEvent(FSDL, TPlayerEvent::Quit, &is);
          break;
        }
        is.FilterGraph = graph;
        is.in_video_filter = source;
        is.out_video_filter = sink;
        key = TGraphKey{frame->width, frame->height, frame->format, serial, settings};
      }

      AVStream* st = is.video_st;
      AVRational sar = st ? st->sample_aspect_ratio : AVRational{0, 1};
      if (!Positive(sar)) sar = frame->sample_aspect_ratio;
      if (!Positive(sar)) sar = AVRational{0, 1};
      frame->sample_aspect_ratio = sar;
      frame->pts = pts;

      {
        std::lock_guard<std::mutex> guard(is.filter_graph_lock);
        int ret = ff::av_buffersrc_add_frame_flags(source, frame, 0);  // takes the frame's reference
        while (ret >= 0) {
          is.frame_last_returned_time = ClockTimeSeconds();
          ret = ff::av_buffersink_get_frame(sink, filtered);
          if (ret < 0) break;
          is.frame_last_filter_delay = ClockTimeSeconds() - is.frame_last_returned_time;
          if (std::fabs(is.frame_last_filter_delay) > 1.0) is.frame_last_filter_delay = 0.0;
          AVFrame* out = ff::av_frame_alloc();
          if (!out) {
            ff::av_frame_unref(filtered);
            break;
          }
          ff::av_frame_move_ref(out, filtered);
          ready.push_back(out);
        }
      }
      ff::av_frame_unref(frame);

      const AVRational sinkTb = ff::av_buffersink_get_time_base(sink);
      int result = 0;
      for (AVFrame*& out : ready) {
        if (result >= 0) {
          int64_t outPts = out->pts;
          if (st && outPts != AV_NOPTS_VALUE && av_cmp_q(sinkTb, st->time_base) != 0)
            outPts = ff::av_rescale_q(outPts, sinkTb, st->time_base);
          const double seconds =
              st && outPts != AV_NOPTS_VALUE ? static_cast<double>(outPts) * av_q2d(st->time_base) : 0.0;
          if (PreparePicture(is, natives, out, seconds) >= 0)
            result = QueuePicture(is, out, seconds, out->pkt_pos, serial);
        }
        ff::av_frame_free(&out);
      }
      ready.clear();
      if (result < 0) break;

      // A seek that brought no picture out of the filters yet ends here all the same.
      if (is.seek_done && is.seek_flushed) {
        std::lock_guard<std::mutex> lock(is.pictq_mutex);
        is.seek_done = 0;
        is.seek_paused = 2;
      }
      FPictEvent.Set();
      // A still picture ends once: shown again after a seek, it does not end again.
      if (!is.SinglePicture) is.EndEventDone = 0;
      if (FSeeking && !is.seek_req) FSeeking = false;
      // Opened paused: the refresh shows this picture and reports the pause (after psPlay, which
      // the play thread raises when it starts).
      if (is.open_paused) ++is.open_paused;
    }
  }

  if (is.video_avctx) ff::avcodec_flush_buffers(is.video_avctx);
  freeGraph();
  for (AVFrame*& out : ready) ff::av_frame_free(&out);
  if (pkt) ff::av_packet_free(&pkt);
  if (frame) ff::av_frame_free(&frame);
  if (filtered) ff::av_frame_free(&filtered);
}

bool TCustomPlayer::SendVideoFilterCommand(const std::string& ATarget, const std::string& ACmd,
                                           const std::string& AArg, int32_t AFlags) {
  TVideoState* is = FVideoState.load(std::memory_order_acquire);
  if (!is) return true;
  int r = 0;
  std::string response;
  {
    // The teardown takes the data lock before it frees the playback, the video thread the graph
    // lock before it frees the graph: under both, the graph is the current one or none.
    const bool current = LockPlayback(is);
    std::unique_lock<platform::TMutex> dataLock(FDataLock, std::adopt_lock);
    if (!current) return true;
    // The video thread logs while it holds the graph lock (building a graph), and its log lines
    // may wait for the main thread: the main thread keeps serving them while it waits here.
    platform::LockServingMainThread(is->filter_graph_lock);
    std::lock_guard<std::mutex> guard(is->filter_graph_lock, std::adopt_lock);
    if (!is->FilterGraph) return true;
    char buffer[4096] = {0};
    r = ff::avfilter_graph_send_command(is->FilterGraph, ATarget.c_str(), ACmd.c_str(),
                                        AArg.empty() ? nullptr : AArg.c_str(), buffer, sizeof buffer, AFlags);
    response = buffer;
  }
  if (r < 0 || !response.empty()) LogFmt(this, llInfo, "Command reply: ret:%d response:%s", r, response.c_str());
  if (r >= 0) return true;
  ReportError(ErrorText("avfilter_graph_send_command() failed", r), true);
  return false;
}

}  // namespace tw

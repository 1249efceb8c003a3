// The subtitle thread of a playback, and the play thread's handling of the subtitle queue.
//
// The thread takes the packets of subtitleq, decodes them, converts the palettes of bitmap
// subtitles to YUVA once and hands them to the queue of four (subpq). Text subtitles are decoded
// and dropped. The play thread blends the subtitle at the head of the queue into the pictures of
// its display interval and retires it when its time is over. Each entry keeps the serial of
// subtitleq it was read under: after a seek or flush (a new serial) the entries of the old position
// are retired at once, by whichever thread gets there first, and a packet of the old position is
// dropped instead of being decoded. Every field of the queue is read and written under
// subpq_mutex; the thread never takes the player's data lock.
#include <cmath>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "FFLoad/FFEntries.h"
#include "FFLog/FFLog.h"
#include "FFPlay/FrameUtils.h"
#include "FFPlay/Player.h"
#include "FFPlay/SubtitleBlend.h"
#include "FFPlay/SubtitleQueue.h"
#include "FFPlay/TextSubtitles.h"
#include "Platform/Thread.h"

namespace tw {

namespace {

// Paused, the thread sleeps until the bell rings; this only bounds a wait whose ring was missed.
constexpr int kPausedWaitMs = 1000;

constexpr int32_t kQueueSize = static_cast<int32_t>(kSubpictureQueueSize);

bool HoldsSubtitle(const AVSubtitle& ASubtitle) { return ASubtitle.num_rects != 0 || ASubtitle.rects != nullptr; }

// The subtitle at the head of the queue and the one after it, when queued. subpq_mutex is held.
TSubtitleQueueEntry& QueuedAt(TVideoState& is, int32_t AOffset) {
  return is.subpq[static_cast<size_t>((is.subpq_rindex + AOffset) % kQueueSize)];
}

// subpq_mutex is held.
void RetireHead(TVideoState& is) {
  FreeSubtitleEntry(QueuedAt(is, 0));
  is.subpq_rindex = (is.subpq_rindex + 1) % kQueueSize;
  --is.subpq_size;
}

// Retires the subtitles read under a serial of subtitleq older than ASerial: those of the
// position before a seek. Serials only grow and the queue is filled in reading order, so they are
// all at the head. subpq_mutex is held. True when any left.
bool RetireStale(TVideoState& is, int32_t ASerial) {
  bool retired = false;
  while (is.subpq_size > 0 && QueuedAt(is, 0).serial < ASerial) {
    RetireHead(is);
    retired = true;
  }
  return retired;
}

// Decodes until subtitleq is stopped. APacket is the thread's packet buffer.
// AOnText: text of a subtitle (its time in seconds) went into the track.
using TTextAdded = std::function<void(const AVSubtitle& ASub, double APts)>;

void SubtitleDecodeThread(TCustomPlayer& APlayer, TVideoState& is, AVPacket* APacket, const TTextAdded& AOnText) {
  AVPacket* pkt = APacket;
  AVCodecContext* dec = is.subtitle_avctx;
  const AVStream* st = is.subtitle_st;
  if (!dec || !st) return;
  const double timeBase = st->time_base.den != 0 ? static_cast<double>(st->time_base.num) / st->time_base.den : 0.0;
  bool textReported = false;
  // Text goes to its track; the fonts are found here, away from the display and the input.
  const std::shared_ptr<TTextSubtitles> text = is.TextSubtitles();
  if (text) text->PrepareRenderer();

  for (;;) {
    is.run_bell.WaitUntil(
        [&] { return !is.paused || is.subtitleq.abort_request() || is.seek_paused || is.open_paused; },
        kPausedWaitMs);

    TPacketKind kind = TPacketKind::pkData;
    int32_t serial = 0;
    if (is.subtitleq.Take(pkt, true, &serial, &kind) < 0) break;
    if (kind == TPacketKind::pkFlush) {
      ff::avcodec_flush_buffers(dec);
      // The subtitles of the old position make room for those of the new one now, not when the
      // play thread gets to its next picture.
      std::lock_guard<std::mutex> lock(is.subpq_mutex);
      if (RetireStale(is, serial)) is.subpq_cond.notify_all();
      continue;
    }

    {
      // A seek while the queue is full makes the packet stale: the wait ends (the input thread
      // wakes it, WakeSubtitleThread) and the packet is dropped, so that the flush marker behind
      // it is reached.
      std::unique_lock<std::mutex> lock(is.subpq_mutex);
      is.subpq_cond.wait(lock, [&is, serial] {
        return is.subpq_size < kQueueSize || is.subtitleq.abort_request() || serial < is.subtitleq.serial();
      });
    }
    if (is.subtitleq.abort_request()) break;
    if (serial < is.subtitleq.serial()) {
      ff::av_packet_unref(pkt);
      continue;
    }

    double pts = 0.0;
    if (pkt->pts != AV_NOPTS_VALUE) pts = static_cast<double>(pkt->pts) * timeBase;

    AVSubtitle sub{};
    int gotSubtitle = 0;
    const int ret = ff::avcodec_decode_subtitle2(dec, &sub, &gotSubtitle, pkt);
    ff::av_packet_unref(pkt);
    if (ret < 0) {
      LogFmt(&APlayer, llDebug, "subtitle packet dropped: the decoder answered %d", ret);
      if (HoldsSubtitle(sub)) ff::avsubtitle_free(&sub);
      continue;
    }
    if (!gotSubtitle) {
      if (HoldsSubtitle(sub)) ff::avsubtitle_free(&sub);
      continue;
    }
    if (sub.pts != AV_NOPTS_VALUE) pts = static_cast<double>(sub.pts) / AV_TIME_BASE;
    if (sub.format != 0) {
      if (text) {
        if (text->AddDecoded(sub, pts)) AOnText(sub, pts);
      } else if (!textReported) {
        LogMsg(&APlayer, llDebug, "text subtitles are decoded but not shown");
        textReported = true;
      }
      ff::avsubtitle_free(&sub);
      continue;
    }

    ConvertSubtitlePalettes(sub);

    std::lock_guard<std::mutex> lock(is.subpq_mutex);
    if (serial < is.subtitleq.serial()) {
      ff::avsubtitle_free(&sub);  // a seek came while it was decoded
      continue;
    }
    TSubtitleQueueEntry& e = is.subpq[static_cast<size_t>(is.subpq_windex)];
    FreeSubtitleEntry(e);  // empty already; a slot is reused only once retired
    e.pts = pts;
    e.subtitle = sub;  // the entry owns it from here
    e.serial = serial;
    e.canvas_width = dec->width;
    e.canvas_height = dec->height;
    is.subpq_windex = (is.subpq_windex + 1) % kQueueSize;
    ++is.subpq_size;
    is.subpq_cond.notify_all();
  }
}

// What is left in subtitleq after a failure, until the stream closes: the input thread must not
// wait for a queue nobody empties.
void DropPackets(TVideoState& is, AVPacket* APacket) {
  if (!APacket) {
    while (!is.run_bell.WaitUntil([&] { return is.subtitleq.abort_request(); }, kPausedWaitMs)) {
    }
    return;
  }
  while (is.subtitleq.Take(APacket, true) > 0) ff::av_packet_unref(APacket);
}

}  // namespace

void FreeSubtitleEntry(TSubtitleQueueEntry& AEntry) {
  if (HoldsSubtitle(AEntry.subtitle)) ff::avsubtitle_free(&AEntry.subtitle);
  AEntry.subtitle = AVSubtitle{};
  AEntry.pts = 0.0;
  AEntry.canvas_width = 0;
  AEntry.canvas_height = 0;
}

void RetireSubtitles(TVideoState& is) {
  std::lock_guard<std::mutex> lock(is.subpq_mutex);
  if (is.subtitle_stream_changed) {
    while (is.subpq_size > 0) RetireHead(is);
    is.subtitle_stream_changed = 0;
    is.subpq_cond.notify_all();
    return;
  }
  bool retired = RetireStale(is, is.subtitleq.serial());
  // After a seek the demuxer may hand over several subtitles from before the new position; they
  // all leave with this picture, so that the one of the position is shown with it.
  const double now = is.video_current_pts;
  while (is.subpq_size > 0) {
    const TSubtitleQueueEntry& s = QueuedAt(is, 0);
    bool expired = s.pts + s.subtitle.end_display_time / 1000.0 < now;
    if (!expired && is.subpq_size > 1) {
      const TSubtitleQueueEntry& next = QueuedAt(is, 1);
      expired = next.pts + next.subtitle.start_display_time / 1000.0 < now;
    }
    if (!expired) break;
    RetireHead(is);
    retired = true;
  }
  if (retired) is.subpq_cond.notify_all();
}

void WakeSubtitleThread(TVideoState& is) {
  // Under the queue's lock, so that the wake-up cannot fall between the thread's check of the
  // serial and its wait.
  std::lock_guard<std::mutex> lock(is.subpq_mutex);
  is.subpq_cond.notify_all();
}

void ClearSubtitleQueue(TVideoState& is) {
  std::lock_guard<std::mutex> lock(is.subpq_mutex);
  for (auto& e : is.subpq) FreeSubtitleEntry(e);
  is.subpq_size = 0;
  is.subpq_rindex = 0;
  is.subpq_windex = 0;
  is.subtitle_stream_changed = 0;
  is.subpq_cond.notify_all();
}

int BlendDueSubtitle(TVideoState& is, TPictureQueueEntry& AEntry) {
  AVFrame* frame = AEntry.frame;
  if (is.subtitle_stream < 0 || !frame || frame->format != AV_PIX_FMT_YUV420P) return 0;
  std::lock_guard<std::mutex> lock(is.subpq_mutex);
  if (is.subpq_size <= 0) return 0;
  const TSubtitleQueueEntry& s = QueuedAt(is, 0);
  if (s.serial < is.subtitleq.serial()) return 0;  // from before a seek, not retired yet
  if (AEntry.pts < s.pts + s.subtitle.start_display_time / 1000.0) return 0;
  // A subtitle whose time is over is not drawn even before the refresh has retired it (after a
  // seek several may wait their turn).
  if (s.pts + s.subtitle.end_display_time / 1000.0 < AEntry.pts) return 0;
  if (s.subtitle.num_rects == 0 || !s.subtitle.rects) return 0;
  const int ret = MakeFrameWritable(frame);
  if (ret < 0) return ret;
  const TYuvPlanes planes{frame->data[0],     frame->data[1],     frame->data[2],
                          frame->linesize[0], frame->linesize[1], frame->linesize[2]};
  for (unsigned i = 0; i < s.subtitle.num_rects; ++i)
    if (const AVSubtitleRect* rect = s.subtitle.rects[i])
      MixSubtitleRectOnCanvas(planes, *rect, frame->width, frame->height, s.canvas_width, s.canvas_height);
  return 0;
}

void TCustomPlayer::StartSubtitleThread(TVideoState& AState) {
  TVideoState* is = &AState;
  is->subtitle_tid_ended = 0;
  is->subtitle_tid = std::thread([this, is] {
    platform::SetThreadName("tw-subtitles");
    const TStreamConsumerScope consumer;  // closing the stream joins this thread
    AVPacket* pkt = ff::av_packet_alloc();
    try {
      if (pkt)
        SubtitleDecodeThread(*this, *is, pkt,
                             [this, is](const AVSubtitle& ASub, double APts) { TextArrivedFor(*is, ASub, APts); });
    } catch (const std::exception& e) {
      LogMsg(this, llError, std::string("subtitle thread: ") + e.what());
    }
    if (!is->subtitleq.abort_request()) {
      if (!pkt) LogMsg(this, llError, "subtitle thread: out of memory");
      DropPackets(*is, pkt);
    }
    if (pkt) ff::av_packet_free(&pkt);
    is->subtitle_tid_ended.store(1, std::memory_order_release);
  });
}

}  // namespace tw

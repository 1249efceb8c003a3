/*
 * Implements the playback state's wake-up primitives, its teardown, the file-name length check,
 * the seek-request handshake, the reader's back-pressure test and a per-thread marker for stream
 * consumers. The constructor hooks every packet queue to wake both the input thread and the
 * decoders held by a pause. A seek passes from any requester to the input thread through
 * PostSeekRequest, PendingSeekRequest and FinishSeekRequest, in that order. A set seek_req refuses
 * further posts until FinishSeekRequest clears it.
 */
#include "FFPlay/VideoState.h"

#include <chrono>

#include "FFLoad/FFEntries.h"
#include "FFPlay/AudioTempo.h"

namespace tw {

void TWakeup::Signal() {
  {
    std::lock_guard<std::mutex> guard(FLock);
    // The flag is set under the lock, so a waiter that has not started waiting yet still sees it
    // on its first predicate check.
    FSignaled = true;
  }
  FCond.notify_all();
}

bool TWakeup::WaitFor(int ATimeoutMs) {
  std::unique_lock<std::mutex> guard(FLock);
  const bool signaled = FCond.wait_for(guard, std::chrono::milliseconds(ATimeoutMs), [this] { return FSignaled; });
  // Cleared on time-out too; a signal that landed before the lock was retaken was already reported
  // as true by the predicate.
  FSignaled = false;
  return signaled;
}

void TBell::Ring() {
  { const std::lock_guard<std::mutex> guard(FLock); }
  FCond.notify_all();
}

TVideoState::TVideoState() {
  for (TPacketQueue* q : {&audioq, &videoq, &subtitleq})
    q->SetOnChange([this] {
      continue_read_thread.Signal();
      run_bell.Ring();
    });
}

TVideoState::~TVideoState() {
  // Whatever the teardown has not released yet. The queues release their packets themselves.
  for (auto& p : pictq)
    if (p.frame) ff::av_frame_free(&p.frame);
  if (shown_frame) ff::av_frame_free(&shown_frame);
  for (auto& sp : subpq)
    if (sp.subtitle.num_rects || sp.subtitle.rects) ff::avsubtitle_free(&sp.subtitle);
  if (audio_pkt) ff::av_packet_free(&audio_pkt);
  if (audio_pkt_temp) ff::av_packet_free(&audio_pkt_temp);
  if (frame) ff::av_frame_free(&frame);
  if (audio_tempo_held) ff::av_frame_free(&audio_tempo_held);
  audio_tempo.reset();
  if (swr_ctx) ff::swr_free(&swr_ctx);
  if (audio_buf1) ff::av_freep(&audio_buf1);
  if (rdft) ff::av_tx_uninit(&rdft);
  if (rdft_data) ff::av_freep(&rdft_data);
  if (rdft_out) ff::av_freep(&rdft_out);
  // The decoders, when the stream components did not close them.
  if (video_avctx) ff::avcodec_free_context(&video_avctx);
  if (audio_avctx) ff::avcodec_free_context(&audio_avctx);
  if (subtitle_avctx) ff::avcodec_free_context(&subtitle_avctx);
}

size_t Utf16Length(const std::string& AText) {
  size_t units = 0;
  for (const char c : AText) {
    const auto b = static_cast<unsigned char>(c);
    if ((b & 0xC0) == 0x80) continue;  // a continuation byte
    // A two-byte character counts 1, and one whose lead byte is 0xF0 or more counts 2.
    units += b >= 0xF0 ? 2 : 1;        // a four-byte sequence needs a surrogate pair
  }
  return units;
}

bool SetFileName(TVideoState& AState, const TPathFileName& AFileName) {
  if (Utf16Length(AFileName) > kMaxFileNameUnits) return false;
  AState.filename = AFileName;
  return true;
}

bool PostSeekRequest(TVideoState& AState, const TSeekRequest& ARequest) {
  // The lock makes the check of seek_req and the stores after it one step among requesters.
  std::lock_guard<std::mutex> guard(AState.seek_lock);
  // Acquire: the input thread's reads of the previous request are done before its clear.
  if (AState.seek_req.load(std::memory_order_acquire)) return false;
  AState.seek_pos.store(ARequest.pos, std::memory_order_relaxed);
  AState.seek_rel.store(ARequest.rel, std::memory_order_relaxed);
  AState.seek_flags.store(ARequest.flags, std::memory_order_relaxed);
  AState.seek_req.store(1, std::memory_order_release);  // publishes the three values above
  return true;
}

bool PendingSeekRequest(const TVideoState& AState, TSeekRequest& ARequest) {
  // Pairs with the release at the post, so the relaxed loads below see the posted values.
  if (!AState.seek_req.load(std::memory_order_acquire)) return false;
  ARequest.pos = AState.seek_pos.load(std::memory_order_relaxed);
  ARequest.rel = AState.seek_rel.load(std::memory_order_relaxed);
  ARequest.flags = AState.seek_flags.load(std::memory_order_relaxed);
  return true;
}

void FinishSeekRequest(TVideoState& AState) { AState.seek_req.store(0, std::memory_order_release); }

bool QueuesFull(const TVideoState& AState, int32_t AInfiniteBuffer) {
  const int64_t bytes = AState.audioq.size() + AState.videoq.size() + AState.subtitleq.size();
  if (bytes > kMaxQueueSizeHard) return true;
  if (AInfiniteBuffer >= 1) return false;
  if (bytes > kMaxQueueSize) return true;
  auto enough = [](const TPacketQueue& q, int32_t AStream) {
    // A stream index below 0 means no open stream, so that queue never holds the reader back.
    return AStream < 0 || q.abort_request() || q.nb_packets() > kMinFrames;
  };
  return enough(AState.audioq, AState.audio_stream) && enough(AState.videoq, AState.video_stream) &&
         enough(AState.subtitleq, AState.subtitle_stream);
}

namespace {
// A counter rather than a flag, so nested scopes on one thread stay active until the outermost one
// ends.
thread_local int tStreamConsumerDepth = 0;
}  // namespace

TStreamConsumerScope::TStreamConsumerScope() { ++tStreamConsumerDepth; }
TStreamConsumerScope::~TStreamConsumerScope() { --tStreamConsumerDepth; }
bool TStreamConsumerScope::Active() { return tStreamConsumerDepth > 0; }

}  // namespace tw

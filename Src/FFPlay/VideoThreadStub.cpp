// The consumers of the video and subtitle packet queues, until pictures and subtitles are
// decoded: they take the packets of their queue and drop them, so the input thread is never held
// up by a queue nobody empties and the playback reaches its end with the sound. The video
// consumer reports the end of the input as the video thread does.
#include <functional>

#include "FFLoad/FFEntries.h"
#include "FFPlay/Player.h"

namespace tw {

namespace {

void DropPackets(TPacketQueue& AQueue, const std::function<void(TPacketKind)>& AOnPacket) {
  AVPacket* pkt = ff::av_packet_alloc();
  if (!pkt) return;
  TPacketKind kind = TPacketKind::pkData;
  while (AQueue.Take(pkt, true, nullptr, &kind) > 0) {
    ff::av_packet_unref(pkt);
    if (AOnPacket) AOnPacket(kind);
  }
  ff::av_packet_free(&pkt);
}

}  // namespace

void TCustomPlayer::StartVideoThread(TVideoState& AState) {
  TVideoState* is = &AState;
  is->video_tid_ended = 0;
  is->video_tid = std::thread([this, is] {
    DropPackets(is->videoq, [this, is](TPacketKind AKind) {
      if (AKind == TPacketKind::pkDrain && !is->EndEventDone) UpdatePosition();
    });
    is->video_tid_ended.store(1, std::memory_order_release);
  });
}

void TCustomPlayer::StartSubtitleThread(TVideoState& AState) {
  TVideoState* is = &AState;
  is->subtitle_tid_ended = 0;
  is->subtitle_tid = std::thread([is] {
    DropPackets(is->subtitleq, nullptr);
    is->subtitle_tid_ended.store(1, std::memory_order_release);
  });
}

}  // namespace tw

// The consumer of the subtitle packet queue, until subtitles are decoded: it takes the packets
// of its queue and drops them, so the input thread is never held up by a queue nobody empties.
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

void TCustomPlayer::StartSubtitleThread(TVideoState& AState) {
  TVideoState* is = &AState;
  is->subtitle_tid_ended = 0;
  is->subtitle_tid = std::thread([is] {
    const TStreamConsumerScope consumer;  // closing the stream joins this thread
    DropPackets(is->subtitleq, nullptr);
    is->subtitle_tid_ended.store(1, std::memory_order_release);
  });
}

}  // namespace tw

/*
 * Keeps a singly linked FIFO of packet nodes guarded by FMutex: Add and AddDrain move a reference
 * into a node through Append, Take removes the head through TakeLocked, and Start and Flush begin
 * a generation with a flush marker. Counters are atomics written under the lock so they can be
 * sampled without it.
 */
#include "FFPlay/PacketQueue.h"

#include <new>

#include "FFLoad/FFEntries.h"

namespace tw {

namespace {

bool IsEmptyPacket(const AVPacket* APacket) {
  return !APacket->data && APacket->size == 0 && APacket->side_data_elems == 0;
}

}  // namespace

TPacketQueue::~TPacketQueue() { ClearLocked(); }

int TPacketQueue::Append(AVPacket* APacket, TPacketKind AKind) {
  // Checked under the lock every caller holds, and Cancel sets the flag under the same lock, so a
  // put never slips in after a Cancel.
  if (Fabort_request.load(std::memory_order_relaxed)) return -1;
  const int64_t dataSize = APacket ? APacket->size : 0;
  // The markers are never refused for size: a generation must always begin.
  if (AKind == TPacketKind::pkData &&
      Fsize.load(std::memory_order_relaxed) + dataSize + kPacketNodeSize > kPacketQueueByteLimit)
    return -1;

  // With nothrow, running out of memory is a -1 result and the packet stays with the caller, as
  // Append's contract says.
  auto* node = new (std::nothrow) TMyAVPacketList{};
  if (!node) return -1;
  if (APacket) ff::av_packet_move_ref(&node->pkt, APacket);
  node->next = nullptr;
  node->kind = AKind;
  // The serial grows before the marker is stamped, so the marker carries the new value: a new
  // queue's Start takes it from 0 to 1, a later Flush to 2, and data queued afterwards carries 2.
  if (AKind == TPacketKind::pkFlush) Fserial.store(Fserial.load(std::memory_order_relaxed) + 1, std::memory_order_release);
  node->serial = Fserial.load(std::memory_order_relaxed);

  if (Flast_pkt)
    Flast_pkt->next = node;
  else
    Ffirst_pkt = node;
  Flast_pkt = node;
  Fnb_packets.store(Fnb_packets.load(std::memory_order_relaxed) + 1, std::memory_order_release);
  // A 1000-byte packet adds 1000 + kPacketNodeSize here; TakeLocked subtracts the same amount,
  // read from the node before its packet moves out.
  Fsize.store(Fsize.load(std::memory_order_relaxed) + dataSize + kPacketNodeSize, std::memory_order_release);
  FCond.notify_one();
  return 0;
}

int TPacketQueue::Add(AVPacket* APacket) {
  if (!APacket) return -1;
  // A packet whose data belongs to the demuxer is given a buffer of its own, once; from then on
  // only the reference moves.
  int ret = 0;
  if (APacket->data && !APacket->buf && ff::av_packet_make_refcounted(APacket) < 0) ret = -1;
  if (ret == 0) {
    const TPacketKind kind = IsEmptyPacket(APacket) ? TPacketKind::pkDrain : TPacketKind::pkData;
    std::lock_guard<std::mutex> guard(FMutex);
    ret = Append(APacket, kind);
  }
  // Whatever happened, the caller's reference is gone.
  ff::av_packet_unref(APacket);
  return ret;
}

int TPacketQueue::AddDrain(int32_t AStreamIndex) {
  AVPacket* pkt = ff::av_packet_alloc();
  if (!pkt) return -1;
  pkt->stream_index = AStreamIndex;
  int ret;
  {
    std::lock_guard<std::mutex> guard(FMutex);
    ret = Append(pkt, TPacketKind::pkDrain);
  }
  // Append has taken the reference on success; freeing here releases the packet either way.
  ff::av_packet_free(&pkt);
  return ret;
}

int TPacketQueue::Take(AVPacket* APacket, bool ABlock, int32_t* ASerial, TPacketKind* AKind) {
  const int taken = TakeLocked(APacket, ABlock, ASerial, AKind);
  // FOnChange runs after TakeLocked has released the lock, and only when a packet was actually
  // taken.
  if (taken > 0 && FOnChange) FOnChange();
  return taken;
}

int TPacketQueue::TakeLocked(AVPacket* APacket, bool ABlock, int32_t* ASerial, TPacketKind* AKind) {
  std::unique_lock<std::mutex> guard(FMutex);
  for (;;) {
    if (Fabort_request.load(std::memory_order_relaxed)) return -1;
    if (TMyAVPacketList* node = Ffirst_pkt) {
      Ffirst_pkt = node->next;
      if (!Ffirst_pkt) Flast_pkt = nullptr;
      Fnb_packets.store(Fnb_packets.load(std::memory_order_relaxed) - 1, std::memory_order_release);
      Fsize.store(Fsize.load(std::memory_order_relaxed) - node->pkt.size - kPacketNodeSize,
                  std::memory_order_release);
      ff::av_packet_unref(APacket);
      // A flush marker's packet holds nothing, so after the unref above APacket stays blank.
      if (node->kind != TPacketKind::pkFlush) ff::av_packet_move_ref(APacket, &node->pkt);
      if (ASerial) *ASerial = node->serial;
      if (AKind) *AKind = node->kind;
      delete node;
      return 1;
    }
    if (!ABlock) return 0;
    FCond.wait(guard);
  }
}

void TPacketQueue::ClearLocked() {
  TMyAVPacketList* node = Ffirst_pkt;
  while (node) {
    TMyAVPacketList* next = node->next;
    if (node->kind != TPacketKind::pkFlush) ff::av_packet_unref(&node->pkt);  // a marker holds nothing
    delete node;
    node = next;
  }
  Ffirst_pkt = nullptr;
  Flast_pkt = nullptr;
  Fnb_packets.store(0, std::memory_order_release);
  Fsize.store(0, std::memory_order_release);
}

void TPacketQueue::Clear() {
  std::lock_guard<std::mutex> guard(FMutex);
  ClearLocked();
}

void TPacketQueue::Cancel() {
  {
    std::lock_guard<std::mutex> guard(FMutex);
    Fabort_request.store(true, std::memory_order_release);
  }
  // Notifying after the lock is released wakes every blocked TakeLocked, which then sees the flag
  // and returns -1.
  FCond.notify_all();
  if (FOnChange) FOnChange();
}

void TPacketQueue::Start() {
  std::lock_guard<std::mutex> guard(FMutex);
  // Cleared first: Append refuses anything while the flag is set.
  Fabort_request.store(false, std::memory_order_release);
  Append(nullptr, TPacketKind::pkFlush);
}

void TPacketQueue::Flush() {
  std::lock_guard<std::mutex> guard(FMutex);
  ClearLocked();
  // Append refuses while aborted, so on a stopped queue no marker is queued and the serial stays
  // as it was.
  Append(nullptr, TPacketKind::pkFlush);
}

}  // namespace tw

// The packet queue between the input thread and one decoder.
//
// A FIFO of packets with an abort flag and a serial. The serial grows each time the queue begins
// a new generation (a stream opens, or a seek or flush drops what was queued); the first node of
// each generation is a flush marker that tells the decoder to reset itself, and every node carries
// the serial it was queued under, so consumers recognise data from before a seek.
//
// Packets move in and out by reference: Add takes the caller's reference, Take hands it to the
// caller; packet data is never copied (a packet that does not own its data is made to own it once).
#pragma once
#include <atomic>
#include <functional>
#include <condition_variable>
#include <cstdint>
#include <mutex>

extern "C" {
#include <libavcodec/packet.h>
}

namespace tw {

// What a queue node carries.
enum class TPacketKind : uint8_t {
  pkData,   // a packet of the stream
  pkFlush,  // start of a new generation: reset the decoder
  pkDrain,  // the end of the stream: an empty packet that drains the decoder
};

struct TMyAVPacketList {
  AVPacket pkt;
  TMyAVPacketList* next;
  int32_t serial;
  TPacketKind kind;
};

// What one queued packet costs besides its data.
constexpr int64_t kPacketNodeSize = sizeof(TMyAVPacketList);

// No single queue holds more than this many bytes (data plus node sizes). The reader waits long
// before a queue gets here (kMaxQueueSizeHard, VideoState.h); this bound only guards memory
// against a reader that does not.
constexpr int64_t kPacketQueueByteLimit = 512LL * 1024 * 1024;

class TPacketQueue {
 public:
  // A new queue is empty and stopped (aborted): puts fail and gets return -1 until Start.
  TPacketQueue() = default;
  ~TPacketQueue();
  TPacketQueue(const TPacketQueue&) = delete;
  TPacketQueue& operator=(const TPacketQueue&) = delete;

  // Opening a stream: clears the abort flag and queues a flush marker, which begins a new
  // generation (the serial grows by one).
  void Start();
  // A seek or flush request: drops every queued packet and, unless the queue is stopped, queues a
  // flush marker with a new serial. The abort flag is left alone: a stream that is being closed
  // stays stopped.
  void Flush();
  // Drops every queued packet; abort flag and serial are left as they are.
  void Clear();
  // Stops the queue: puts fail and every get, waiting or not, returns -1.
  void Cancel();
  // AOnChange runs (without the queue's lock) after each packet taken, which makes room, and
  // when the queue is stopped: whoever waits for either is woken instead of polling. Set it
  // before the queue is used.
  void SetOnChange(std::function<void()> AOnChange) { FOnChange = std::move(AOnChange); }

  // Queues APacket, taking its reference: on return APacket is blank whatever the result.
  // 0 on success; -1 when the queue is stopped, full (kPacketQueueByteLimit) or out of memory,
  // and the packet has then been released. An empty packet (no data, no side data) is queued as
  // the drain marker.
  int Add(AVPacket* APacket);
  // Queues the drain marker for the stream AStreamIndex. 0, or -1 as Add.
  int AddDrain(int32_t AStreamIndex);

  // Takes the packet at the head into APacket (released first if it holds anything), with the
  // serial it was queued under and its kind. A flush marker arrives as a blank packet.
  // 1: a packet was taken; 0: the queue is empty and ABlock is false; -1: the queue is stopped.
  // With ABlock it waits until a packet arrives or the queue is stopped.
  int Take(AVPacket* APacket, bool ABlock, int32_t* ASerial = nullptr, TPacketKind* AKind = nullptr);

  // Snapshots, read without the lock: for throttling, clock comparison and early exit.
  int32_t nb_packets() const { return Fnb_packets.load(std::memory_order_acquire); }
  int64_t size() const { return Fsize.load(std::memory_order_acquire); }
  bool abort_request() const { return Fabort_request.load(std::memory_order_acquire); }
  int32_t serial() const { return Fserial.load(std::memory_order_acquire); }

 private:
  int TakeLocked(AVPacket* APacket, bool ABlock, int32_t* ASerial, TPacketKind* AKind);
  // The lock is held. Takes APacket's reference on success only.
  int Append(AVPacket* APacket, TPacketKind AKind);
  void ClearLocked();

  mutable std::mutex FMutex;
  std::condition_variable FCond;
  TMyAVPacketList* Ffirst_pkt = nullptr;
  TMyAVPacketList* Flast_pkt = nullptr;
  // Written under FMutex, readable without it.
  std::atomic<int32_t> Fnb_packets{0};
  std::atomic<int64_t> Fsize{0};
  std::atomic<bool> Fabort_request{true};
  std::atomic<int32_t> Fserial{0};
  std::function<void()> FOnChange;
};

}  // namespace tw

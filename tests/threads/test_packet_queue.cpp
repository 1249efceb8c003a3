// The packet queue, alone and between a producer and a consumer; the seek request hand-over and
// the external clock under concurrent use.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

#include "FFLoad/FFEntries.h"
#include "FFLoad/FFLoad.h"
#include "FFPlay/Clock.h"
#include "FFPlay/PacketQueue.h"
#include "FFPlay/VideoState.h"

using namespace tw;
using namespace std::chrono_literals;

namespace {

class PacketQueue : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(FFLoader().Load(kPlayerLibraries)) << FFLoader().LastErrMsg(); }
  static void TearDownTestSuite() { FFLoader().Unload(kPlayerLibraries); }

  void TearDown() override {
    for (AVPacket*& p : FPackets) ff::av_packet_free(&p);
  }

  // A packet whose buffer reports its release through AReleased. ASize is what the packet claims
  // to hold; the buffer itself is small, so byte limits can be reached cheaply.
  AVPacket* MakePacket(int ASize, int64_t APts = 0, std::atomic<int>* AReleased = nullptr) {
    // 64 real bytes plus the input padding FFmpeg requires. The packet claims ASize bytes, which
    // may be far more, so only the queue's byte accounting sees the larger figure.
    constexpr size_t kBytes = 64 + AV_INPUT_BUFFER_PADDING_SIZE;
    auto* data = static_cast<uint8_t*>(ff::av_mallocz(kBytes));
    // The free callback counts the release in the atomic passed as opaque, when one was given,
    // before freeing the data. Tests can therefore see exactly when the last reference to a buffer
    // goes.
    AVBufferRef* buf = ff::av_buffer_create(
        data, kBytes,
        [](void* AOpaque, uint8_t* AData) {
          if (AOpaque) ++*static_cast<std::atomic<int>*>(AOpaque);
          ff::av_free(AData);
        },
        AReleased, 0);
    // Allocated through NewPacket so that TearDown frees the packet shell, whatever the test did
    // with its contents.
    AVPacket* pkt = NewPacket();
    pkt->buf = buf;
    pkt->data = data;
    pkt->size = ASize;
    pkt->pts = APts;
    return pkt;
  }

  AVPacket* NewPacket() {
    // Every packet shell is recorded here and freed in TearDown. A packet whose buffer moved into
    // the queue or was already released has buf null, so freeing it releases nothing a second
    // time.
    FPackets.push_back(ff::av_packet_alloc());
    return FPackets.back();
  }

  std::vector<AVPacket*> FPackets;
};

// The result of one Take. serial starts at -100, a value no generation has (serials are 1 after
// Start), so a Take that never wrote it fails the comparison.
struct TTaken {
  int result = 0;
  int32_t serial = -100;
  TPacketKind kind = TPacketKind::pkData;
};

// Passes outputs for serial and kind, so a test can check all three results of a single call.
TTaken TakeFrom(TPacketQueue& AQueue, AVPacket* APacket, bool ABlock = false) {
  TTaken t;
  t.result = AQueue.Take(APacket, ABlock, &t.serial, &t.kind);
  return t;
}

}  // namespace

TEST_F(PacketQueue, NewQueueIsStoppedAndReleasesWhatIsPut) {
  TPacketQueue q;
  std::atomic<int> released{0};
  AVPacket* pkt = MakePacket(100, 0, &released);
  // A queue that was never started refuses Add with -1 and still releases the packet's buffer,
  // leaving the caller nothing to free.
  EXPECT_EQ(q.Add(pkt), -1);
  EXPECT_EQ(released, 1) << "a refused packet is released, not leaked";
  EXPECT_EQ(pkt->buf, nullptr);
  EXPECT_EQ(q.nb_packets(), 0);
  EXPECT_EQ(q.size(), 0);
  // Take on a never-started queue answers -1, not 0. This tells a stopped queue apart from an
  // empty running one.
  EXPECT_EQ(q.Take(NewPacket(), false), -1);
}

TEST_F(PacketQueue, StartBeginsAGenerationWithAFlushMarker) {
  TPacketQueue q;
  q.Start();
  EXPECT_FALSE(q.abort_request());
  // Start moves the serial to 1 and queues one flush marker, which costs a node's size and carries
  // no payload.
  EXPECT_EQ(q.serial(), 1);
  EXPECT_EQ(q.nb_packets(), 1);
  EXPECT_EQ(q.size(), kPacketNodeSize);
  // kPacketNodeSize is tied to the size of the queue's list node, so size() counts bookkeeping
  // memory as well as payload bytes.
  EXPECT_EQ(kPacketNodeSize, static_cast<int64_t>(sizeof(TMyAVPacketList)));

  AVPacket* out = MakePacket(10);  // a leftover in the caller's packet is released
  const TTaken t = TakeFrom(q, out);
  EXPECT_EQ(t.result, 1);
  EXPECT_EQ(t.kind, TPacketKind::pkFlush);
  EXPECT_EQ(t.serial, 1);
  EXPECT_EQ(out->data, nullptr);
  EXPECT_EQ(out->size, 0);
  EXPECT_EQ(q.nb_packets(), 0);
  EXPECT_EQ(q.size(), 0);
  EXPECT_EQ(TakeFrom(q, out).result, 0) << "an empty running queue answers 0 without blocking";
}

TEST_F(PacketQueue, PacketsMoveByReferenceAndCountTheirNodes) {
  TPacketQueue q;
  q.Start();
  std::atomic<int> released{0};
  AVPacket* a = MakePacket(1000, 1, &released);
  AVPacket* b = MakePacket(250, 2, &released);
  const uint8_t* aData = a->data;
  const uint8_t* bData = b->data;
  ASSERT_EQ(q.Add(a), 0);
  ASSERT_EQ(q.Add(b), 0);
  EXPECT_EQ(a->buf, nullptr) << "the queue took the caller's reference";
  // Three nodes: the flush marker plus the two packets. The payload is 1000 + 250, so size is 3 *
  // kPacketNodeSize + 1250.
  EXPECT_EQ(q.nb_packets(), 3);
  EXPECT_EQ(q.size(), 3 * kPacketNodeSize + 1250);

  AVPacket* out = NewPacket();
  ASSERT_EQ(TakeFrom(q, out).kind, TPacketKind::pkFlush);
  TTaken t = TakeFrom(q, out);
  EXPECT_EQ(t.result, 1);
  EXPECT_EQ(t.kind, TPacketKind::pkData);
  EXPECT_EQ(t.serial, 1);
  EXPECT_EQ(out->data, aData) << "the data is not copied";
  EXPECT_EQ(out->pts, 1);
  // After the marker and packet a are taken, one node and b's 250 bytes remain.
  EXPECT_EQ(q.size(), kPacketNodeSize + 250);
  t = TakeFrom(q, out);  // replaces the packet the caller still held
  EXPECT_EQ(out->data, bData);
  // Taking b unreferenced the buffer of a that out still held, so released went from 0 to 1. The
  // unref below releases b, bringing it to 2.
  EXPECT_EQ(released, 1);
  ff::av_packet_unref(out);
  EXPECT_EQ(released, 2);
  EXPECT_EQ(q.size(), 0);
}

TEST_F(PacketQueue, DataOwnedByTheDemuxerIsCopiedOnce) {
  TPacketQueue q;
  q.Start();
  uint8_t bytes[16];
  for (int i = 0; i < 16; ++i) bytes[i] = static_cast<uint8_t>(i * 7);
  AVPacket* pkt = NewPacket();
  // There is no buf, so the bytes belong to the caller and Add must copy them into a buffer of its
  // own.
  pkt->data = bytes;
  pkt->size = sizeof bytes;
  ASSERT_EQ(q.Add(pkt), 0);
  std::memset(bytes, 0, sizeof bytes);  // the demuxer reuses its buffer

  AVPacket* out = NewPacket();
  TakeFrom(q, out);  // the flush marker
  ASSERT_EQ(TakeFrom(q, out).result, 1);
  // The taken packet owns a reference-counted copy holding the values written before the memset.
  ASSERT_NE(out->buf, nullptr);
  ASSERT_EQ(out->size, 16);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(out->data[i], static_cast<uint8_t>(i * 7));
}

TEST_F(PacketQueue, EmptyPacketsAreDrainMarkersThatCountTheNodeAlone) {
  TPacketQueue q;
  q.Start();
  TakeFrom(q, NewPacket());
  AVPacket* empty = NewPacket();
  // A packet with neither data nor buffer is queued as a drain marker and keeps its stream_index.
  // AddDrain(5) makes the same kind of entry for stream 5.
  empty->stream_index = 2;
  ASSERT_EQ(q.Add(empty), 0);
  ASSERT_EQ(q.AddDrain(5), 0);
  // Drain markers carry no payload, so each costs only its node.
  EXPECT_EQ(q.size(), 2 * kPacketNodeSize);

  AVPacket* out = NewPacket();
  for (int stream : {2, 5}) {
    const TTaken t = TakeFrom(q, out);
    EXPECT_EQ(t.kind, TPacketKind::pkDrain);
    EXPECT_EQ(t.serial, 1);
    EXPECT_EQ(out->data, nullptr);
    EXPECT_EQ(out->stream_index, stream);
  }
}

TEST_F(PacketQueue, FlushDropsTheOldGenerationAndMarksTheNewOne) {
  TPacketQueue q;
  q.Start();
  std::atomic<int> released{0};
  ASSERT_EQ(q.Add(MakePacket(10, 1, &released)), 0);
  ASSERT_EQ(q.Add(MakePacket(10, 2, &released)), 0);

  // Flush releases both queued packets, steps the serial from 1 to 2 and leaves one new flush
  // marker.
  q.Flush();
  EXPECT_EQ(released, 2);
  EXPECT_EQ(q.serial(), 2) << "one flush, one step";
  EXPECT_EQ(q.nb_packets(), 1);
  EXPECT_EQ(q.size(), kPacketNodeSize);
  ASSERT_EQ(q.Add(MakePacket(10, 3, &released)), 0);

  AVPacket* out = NewPacket();
  TTaken t = TakeFrom(q, out);
  EXPECT_EQ(t.kind, TPacketKind::pkFlush);
  EXPECT_EQ(t.serial, 2);
  t = TakeFrom(q, out);
  EXPECT_EQ(t.kind, TPacketKind::pkData);
  EXPECT_EQ(t.serial, 2);
  EXPECT_EQ(out->pts, 3);
  // The old generation is gone, so after the marker and packet 3 are taken the queue is empty.
  EXPECT_EQ(TakeFrom(q, out).result, 0);
}

TEST_F(PacketQueue, FlushLeavesAStoppedQueueStopped) {
  // A seek served while the stream is being closed must not revive its queue.
  TPacketQueue q;
  q.Start();
  ASSERT_EQ(q.Add(MakePacket(10)), 0);
  // After Cancel, Flush still drops the queued entries but neither steps the serial nor queues a
  // marker.
  q.Cancel();
  q.Flush();
  EXPECT_TRUE(q.abort_request());
  EXPECT_EQ(q.serial(), 1);
  EXPECT_EQ(q.nb_packets(), 0);
  EXPECT_EQ(q.Add(MakePacket(10)), -1);
  EXPECT_EQ(q.Take(NewPacket(), true), -1) << "a blocking get on a stopped queue returns at once";
}

TEST_F(PacketQueue, StoppedQueueRefusesGetsEvenWithPacketsQueued) {
  TPacketQueue q;
  q.Start();
  ASSERT_EQ(q.Add(MakePacket(10)), 0);
  q.Cancel();
  // Cancel leaves the flush marker and the packet queued, 2 entries, while refusing every Take.
  EXPECT_EQ(q.nb_packets(), 2);
  EXPECT_EQ(q.Take(NewPacket(), false), -1);
  q.Start();  // a stream opened again: the old packets come before the new marker
  EXPECT_EQ(q.serial(), 2);
  // The first entry taken is the marker left from generation 1, which sits ahead of the new
  // generation-2 marker.
  const TTaken t = TakeFrom(q, NewPacket());
  EXPECT_EQ(t.kind, TPacketKind::pkFlush);
  EXPECT_EQ(t.serial, 1);
}

TEST_F(PacketQueue, HasAHardByteLimitButAlwaysTakesMarkers) {
  TPacketQueue q;
  q.Start();
  std::atomic<int> released{0};
  // Worked sizes with N = kPacketNodeSize: Start queued one node, and two packets of big bytes add
  // two nodes. The total is 3N + 2*big, which is the limit minus N, or one byte less when the
  // halving rounds down. A further 2N-byte packet needs 3N more and is refused.
  const int big = static_cast<int>(kPacketQueueByteLimit - 4 * kPacketNodeSize) / 2;
  ASSERT_EQ(q.Add(MakePacket(big, 0, &released)), 0);
  ASSERT_EQ(q.Add(MakePacket(big, 0, &released)), 0);
  EXPECT_EQ(q.size(), 3 * kPacketNodeSize + 2 * int64_t(big));
  EXPECT_EQ(q.Add(MakePacket(2 * int(kPacketNodeSize), 0, &released)), -1);
  EXPECT_EQ(released, 1) << "the refused packet is released";
  // A drain marker adds only N, bringing the total to at most the limit, and it is accepted.
  EXPECT_EQ(q.AddDrain(0), 0);
  q.Flush();
  EXPECT_EQ(q.size(), kPacketNodeSize);
  // Flush released the two big packets, which with the refused one makes 3. Only the new marker's
  // node is left.
  EXPECT_EQ(released, 3);
}

TEST_F(PacketQueue, CancelReleasesAConsumerBlockedInAGet) {
  TPacketQueue q;
  q.Start();
  // Removes the flush marker so the blocking Take below has nothing to return and must wait.
  TakeFrom(q, NewPacket());
  AVPacket* out = NewPacket();
  std::atomic<bool> entered{false};
  auto consumer = std::async(std::launch::async, [&] {
    entered = true;
    return q.Take(out, true);
  });
  while (!entered) std::this_thread::yield();
  // entered is set just before Take is called. A future still pending after 50 ms therefore shows
  // the call is blocked, not merely unstarted.
  EXPECT_EQ(consumer.wait_for(50ms), std::future_status::timeout) << "the get waits for a packet";
  q.Cancel();
  // Cancel must wake the waiting consumer, whose Take then returns -1.
  ASSERT_EQ(consumer.wait_for(5s), std::future_status::ready) << "abort did not release the consumer";
  EXPECT_EQ(consumer.get(), -1);
}

TEST_F(PacketQueue, BlockedGetReturnsThePacketThatArrives) {
  TPacketQueue q;
  q.Start();
  TakeFrom(q, NewPacket());
  AVPacket* out = NewPacket();
  auto consumer = std::async(std::launch::async, [&] { return TakeFrom(q, out, true); });
  // Gives the consumer time to block first. If it has not, Take finds the packet without waiting
  // and the checks still hold.
  std::this_thread::sleep_for(20ms);
  ASSERT_EQ(q.Add(MakePacket(33, 42)), 0);
  ASSERT_EQ(consumer.wait_for(5s), std::future_status::ready);
  const TTaken t = consumer.get();
  EXPECT_EQ(t.result, 1);
  EXPECT_EQ(t.kind, TPacketKind::pkData);
  EXPECT_EQ(out->pts, 42);
}

TEST_F(PacketQueue, ConsumerNeverSeesStaleDataAcrossFlushes) {
  // The producer queues numbered packets and flushes now and then (a seek); the consumer takes
  // them. Every data packet must carry the serial of the last flush marker the consumer saw,
  // packets of one generation come in order, and nothing from before a flush arrives after its
  // marker.
  TPacketQueue q;
  q.Start();
  constexpr int kPackets = 20000;
  std::atomic<int> released{0};
  std::vector<AVPacket*> packets;
  // Packets are made up front with pts equal to their index, so order within a generation shows as
  // rising pts. Each buffer reports its release to the same counter.
  for (int i = 0; i < kPackets; ++i) packets.push_back(MakePacket(8, i, &released));

  std::atomic<bool> producerDone{false};
  std::thread producer([&] {
    for (int i = 0; i < kPackets; ++i) {
      q.Add(packets[size_t(i)]);
      // i % 997 == 0 flushes at i = 0, 997, ..., 19940, which is 21 flushes. The final serial is
      // therefore 1 + 21 = 22, matching (20000 + 996) / 997 below.
      if (i % 997 == 0) q.Flush();
    }
    // The drain marker follows every packet and flush, and it is the consumer's signal to stop.
    q.AddDrain(0);
    producerDone = true;
  });

  AVPacket* out = ff::av_packet_alloc();
  int32_t markerSerial = 0;
  int64_t lastPts = -1;
  int markers = 0;
  int data = 0;
  bool drained = false;
  while (!drained) {
    const TTaken t = TakeFrom(q, out, true);
    ASSERT_EQ(t.result, 1);
    switch (t.kind) {
      case TPacketKind::pkFlush:
        // Markers arrive with rising serials; resetting lastPts restarts the order check for the
        // new generation.
        ASSERT_GT(t.serial, markerSerial);
        markerSerial = t.serial;
        lastPts = -1;
        ++markers;
        break;
      case TPacketKind::pkData:
        ASSERT_EQ(t.serial, markerSerial) << "a packet of generation " << t.serial << " after marker " << markerSerial;
        ASSERT_GT(out->pts, lastPts);
        lastPts = out->pts;
        ++data;
        break;
      case TPacketKind::pkDrain:
        drained = true;
        break;
    }
  }
  producer.join();
  ff::av_packet_free(&out);
  EXPECT_GE(markers, 1);
  EXPECT_GT(data, 0);
  EXPECT_EQ(q.serial(), 1 + (kPackets + 996) / 997);
  EXPECT_EQ(q.nb_packets(), 0);
  EXPECT_EQ(q.size(), 0);
  EXPECT_EQ(released, kPackets) << "every packet is released exactly once, taken or dropped";
}

TEST(PlaybackStateThreads, OneSeekRequestWinsAndArrivesWhole) {
  // Several threads request seeks at once; exactly one request is stored while one is pending,
  // and the input thread reads all three of its values, never a mix.
  TVideoState is;
  // In each round all four requesters post once. The main thread reads the single stored request,
  // waits for every post, then finishes the request to open the next round.
  constexpr int kThreads = 4;
  constexpr int kRounds = 300;
  std::atomic<int> round{-1};
  std::atomic<int> attempts{0};
  std::atomic<int> winners{0};
  std::vector<std::thread> requesters;
  for (int t = 0; t < kThreads; ++t) {
    requesters.emplace_back([&, t] {
      for (int r = 0; r < kRounds; ++r) {
        while (round.load() < r) std::this_thread::yield();
        // Worked value: round 3, thread 2 gives v = 302, so pos 302, rel -302 and flags 302 & 0xF
        // = 14. The checks recompute rel and flags from pos, so a mix of two requests fails.
        const int64_t v = int64_t(r) * 100 + t;
        if (PostSeekRequest(is, TSeekRequest{v, -v, int32_t(v & 0xF)})) ++winners;
        ++attempts;
      }
    });
  }
  for (int r = 0; r < kRounds; ++r) {
    // Zeroed before the round opens, so winners counts only this round's successful posts.
    winners = 0;
    round = r;
    TSeekRequest req;
    while (!PendingSeekRequest(is, req)) std::this_thread::yield();
    EXPECT_EQ(req.rel, -req.pos);
    EXPECT_EQ(req.flags, int32_t(req.pos & 0xF));
    // pos / 100 recovers the round, so a request left over from an earlier round fails here.
    EXPECT_EQ(req.pos / 100, r);
    while (attempts.load() < (r + 1) * kThreads) std::this_thread::yield();
    // Every thread has now tried this round. Exactly one PostSeekRequest may have returned true
    // while a request was pending.
    EXPECT_EQ(winners, 1) << "round " << r;
    TSeekRequest again;
    // Reading again after all attempts shows the losing posts did not overwrite the stored values.
    ASSERT_TRUE(PendingSeekRequest(is, again));
    EXPECT_EQ(again.pos, req.pos) << "a later request overwrote the pending one";
    // Clears the pending request so the next round can store one.
    FinishSeekRequest(is);
  }
  for (auto& th : requesters) th.join();
}

// Reuses the packet-queue fixture so that the player libraries are loaded for this suite too.
class ClockThreads : public PacketQueue {};

TEST_F(ClockThreads, ExternalClockStaysContinuousUnderConcurrentUse) {
  // The external clock is re-anchored by pause toggles and speed changes while another thread
  // reads it. Every change keeps the value continuous, so the readings never go back; a reader
  // that saw an anchor half written would see a jump.
  TVideoState is;
  is.av_sync_type = Tav_sync_type::AV_SYNC_EXTERNAL_CLOCK;
  // The clocks are reset and the external clock anchored at 100 before any other thread touches
  // them.
  ResetClocks(is);
  RebaseExternalClock(is, 100.0);
  std::atomic<bool> stop{false};
  std::thread toggler([&] {
    // A fixed count of pause toggles, independent of how long the reader runs.
    for (int i = 0; i < 2000; ++i) TogglePausedClocks(is);
  });
  std::thread speeder([&] {
    for (int i = 0; !stop; ++i) {
      // Alternates two speeds until stop is set.
      ChangeExternalClockSpeed(is, i % 2 ? 0.95 : 1.01);
    }
  });
  double last = ExternalClockNow(is);
  int readings = 0;
  while (!stop) {
    const double now = ExternalClockNow(is);
    ASSERT_FALSE(std::isnan(now));
    // The 1e-6 tolerance absorbs floating-point rounding in the re-anchored value.
    ASSERT_GE(now, last - 1e-6);
    last = now;
    ++readings;
    // The reader stops after 20001 readings, and the same flag ends the speeder. The toggler runs
    // its fixed count and is joined first.
    if (readings > 20000) stop = true;
  }
  toggler.join();
  stop = true;
  speeder.join();
}

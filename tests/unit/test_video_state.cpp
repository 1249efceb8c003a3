// The playback state: its opening values, the file name, the seek request and the reader's
// throttle.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "FFLoad/FFEntries.h"
#include "FFLoad/FFLoad.h"
#include "FFPlay/VideoState.h"

using namespace tw;

TEST(VideoState, NewStateHasNoStreamsStoppedQueuesAndNoClocks) {
  auto is = std::make_unique<TVideoState>();
  // Current and last indexes for all three kinds start at -1, the value the reader test below uses
  // for a stream that is not open.
  for (const auto* index : {&is->audio_stream, &is->video_stream, &is->subtitle_stream, &is->last_audio_stream,
                            &is->last_video_stream, &is->last_subtitle_stream})
    EXPECT_EQ(index->load(), -1);
  EXPECT_EQ(is->audio_st.load(), nullptr);
  EXPECT_EQ(is->video_st.load(), nullptr);
  EXPECT_EQ(is->subtitle_st.load(), nullptr);
  EXPECT_EQ(is->audio_clock_serial, -1);
  EXPECT_EQ(is->video_clock_serial, -1);
  // Each queue starts stopped (abort requested), with serial 0 and no packets; the reader test
  // calls Start on a queue before putting packets into it.
  for (const TPacketQueue* q : {&is->audioq, &is->videoq, &is->subtitleq}) {
    EXPECT_TRUE(q->abort_request());
    EXPECT_EQ(q->serial(), 0);
    EXPECT_EQ(q->nb_packets(), 0);
  }
  // NaN never equals itself, so the unset external clock is checked with isnan rather than
  // EXPECT_EQ.
  EXPECT_TRUE(std::isnan(is->external_clock));
  EXPECT_EQ(is->external_clock_speed, 1.0);
  EXPECT_EQ(is->FileOpened, kFileOpening);
  EXPECT_EQ(is->paused, 0);
  EXPECT_EQ(is->seek_req, 0);
  EXPECT_EQ(is->show_mode, SHOW_MODE_NONE);
  EXPECT_EQ(is->xleft, 0);
  EXPECT_EQ(is->ytop, 0);
  for (uint8_t b : is->silence_buf) ASSERT_EQ(b, 0);
  // 524288 is 512 × 1024 entries.
  EXPECT_EQ(is->sample_array.size(), 524288u);
}

// The bound is 1024 UTF-16 units, not bytes: 1023 'a' plus é is 1025 bytes but 1024 units and is
// accepted, while 1023 'a' plus the 4-byte sequence is 1027 bytes but 1025 units and is refused.
TEST(VideoState, FileNamesAreMeasuredInUTF16CodeUnits) {
  const std::string pair = "\xF0\x9F\x8E\xAC";  // one character outside the BMP: 2 units
  const std::string accented = "\xC3\xA9";      // 1 unit
  const std::string cjk = "\xE6\x98\xA0";       // 1 unit
  struct Case {
    std::string name;
    size_t units;
    bool accepted;
  } cases[] = {
      {std::string(1024, 'a'), 1024, true},
      {std::string(1025, 'a'), 1025, false},
      {std::string(1022, 'a') + pair, 1024, true},
      {std::string(1023, 'a') + pair, 1025, false},
      {std::string(1023, 'a') + accented, 1024, true},
      {std::string(1000, 'a') + std::string(24 * 1, 'b') + cjk, 1025, false},
      {"", 0, true},
  };
  for (const Case& c : cases) {
    // A fresh state per case, its name preset so that a refused name can be seen to leave it
    // unchanged.
    TVideoState is;
    is.filename = "previous";
    EXPECT_EQ(Utf16Length(c.name), c.units);
    EXPECT_EQ(SetFileName(is, c.name), c.accepted) << c.units;
    EXPECT_EQ(is.filename, c.accepted ? c.name : std::string("previous")) << "a refused name leaves the state alone";
  }
}

// Posting fails while a request waits, reading it back does not clear it (seek_req stays 1), and
// after FinishSeekRequest the next post goes in.
TEST(VideoState, PendingSeekRequestIsKeptUntilServed) {
  TVideoState is;
  TSeekRequest req;
  EXPECT_FALSE(PendingSeekRequest(is, req));
  ASSERT_TRUE(PostSeekRequest(is, {5000000, 2000000, AVSEEK_FLAG_BACKWARD}));
  EXPECT_FALSE(PostSeekRequest(is, {9, 9, AVSEEK_FLAG_BYTE})) << "a pending request is not replaced";
  ASSERT_TRUE(PendingSeekRequest(is, req));
  EXPECT_EQ(req.pos, 5000000);
  EXPECT_EQ(req.rel, 2000000);
  EXPECT_EQ(req.flags, AVSEEK_FLAG_BACKWARD);
  EXPECT_EQ(is.seek_req, 1);
  FinishSeekRequest(is);
  EXPECT_FALSE(PendingSeekRequest(is, req));
  ASSERT_TRUE(PostSeekRequest(is, {9, 9, AVSEEK_FLAG_BYTE}));
  ASSERT_TRUE(PendingSeekRequest(is, req));
  EXPECT_EQ(req.flags, AVSEEK_FLAG_BYTE);
}

// A zero timeout checks without blocking; a signal given before any wait is kept for the next
// WaitFor.
TEST(VideoState, WakeupIsNotLostWhenGivenBeforeTheWait) {
  TWakeup w;
  EXPECT_FALSE(w.WaitFor(0));
  w.Signal();
  EXPECT_TRUE(w.WaitFor(1000));
  EXPECT_FALSE(w.WaitFor(0)) << "a wait consumes the signal";
}

namespace {

class ReaderThrottle : public ::testing::Test {
 protected:
  // The libraries load once for the whole suite, before Put calls the ff:: packet functions.
  static void SetUpTestSuite() { ASSERT_TRUE(FFLoader().Load(kPlayerLibraries)) << FFLoader().LastErrMsg(); }
  static void TearDownTestSuite() { FFLoader().Unload(kPlayerLibraries); }

  // Puts ACount packets that claim ABytes each (the buffers are small).
  static void Put(TPacketQueue& AQueue, int ACount, int ABytes) {
    for (int i = 0; i < ACount; ++i) {
      AVPacket* pkt = ff::av_packet_alloc();
      ASSERT_EQ(ff::av_new_packet(pkt, 16), 0);
      // Only 16 bytes were allocated; size is then set to ABytes so the queue's byte count sees
      // large packets without the memory.
      pkt->size = ABytes;
      ASSERT_EQ(AQueue.Add(pkt), 0);
      ff::av_packet_free(&pkt);
    }
  }
};

}  // namespace

// From the cases: more than 5 packets in each open queue, or 15 MiB of video, is enough; infinite
// buffering (1) drops both bounds, yet kMaxQueueSizeHard bytes of video still count as full.
TEST_F(ReaderThrottle, WaitsWhenTheQueuesHoldEnough) {
  constexpr int kMiB = 1024 * 1024;
  struct Case {
    const char* what;
    int audio, video, subtitle;  // packets of 1 KiB; -1: no such stream (queue stopped)
    int bigVideo;                // extra video packets of 1 MiB
    int infinite;
    bool full;
  } cases[] = {
      {"nothing queued", 0, 0, 0, 0, -1, false},
      {"every queue above the packet floor", 6, 6, 6, 0, -1, true},
      {"one queue at the floor", 6, 5, 6, 0, -1, false},
      {"streams that are not open count as full", 6, -1, -1, 0, -1, true},
      {"no stream at all", -1, -1, -1, 0, -1, true},
      {"more than the byte bound", 0, 0, 0, 15, -1, true},
      {"infinite buffering ignores both bounds", 6, 6, 6, 15, 1, false},
      {"but not the hard bound", 0, 0, 0, int(kMaxQueueSizeHard / kMiB), 1, true},
  };
  for (const Case& c : cases) {
    auto is = std::make_unique<TVideoState>();
    auto open = [](TPacketQueue& q, std::atomic<int32_t>& AIndex, int32_t AStream, int ACount) {
      if (ACount < 0) return;
      AIndex = AStream;
      q.Start();  // the flush marker counts as a packet
      // Start's marker plus ACount - 1 packets makes ACount in the queue, e.g. 6 is marker + 5; a
      // count of 0 still leaves the marker, 1 packet.
      Put(q, ACount - 1 > 0 ? ACount - 1 : 0, 1024);
    };
    open(is->audioq, is->audio_stream, 1, c.audio);
    open(is->videoq, is->video_stream, 0, c.video);
    open(is->subtitleq, is->subtitle_stream, 2, c.subtitle);
    if (c.bigVideo) {
      // The big packets need a started video queue, so one is opened if the case left video out.
      if (is->video_stream < 0) {
        is->video_stream = 0;
        is->videoq.Start();
      }
      Put(is->videoq, c.bigVideo, kMiB);
    }
    EXPECT_EQ(QueuesFull(*is, c.infinite), c.full) << c.what;
  }
}

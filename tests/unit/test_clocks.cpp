// The clocks, the master choice and the sync corrections, on a clock the test moves by hand.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <limits>

#include "FFLoad/FFEntries.h"
#include "FFLoad/FFLoad.h"
#include "FFPlay/Clock.h"
#include "FFPlay/Player.h"
#include "FFPlay/VideoState.h"

using namespace tw;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

int64_t GFakeNow = 0;  // microseconds
int64_t FakeNow() { return GFakeNow; }
void SetNow(double ASeconds) { GFakeNow = std::llround(ASeconds * 1000000.0); }

// Runs the clocks on FakeNow; the libraries give the packets for the queue fills.
class Clock : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(FFLoader().Load(kPlayerLibraries)) << FFLoader().LastErrMsg(); }
  static void TearDownTestSuite() { FFLoader().Unload(kPlayerLibraries); }
  void SetUp() override {
    FSaved = ff::av_gettime_relative;
    ff::av_gettime_relative = &FakeNow;
    SetNow(1000.0);
  }
  void TearDown() override { ff::av_gettime_relative = FSaved; }

  // The audio clock reads APts now, current for the audio queue.
  static void SetAudioClock(TVideoState& is, double APts) {
    is.audio_current_pts = APts;
    is.audio_current_pts_drift = APts - ClockTimeSeconds();
    is.audio_clock_serial = is.audioq.serial();
  }
  static void FillQueue(TPacketQueue& AQueue, int ACount) {
    AQueue.Start();
    for (int i = 1; i < ACount; ++i) {
      AVPacket* pkt = ff::av_packet_alloc();
      ff::av_new_packet(pkt, 4);
      ASSERT_EQ(AQueue.Add(pkt), 0);
      ff::av_packet_free(&pkt);
    }
    ASSERT_EQ(AQueue.nb_packets(), ACount);  // the flush marker counts as one
  }

  AVStream FAudioStream{};
  AVStream FVideoStream{};

 private:
  decltype(ff::av_gettime_relative) FSaved = nullptr;
};

}  // namespace

TEST_F(Clock, ResetGivesTheOpeningValues) {
  TVideoState is;
  is.audio_clock_serial = 3;
  is.video_clock_serial = 3;
  ChangeExternalClockSpeed(is, 0.95);
  ResetClocks(is);
  EXPECT_DOUBLE_EQ(is.audio_current_pts_drift, -1000.0);
  EXPECT_DOUBLE_EQ(is.video_current_pts_drift, -1000.0);
  EXPECT_EQ(is.audio_clock_serial, -1);
  EXPECT_EQ(is.video_clock_serial, -1);
  EXPECT_TRUE(std::isnan(ExternalClockNow(is)));
  EXPECT_EQ(is.external_clock_speed, 1.0);
  EXPECT_NEAR(AudioDiffAvgCoef(), 0.9048374180359595, 1e-15);
}

TEST_F(Clock, SerialCheckMakesClocksOfAnOldGenerationNaN) {
  TVideoState is;
  ResetClocks(is);
  is.audioq.Start();  // serial 1
  is.videoq.Start();
  SetAudioClock(is, 5.0);
  SetVideoClock(is, 7.0, 1234, is.videoq.serial());
  SetNow(1000.5);
  EXPECT_DOUBLE_EQ(AudioClockNow(is, true), 5.5);
  EXPECT_DOUBLE_EQ(VideoClockNow(is, true), 7.5);
  EXPECT_EQ(is.video_current_pos, 1234);
  EXPECT_DOUBLE_EQ(is.frame_last_pts, 7.0);

  // A seek restarts the queues: the clocks describe the old data until they are set again.
  is.audioq.Flush();
  is.videoq.Flush();
  EXPECT_TRUE(std::isnan(AudioClockNow(is, true)));
  EXPECT_TRUE(std::isnan(VideoClockNow(is, true)));
  EXPECT_DOUBLE_EQ(AudioClockNow(is, false), 5.5) << "without the check the old value still reads";
  EXPECT_DOUBLE_EQ(VideoClockNow(is, false), 7.5);

  is.audio_st = &FAudioStream;
  is.av_sync_type = Tav_sync_type::AV_SYNC_AUDIO_MASTER;
  EXPECT_TRUE(std::isnan(MasterClockNow(is)));
  EXPECT_DOUBLE_EQ(CorrectedFrameDelay(is, 0.04), 0.04) << "no correction without a master";
  SetAudioClock(is, 20.0);
  EXPECT_DOUBLE_EQ(MasterClockNow(is), 20.0);
}

TEST_F(Clock, VideoClockNeverSetReadsTheStartTime) {
  TVideoState is;
  is.StartTime = 2500000;
  for (double drift : {0.0, kNaN}) {
    is.video_current_pts_drift = drift;
    EXPECT_DOUBLE_EQ(VideoClockNow(is, false), 2.5) << drift;
  }
  is.video_current_pts_drift = 0.25;
  EXPECT_DOUBLE_EQ(VideoClockNow(is, false), 1000.25);
}

TEST_F(Clock, MasterFallsBackToTheStreamThatExists) {
  struct Case {
    Tav_sync_type wanted;
    bool audio;
    bool video;
    Tav_sync_type master;
  } cases[] = {
      {Tav_sync_type::AV_SYNC_AUDIO_MASTER, true, true, Tav_sync_type::AV_SYNC_AUDIO_MASTER},
      {Tav_sync_type::AV_SYNC_AUDIO_MASTER, false, true, Tav_sync_type::AV_SYNC_VIDEO_MASTER},
      {Tav_sync_type::AV_SYNC_VIDEO_MASTER, true, true, Tav_sync_type::AV_SYNC_VIDEO_MASTER},
      {Tav_sync_type::AV_SYNC_VIDEO_MASTER, true, false, Tav_sync_type::AV_SYNC_AUDIO_MASTER},
      {Tav_sync_type::AV_SYNC_EXTERNAL_CLOCK, false, false, Tav_sync_type::AV_SYNC_EXTERNAL_CLOCK},
      {Tav_sync_type::AV_SYNC_EXTERNAL_CLOCK, true, true, Tav_sync_type::AV_SYNC_EXTERNAL_CLOCK},
  };
  for (const Case& c : cases) {
    TVideoState is;
    is.av_sync_type = c.wanted;
    is.audio_st = c.audio ? &FAudioStream : nullptr;
    is.video_st = c.video ? &FVideoStream : nullptr;
    EXPECT_EQ(MasterClockKind(is), c.master) << int(c.wanted) << c.audio << c.video;
  }
}

TEST_F(Clock, ExternalClockRunsAtItsSpeedWithoutJumps) {
  TVideoState is;
  ResetClocks(is);
  RebaseExternalClock(is, 5.0);
  SetNow(1002.0);
  EXPECT_DOUBLE_EQ(ExternalClockNow(is), 7.0);
  ChangeExternalClockSpeed(is, 0.9);
  EXPECT_DOUBLE_EQ(ExternalClockNow(is), 7.0) << "a speed change does not move the clock";
  SetNow(1012.0);
  EXPECT_NEAR(ExternalClockNow(is), 16.0, 1e-9);

  // Resync re-anchors only when the clock is off by more than the no-sync threshold.
  ResyncExternalClock(is, 20.0);
  EXPECT_NEAR(ExternalClockNow(is), 16.0, 1e-9);
  ResyncExternalClock(is, 26.5);
  EXPECT_DOUBLE_EQ(ExternalClockNow(is), 26.5);

  RebaseExternalClock(is, kNaN);  // after a flush request
  EXPECT_TRUE(std::isnan(ExternalClockNow(is)));
  ResyncExternalClock(is, 3.0);
  EXPECT_DOUBLE_EQ(ExternalClockNow(is), 3.0) << "a clock without value takes the next one";
}

// At another playback speed every clock tells media time: a second of the wall clock moves it by
// the speed. A change of speed goes on from the clocks' readings without a jump; the audio clock
// keeps the speed of the sound being heard until the next sound sets it; a live input's
// adjustment of the external clock multiplies the playback's speed instead of replacing it.
TEST_F(Clock, ClocksRunAtThePlaybackSpeed) {
  TVideoState is;
  is.speed = 2.0;
  ResetClocks(is);
  is.audioq.Start();
  is.videoq.Start();
  RebaseExternalClock(is, 10.0);
  SetVideoClock(is, 10.0, -1, is.videoq.serial());
  tw::SetAudioClock(is, 10.0, 1000.0, 2.0);
  is.audio_clock_serial = is.audioq.serial();
  SetNow(1000.5);
  EXPECT_DOUBLE_EQ(VideoClockNow(is, true), 11.0);
  EXPECT_DOUBLE_EQ(AudioClockNow(is, true), 11.0);
  EXPECT_DOUBLE_EQ(ExternalClockNow(is), 11.0);

  ChangePlaybackSpeed(is, 0.5);
  EXPECT_EQ(is.speed, 0.5);
  EXPECT_DOUBLE_EQ(VideoClockNow(is, true), 11.0) << "no jump at the change";
  EXPECT_DOUBLE_EQ(ExternalClockNow(is), 11.0);
  SetNow(1001.5);
  EXPECT_DOUBLE_EQ(VideoClockNow(is, true), 11.5);
  EXPECT_DOUBLE_EQ(ExternalClockNow(is), 11.5);
  EXPECT_DOUBLE_EQ(AudioClockNow(is, true), 13.0) << "the sound heard was made at 2x";
  tw::SetAudioClock(is, 11.5, 1001.5, 0.5);
  SetNow(1002.5);
  EXPECT_DOUBLE_EQ(AudioClockNow(is, true), 12.0);

  // A picture sets the video clock at the playback's speed.
  SetVideoClock(is, 12.0, -1, is.videoq.serial());
  SetNow(1004.5);
  EXPECT_DOUBLE_EQ(VideoClockNow(is, true), 13.0);

  ChangeExternalClockSpeed(is, 0.9);
  EXPECT_DOUBLE_EQ(ExternalClockNow(is), 13.0);
  SetNow(1006.5);
  EXPECT_DOUBLE_EQ(ExternalClockNow(is), 13.0 + 2.0 * 0.9 * 0.5);
  EXPECT_EQ(is.external_clock_rate, 0.5) << "the adjustment leaves the playback's speed alone";

  // Paused, a change only takes effect once the playback runs again.
  TogglePausedClocks(is);
  const double paused = VideoClockNow(is, true);
  ChangePlaybackSpeed(is, 2.0);
  SetNow(1010.0);
  EXPECT_DOUBLE_EQ(VideoClockNow(is, true), paused);
}

TEST_F(Clock, VideoClockResyncsTheExternalClockOnlyForCurrentPictures) {
  TVideoState is;
  ResetClocks(is);
  is.videoq.Start();
  RebaseExternalClock(is, 100.0);
  SetVideoClock(is, 50.0, -1, is.videoq.serial() - 1);  // a picture from before the seek
  EXPECT_DOUBLE_EQ(ExternalClockNow(is), 100.0);
  SetVideoClock(is, 50.0, -1, is.videoq.serial());
  EXPECT_DOUBLE_EQ(ExternalClockNow(is), 50.0);
}

TEST_F(Clock, ExternalSpeedFollowsTheQueueFill) {
  struct Case {
    double speed;
    int videoPackets;  // -1: no video stream
    int audioPackets;  // -1: no audio stream
    double expected;
  } cases[] = {
      {1.0, 2, 20, 0.999},     // one queue runs dry
      {0.9, 1, 1, 0.9},        // already at the lower limit
      {1.0, 11, 11, 1.001},    // all full
      {1.01, 20, 20, 1.01},    // already at the upper limit
      {1.0, 11, -1, 1.001},    // a missing stream counts as full
      {1.0, -1, -1, 1.001},
      {0.95, 5, 5, 0.951},     // in between: one step back towards 1
      {1.005, 10, 3, 1.004},
      {1.0, 3, 10, 1.0},       // in between at 1: nothing to do
  };
  for (const Case& c : cases) {
    TVideoState is;
    ResetClocks(is);
    RebaseExternalClock(is, 10.0);
    ChangeExternalClockSpeed(is, c.speed);
    if (c.videoPackets >= 0) {
      is.video_stream = 0;
      FillQueue(is.videoq, c.videoPackets);
    }
    if (c.audioPackets >= 0) {
      is.audio_stream = 1;
      FillQueue(is.audioq, c.audioPackets);
    }
    AdjustExternalClockSpeed(is);
    EXPECT_NEAR(is.external_clock_speed, c.expected, 1e-12)
        << c.speed << " video " << c.videoPackets << " audio " << c.audioPackets;
    EXPECT_DOUBLE_EQ(ExternalClockNow(is), 10.0);
  }
}

TEST_F(Clock, FrameDelayFollowsTheMaster) {
  struct Case {
    double diff;  // video clock minus master
    double delay;
    double expected;
  } cases[] = {
      {0.0, 0.04, 0.04},   {-0.05, 0.04, 0.0},  {-0.041, 0.04, 0.0},  {0.041, 0.04, 0.08},
      {0.03, 0.04, 0.04},  {-0.03, 0.04, 0.04}, {9.9, 0.04, 0.08},    {10.5, 0.04, 0.04},
      {-12.0, 0.04, 0.04}, {kNaN, 0.04, 0.04},
      // The threshold never falls below 10 ms.
      {0.005, 0.001, 0.001}, {0.02, 0.001, 0.002}, {-0.02, 0.001, 0.0},
  };
  for (const Case& c : cases) {
    TVideoState is;
    ResetClocks(is);
    is.av_sync_type = Tav_sync_type::AV_SYNC_AUDIO_MASTER;
    is.audio_st = &FAudioStream;
    is.video_st = &FVideoStream;
    SetAudioClock(is, 30.0);
    if (std::isnan(c.diff))
      is.video_clock_serial = is.videoq.serial() + 1;
    else
      SetVideoClock(is, 30.0 + c.diff, -1, is.videoq.serial());
    EXPECT_NEAR(CorrectedFrameDelay(is, c.delay), c.expected, 1e-12) << "diff " << c.diff << " delay " << c.delay;
  }

  // With the video clock as master, or audio wanted but missing, the delay stays as it is.
  for (Tav_sync_type wanted : {Tav_sync_type::AV_SYNC_VIDEO_MASTER, Tav_sync_type::AV_SYNC_AUDIO_MASTER}) {
    TVideoState is;
    ResetClocks(is);
    is.av_sync_type = wanted;
    is.video_st = &FVideoStream;
    is.audio_st = wanted == Tav_sync_type::AV_SYNC_VIDEO_MASTER ? &FAudioStream : nullptr;
    SetAudioClock(is, 30.0);
    SetVideoClock(is, 35.0, -1, is.videoq.serial());
    EXPECT_DOUBLE_EQ(CorrectedFrameDelay(is, 0.04), 0.04);
  }
}

TEST_F(Clock, AudioSampleTargetAveragesThenCorrectsWithinTenPercent) {
  TVideoState is;
  ResetClocks(is);
  is.av_sync_type = Tav_sync_type::AV_SYNC_EXTERNAL_CLOCK;
  is.audio_st = &FAudioStream;
  is.audio_src.freq = 48000;
  is.audio_diff_avg_coef = AudioDiffAvgCoef();
  is.audio_diff_threshold = 0.05;
  RebaseExternalClock(is, 10.0);

  auto target = [&](double diff, int32_t n) {
    SetAudioClock(is, 10.0 + diff);
    return AudioSampleTarget(is, n);
  };
  for (int i = 0; i < kAudioDiffAvgCount; ++i) EXPECT_EQ(target(0.5, 1024), 1024) << "frame " << i;
  EXPECT_EQ(target(0.5, 1024), 1024 * 110 / 100) << "ahead by 24000 samples, clamped";
  EXPECT_EQ(target(0.00101, 1024), 1024 + 48) << "the average is above the threshold, the step is the diff";
  EXPECT_EQ(target(-0.5, 1001), 1001 * 90 / 100);
  EXPECT_EQ(target(-0.5, 1001), 900);

  // A difference beyond the no-sync threshold starts the averaging again.
  EXPECT_EQ(target(11.0, 1024), 1024);
  EXPECT_EQ(is.audio_diff_avg_count, 0);
  EXPECT_EQ(is.audio_diff_cum, 0.0);
  for (int i = 0; i < kAudioDiffAvgCount; ++i) EXPECT_EQ(target(0.5, 1024), 1024);
  EXPECT_EQ(target(0.5, 1024), 1126);

  // A small average is left alone.
  TVideoState quiet;
  ResetClocks(quiet);
  quiet.av_sync_type = Tav_sync_type::AV_SYNC_EXTERNAL_CLOCK;
  quiet.audio_st = &FAudioStream;
  quiet.audio_src.freq = 48000;
  quiet.audio_diff_avg_coef = AudioDiffAvgCoef();
  quiet.audio_diff_threshold = 0.05;
  RebaseExternalClock(quiet, 10.0);
  for (int i = 0; i < 40; ++i) {
    SetAudioClock(quiet, 10.001);
    EXPECT_EQ(AudioSampleTarget(quiet, 1024), 1024);
  }
}

TEST_F(Clock, AudioMasterNeedsNoSampleCorrection) {
  TVideoState is;
  ResetClocks(is);
  is.audio_st = &FAudioStream;
  SetAudioClock(is, 1.0);
  for (int i = 0; i < 30; ++i) EXPECT_EQ(AudioSampleTarget(is, 512), 512);
}

TEST_F(Clock, PauseFreezesTheClocksAndResumeMovesThemOn) {
  TVideoState is;
  ResetClocks(is);
  is.av_sync_type = Tav_sync_type::AV_SYNC_EXTERNAL_CLOCK;
  is.videoq.Start();
  is.audioq.Start();
  RebaseExternalClock(is, 40.0);
  SetAudioClock(is, 40.0);
  SetVideoClock(is, 40.0, -1, is.videoq.serial());
  is.frame_timer = 1000.0;

  SetNow(1001.0);
  EXPECT_DOUBLE_EQ(ExternalClockNow(is), 41.0);
  TogglePausedClocks(is);  // pause
  ASSERT_EQ(is.paused, 1);
  for (double t : {1001.0, 1004.0, 1011.0}) {
    SetNow(t);
    EXPECT_DOUBLE_EQ(ExternalClockNow(is), 41.0) << "paused at " << t;
    EXPECT_DOUBLE_EQ(VideoClockNow(is, true), 40.0) << "the picture's time";
    EXPECT_DOUBLE_EQ(AudioClockNow(is, true), 40.0);
  }
  TogglePausedClocks(is);  // resume after 10 s
  ASSERT_EQ(is.paused, 0);
  EXPECT_DOUBLE_EQ(ExternalClockNow(is), 41.0) << "the external clock resumes where it stood";
  EXPECT_DOUBLE_EQ(is.frame_timer, 1011.0) << "moved on by the time since the video clock was set";
  EXPECT_DOUBLE_EQ(is.video_current_pts, 51.0);
  EXPECT_DOUBLE_EQ(is.video_current_pts_drift, 51.0 - 1011.0);
  SetNow(1012.5);
  EXPECT_DOUBLE_EQ(ExternalClockNow(is), 42.5);
}

TEST_F(Clock, ResumeOfAStreamThatCouldNotPauseKeepsThePausedPicture) {
  TVideoState is;
  ResetClocks(is);
  is.videoq.Start();
  SetVideoClock(is, 40.0, -1, is.videoq.serial());
  is.frame_timer = 1000.0;
  is.read_pause_return = AVERROR(ENOSYS);
  TogglePausedClocks(is);
  SetNow(1003.0);
  TogglePausedClocks(is);
  EXPECT_DOUBLE_EQ(is.frame_timer, 1003.0);
  EXPECT_DOUBLE_EQ(is.video_current_pts, 40.0);
  EXPECT_DOUBLE_EQ(is.video_current_pts_drift, 40.0 - 1003.0);
  SetNow(1004.0);
  EXPECT_DOUBLE_EQ(VideoClockNow(is, true), 41.0);
}

namespace {

class TPausePlayer : public TCustomPlayer {
 public:
  TPausePlayer() : TCustomPlayer(nullptr) {}
  using TCustomPlayer::SwitchPause;
};

}  // namespace

TEST_F(Clock, SwitchPauseLeavesAPlaybackThatIsNotCurrentAlone) {
  TPausePlayer player;
  TVideoState is;
  ResetClocks(is);
  player.SwitchPause(nullptr);
  player.SwitchPause(&is);  // the player never published it
  EXPECT_EQ(is.paused, 0);
}

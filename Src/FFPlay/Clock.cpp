#include "FFPlay/Clock.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <mutex>

#include "FFLoad/FFEntries.h"
#include "FFPlay/VideoState.h"

namespace tw {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The external clock's four values are read and written together under its lock.
double ExternalClockNowLocked(const TVideoState& is, double now) {
  if (is.paused) return is.external_clock;
  const double speed = is.external_clock_speed * is.external_clock_rate;
  return is.external_clock_drift + now - (now - static_cast<double>(is.external_clock_time) / 1000000.0) * (1.0 - speed);
}

void RebaseExternalClockLocked(TVideoState& is, double pts, int64_t nowUs) {
  is.external_clock_time = nowUs;
  is.external_clock = pts;
  is.external_clock_drift = pts - static_cast<double>(nowUs) / 1000000.0;
}

// Re-anchors the external clock at its own current reading.
void ReanchorExternalClockLocked(TVideoState& is) {
  const int64_t nowUs = ClockTimeMicroseconds();
  RebaseExternalClockLocked(is, ExternalClockNowLocked(is, static_cast<double>(nowUs) / 1000000.0), nowUs);
}

}  // namespace

double AudioDiffAvgCoef() { return std::exp(std::log10(0.01) / kAudioDiffAvgCount); }

int64_t ClockTimeMicroseconds() { return ff::av_gettime_relative(); }

double ClockTimeSeconds() { return static_cast<double>(ClockTimeMicroseconds()) / 1000000.0; }

void ResetClocks(TVideoState& is) {
  RebaseExternalClock(is, kNaN);
  ChangeExternalClockSpeed(is, 1.0);
  const double speed = is.speed;
  {
    std::lock_guard<std::mutex> guard(is.external_clock_lock);
    is.external_clock_rate = speed;
  }
  const double now = ClockTimeSeconds();
  std::lock_guard<std::mutex> guard(is.av_clock_lock);
  is.audio_current_pts_drift = -now;
  is.video_current_pts_drift = -now;
  is.audio_clock_speed = speed;
  is.video_clock_speed = speed;
  is.audio_clock_serial = -1;
  is.video_clock_serial = -1;
}

double ClockReading(double pts, double drift, double speed, double now) {
  if (speed == 1.0) return now + drift;
  return pts + (now + drift - pts) * speed;
}

double AudioClockNow(const TVideoState& is, bool ACheckSerial) {
  if (ACheckSerial && is.audio_clock_serial != is.audioq.serial()) return kNaN;
  if (is.paused) return is.audio_current_pts;
  const double now = ClockTimeSeconds();
  std::lock_guard<std::mutex> guard(is.av_clock_lock);
  return ClockReading(is.audio_current_pts, is.audio_current_pts_drift, is.audio_clock_speed, now);
}

double VideoClockNow(const TVideoState& is, bool ACheckSerial) {
  if (ACheckSerial && is.video_clock_serial != is.videoq.serial()) return kNaN;
  if (is.paused) return is.video_current_pts;
  const double now = ClockTimeSeconds();
  std::lock_guard<std::mutex> guard(is.av_clock_lock);
  // A drift of 0 (or none) means the clock was never set: it stands at the start of the input.
  const double drift = is.video_current_pts_drift;
  if (drift != 0.0 && !std::isnan(drift))
    return ClockReading(is.video_current_pts, drift, is.video_clock_speed, now);
  return static_cast<double>(is.StartTime.load()) / 1000000.0;
}

double ExternalClockNow(const TVideoState& is) {
  std::lock_guard<std::mutex> guard(is.external_clock_lock);
  return ExternalClockNowLocked(is, ClockTimeSeconds());
}

Tav_sync_type MasterClockKind(const TVideoState& is) {
  switch (is.av_sync_type) {
    case Tav_sync_type::AV_SYNC_VIDEO_MASTER:
      return is.video_st ? Tav_sync_type::AV_SYNC_VIDEO_MASTER : Tav_sync_type::AV_SYNC_AUDIO_MASTER;
    case Tav_sync_type::AV_SYNC_AUDIO_MASTER:
      return is.audio_st ? Tav_sync_type::AV_SYNC_AUDIO_MASTER : Tav_sync_type::AV_SYNC_VIDEO_MASTER;
    case Tav_sync_type::AV_SYNC_EXTERNAL_CLOCK:
      break;
  }
  return Tav_sync_type::AV_SYNC_EXTERNAL_CLOCK;
}

double MasterClockNow(const TVideoState& is) {
  switch (MasterClockKind(is)) {
    case Tav_sync_type::AV_SYNC_AUDIO_MASTER:
      return AudioClockNow(is, true);
    case Tav_sync_type::AV_SYNC_VIDEO_MASTER:
      return VideoClockNow(is, true);
    case Tav_sync_type::AV_SYNC_EXTERNAL_CLOCK:
      break;
  }
  return ExternalClockNow(is);
}

void RebaseExternalClock(TVideoState& is, double pts) {
  std::lock_guard<std::mutex> guard(is.external_clock_lock);
  RebaseExternalClockLocked(is, pts, ClockTimeMicroseconds());
}

void ResyncExternalClock(TVideoState& is, double pts) {
  std::lock_guard<std::mutex> guard(is.external_clock_lock);
  const int64_t nowUs = ClockTimeMicroseconds();
  const double e = ExternalClockNowLocked(is, static_cast<double>(nowUs) / 1000000.0);
  if (std::isnan(e) || std::fabs(e - pts) > kNoSyncThreshold) RebaseExternalClockLocked(is, pts, nowUs);
}

void ChangeExternalClockSpeed(TVideoState& is, double speed) {
  std::lock_guard<std::mutex> guard(is.external_clock_lock);
  ReanchorExternalClockLocked(is);
  is.external_clock_speed = speed;
}

void ChangePlaybackSpeed(TVideoState& is, double speed) {
  {
    std::lock_guard<std::mutex> guard(is.external_clock_lock);
    ReanchorExternalClockLocked(is);
    is.external_clock_rate = speed;
  }
  {
    std::lock_guard<std::mutex> guard(is.av_clock_lock);
    const double drift = is.video_current_pts_drift;
    // A paused clock stands at its value, and one never set at the start: only a running clock
    // is anchored afresh at its reading.
    if (!is.paused && drift != 0.0 && !std::isnan(drift)) {
      const double now = ClockTimeSeconds();
      const double value = ClockReading(is.video_current_pts, drift, is.video_clock_speed, now);
      is.video_current_pts = value;
      is.video_current_pts_drift = value - now;
    }
    is.video_clock_speed = speed;
  }
  is.speed = speed;
}

void AdjustExternalClockSpeed(TVideoState& is) {
  const bool hasVideo = is.video_stream >= 0;
  const bool hasAudio = is.audio_stream >= 0;
  const int32_t videoPackets = is.videoq.nb_packets();
  const int32_t audioPackets = is.audioq.nb_packets();
  double speed;
  {
    std::lock_guard<std::mutex> guard(is.external_clock_lock);
    speed = is.external_clock_speed;
  }
  if ((hasVideo && videoPackets <= kExternalClockMinFrames) || (hasAudio && audioPackets <= kExternalClockMinFrames)) {
    speed = std::max(kExternalClockSpeedMin, speed - kExternalClockSpeedStep);
  } else if ((!hasVideo || videoPackets > kExternalClockMaxFrames) && (!hasAudio || audioPackets > kExternalClockMaxFrames)) {
    speed = std::min(kExternalClockSpeedMax, speed + kExternalClockSpeedStep);
  } else if (speed != 1.0) {
    speed += kExternalClockSpeedStep * (1.0 - speed) / std::fabs(1.0 - speed);
  } else {
    return;
  }
  ChangeExternalClockSpeed(is, speed);
}

void SetVideoClock(TVideoState& is, double pts, int64_t pos, int32_t serial) {
  const double now = ClockTimeSeconds();
  {
    std::lock_guard<std::mutex> guard(is.av_clock_lock);
    is.video_current_pts = pts;
    is.video_current_pts_drift = pts - now;
    is.video_clock_speed = is.speed.load();
  }
  is.video_current_pos = pos;
  is.frame_last_pts = pts;
  is.video_clock_serial = serial;
  if (serial == is.videoq.serial()) ResyncExternalClock(is, pts);
}

void SetAudioClock(TVideoState& is, double pts, double now, double speed) {
  std::lock_guard<std::mutex> guard(is.av_clock_lock);
  is.audio_current_pts = pts;
  is.audio_current_pts_drift = pts - now;
  is.audio_clock_speed = speed;
}

double CorrectedFrameDelay(const TVideoState& is, double delay) {
  if (MasterClockKind(is) == Tav_sync_type::AV_SYNC_VIDEO_MASTER) return delay;
  const double diff = VideoClockNow(is, true) - MasterClockNow(is);
  const double threshold = std::max(kSyncThresholdMin, delay);
  if (std::isnan(diff) || std::fabs(diff) >= kNoSyncThreshold) return delay;
  if (diff <= -threshold) return 0.0;  // video is behind: show the next picture at once
  if (diff >= threshold) return 2.0 * delay;  // video is ahead: hold this one longer
  return delay;
}

int32_t AudioSampleTarget(TVideoState& is, int32_t ANumSamples, double ASpeed) {
  if (MasterClockKind(is) == Tav_sync_type::AV_SYNC_AUDIO_MASTER) return ANumSamples;
  const double diff = AudioClockNow(is, true) - MasterClockNow(is);
  if (std::isnan(diff) || std::fabs(diff) >= kNoSyncThreshold) {
    // Too far off (or no clock): start averaging again.
    is.audio_diff_avg_count = 0;
    is.audio_diff_cum = 0.0;
    return ANumSamples;
  }
  is.audio_diff_cum = diff + is.audio_diff_avg_coef * is.audio_diff_cum;
  if (is.audio_diff_avg_count < kAudioDiffAvgCount) {
    ++is.audio_diff_avg_count;
    return ANumSamples;
  }
  const double avg = is.audio_diff_cum * (1.0 - is.audio_diff_avg_coef);
  if (std::fabs(avg) < is.audio_diff_threshold) return ANumSamples;

  const int64_t n = ANumSamples;
  const int64_t lowest = n * (100 - kSampleCorrectionPercentMax) / 100;
  const int64_t highest = n * (100 + kSampleCorrectionPercentMax) / 100;
  // A difference of diff seconds of media is diff / ASpeed seconds of the frame's sound.
  const double wanted = static_cast<double>(n) + std::trunc(diff / ASpeed * is.audio_src.freq);
  return static_cast<int32_t>(std::clamp(wanted, static_cast<double>(lowest), static_cast<double>(highest)));
}

void TogglePausedClocks(TVideoState& is) {
  if (is.paused) {
    const double now = ClockTimeSeconds();
    // The frame timer moves on by the time since the video clock was set, paused time included.
    const double moved = now + is.video_current_pts_drift - is.video_current_pts;
    if (std::isfinite(moved)) is.frame_timer = is.frame_timer + moved;
    // The video clock runs on from where the wall clock has got to, except for a network stream
    // that could not pause: it keeps its paused value until the next picture sets it.
    std::lock_guard<std::mutex> clocks(is.av_clock_lock);
    if (is.read_pause_return != AVERROR(ENOSYS)) {
      is.video_current_pts =
          ClockReading(is.video_current_pts, is.video_current_pts_drift, is.video_clock_speed, now);
    }
    is.video_current_pts_drift = is.video_current_pts - now;
  }
  // The external clock is re-anchored at its reading under the old paused value, and the flag
  // flips under the same lock, so no reader sees the new flag with the old anchor.
  std::lock_guard<std::mutex> guard(is.external_clock_lock);
  ReanchorExternalClockLocked(is);
  is.paused = is.paused ? 0 : 1;
  is.run_bell.Ring();
}

}  // namespace tw

// The clocks of a playback and the synchronisation of sound and picture.
//
// Three clocks: the audio clock (set by the audio callback), the video clock (set by the picture
// on screen) and the external clock (runs on the wall clock at an adjustable speed). All three
// tell media time: at a playback speed other than 1 they run that much faster or slower than the
// wall clock (the audio clock at the speed of the sound being heard). One is the
// master; video bends its frame delays towards it, audio its sample counts, and the external
// clock follows the stream that updates it when it drifts too far. Clock values are seconds;
// NaN means "no valid value". With a serial check a clock reads NaN while it still describes
// data from before the last seek.
#pragma once
#include <cstdint>

#include "FFPlay/PlayerTypes.h"

namespace tw {

struct TVideoState;

// Differences at or above this are not corrected (seconds).
constexpr double kNoSyncThreshold = 10.0;
constexpr double kSyncThresholdMin = 0.01;
constexpr double kExternalClockSpeedMin = 0.9;
constexpr double kExternalClockSpeedMax = 1.01;
constexpr double kExternalClockSpeedStep = 0.001;
// Queue fill bounds of the external speed control: at most this many packets is low ...
constexpr int32_t kExternalClockMinFrames = 2;
// ... more than this many is high.
constexpr int32_t kExternalClockMaxFrames = 10;
constexpr int32_t kAudioDiffAvgCount = 20;
constexpr int32_t kSampleCorrectionPercentMax = 10;
// The longest wait of the pause toggle for each of its handshakes (ms).
constexpr int kPauseHandshakeMs = 250;

// The averaging coefficient of the audio difference: exp(log10(0.01) / kAudioDiffAvgCount).
double AudioDiffAvgCoef();

// The wall clock of the clocks: monotonic, in microseconds and in seconds.
int64_t ClockTimeMicroseconds();
double ClockTimeSeconds();

// The clock values at open: the external clock without value at speed 1, both drifts at minus
// the current time (one reading), both serials -1; every clock runs at the playback's speed.
void ResetClocks(TVideoState& is);

// The reading of a clock set to pts when the wall clock (seconds) stood at pts - drift, running at
// speed, at the wall clock's now. At speed 1 it is now + drift.
double ClockReading(double pts, double drift, double speed, double now);

double AudioClockNow(const TVideoState& is, bool ACheckSerial);
double VideoClockNow(const TVideoState& is, bool ACheckSerial);
double ExternalClockNow(const TVideoState& is);
// The effective master: the requested one, unless its stream is missing.
Tav_sync_type MasterClockKind(const TVideoState& is);
// The master clock's value, with serial check.
double MasterClockNow(const TVideoState& is);

// Anchors the external clock at pts now.
void RebaseExternalClock(TVideoState& is, double pts);
// Re-anchors the external clock at pts when it has no value or is more than
// kNoSyncThreshold away from it.
void ResyncExternalClock(TVideoState& is, double pts);
// Sets the external clock's speed without a jump of its value. This is a live input's
// adjustment; the clock runs at it times the playback's speed.
void ChangeExternalClockSpeed(TVideoState& is, double speed);
// The playback's speed becomes speed: the video and the external clock go on from their current
// readings at the new speed, without a jump. The audio clock follows with the first sound made
// at the new speed (SetAudioClock). Callers serialise it with the other writers of the video
// clock (the player's data lock).
void ChangePlaybackSpeed(TVideoState& is, double speed);
// A real-time source: slows the external clock when a queue runs dry, speeds it up when all
// are full, and otherwise moves it one step back towards real time.
void AdjustExternalClockSpeed(TVideoState& is);

// The picture with presentation time pts from byte position pos, of queue generation serial,
// is on screen.
void SetVideoClock(TVideoState& is, double pts, int64_t pos, int32_t serial);
// The sound heard at the wall clock's now (seconds) is at media time pts, and plays at speed.
void SetAudioClock(TVideoState& is, double pts, double now, double speed);

// The delay before the next picture, bent towards the master clock; delay is the duration of
// the previous picture. Both in media time: the wall clock waits that divided by the speed.
double CorrectedFrameDelay(const TVideoState& is, double delay);
// The number of samples the resampler is to make of a frame of ANumSamples samples, to bring the
// audio clock towards the master; each sample of the frame covers ASpeed samples of the media.
// Audio callback thread only.
int32_t AudioSampleTarget(TVideoState& is, int32_t ANumSamples, double ASpeed = 1.0);

// Flips paused, moving the clocks so that none of them jumps: on resume the video clock and the
// frame timer move on by the paused time, and the external clock resumes from the value it
// stood at. Callers serialise it with the other writers of the video clock (the player's data
// lock).
void TogglePausedClocks(TVideoState& is);

}  // namespace tw

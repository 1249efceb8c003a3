// Position tracking: the position reported to the application, the end of the input, and the
// play-time limit with its repeat behaviour. Runs on the play thread after each refresh pass and
// on the video thread when it meets the end of the input.
#include <cmath>
#include <cstdlib>

#include "FFPlay/Clock.h"
#include "FFPlay/PlayEvent.h"
#include "FFPlay/PlaybackMath.h"
#include "FFPlay/Player.h"

namespace tw {

namespace {

// OnPosition fires only when the position moved by more than this (µs).
constexpr int64_t kPositionStep = 20000;
constexpr int kLockStepMs = 10;

// The clock reading of the position, in µs of the input's timeline. A clock that describes data
// from before the last seek (a paused playback that was sought keeps its old clock until it plays
// again) gives way to the seek target; a clock that was never set since the open gives nothing
// (AV_NOPTS_VALUE).
int64_t ClockPosition(const TVideoState& is, double AClock, bool AStale) {
  if (AStale) return is.seek_done ? is.seek_pos.load() : AV_NOPTS_VALUE;
  return RoundToInt64(AClock * AV_TIME_BASE);
}

}  // namespace

void TCustomPlayer::UpdatePosition() {
  TVideoState* is = FVideoState.load(std::memory_order_acquire);
  if (!is) return;
  // The teardown unpublishes the playback under the data lock and joins the video thread after
  // setting abort_request, and a stream switch holds the lock while the video stream closes (its
  // queue aborted): a worker waiting here must not wait for ever.
  while (!FDataLock.Acquire(kLockStepMs)) {
    if (is->abort_request.load(std::memory_order_acquire) || is->videoq.abort_request()) return;
  }
  std::unique_lock<platform::TMutex> lock(FDataLock, std::adopt_lock);
  if (FVideoState.load(std::memory_order_acquire) != is) return;

  // Read once: the end of the input and the position that reports it belong together. Whether
  // the end was reported is read first: a seek clears the end of the input before it clears
  // that, so an end from before the seek is never reported again after it.
  const bool endReported = is->EndEventDone.load() != 0;
  const bool reachedEnd = is->ReachEOF.load() != 0;
  auto picturesLeft = [is] {
    std::lock_guard<std::mutex> pictures(is->pictq_mutex);
    return is->pictq_size > 0;
  };
  if (is->IsImage2) {
    // A picture or a sequence of pictures has no position to report, but it ends once its last
    // picture is shown, like any other input.
    if (!endReported && reachedEnd && !picturesLeft()) {
      is->EndEventDone = 1;
      SetPlayState(psEnd);
    }
    return;
  }
  const int64_t start = is->StartTime.load();
  const int64_t fileDuration = is->FileDuration.load();
  const bool hasVideo = is->video_stream >= 0;
  const bool hasAudio = is->audio_stream >= 0;
  int64_t pos;
  // Until the first picture sets the video clock, the sound tells the position.
  const bool videoClockSet = is->video_clock_serial >= 0;
  if (hasVideo && !(FUseAudioPosition && hasAudio) && (videoClockSet || !hasAudio)) {
    const int64_t clock = ClockPosition(*is, VideoClockNow(*is, false),
                                        is->video_clock_serial != is->videoq.serial() && is->paused);
    if (clock == AV_NOPTS_VALUE) return;
    pos = SaturatingSub(clock, start);
  } else {
    if (!hasAudio) return;
    const int64_t clock = ClockPosition(*is, AudioClockNow(*is, false),
                                        is->audio_clock_serial != is->audioq.serial());
    if (clock == AV_NOPTS_VALUE) return;
    pos = SaturatingSub(clock, start);
    // An audio stream that has ended reports the end of the file. Its clock stops a device
    // buffer short of the last sample, so the end of the input counts as its end as well.
    const int64_t audioDuration = is->AudioDuration.load();
    const bool audioEnded = (audioDuration > 0 && pos >= audioDuration) || reachedEnd;
    if (audioEnded && fileDuration > pos) pos = fileDuration;
  }
  // Before the first sound has been heard the clock stands before the start. A still picture is
  // one moment: its clock runs on while it is shown, but the position stays where it is.
  if (pos < 0 || is->SinglePicture) pos = 0;
  FCurrentPTS = pos;

  if (fileDuration > 0 && pos >= fileDuration) {
    pos = fileDuration;
    if (FLastPTS != pos) FLastPTS = 0;  // so that the final position is reported
  }
  const int64_t last = FLastPTS;
  if (last == AV_NOPTS_VALUE || std::llabs(SaturatingSub(pos, last)) > kPositionStep) {
    FLastPTS = pos;
    if (OnPosition()) PushPlayEvent(pekPosition, pos);
  }

  // With video the end is reached once the last picture has been shown.
  if (!is->IsDevice && !endReported && reachedEnd && !(hasVideo && picturesLeft())) {
    is->EndEventDone = 1;
    SetPlayState(psEnd);
  }

  const int64_t limit = PlayTimeLimit(Fstart_time, FPlayTime);
  if (is->stop_requested) return;
  if (limit == AV_NOPTS_VALUE || pos < limit) {
    is->RepeatDone = false;
    return;
  }
  // The actions that seek back run once per arrival at the limit: until the first data after the
  // seek arrives, the clocks still tell the old position, and a seek served meanwhile would be
  // followed by another. A seek refused because another one is pending does not count.
  const TRepeatType repeat = FRepeatType.load();
  if ((repeat == rtLoop || repeat == rtRewind) && is->RepeatDone) return;
  const int64_t startTime = Fstart_time;
  auto rewind = [this, startTime, is] {
    is->RepeatDone = startTime != AV_NOPTS_VALUE ? SeekTo(startTime, TSeekFlags{}, false)
                                                 : SeekTo(int64_t{0}, TSeekFlags{sfAny}, false);
  };
  switch (repeat) {
    case rtNone:
      break;
    case rtStop:
      Stop(false);
      break;
    case rtLoop:
      rewind();
      break;
    case rtPause:
      Pause();
      break;
    case rtRewind:
      Pause();
      rewind();
      break;
  }
}

}  // namespace tw

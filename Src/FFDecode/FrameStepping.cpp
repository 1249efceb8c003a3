// Moving around in the file: Seek, the next and previous key frame, the previous picture and
// the picture shown at a given time.
#include <cinttypes>
#include <climits>

#include "FFDecode/Decoder.h"
#include "FFDecode/FrameRate.h"
#include "FFLoad/FFEntries.h"
#include "FFLog/FFLog.h"

namespace tw {

namespace {

constexpr int kLevelError = AV_LOG_ERROR;  // 16
constexpr int kLevelInfo = AV_LOG_INFO;    // 32
constexpr const char* kClassName = "TFFDecoder";
constexpr const char* kVideoLabel = "Decode() for video";
constexpr const char* kPreviousKeyFrame = "Could not seek to the previous key-frame. ";
// Backward seeks that land at or after the reference picture are retried from twice as far
// back; this many doublings reach any time in a file.
constexpr int kMaxBackSteps = 48;

int64_t SaturatingAdd(int64_t A, int64_t B) {
  int64_t sum;
  if (__builtin_add_overflow(A, B, &sum)) return B > 0 ? INT64_MAX : INT64_MIN + 1;
  return sum;
}

}  // namespace

bool TFFDecoder::Seek(int64_t APTS, TSeekFlags ASeekFlags) {
  const char* label = "Seek()";
  AVFormatContext* ic = CheckAccess();
  if (!ic) return false;
  if (IsStillImageFormat()) {
    ReportError(kLevelInfo, "\"image2\" format cannot to be seeked.");
    return false;
  }
  if (ic->pb)
    LogFmt(this, llDebug, "%s.%s: current position %" PRId64 " bytes", kClassName, label,
           ff::avio_seek(ic->pb, 0, SEEK_CUR));

  // An input without time stamps cannot be sought by time: decoding starts again at its first
  // byte, and pictures are timed by counting them from there.
  const bool noStamps = !ASeekFlags.Contains(sfByte) && HasNoTimestamps();
  const bool byBytes = ASeekFlags.Contains(sfByte) || noStamps;
  int64_t target = noStamps ? 0 : APTS;
  if (!byBytes) {
    const AVStream* st = StreamAt(FSeekIndex);
    // Half a frame before the start, so that the first picture is found even when its stamp
    // is a little after the stream's start.
    if (APTS == 0 && FFrameRate.den != 0 && st && st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
      target = -FrameDuration() / 2;
    int64_t offset;
    if (!st) {
      offset = ic->start_time;
    } else {
      AVRational tb = st->time_base;
      if (tb.den == 0) tb.den = tb.num ? tb.num : 1;
      // Rounded toward the direction of the seek: a backward seek to a time between two ticks
      // must not find the picture of the later tick.
      const auto rounding = ASeekFlags.Contains(sfBackward) ? AV_ROUND_DOWN : AV_ROUND_UP;
      target = ff::av_rescale_rnd(target, tb.den, static_cast<int64_t>(tb.num) * AV_TIME_BASE, rounding);
      offset = st->start_time;
    }
    if (offset != AV_NOPTS_VALUE) target = SaturatingAdd(target, offset);
  }

  DropPendingFrame();
  if (FVideoCodec) ff::avcodec_flush_buffers(FVideoCodec);
  if (FAudioCodec) ff::avcodec_flush_buffers(FAudioCodec);
  FVideoDrainSent = FVideoDrained = false;
  FAudioDrainSent = FAudioDrained = false;
  FEOF = false;
  FEOFpkt = false;
  ResetFrameInfo();
  ResetWaveInfo();
  // The resampler's delay belongs to the sound before the seek.
  DiscardResampler();

  // The library's seek call takes its direction from the range around the target, not from the
  // backward flag: backward finds the key frame at or before the target, forward the one at
  // or after it.
  FStampBase = AV_NOPTS_VALUE;
  FStampCount = 0;
  FStampFromStart = byBytes && target == 0;
  const int avFlags = (SeekFlagsToAV(ASeekFlags) & ~AVSEEK_FLAG_BACKWARD) | (byBytes ? AVSEEK_FLAG_BYTE : 0);
  auto attempt = [&](bool ABackward) {
    TBlockingCall call(*this);
    return ff::avformat_seek_file(ic, FSeekIndex, ABackward ? INT64_MIN : target, target,
                                  ABackward ? target : INT64_MAX, avFlags);
  };
  const bool backward = ASeekFlags.Contains(sfBackward);
  int ret = attempt(backward);
  if (ret < 0) ret = attempt(!backward);
  if (ret < 0 && noStamps && ic->pb) {
    // Raw streams refuse even byte seeks through the format library; their reader only needs its
    // buffers emptied and the file rewound.
    TBlockingCall call(*this);
    ff::avformat_flush(ic);
    ret = ff::avio_seek(ic->pb, 0, SEEK_SET) < 0 ? -1 : 0;
  }
  if (ret < 0) {
    if (ASeekFlags.Contains(sfByte))
      ReportErrorFmt(kLevelError, "%s.%s: could not seek to position %" PRId64 " bytes", kClassName, label, APTS);
    else
      ReportErrorFmt(kLevelError, "%s.%s: could not seek to position %s seconds", kClassName, label,
                     FixedText(static_cast<double>(APTS) / 1000000.0, 3).c_str());
    return false;
  }
  if (ic->pb)
    LogFmt(this, llDebug, "%s.%s: seek to position %" PRId64 " bytes", kClassName, label,
           ff::avio_seek(ic->pb, 0, SEEK_CUR));
  return true;
}

bool TFFDecoder::SeekToPictureBefore(int64_t ATime) {
  // Containers without an index (MPEG-TS and -PS, raw streams) seek by guessing a byte position
  // from time stamps, and the decoder then starts at the first key frame after it, which may lie
  // after the time asked for. From further back each time, until the first picture is not after
  // the time, or the start of the stream is passed.
  const int64_t d = FrameDuration();
  int64_t back = 0;
  for (int i = 0; i < kMaxBackSteps; ++i) {
    int64_t target = SaturatingAdd(ATime, -back);
    const bool fromStart = target < -d;
    if (fromStart) target = -2 * d;
    if (!Seek(target, {sfBackward})) return false;
    if (!OpenVideoCodec()) return false;
    const TStep step = DecodeStep(true, false, kVideoLabel);
    if (step == stFail) return false;
    if (step == stVideo) {
      const int64_t t = FrameTime(FVideoFrame);
      if (t == AV_NOPTS_VALUE || t <= ATime || fromStart) {
        ff::av_frame_move_ref(FPendingFrame, FVideoFrame);
        FHasPending = true;
        return true;
      }
    } else if (fromStart) {
      return false;  // no picture at all: the end was reported
    }
    back = back == 0 ? d : (back > INT64_MAX / 2 ? INT64_MAX : back * 2);
  }
  ReportErrorFmt(kLevelError, "%s.%s: no picture found before %s seconds.", kClassName, kVideoLabel,
                 FixedText(static_cast<double>(ATime) / 1000000.0, 3).c_str());
  return false;
}

bool TFFDecoder::WalkToNextKeyFrame(int64_t AReference) {
  // Every picture after the reference is decoded until a key frame comes.
  if (!DecodeFrameAt(AReference)) return false;
  for (;;) {
    if (!Decode()) {
      if (FEOF) {
        DecodeFrameAt(AReference);  // back to the picture the caller had
        ReportErrorFmt(kLevelError, "%s.%s: no key frame after the current picture.", kClassName,
                       "DecodeNextKeyFrame()");
      }
      return false;
    }
    if (FPicture.IsKeyFrame && FPicture.PTS != AV_NOPTS_VALUE && FPicture.PTS > AReference) return true;
  }
}

bool TFFDecoder::WalkToPreviousKeyFrame(int64_t AReference) {
  // Every picture from the start up to the reference is decoded: the last key frame before it
  // (the first picture, when the reference is the first key frame itself) is the answer.
  if (!Seek(0, {})) return false;
  int64_t key = AV_NOPTS_VALUE;
  for (;;) {
    if (!Decode()) {
      if (key != AV_NOPTS_VALUE && FEOF) break;
      return false;
    }
    const int64_t t = FPicture.PTS;
    if (t == AV_NOPTS_VALUE) {
      ReportErrorFmt(kLevelError, "%s.%s: picture without time stamp.", kClassName, kVideoLabel);
      return false;
    }
    if (t >= AReference && key != AV_NOPTS_VALUE) break;
    if (FPicture.IsKeyFrame || key == AV_NOPTS_VALUE) key = t;
    if (t >= AReference) break;
  }
  return DecodeFrameAt(key);
}

bool TFFDecoder::DecodeNextKeyFrame(int32_t AStreamIndex) {
  if (!CheckAccess()) return false;
  if (!SelectVideoStream(AStreamIndex)) return false;
  const int64_t current = FPicture.PTS;
  if (current == AV_NOPTS_VALUE) {
    // Before any picture: the first key frame one frame in.
    if (!Seek(FrameDuration(), {})) return false;
    return Decode(AStreamIndex);
  }
  if (!HasNoTimestamps()) {
    // Strictly after the current picture: one microsecond on is the next tick of any time base
    // once rounded up to it. Where the container's seek misses (a guessed position past the
    // key frame, or none after it), the pictures are walked instead.
    if (Seek(SaturatingAdd(current, 1), {}) && Decode(AStreamIndex) && FPicture.IsKeyFrame &&
        FPicture.PTS != AV_NOPTS_VALUE && FPicture.PTS > current)
      return true;
  }
  return WalkToNextKeyFrame(current);
}

bool TFFDecoder::DecodePreviousKeyFrame(int32_t AStreamIndex) {
  AVFormatContext* ic = CheckAccess();
  if (!ic) return false;
  if (!SelectVideoStream(AStreamIndex)) return false;
  const int64_t d = FrameDuration();
  int64_t r = 0;
  if (FPicture.PTS != AV_NOPTS_VALUE)
    r = FPicture.PTS;
  else if (FLastPTS != AV_NOPTS_VALUE)
    r = FLastPTS;
  else if (ic->duration != AV_NOPTS_VALUE && ic->duration > 0)
    r = ic->duration;

  auto fail = [this](const std::string& AWhy) {
    ReportError(kLevelError, kPreviousKeyFrame + AWhy);
    return false;
  };
  if (HasNoTimestamps()) {
    if (WalkToPreviousKeyFrame(r)) return true;
    return fail(LastErrMsg());
  }
  int64_t back = d;
  for (int i = 0; i < kMaxBackSteps; ++i) {
    int64_t target = SaturatingAdd(r, -back);
    // Once the target lies a frame before the start, going further back cannot help.
    const bool fromStart = target < -d;
    if (fromStart) target = -2 * d;
    if (!Seek(target, {sfBackward})) return fail(LastErrMsg());
    if (Decode(AStreamIndex)) {
      const int64_t pts = FPicture.PTS;
      if (pts == AV_NOPTS_VALUE) return fail("The picture has no time stamp.");
      if (pts < r || pts <= 0) return true;
      if (fromStart) {
        // The reference is the first key frame itself.
        if (pts == r) return true;
        break;
      }
    } else if (fromStart || !FEOF) {
      // A failure, or the end from the very start; the end after a later seek point only means
      // that no key frame follows it.
      return fail(LastErrMsg());
    }
    back = back > INT64_MAX / 2 ? INT64_MAX : back * 2;
  }
  return fail("No key frame before the current picture.");
}

bool TFFDecoder::DecodePreviousFrame(int32_t AStreamIndex) {
  if (!CheckAccess()) return false;
  if (!SelectVideoStream(AStreamIndex)) return false;
  int64_t c = 0;
  if (FPicture.PTS != AV_NOPTS_VALUE)
    c = FPicture.PTS;
  else if (FLastPTS != AV_NOPTS_VALUE)
    c = FLastPTS;
  if (!DecodePreviousKeyFrame(AStreamIndex)) return false;
  // On the first picture there is nothing before: the key frame is the answer.
  if (FPicture.PTS >= c) return true;
  // From the key frame on, the last picture before c; c itself waits for the next Decode.
  return DecodeForwardTo(c, false, true, kVideoLabel);
}

bool TFFDecoder::DecodeFrameAt(int64_t APTS, int32_t AStreamIndex) {
  if (!CheckAccess()) return false;
  if (!SelectVideoStream(AStreamIndex)) return false;
  if (IsStillImageFormat()) return Decode(AStreamIndex);
  if (!SeekToPictureBefore(APTS)) return false;
  return DecodeForwardTo(APTS, true, false, kVideoLabel);
}

}  // namespace tw

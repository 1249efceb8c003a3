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

  const bool byBytes = ASeekFlags.Contains(sfByte);
  int64_t target = APTS;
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
  const int avFlags = SeekFlagsToAV(ASeekFlags) & ~AVSEEK_FLAG_BACKWARD;
  auto attempt = [&](bool ABackward) {
    TBlockingCall call(*this);
    return ff::avformat_seek_file(ic, FSeekIndex, ABackward ? INT64_MIN : target, target,
                                  ABackward ? target : INT64_MAX, avFlags);
  };
  const bool backward = ASeekFlags.Contains(sfBackward);
  int ret = attempt(backward);
  if (ret < 0) ret = attempt(!backward);
  if (ret < 0) {
    if (byBytes)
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

bool TFFDecoder::DecodeNextKeyFrame(int32_t AStreamIndex) {
  if (!CheckAccess()) return false;
  if (!SelectVideoStream(AStreamIndex)) return false;
  const int64_t current = FPicture.PTS;
  const int64_t d = FrameDuration();
  const int64_t target = current != AV_NOPTS_VALUE && current > 0 ? SaturatingAdd(current, d) : d;
  if (!Seek(target, {})) return false;
  if (!Decode(AStreamIndex)) return false;
  if (current == AV_NOPTS_VALUE || (FPicture.PTS != AV_NOPTS_VALUE && FPicture.PTS > current)) return true;
  // The forward seek found nothing after the current picture and the retry went back: return
  // to the picture the caller had.
  DecodeFrameAt(current, AStreamIndex);
  ReportErrorFmt(kLevelError, "%s.%s: no key frame after the current picture.", kClassName, "DecodeNextKeyFrame()");
  return false;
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
  int64_t back = d;
  for (int i = 0; i < kMaxBackSteps; ++i) {
    const int64_t target = SaturatingAdd(r, -back);
    if (!Seek(target, {sfBackward})) return fail(LastErrMsg());
    if (!Decode(AStreamIndex)) return fail(LastErrMsg());
    const int64_t pts = FPicture.PTS;
    if (pts == AV_NOPTS_VALUE) return fail("The picture has no time stamp.");
    if (pts < r || pts <= 0) return true;
    // The seek did not get back before the reference. Once the target lies a frame before the
    // start, going further back cannot help: the reference is the first key frame itself.
    if (target < -d) {
      if (pts == r) return true;
      break;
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
  if (!Seek(APTS, {sfBackward})) return false;
  if (!OpenVideoCodec()) return false;
  return DecodeForwardTo(APTS, true, false, kVideoLabel);
}

}  // namespace tw

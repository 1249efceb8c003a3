// The frame decoder's packet loop and pictures: reading packets, feeding the decoders,
// draining them at the end of the file, storing pictures, and Decode.
#include <algorithm>
#include <cinttypes>
#include <cstring>

#include "FFDecode/Decoder.h"
#include "FFDecode/Deinterlace.h"
#include "FFDecode/FrameRate.h"
#include "FFLoad/FFEntries.h"
#include "FFLog/FFLog.h"
#include "FFUtils/ErrorText.h"

namespace tw {

namespace {

constexpr int kLevelError = AV_LOG_ERROR;  // 16
constexpr int kLevelInfo = AV_LOG_INFO;    // 32
constexpr const char* kClassName = "TFFDecoder";

const char* PictureTypeName(int AType) {
  switch (AType) {
    case 1: return "Intra";
    case 2: return "Predicted";
    case 3: return "Bi-dir predicted";
    case 4: return "S(GMC)-VOP MPEG4";
    case 5: return "Switching Intra";
    case 6: return "Switching Predicted";
    case 7: return "BI type";
    default: return "Unknown";
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Reading packets

TFFDecoder::TRead TFFDecoder::ReadPacket(const char* ALabel) {
  AVFormatContext* ic = FileHandle();
  if (!FPacket) FPacket = ff::av_packet_alloc();
  if (!FPacket) {
    ReportErrorFmt(kLevelError, "%s.%s: %s", kClassName, ALabel, ErrorText("", AVERROR(ENOMEM)).c_str());
    return rdFail;
  }
  int ret;
  {
    TBlockingCall call(*this);
    ret = ff::av_read_frame(ic, FPacket);
  }
  if (ret >= 0) return rdPacket;
  if (ret == AVERROR(EAGAIN)) {
    ReportErrorFmt(kLevelInfo, "%s.%s: no data, please try again.", kClassName, ALabel);
    return rdFail;
  }
  // Only the end of the input starts draining; any other failure leaves the state as it was,
  // so that the operation can be tried again.
  if (ret == AVERROR_EOF || (ic->pb && ff::avio_feof(ic->pb))) return rdEnd;
  ReportErrorFmt(kLevelInfo, "%s.%s: unknown error #%d.", kClassName, ALabel, ret);
  return rdFail;
}

void TFFDecoder::SendDrainPackets() {
  if (FVideoCodec && !FVideoDrainSent) {
    ff::avcodec_send_packet(FVideoCodec, nullptr);
    FVideoDrainSent = true;
  }
  if (FAudioCodec && !FAudioDrainSent) {
    ff::avcodec_send_packet(FAudioCodec, nullptr);
    FAudioDrainSent = true;
  }
}

TFFDecoder::TStep TFFDecoder::DecodeStep(bool AVideo, bool AAudio, const char* ALabel) {
  AVideo = AVideo && FVideoCodec;
  AAudio = AAudio && FAudioCodec;
  if (AVideo && !FVideoFrame) FVideoFrame = ff::av_frame_alloc();
  if (AVideo && !FPendingFrame) FPendingFrame = ff::av_frame_alloc();
  if ((AVideo && (!FVideoFrame || !FPendingFrame)) || (!AVideo && !AAudio)) {
    ReportErrorFmt(kLevelError, "%s.%s: %s", kClassName, ALabel, ErrorText("", AVERROR(ENOMEM)).c_str());
    return stFail;
  }
  for (;;) {
    if (AVideo) {
      ff::av_frame_unref(FVideoFrame);
      if (FHasPending) {
        ff::av_frame_move_ref(FVideoFrame, FPendingFrame);
        FHasPending = false;
        return stVideo;
      }
      if (!FVideoDrained) {
        const int ret = ff::avcodec_receive_frame(FVideoCodec, FVideoFrame);
        if (ret >= 0) {
          StampPicture(FVideoFrame);
          return stVideo;
        }
        if (ret == AVERROR_EOF) {
          FVideoDrained = true;
        } else if (ret != AVERROR(EAGAIN)) {
          // A picture that failed to decode is skipped.
          LogFmt(this, llDebug, "%s.%s: %s", kClassName, ALabel, ErrorText("", ret).c_str());
          continue;
        }
      }
    }
    if (FEOFpkt) {
      SendDrainPackets();
      if (AAudio && !FAudioDrained) {
        const int got = DecodeAudioPacket(nullptr);
        if (got > 0) return stAudio;
        if (got < 0) return stFail;
      }
      const bool videoDone = !AVideo || FVideoDrained;
      const bool audioDone = !AAudio || FAudioDrained;
      if (videoDone && audioDone) {
        FEOF = true;
        ReportErrorFmt(kLevelInfo, "%s.%s: stream eof reached.", kClassName, ALabel);
        return stEnd;
      }
      continue;
    }
    switch (ReadPacket(ALabel)) {
      case rdFail: return stFail;
      case rdEnd:
        FEOFpkt = true;
        continue;
      case rdPacket: break;
    }
    const int index = FPacket->stream_index;
    if (AVideo && index == FVideoCodecStream) {
      const int ret = ff::avcodec_send_packet(FVideoCodec, FPacket);
      ff::av_packet_unref(FPacket);
      if (ret < 0 && ret != AVERROR(EAGAIN))
        LogFmt(this, llDebug, "%s.%s: %s", kClassName, ALabel, ErrorText("", ret).c_str());
      continue;
    }
    if (AAudio && index == FAudioCodecStream) {
      const int got = DecodeAudioPacket(FPacket);
      ff::av_packet_unref(FPacket);
      if (got > 0) return stAudio;
      if (got < 0) return stFail;
      continue;
    }
    ff::av_packet_unref(FPacket);
  }
}

// ---------------------------------------------------------------------------------------------
// Pictures

bool TFFDecoder::HasNoTimestamps() const {
  // Raw elementary streams: the format says so, or the probe found no stamp at all in the
  // video stream's first packets (its start time stays unknown).
  const AVFormatContext* ic = FileHandle();
  if (!ic || !ic->iformat) return false;
  if ((ic->iformat->flags & AVFMT_NOTIMESTAMPS) != 0) return true;
  const AVStream* st = StreamAt(FDesireVideoIndex);
  return st && st->start_time == AV_NOPTS_VALUE && ic->start_time == AV_NOPTS_VALUE;
}

void TFFDecoder::StampPicture(AVFrame* AFrame) {
  // A picture without a stamp of its own lasts one frame at the stream's rate: it is timed from
  // the last stamped picture, or from the start of the stream when decoding started there. In a
  // stream without stamps (a raw elementary stream) what the library guesses for some pictures
  // from the parser's decoding order is not used: every picture is counted.
  const AVStream* st = StreamAt(FVideoCodecStream);
  if (!HasNoTimestamps() && (AFrame->best_effort_timestamp != AV_NOPTS_VALUE || AFrame->pts != AV_NOPTS_VALUE)) {
    const int64_t own = AFrame->best_effort_timestamp != AV_NOPTS_VALUE ? AFrame->best_effort_timestamp : AFrame->pts;
    FStampBase = own;
    FStampCount = 0;
    FStampFromStart = false;
    return;
  }
  if (st && FStampBase == AV_NOPTS_VALUE && FStampFromStart) {
    FStampBase = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
    FStampCount = -1;
  }
  FStampFromStart = false;
  if (!st || FStampBase == AV_NOPTS_VALUE || FFrameRate.num <= 0 || FFrameRate.den <= 0 || st->time_base.num <= 0 ||
      st->time_base.den <= 0)
    return;
  ++FStampCount;
  const int64_t t = FStampBase + ff::av_rescale_q(FStampCount, AVRational{FFrameRate.den, FFrameRate.num}, st->time_base);
  AFrame->pts = t;
  AFrame->best_effort_timestamp = t;
}

int64_t TFFDecoder::FrameTime(const AVFrame* AFrame) const {
  // The decoder carries each packet's stamps through to the picture it completes, in
  // presentation order: the picture's own stamp, else the library's best guess from the
  // decoding stamps.
  int64_t t = AFrame->best_effort_timestamp;
  if (t == AV_NOPTS_VALUE) t = AFrame->pts;
  if (t == AV_NOPTS_VALUE) t = AFrame->pkt_dts;
  return StreamTimeToMicroseconds(FVideoCodecStream, t);
}

bool TFFDecoder::StorePicture(AVFrame* AFrame) {
  const auto format = static_cast<AVPixelFormat>(AFrame->format);
  const int width = AFrame->width;
  const int height = AFrame->height;
  const char* label = "Decode() for video";

  LogFmt(this, llDebug, "pkt.st_idx=%d, dts=%" PRId64 ", pts=%" PRId64 ", flags=%d, pict_type=%d(%s)",
         FVideoCodecStream, AFrame->pkt_dts, AFrame->pts, AFrame->key_frame ? AV_PKT_FLAG_KEY : 0,
         static_cast<int>(AFrame->pict_type), PictureTypeName(AFrame->pict_type));

  // Everything is sized from the picture itself: the codec's own size may already describe the
  // next picture.
  bool deinterlaced = false;
  if (FDeinterlace) {
    const int size = ff::av_image_get_buffer_size(format, width, height, static_cast<int>(TDecoderBuffer::kAlign));
    if (size <= 0 || !FDeintBuf.Reserve(static_cast<size_t>(size) + TDecoderBuffer::kAlign)) {
      LogMsg(this, llError, "deinterlace buffer malloc error.");
      FDeinterlace = false;
    } else {
      FDeintPicture = TAVPicture();
      ff::av_image_fill_arrays(FDeintPicture.data, FDeintPicture.linesize, FDeintBuf.Data(), format, width, height,
                               static_cast<int>(TDecoderBuffer::kAlign));
      if (DeinterlacePicture(ff::av_pix_fmt_desc_get(format), PictureOfFrame(*AFrame), FDeintPicture, width, height)) {
        deinterlaced = true;
      } else {
        LogMsg(this, llError, "deinterlacing failed.");
        FDeinterlace = false;
      }
    }
  }

  if (deinterlaced) {
    FPicture.Picture = FDeintPicture;
    FPicture.Buffer = FDeintBuf.Data();
    FPicture.Size = static_cast<int32_t>(std::min<size_t>(FDeintBuf.Size(), INT32_MAX));
  } else {
    // The picture's own copy of all its planes, laid out one after the other in its buffer; it
    // stays valid whatever the decoder does next, until the next picture is stored.
    const int size = ff::av_image_get_buffer_size(format, width, height, static_cast<int>(TDecoderBuffer::kAlign));
    if (size <= 0 || !FPictureBuf.Reserve(static_cast<size_t>(size))) {
      ReportErrorFmt(kLevelError, "%s.%s: %s", kClassName, label,
                     ErrorText("", size < 0 ? size : AVERROR(ENOMEM)).c_str());
      FPicture.Ready = false;
      return false;
    }
    TAVPicture copy;
    ff::av_image_fill_arrays(copy.data, copy.linesize, FPictureBuf.Data(), format, width, height,
                             static_cast<int>(TDecoderBuffer::kAlign));
    const uint8_t* source[4] = {AFrame->data[0], AFrame->data[1], AFrame->data[2], AFrame->data[3]};
    ff::av_image_copy(copy.data, copy.linesize, source, AFrame->linesize, format, width, height);
    FPicture.Picture = copy;
    FPicture.Buffer = FPictureBuf.Data();
    FPicture.Size = static_cast<int32_t>(std::min<size_t>(FPictureBuf.Size(), INT32_MAX));
  }
  FPicture.PixFmt = format;
  FPicture.Width = width;
  FPicture.Height = height;
  FPicture.IsKeyFrame = AFrame->key_frame == 1;
  FPicture.PictureType = AFrame->pict_type;

  const int64_t previous = FPicture.PTS;
  int64_t pts = FrameTime(AFrame);
  if (pts == AV_NOPTS_VALUE && FEOFpkt && FLastPTS != AV_NOPTS_VALUE && previous != AV_NOPTS_VALUE)
    pts = 2 * previous - FLastPTS;  // the last pictures of a drained decoder may come without stamps
  if (previous != AV_NOPTS_VALUE) FLastPTS = previous;
  FPicture.PTS = pts;
  if (pts != AV_NOPTS_VALUE)
    LogFmt(this, llDebug, "decode PTS: %s", FixedText(static_cast<double>(pts) / AV_TIME_BASE, 3).c_str());

  FPicture.OriginalDTS = AFrame->pkt_dts;
  FPicture.OriginalPTS = AFrame->pts;
  FPicture.StreamIndex = FVideoCodecStream;
  FPicture.Position = AFrame->pkt_pos;
  FPicture.Ready = true;
  return true;
}

bool TFFDecoder::DecodeVideo(int32_t AStreamIndex, const char* ALabel) {
  if (!CheckAccess()) return false;
  if (!SelectVideoStream(AStreamIndex)) return false;
  // A still picture gives the same picture again.
  if (FPicture.Ready && IsStillImageFormat()) return true;
  if (AtEndOfStream(ALabel)) return false;
  if (!OpenVideoCodec()) return false;
  for (;;) {
    switch (DecodeStep(true, false, ALabel)) {
      case stVideo:
        if (StorePicture(FVideoFrame)) return true;
        continue;
      case stAudio: continue;
      case stEnd:
      case stFail: return false;
    }
  }
}

bool TFFDecoder::Decode(int32_t AStreamIndex) { return DecodeVideo(AStreamIndex, "Decode() for video"); }

TDecodeResult TFFDecoder::Decode(TDecodeType AType) {
  const char* label = "Decode() for video and/or audio";
  if (!CheckAccess()) return drError;
  const bool wantVideo = AType == dtBoth || AType == dtVideo;
  const bool wantAudio = AType == dtBoth || AType == dtAudio;
  // For both kinds a missing one is no failure, as long as the other is there.
  const bool video = wantVideo && SelectVideoStream(-1, AType == dtBoth);
  const bool audio = wantAudio && SelectAudioStream(-1, AType == dtBoth);
  if (!video && !audio) {
    if (AType == dtBoth) ReportError(kLevelError, "no video or audio stream.");
    return drError;
  }
  if (video && FPicture.Ready && IsStillImageFormat()) return drVideo;
  if (AtEndOfStream(label)) return drError;
  if (video && !OpenVideoCodec()) return drError;
  if (audio && !OpenAudioCodec()) return drError;
  for (;;) {
    switch (DecodeStep(video, audio, label)) {
      case stVideo:
        if (StorePicture(FVideoFrame)) return drVideo;
        continue;
      case stAudio: return drAudio;
      case stEnd:
      case stFail: return drError;
    }
  }
}

bool TFFDecoder::DecodeForwardTo(int64_t ALimit, bool AInclusive, bool AHave, const char* ALabel) {
  // FVideoFrame holds the candidate (the last picture not beyond the limit) while the next one
  // is decoded into the pending slot; the two swap places as the walk goes on.
  bool have = AHave;
  bool stored = AHave;
  int64_t beforeCandidate = FLastPTS;
  int64_t candidateTime = have ? FPicture.PTS : AV_NOPTS_VALUE;
  auto beyond = [&](int64_t ATime) { return AInclusive ? ATime > ALimit : ATime >= ALimit; };
  AVFrame* next = ff::av_frame_alloc();
  if (!next) {
    ReportErrorFmt(kLevelError, "%s.%s: %s", kClassName, ALabel, ErrorText("", AVERROR(ENOMEM)).c_str());
    return false;
  }
  bool ok = true;
  for (;;) {
    if (have) ff::av_frame_move_ref(next, FVideoFrame);  // keep the candidate while decoding on
    const TStep step = DecodeStep(true, false, ALabel);
    if (step != stVideo) {
      if (have) ff::av_frame_move_ref(FVideoFrame, next);
      // At the end of the file the last picture is the answer (the next Decode reports the
      // end); a failure is passed on.
      ok = step == stEnd && have;
      break;
    }
    const int64_t t = FrameTime(FVideoFrame);
    if (t == AV_NOPTS_VALUE) {
      ReportErrorFmt(kLevelError, "%s.%s: picture without time stamp.", kClassName, ALabel);
      if (have) ff::av_frame_unref(next);
      ok = false;
      break;
    }
    if (beyond(t)) {
      if (!have) {
        // Already the first picture lies beyond: it is the answer.
        ok = StorePicture(FVideoFrame);
        break;
      }
      ff::av_frame_move_ref(FPendingFrame, FVideoFrame);
      FHasPending = true;
      ff::av_frame_move_ref(FVideoFrame, next);
      break;
    }
    if (have) {
      beforeCandidate = candidateTime;
      ff::av_frame_unref(next);
    }
    have = true;
    stored = false;
    candidateTime = t;
  }
  ff::av_frame_free(&next);
  if (ok && have && !stored) {
    ok = StorePicture(FVideoFrame);
    FLastPTS = beforeCandidate;
  }
  return ok;
}

}  // namespace tw

// Sound: decoding blocks of the audio stream, converting them to the desired format with the
// resampler, and handing them out with ReadAudio.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "FFDecode/Decoder.h"
#include "FFLoad/FFEntries.h"
#include "FFLog/FFLog.h"
#include "FFUtils/ErrorText.h"

namespace tw {

namespace {

// The level passed to ReportError, on the media library's log scale.
constexpr int kLevelError = AV_LOG_ERROR;  // 16

// The sample format's name for log text, or "none" when the library knows no name for it.
const char* SampleFormatName(int AFormat) {
  const char* name = ff::av_get_sample_fmt_name(static_cast<AVSampleFormat>(AFormat));
  return name ? name : "none";
}

}  // namespace

// Decodes until one audio block is ready in FWaveInfo. Video results met on the way are passed
// over. Returns false on a bad stream, at end of stream, or on a codec or decode failure.
bool TFFDecoder::DecodeAudio(int32_t AStreamIndex) {
  const char* label = "DecodeAudio()";
  if (!CheckAccess()) return false;
  if (!SelectAudioStream(AStreamIndex)) return false;
  if (AtEndOfStream(label)) return false;
  if (!OpenAudioCodec()) return false;
  FLastPTS = AV_NOPTS_VALUE;
  for (;;) {
    switch (DecodeStep(false, true, label)) {
      case stAudio: return true;
      case stVideo: continue;
      case stEnd:
      case stFail: return false;
    }
  }
}

// Hands out the current block in pieces and decodes a new one only when the previous one is used
// up. With Size 4000 and ACount 1500, successive calls copy from offsets 0, 1500 and 3000 and
// return 1500, 1500 and 1000. A null ABuffer returns the count without consuming anything. -1
// means no further block.
int32_t TFFDecoder::ReadAudio(uint8_t* ABuffer, int32_t ACount, int32_t AStreamIndex) {
  if (FRemainsAudioSize <= 0) {
    if (!DecodeAudio(AStreamIndex)) return -1;
    FRemainsAudioSize = FWaveInfo.Size;
  }
  const int32_t n = std::max(0, std::min(ACount, FRemainsAudioSize));
  if (ABuffer && n > 0) {
    std::memcpy(ABuffer, FWaveInfo.Buffer + (FWaveInfo.Size - FRemainsAudioSize), static_cast<size_t>(n));
    FRemainsAudioSize -= n;
  }
  return n;
}

// Returns 1 when the packet, or the drain when the packet is null, gave a block in FWaveInfo.
// Returns 0 when it gave nothing or the send failed, and a negative error when memory or
// resampling failed. Every frame received in one call goes into the same block.
int TFFDecoder::DecodeAudioPacket(AVPacket* APacket) {
  const int index = FAudioCodecStream;
  ResetWaveInfo();
  if (!FAudioDecodedFrame) FAudioDecodedFrame = ff::av_frame_alloc();
  if (!FAudioDecodedFrame) {
    ReportError(kLevelError, ErrorText("", AVERROR(ENOMEM)));
    return AVERROR(ENOMEM);
  }
  // A null packet means draining: the end signal goes to the decoder once, and later calls only
  // collect frames.
  const bool draining = APacket == nullptr;
  if (!draining) {
    const int ret = ff::avcodec_send_packet(FAudioCodec, APacket);
    // EAGAIN still lets the receive loop below run, which empties the decoder's waiting output.
    if (ret < 0 && ret != AVERROR(EAGAIN)) {
      LogMsg(this, llError, ErrorText(FormatMessage("Error while decoding audio stream #%d", index), ret));
      return 0;
    }
  } else if (!FAudioDrainSent) {
    ff::avcodec_send_packet(FAudioCodec, nullptr);
    FAudioDrainSent = true;
  }

  AVFrame* frame = FAudioDecodedFrame;
  int32_t total = 0;
  int frames = 0;
  int64_t firstTime = AV_NOPTS_VALUE;
  int64_t firstDTS = AV_NOPTS_VALUE;
  int64_t firstPTS = AV_NOPTS_VALUE;
  for (;;) {
    const int ret = ff::avcodec_receive_frame(FAudioCodec, frame);
    // EAGAIN means the decoder needs more input. EOF means it is fully drained, so the resampler
    // may be flushed below.
    if (ret == AVERROR(EAGAIN)) break;
    if (ret == AVERROR_EOF) {
      FAudioDrained = true;
      break;
    }
    if (ret < 0) {
      LogMsg(this, llError, ErrorText(FormatMessage("Error while decoding audio stream #%d", index), ret));
      break;
    }
    // Warns only for a normal packet; draining often yields several frames at once.
    if (++frames == 2 && !draining) LogFmt(this, llWarning, "Multiple frames in a packet from stream %d", index);
    if (frames == 1) {
      firstTime = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
      firstDTS = frame->pkt_dts;
      firstPTS = frame->pts;
    }
    // total is the byte offset in FAudioBuffer where this frame's converted bytes start.
    const int appended = AppendAudioFrame(frame, total);
    ff::av_frame_unref(frame);
    if (appended < 0) return appended;
    total += appended;
  }
  // The resampler's last samples follow the decoder's last frame.
  if (draining && FAudioDrained) {
    const int appended = FlushResampler(total);
    if (appended < 0) return appended;
    total += appended;
  }
  if (total <= 0) return 0;

  // The block's time: the first frame's own stamp (the decoder has already taken out what it
  // skips at the start), else the packet's.
  int64_t t = firstTime;
  if (t == AV_NOPTS_VALUE && APacket) t = APacket->dts != AV_NOPTS_VALUE ? APacket->dts : APacket->pts;
  FWaveInfo.PTS = StreamTimeToMicroseconds(index, t);
  FWaveInfo.OriginalDTS = APacket ? APacket->dts : firstDTS;
  FWaveInfo.OriginalPTS = APacket ? APacket->pts : firstPTS;
  FWaveInfo.StreamIndex = index;
  FWaveInfo.Ready = true;
  // Duration in microseconds from the block's byte size. At 16-bit stereo and 48000 Hz there are
  // 2*48000*2 = 192000 bytes per second, so 3840 bytes last 20000.
  const double perSecond =
      static_cast<double>(FWaveInfo.BytesPerSample) * FDesireAudioSampleRate * FDesireAudioChannels;
  FWaveInfo.Duration = perSecond > 0 ? std::llround(FWaveInfo.Size * 1000000.0 / perSecond) : AV_NOPTS_VALUE;
  return 1;
}

// Converts one decoded frame to the desired rate, format and layout and appends it at AOffset.
// Returns the bytes appended or a negative error. When the input's parameters change, the
// resampler is discarded so that a new one is built for the new input.
int TFFDecoder::AppendAudioFrame(AVFrame* AFrame, int32_t AOffset) {
  const int index = FAudioCodecStream;
  AVChannelLayout layout{};
  // A frame whose channel order is unspecified gets the default layout for its channel count.
  if (AFrame->ch_layout.nb_channels > 0 && AFrame->ch_layout.order != AV_CHANNEL_ORDER_UNSPEC)
    ff::av_channel_layout_copy(&layout, &AFrame->ch_layout);
  else
    ff::av_channel_layout_default(&layout, AFrame->ch_layout.nb_channels);
  const int channels = layout.nb_channels;
  const int rate = AFrame->sample_rate;
  const auto format = static_cast<AVSampleFormat>(AFrame->format);
  if (channels <= 0 || rate <= 0 || format == AV_SAMPLE_FMT_NONE) {
    ff::av_channel_layout_uninit(&layout);
    ReportErrorFmt(kLevelError, "Audio stream #%d: frame without channels, rate or format", index);
    return AVERROR(EINVAL);
  }

  if (FAudioParam.channels != channels || FAudioParam.freq != rate || FAudioParam.fmt != format ||
      ff::av_channel_layout_compare(&FAudioParam.ch_layout, &layout) != 0) {
    // A channels value of -1 marks that no earlier frame was seen, so the first frame only records
    // its parameters.
    if (FAudioParam.channels != -1) {
      LogFmt(this, llInfo, "Audio stream #%d frame changed from %d Hz %s %d channels to %d Hz %s %d channels", index,
             FAudioParam.freq, SampleFormatName(FAudioParam.fmt), FAudioParam.channels, rate,
             SampleFormatName(format), channels);
      DiscardResampler();
    }
    ff::av_channel_layout_uninit(&FAudioParam.ch_layout);
    ff::av_channel_layout_copy(&FAudioParam.ch_layout, &layout);
    FAudioParam.channels = channels;
    FAudioParam.freq = rate;
    FAudioParam.fmt = format;
    FAudioParam.st_idx = index;
  }
  ff::av_channel_layout_uninit(&layout);
  // The desired layout is derived once from FDesireAudioChannels, when it is not yet set.
  if (FDesireChannelLayout.nb_channels == 0) ff::av_channel_layout_default(&FDesireChannelLayout, FDesireAudioChannels);

  const bool same = FDesireAudioChannels == channels && FDesireAudioSampleRate == rate &&
                    FDesireAudioSampleFormat == format &&
                    ff::av_channel_layout_compare(&FDesireChannelLayout, &FAudioParam.ch_layout) == 0;
  // When every parameter matches, the resampler is skipped and the first plane is copied as it is.
  if (same) {
    // Interleaved already (the desired format is): one plane holds everything.
    const int size = ff::av_samples_get_buffer_size(nullptr, channels, AFrame->nb_samples, format, 1);
    if (size < 0) return size;
    return AppendAudioBytes(AFrame->data[0], size, AOffset);
  }

  if (!FAudioParam.swr_ctx) {
    SwrContext* swr = nullptr;
    // If swr is null after this block, allocation or initialisation failed, and both cases end in
    // the error below.
    if (ff::swr_alloc_set_opts2(&swr, &FDesireChannelLayout, FDesireAudioSampleFormat, FDesireAudioSampleRate,
                                &FAudioParam.ch_layout, format, rate, 0, nullptr) >= 0 &&
        swr && ff::swr_init(swr) < 0) {
      LogMsg(this, llFatal, "swr_init() failed");
      ff::swr_free(&swr);
    }
    if (!swr) {
      ReportErrorFmt(kLevelError, "Can not resample %d Hz %s %d channels to %d Hz %s %d channels", rate,
                     SampleFormatName(format), channels, FDesireAudioSampleRate,
                     SampleFormatName(FDesireAudioSampleFormat), FDesireAudioChannels);
      return -1;
    }
    FAudioParam.swr_ctx = swr;
    LogFmt(this, llInfo, "need resample %d Hz %s %d channels to %d Hz %s %d channels", rate, SampleFormatName(format),
           channels, FDesireAudioSampleRate, SampleFormatName(FDesireAudioSampleFormat), FDesireAudioChannels);
  }

  // Room for everything this frame can give, so that the resampler keeps nothing back.
  const int bound = ff::swr_get_out_samples(FAudioParam.swr_ctx, AFrame->nb_samples);
  // Output room in samples is the input count scaled by the rate ratio plus 256, or the
  // resampler's own bound plus 256 when that is larger. For example, 1024 samples from 44100 Hz to
  // 48000 Hz give 1024*48000/44100 = 1114, so 1370.
  int64_t capacity = static_cast<int64_t>(AFrame->nb_samples) * FDesireAudioSampleRate / rate + 256;
  if (bound > 0) capacity = std::max<int64_t>(capacity, static_cast<int64_t>(bound) + 256);
  if (!GrowResampledBuffer(capacity)) return AVERROR(ENOMEM);
  const int outCount = static_cast<int>(capacity);
  uint8_t* out = FResampledBuffer.Data();
  int got = ff::swr_convert(FAudioParam.swr_ctx, &out, outCount, const_cast<const uint8_t**>(AFrame->extended_data),
                            AFrame->nb_samples);
  // Bytes per output sample frame; stereo 16-bit gives 2*2 = 4.
  const int frameBytes = FDesireAudioChannels * ff::av_get_bytes_per_sample(FDesireAudioSampleFormat);
  int total = 0;
  for (int round = 0;; ++round) {
    if (got < 0) {
      ReportError(kLevelError, ErrorText("swr_convert() failed", got));
      return got;
    }
    const int appended = AppendAudioBytes(out, got * frameBytes, AOffset + total);
    if (appended < 0) return appended;
    total += appended;
    // A short result means the resampler held nothing back. A full one repeats the call, up to 65
    // calls in all.
    if (got < outCount || round >= 64) break;
    // The output was full: take what is still buffered, without new input (a null input would
    // end the stream).
    const uint8_t* none[AV_NUM_DATA_POINTERS] = {AFrame->extended_data[0]};
    got = ff::swr_convert(FAudioParam.swr_ctx, &out, outCount, none, 0);
  }
  return total;
}

// Takes the samples the resampler still holds, using a null input that ends its stream, and
// appends them at AOffset. Returns 0 when there is no resampler.
int TFFDecoder::FlushResampler(int32_t AOffset) {
  if (!FAudioParam.swr_ctx) return 0;
  const int bound = ff::swr_get_out_samples(FAudioParam.swr_ctx, 0);
  const int64_t capacity = std::max<int64_t>(bound, 0) + 256;
  if (!GrowResampledBuffer(capacity)) return AVERROR(ENOMEM);
  uint8_t* out = FResampledBuffer.Data();
  const int got = ff::swr_convert(FAudioParam.swr_ctx, &out, static_cast<int>(capacity), nullptr, 0);
  if (got < 0) {
    ReportError(kLevelError, ErrorText("swr_convert() failed", got));
    return got;
  }
  const int frameBytes = FDesireAudioChannels * ff::av_get_bytes_per_sample(FDesireAudioSampleFormat);
  return AppendAudioBytes(out, got * frameBytes, AOffset);
}

// Makes FResampledBuffer hold ASamples output samples of the desired layout. Counts above
// INT_MAX/64 are refused before the size is computed, which keeps the int size in range.
bool TFFDecoder::GrowResampledBuffer(int64_t ASamples) {
  const int size = ASamples > INT_MAX / 64 ? -1
                                           : ff::av_samples_get_buffer_size(nullptr, FDesireAudioChannels,
                                                                            static_cast<int>(ASamples),
                                                                            FDesireAudioSampleFormat, 0);
  if (size < 0 || !FResampledBuffer.Reserve(static_cast<size_t>(size))) {
    ReportError(kLevelError, "av_fast_malloc() failed");
    return false;
  }
  return true;
}

// Copies ASize bytes to offset AOffset of FAudioBuffer, growing the buffer as needed. FWaveInfo
// then covers everything up to the end of this copy.
int TFFDecoder::AppendAudioBytes(const uint8_t* AData, int32_t ASize, int32_t AOffset) {
  if (ASize <= 0) return 0;
  // AOffset+ASize must fit in int32_t; otherwise the bytes are refused with ENOMEM.
  if (AOffset > INT32_MAX - ASize) return AVERROR(ENOMEM);
  const auto end = static_cast<size_t>(AOffset) + static_cast<size_t>(ASize);
  if (!FAudioBuffer.Reserve(end, true)) {
    ReportError(kLevelError, "av_fast_malloc() failed");
    return AVERROR(ENOMEM);
  }
  std::memcpy(FAudioBuffer.Data() + AOffset, AData, static_cast<size_t>(ASize));
  // The buffer may have moved while growing, so the pointer is taken again on each append.
  FWaveInfo.Buffer = FAudioBuffer.Data();
  FWaveInfo.Size = AOffset + ASize;
  return ASize;
}

}  // namespace tw

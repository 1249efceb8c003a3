// The audio decoder of a playback, run by the audio callback: packets from audioq through the
// decoder and the resampler into audio_buf, in the device format.
#include <algorithm>
#include <chrono>
#include <climits>
#include <thread>

#include "FFLoad/FFEntries.h"
#include "FFPlay/Audio.h"
#include "FFPlay/Clock.h"
#include "FFPlay/Player.h"

namespace tw {

namespace {

// A layout from a channel mask, or the default layout for AChannels when the mask is 0.
AVChannelLayout LayoutOf(uint64_t AMask, int AChannels) {
  AVChannelLayout layout{};
  if (AMask == 0 || ff::av_channel_layout_from_mask(&layout, AMask) < 0) ff::av_channel_layout_default(&layout, AChannels);
  return layout;
}

int ClampToInt(int64_t AValue) {
  return static_cast<int>(std::clamp<int64_t>(AValue, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// Sets the resampler up for frames of the given format, to the device format. False with the
// reason reported (and no resampler) when it cannot be made.
bool SetUpResampler(TCustomPlayer& player, TVideoState& is, uint64_t AMask, int AChannels, AVSampleFormat AFormat,
                    int ARate) {
  const TAudioParams& tgt = is.audio_tgt;
  ff::swr_free(&is.swr_ctx);
  AVChannelLayout in = LayoutOf(AMask, AChannels);
  AVChannelLayout out = LayoutOf(static_cast<uint64_t>(tgt.channel_layout), tgt.channels);
  const bool ok = ff::swr_alloc_set_opts2(&is.swr_ctx, &out, tgt.fmt, tgt.freq, &in, AFormat, ARate, 0, nullptr) >= 0 &&
                  is.swr_ctx && ff::swr_init(is.swr_ctx) >= 0;
  ff::av_channel_layout_uninit(&in);
  ff::av_channel_layout_uninit(&out);
  if (!ok) {
    const char* inName = ff::av_get_sample_fmt_name(AFormat);
    const char* outName = ff::av_get_sample_fmt_name(tgt.fmt);
    TPlayerAudio::Report(player, FormatMessage("Cannot create sample rate converter for conversion of %d Hz %s %d "
                                               "channels to %d Hz %s %d channels!",
                                               ARate, inName ? inName : "none", AChannels, tgt.freq,
                                               outName ? outName : "none", tgt.channels));
    ff::swr_free(&is.swr_ctx);
    return false;
  }
  is.audio_src.freq = ARate;
  is.audio_src.channels = AChannels;
  is.audio_src.channel_layout = static_cast<int64_t>(AMask);
  is.audio_src.fmt = AFormat;
  return true;
}

// Brings the decoded frame in is.frame into the device format. The size in bytes of the result
// in audio_buf, with the time of its first sample in pts; -1 when the frame is dropped;
// AVERROR(ENOMEM) when the output buffer cannot grow. audio_buf may point into the frame, which
// stays as it is until the next frame is received.
int ConvertFrame(TCustomPlayer& player, TVideoState& is, double& pts) {
  AVFrame* frame = is.frame;
  const int channels = frame->ch_layout.nb_channels;
  const auto format = static_cast<AVSampleFormat>(frame->format);
  const int rate = frame->sample_rate;
  const int samples = frame->nb_samples;
  if (channels <= 0 || rate <= 0 || samples <= 0) return -1;
  const int dataSize = ff::av_samples_get_buffer_size(nullptr, channels, samples, format, 1);
  if (dataSize < 0) return -1;

  const uint64_t mask =
      frame->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? frame->ch_layout.u.mask : DefaultChannelMask(channels);
  const int wanted = AudioSampleTarget(is, samples);

  const TAudioParams& src = is.audio_src;
  if (format != src.fmt || static_cast<int64_t>(mask) != src.channel_layout || channels != src.channels ||
      rate != src.freq || (wanted != samples && !is.swr_ctx)) {
    if (!SetUpResampler(player, is, mask, channels, format, rate)) return -1;
  }

  const TAudioParams& tgt = is.audio_tgt;
  int size = 0;
  if (is.swr_ctx) {
    const int64_t outCount64 = static_cast<int64_t>(wanted) * tgt.freq / rate + 256;
    if (outCount64 > INT_MAX) return -1;
    const int outCount = static_cast<int>(outCount64);
    const int outSize = ff::av_samples_get_buffer_size(nullptr, tgt.channels, outCount, tgt.fmt, 0);
    if (outSize < 0) return -1;
    if (wanted != samples) {
      // Both in device samples; the products need 64 bits for long frames at high rates.
      const int64_t delta = static_cast<int64_t>(wanted - samples) * tgt.freq / rate;
      const int64_t distance = static_cast<int64_t>(wanted) * tgt.freq / rate;
      if (ff::swr_set_compensation(is.swr_ctx, ClampToInt(delta), ClampToInt(distance)) < 0) {
        TPlayerAudio::Report(player, "swr_set_compensation() failed");
        return -1;
      }
    }
    // Grows only when a larger frame arrives.
    ff::av_fast_malloc(&is.audio_buf1, &is.audio_buf1_size, static_cast<size_t>(outSize));
    if (!is.audio_buf1) {
      TPlayerAudio::Report(player, "av_fast_malloc() failed");
      return AVERROR(ENOMEM);
    }
    const int converted = ff::swr_convert(is.swr_ctx, &is.audio_buf1, outCount,
                                          const_cast<const uint8_t**>(frame->extended_data), samples);
    if (converted < 0) {
      TPlayerAudio::Report(player, "swr_convert() failed");
      return -1;
    }
    if (converted == outCount) {
      TPlayerAudio::Report(player, "warning: audio buffer is probably too small");
      if (ff::swr_init(is.swr_ctx) < 0) ff::swr_free(&is.swr_ctx);
    }
    is.audio_buf = is.audio_buf1;
    size = converted * tgt.channels * ff::av_get_bytes_per_sample(tgt.fmt);
  } else {
    is.audio_buf = frame->data[0];
    size = dataSize;
  }

  // The frame's own time where it has one (the decoder carries the packet times over, delays
  // included); otherwise it follows the previous frame.
  if (frame->pts != AV_NOPTS_VALUE) {
    AVRational tb = is.audio_avctx ? is.audio_avctx->pkt_timebase : AVRational{0, 1};
    if (tb.num <= 0 || tb.den <= 0) {
      const AVStream* st = is.audio_st;
      tb = st ? st->time_base : AVRational{0, 1};
    }
    if (tb.num > 0 && tb.den > 0) {
      is.audio_clock = static_cast<double>(frame->pts) * av_q2d(tb);
      is.audio_clock_serial = is.audio_pkt_temp_serial;
    }
  }
  pts = is.audio_clock;
  is.audio_clock += static_cast<double>(samples) / rate;
  return size;
}

}  // namespace

int DecodeAudioChunkBefore(TCustomPlayer& player, TVideoState& is, double& pts, int64_t ADeadlineUs) {
  if (is.paused || is.audioq.abort_request()) return -1;
  if (!is.frame && !(is.frame = ff::av_frame_alloc())) return AVERROR(ENOMEM);
  if (!is.audio_pkt && !(is.audio_pkt = ff::av_packet_alloc())) return AVERROR(ENOMEM);
  AVCodecContext* dec = is.audio_avctx;

  for (;;) {
    // The frames of what was sent to the decoder, unless a seek made them stale.
    while (dec && is.audio_pkt_temp_serial == is.audioq.serial()) {
      if (is.paused) return -1;
      const int ret = ff::avcodec_receive_frame(dec, is.frame);
      if (ret == AVERROR_EOF) is.audio_drained.store(1, std::memory_order_release);
      if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) break;  // wants a packet / drained
      if (ret < 0) {
        TPlayerAudio::Log(player, llInfo, "avcodec_decode_audio3() failed");
        break;
      }
      const int n = ConvertFrame(player, is, pts);
      if (n >= 0 || n == AVERROR(ENOMEM)) return n;
    }

    // The next packet.
    int32_t serial = 0;
    TPacketKind kind = TPacketKind::pkData;
    for (;;) {
      if (is.paused || is.audioq.abort_request()) return -1;
      if (is.audioq.nb_packets() == 0) is.continue_read_thread.Signal();
      const int got = is.audioq.Take(is.audio_pkt, false, &serial, &kind);
      if (got < 0) return -1;
      if (got > 0) break;
      if (ClockTimeMicroseconds() >= ADeadlineUs) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    is.audio_pkt_temp_serial = serial;
    if (kind == TPacketKind::pkFlush) {
      // A new generation: what the decoder still holds belongs to the old one.
      if (dec) ff::avcodec_flush_buffers(dec);
      is.audio_drained.store(0, std::memory_order_release);
      continue;
    }
    const bool usable = dec && serial == is.audioq.serial() &&
                        (kind == TPacketKind::pkDrain || is.audio_pkt->stream_index == is.audio_stream);
    if (usable) {
      // After a receive that wanted input the decoder takes a packet; after the drain it refuses
      // every packet with AVERROR_EOF until the next flush, which is no error.
      const int ret = ff::avcodec_send_packet(dec, kind == TPacketKind::pkDrain ? nullptr : is.audio_pkt);
      if (ret < 0 && ret != AVERROR_EOF) TPlayerAudio::Log(player, llInfo, "avcodec_decode_audio3() failed");
    }
    ff::av_packet_unref(is.audio_pkt);
  }
}

}  // namespace tw

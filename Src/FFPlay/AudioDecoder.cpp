// The audio decoder of a playback, run by the audio callback: packets from audioq through the
// decoder, the tempo filter (at a speed other than 1) and the resampler into audio_buf, in the
// device format.
#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <limits>
#include <thread>

#include "FFLoad/FFEntries.h"
#include "FFPlay/Audio.h"
#include "FFPlay/AudioTempo.h"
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

constexpr double kNoStart = std::numeric_limits<double>::quiet_NaN();

// The media time of the decoded frame in is.frame (NaN when it has none): its own time stamp,
// which the decoder carries over from the packets, delays included.
double DecodedFrameTime(const TVideoState& is) {
  const AVFrame* frame = is.frame;
  if (frame->pts == AV_NOPTS_VALUE) return kNoStart;
  AVRational tb = is.audio_avctx ? is.audio_avctx->pkt_timebase : AVRational{0, 1};
  if (tb.num <= 0 || tb.den <= 0) {
    const AVStream* st = is.audio_st;
    tb = st ? st->time_base : AVRational{0, 1};
  }
  if (tb.num <= 0 || tb.den <= 0) return kNoStart;
  return static_cast<double>(frame->pts) * av_q2d(tb);
}

// Brings the frame in is.frame into the device format. The size in bytes of the result in
// audio_buf, with the time of its first sample in pts; -1 when the frame is dropped;
// AVERROR(ENOMEM) when the output buffer cannot grow. audio_buf may point into the frame, which
// stays as it is until the next frame is received. A frame of the tempo filter has its media
// time in AStart, and each of its samples covers ASpeed samples of the media; a decoded frame
// (AStart NaN, ASpeed 1) has its own time stamp.
int ConvertFrame(TCustomPlayer& player, TVideoState& is, double& pts, double AStart, double ASpeed) {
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
  const int wanted = AudioSampleTarget(is, samples, ASpeed);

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

  // The frame's own time where it has one; otherwise it follows the previous frame.
  const double start = std::isnan(AStart) ? DecodedFrameTime(is) : AStart;
  if (!std::isnan(start)) {
    is.audio_clock = start;
    is.audio_clock_serial = is.audio_pkt_temp_serial;
  }
  pts = is.audio_clock;
  is.audio_clock += static_cast<double>(samples) * ASpeed / rate;
  is.audio_buf_speed = ASpeed;
  return size;
}

void DropTempo(TVideoState& is) {
  if (is.audio_tempo) is.audio_tempo->Close();
  if (is.audio_tempo_held) ff::av_frame_unref(is.audio_tempo_held);
}

// What becomes of the decoded frame in is.frame at the playback's speed: 1 when it goes on to the
// resampler as it is; 0 when the tempo filter took it, or holds it back until the filter of
// another speed or format has drained (the filter's output comes next).
int RouteDecodedFrame(TCustomPlayer& player, TVideoState& is) {
  const double speed = is.speed.load();
  TAudioTempo* tempo = is.audio_tempo.get();
  AVFrame* frame = is.frame;
  if (frame->ch_layout.order != AV_CHANNEL_ORDER_NATIVE && (speed != 1.0 || tempo)) {
    // The filters place channels by their names: a layout of counted channels (PCM in WAV) gets
    // the default one for its count, which the resampler would assume for it anyway.
    const int channels = frame->ch_layout.nb_channels;
    if (DefaultChannelMask(channels) != 0) {
      ff::av_channel_layout_uninit(&frame->ch_layout);
      ff::av_channel_layout_default(&frame->ch_layout, channels);
    }
  }
  if (tempo && tempo->IsOpen() && !tempo->Fits(*is.frame, speed)) {
    // The sound of the old speed plays to its end first.
    if (!is.audio_tempo_held && !(is.audio_tempo_held = ff::av_frame_alloc())) return 1;
    ff::av_frame_unref(is.audio_tempo_held);
    ff::av_frame_move_ref(is.audio_tempo_held, is.frame);
    tempo->Finish();
    return 0;
  }
  if (speed == 1.0) return 1;
  if (!tempo || !tempo->IsOpen()) {
    if (!tempo) is.audio_tempo = std::make_unique<TAudioTempo>();
    tempo = is.audio_tempo.get();
    if (tempo->Refused(speed)) return 1;  // said once already
    // The media time goes on from the previous frame when this one has no stamp.
    const double start = DecodedFrameTime(is);
    const int ret = tempo->Open(*is.frame, speed, std::isnan(start) ? is.audio_clock : start);
    if (ret < 0) {
      // The sound plays at its own speed rather than not at all.
      TPlayerAudio::Log(player, llWarning,
                        FormatMessage("the sound cannot be played at %.2fx (error %d): it plays at its own speed",
                                      speed, ret));
      return 1;
    }
  }
  if (tempo->Send(is.frame) < 0) TPlayerAudio::Log(player, llInfo, "the tempo filter refused a frame");
  return 0;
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
      // Sound that came through the tempo filter goes first.
      if (TAudioTempo* tempo = is.audio_tempo.get(); tempo && tempo->IsOpen()) {
        double start = 0.0;
        ff::av_frame_unref(is.frame);  // the sink moves its frame in without freeing what was there
        const int got = tempo->Receive(is.frame, start);
        if (got >= 0) {
          const int n = ConvertFrame(player, is, pts, start, tempo->Speed());
          if (n >= 0 || n == AVERROR(ENOMEM)) return n;
          continue;
        }
        if (got != AVERROR(EAGAIN) && got != AVERROR_EOF) TPlayerAudio::Log(player, llInfo, "the tempo filter failed");
        // Drained (or broken): the next frame starts afresh. Otherwise it wants more sound.
        if (got != AVERROR(EAGAIN) || tempo->Finishing()) tempo->Close();
      }
      int ret;
      if (is.audio_tempo_held && is.audio_tempo_held->buf[0]) {
        // The frame held back while the filter of the previous speed drained.
        ff::av_frame_unref(is.frame);
        ff::av_frame_move_ref(is.frame, is.audio_tempo_held);
        ret = 0;
      } else {
        ret = ff::avcodec_receive_frame(dec, is.frame);
      }
      if (ret == AVERROR_EOF && is.audio_tempo && is.audio_tempo->IsOpen()) {
        // The end of the input: what the filter holds is the last sound.
        is.audio_tempo->Finish();
        continue;
      }
      if (ret == AVERROR_EOF) is.audio_drained.store(1, std::memory_order_release);
      if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) break;  // wants a packet / drained
      if (ret < 0) {
        TPlayerAudio::Log(player, llInfo, "avcodec_decode_audio3() failed");
        break;
      }
      if (RouteDecodedFrame(player, is) == 0) continue;
      const int n = ConvertFrame(player, is, pts, kNoStart, 1.0);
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
      // A new generation: what the decoder and the tempo filter still hold belongs to the old one.
      if (dec) ff::avcodec_flush_buffers(dec);
      DropTempo(is);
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

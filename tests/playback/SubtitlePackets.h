// Subtitles for the tests' fixture writers: a white box as a bitmap subtitle, and a subtitle
// encoded into a packet of a stream.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "FFLoad/FFEntries.h"

namespace tw::test {

// A box of AW x AH pixels at (AX, AY), opaque white on transparent, as a bitmap subtitle
// rectangle. The rectangle points into the box's own pixels and palette: a box stays where it
// was made.
struct TWhiteBox {
  TWhiteBox(int AX, int AY, int AW, int AH) : Pixels(static_cast<size_t>(AW) * static_cast<size_t>(AH), 1) {
    Rect.type = SUBTITLE_BITMAP;
    Rect.x = AX;
    Rect.y = AY;
    Rect.w = AW;
    Rect.h = AH;
    Rect.nb_colors = 2;
    Rect.data[0] = Pixels.data();
    Rect.linesize[0] = AW;
    Rect.data[1] = reinterpret_cast<uint8_t*>(Palette);
  }
  TWhiteBox(const TWhiteBox&) = delete;
  TWhiteBox& operator=(const TWhiteBox&) = delete;

  std::vector<uint8_t> Pixels;
  uint32_t Palette[2] = {0x00000000u, 0xFFFFFFFFu};
  AVSubtitleRect Rect{};
};

// ARect (AFormat: 0 bitmap, 1 text) shown from AFromUs for AForMs, encoded by AEncoder into
// APacket of AStream. The encoder's result: the packet's size when positive.
inline int EncodeSubtitlePacket(AVSubtitleRect& ARect, uint16_t AFormat, int64_t AFromUs, uint32_t AForMs,
                                AVCodecContext* AEncoder, const AVStream* AStream, AVPacket* APacket) {
  AVSubtitleRect* rects[] = {&ARect};
  AVSubtitle sub{};
  sub.format = AFormat;
  sub.start_display_time = 0;
  sub.end_display_time = AForMs;
  sub.num_rects = 1;
  sub.rects = rects;
  sub.pts = AFromUs;
  std::vector<uint8_t> buffer(1 << 20);
  const int size = ff::avcodec_encode_subtitle(AEncoder, buffer.data(), static_cast<int>(buffer.size()), &sub);
  if (size <= 0) return size;
  if (ff::av_new_packet(APacket, size) < 0) return AVERROR(ENOMEM);
  std::memcpy(APacket->data, buffer.data(), static_cast<size_t>(size));
  APacket->pts = APacket->dts = ff::av_rescale_q(AFromUs, AVRational{1, AV_TIME_BASE}, AStream->time_base);
  APacket->duration = ff::av_rescale_q(AForMs, AVRational{1, 1000}, AStream->time_base);
  APacket->stream_index = AStream->index;
  return size;
}

}  // namespace tw::test

// Owners, for std::unique_ptr, of what the tests' fixture writers open through the media
// libraries.
#pragma once
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "FFLoad/FFEntries.h"

namespace tw::test {

struct TInputCloser {
  void operator()(AVFormatContext* c) const { ff::avformat_close_input(&c); }
};
struct TOutputCloser {
  void operator()(AVFormatContext* c) const {
    if (c->pb) ff::avio_closep(&c->pb);
    ff::avformat_free_context(c);
  }
};
struct TCodecCloser {
  void operator()(AVCodecContext* c) const { ff::avcodec_free_context(&c); }
};
struct TPacketCloser {
  void operator()(AVPacket* p) const { ff::av_packet_free(&p); }
};
using TPacketPtr = std::unique_ptr<AVPacket, TPacketCloser>;

}  // namespace tw::test

// A decoder attached to a context that another thread reads: the reading thread refreshes the
// stream information when reads add streams; any thread asks meanwhile and gets whole answers.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "FFDecode/Decoder.h"
#include "FFLoad/FFEntries.h"
#include "FFLoad/FFLoad.h"

using namespace tw;

TEST(DecoderSnapshot, ReadingThreadRefreshesWhileOthersAsk) {
  ASSERT_TRUE(FFLoader().Load(kDecoderLibraries)) << FFLoader().LastErrMsg();
  TFFDecoder decoder(nullptr);
  std::atomic<bool> attached{false};
  std::atomic<bool> done{false};
  std::atomic<int> refreshes{0};
  std::string failure;

  // The reader opens with the least probing, so that the transport stream's third stream turns
  // up only while packets are read.
  std::thread reader([&] {
    AVFormatContext* ic = nullptr;
    AVDictionary* opts = nullptr;
    ff::av_dict_set(&opts, "probesize", "32", 0);
    ff::av_dict_set(&opts, "analyzeduration", "0", 0);
    const std::string file = std::string(TW_MEDIA_DIR) + "/probe-programs.ts";
    if (ff::avformat_open_input(&ic, file.c_str(), nullptr, &opts) < 0 || ff::avformat_find_stream_info(ic, nullptr) < 0) {
      failure = "cannot open " + file;
      ff::av_dict_free(&opts);
      done = true;
      return;
    }
    ff::av_dict_free(&opts);
    decoder.SetFileHandle(ic);
    attached = true;
    unsigned known = ic->nb_streams;
    AVPacket* pkt = ff::av_packet_alloc();
    while (ff::av_read_frame(ic, pkt) >= 0) {
      ff::av_packet_unref(pkt);
      if (ic->nb_streams != known) {
        known = ic->nb_streams;
        decoder.RefreshStreamInfo(ic);
        ++refreshes;
      }
    }
    ff::av_packet_free(&pkt);
    done = true;
    // Detached by the thread that reads, before the context goes.
    while (attached) std::this_thread::yield();
    decoder.SetFileHandle(nullptr);
    ff::avformat_close_input(&ic);
  });

  int torn = 0;
  int asked = 0;
  // Asks until the reader has read everything, then once more.
  for (bool last = false; !last;) {
    last = done;
    if (!attached) continue;
    const auto info = decoder.MediaInfo();
    if (!info) continue;
    ++asked;
    if (info->StreamCount != static_cast<int32_t>(info->Streams.size())) ++torn;
    if (info->AudioStreamCount + info->VideoStreamCount > info->StreamCount) ++torn;
    const int32_t count = decoder.StreamCount();
    for (int32_t i = 0; i < count; ++i) decoder.IsAudioStream(i);
    decoder.FileInfoText();
    decoder.AudioStreamInfos(-1);
  }
  const int32_t finalCount = decoder.StreamCount();
  const std::string text = decoder.FileInfoText();
  attached = false;
  reader.join();
  ASSERT_TRUE(failure.empty()) << failure;
  EXPECT_GT(asked, 0);
  EXPECT_EQ(torn, 0);
  EXPECT_GE(refreshes, 1);
  EXPECT_EQ(finalCount, 3);
  EXPECT_NE(text.find("\r\nNo Program\r\n"), std::string::npos) << text;
  EXPECT_EQ(decoder.StreamCount(), -1);
  FFLoader().Unload(kDecoderLibraries);
}

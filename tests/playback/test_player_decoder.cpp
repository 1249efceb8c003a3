// The player's companion decoder: it answers for the file that plays, the same as a prober that
// opens the file itself, and stays consistent while the input thread reads (and adds streams).
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "FFDecode/Decoder.h"
#include "FFLoad/FFLoad.h"
#include "FFPlay/Player.h"
#include "Platform/MainThread.h"

using namespace tw;

namespace {

class PlayerDecoder : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Player.LoadAVLib("", true)) << Player.LastErrMsg();
    Player.SetAudioDriver(adDummy);
  }
  void TearDown() override {
    Player.Stop(true);
    Player.UnloadAVLib();
  }
  static std::string Media(const char* AName) { return std::string(TW_MEDIA_DIR) + "/" + AName; }
  static std::string ProberText(const std::string& AFile) {
    TFFDecoder d(nullptr);
    EXPECT_TRUE(d.LoadFile(AFile)) << d.LastErrMsg();
    return d.FileInfoText();
  }
  TRUDuzivu Player{nullptr};
};

}  // namespace

TEST_F(PlayerDecoder, AnswersForThePlayingFileLikeAProber) {
  for (const char* name : {"probe-programs.ts", "probe-meta.mkv"}) {
    TFFDecoder* decoder = Player.Decoder();
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(decoder->FileHandle(), nullptr);
    EXPECT_EQ(decoder->StreamCount(), -1);

    ASSERT_TRUE(Player.Open(Media(name))) << Player.LastErrMsg();
    EXPECT_NE(decoder->FileHandle(), nullptr);
    EXPECT_FALSE(decoder->OwnHandle());
    EXPECT_EQ(decoder->FileName(), Media(name));
    EXPECT_EQ(decoder->FileInfoText(), ProberText(Media(name))) << name;
    platform::RunMainLoop([] { return false; }, 300);
    EXPECT_EQ(decoder->FileInfoText(), ProberText(Media(name))) << name << " while playing";

    Player.Stop(true);
    EXPECT_EQ(decoder->FileHandle(), nullptr);
    EXPECT_EQ(decoder->StreamCount(), -1);
    EXPECT_EQ(decoder->FileInfoText(), "");
  }
}

TEST_F(PlayerDecoder, StreamsFoundWhileReadingReachTheAnswers) {
  // With the least probing the stream in no program turns up only while the input thread reads.
  ASSERT_TRUE(Player.opt_default("probesize", "32")) << Player.LastErrMsg();
  ASSERT_TRUE(Player.opt_default("analyzeduration", "0")) << Player.LastErrMsg();
  ASSERT_TRUE(Player.Open(Media("probe-programs.ts"))) << Player.LastErrMsg();
  TFFDecoder* decoder = Player.Decoder();
  EXPECT_LE(decoder->StreamCount(), 3);

  // Another thread asks all the time: every answer is whole.
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!done) {
      const auto info = decoder->MediaInfo();
      if (!info) continue;
      if (info->StreamCount != static_cast<int32_t>(info->Streams.size())) ++torn;
      const std::string text = decoder->FileInfoText();
      if (!text.empty() && text.compare(text.size() - 2, 2, "\r\n") != 0) ++torn;
      for (int i = 0; i < info->StreamCount; ++i) decoder->IsAudioStream(i);
    }
  });
  const bool grown = platform::RunMainLoop([&] { return decoder->StreamCount() == 3; }, 5000);
  done = true;
  reader.join();
  EXPECT_TRUE(grown) << decoder->StreamCount();
  EXPECT_EQ(torn, 0);
  EXPECT_EQ(decoder->AudioStreamCount(), 2);
  EXPECT_NE(decoder->FileInfoText().find("\r\nNo Program\r\n  Stream #2[0x102]"), std::string::npos)
      << decoder->FileInfoText();
}

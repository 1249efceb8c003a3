// Commands sent to the filters of a running playback's video filter graph.
#include <gtest/gtest.h>

#include <string>

#include "FFLoad/FFLoad.h"
#include "FFPlay/Player.h"
#include "Platform/MainThread.h"

using namespace tw;

namespace {

class FilterCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Player.LoadAVLib("", true)) << Player.LastErrMsg();
    Player.SetAudioDriver(adDummy);
  }
  void TearDown() override {
    Player.Stop(true);
    Player.UnloadAVLib();
  }
  void Wait(int AMs) { platform::RunMainLoop([] { return false; }, AMs); }
  TRUDuzivu Player{nullptr};
};

}  // namespace

TEST_F(FilterCommands, ReachTheRunningGraphAndReportRefusals) {
  // Nothing plays: there is no graph, and the command is no error.
  EXPECT_TRUE(Player.SendVideoFilterCommand("hue@tint", "s", "0", 0));

  Player.SetVideoFilters("hue@tint=s=1");
  ASSERT_TRUE(Player.Open(std::string(TW_MEDIA_DIR) + "/colors.mp4")) << Player.LastErrMsg();
  Wait(500);
  EXPECT_TRUE(Player.SendVideoFilterCommand("hue@tint", "s", "0", 0)) << Player.LastErrMsg();
  EXPECT_FALSE(Player.SendVideoFilterCommand("hue@tint", "nosuchcommand", "1", 0));
  EXPECT_EQ(Player.LastErrMsg().rfind("avfilter_graph_send_command() failed", 0), 0u) << Player.LastErrMsg();

  // The graph goes with the playback; a command after the stop does nothing.
  Player.Stop(true);
  EXPECT_EQ(Player.PlayState(), psStop);
  EXPECT_TRUE(Player.SendVideoFilterCommand("hue@tint", "s", "0", 0)) << Player.LastErrMsg();
}

// Commands from the main thread while the video thread rebuilds its graph (every seek does)
// and frees it at the end: no command reaches a graph that is being freed.
TEST_F(FilterCommands, SurviveGraphRebuildsAndTheEnd) {
  Player.SetVideoFilters("hue@tint=s=1");
  ASSERT_TRUE(Player.Open(std::string(TW_MEDIA_DIR) + "/colors.mp4")) << Player.LastErrMsg();
  for (int i = 0; i < 40; ++i) {
    if (i % 8 == 0) Player.Seek(int64_t{(i % 3) * 1000000});
    Player.SendVideoFilterCommand("hue@tint", "s", i % 2 ? "0" : "1", 0);
    Wait(10);
  }
  Player.Stop(false);
  for (int i = 0; i < 20; ++i) {
    Player.SendVideoFilterCommand("hue@tint", "s", "0", 0);
    Wait(5);
  }
  Player.Stop(true);
  EXPECT_EQ(Player.PlayState(), psStop);
}

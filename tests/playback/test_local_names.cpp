// Names of local files as a person types them: a relative name with a colon plays the file of
// that name, and names that would open another file than the one they name are refused.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>

#include "FFPlay/Player.h"
#include "PlayerRun.h"

using namespace tw;
using namespace tw::test;
namespace fs = std::filesystem;

namespace {

// A folder of its own, the current folder while the test runs, with a copy of a clip under a
// name whose text before the colon the media library would take for a protocol.
class LocalNames : public ::testing::Test {
 protected:
  static constexpr const char* kColonName = "2024-05-01T10:30.wav";

  void SetUp() override {
    char tmpl[] = "/tmp/tw-names.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    FDir = tmpl;
    fs::copy_file(std::string(TW_MEDIA_DIR) + "/tone.wav", FDir / kColonName);
    FOld = fs::current_path();
    fs::current_path(FDir);
  }
  void TearDown() override {
    std::error_code ec;
    fs::current_path(FOld, ec);
    fs::remove_all(FDir, ec);
  }

  fs::path FDir;
  fs::path FOld;
};

TEST_F(LocalNames, PlayerPlaysARelativeNameWithAColon) {
  const TPlayerRun run = RunPlayer({"--no-display", "--audio-driver", "dummy", "--commands", "0.3 stop", kColonName});
  EXPECT_EQ(run.ExitCode, 0) << run.Dump();
  const auto states = run.States();
  EXPECT_NE(std::find(states.begin(), states.end(), "psPlay"), states.end()) << run.Dump();
}

TEST_F(LocalNames, PlayerFailuresNameTheFileAsGiven) {
  const std::string wav = (FDir / kColonName).string();
  // The library would open a file named with the three characters "%00" for the URL.
  fs::copy_file(wav, wav + "%00.txt");
  const struct {
    std::string file;
    std::string message;
  } cases[] = {
      {"2024-05-02T10:30.wav", "No such file or directory"},  // not "Protocol not found"
      {"file://" + wav + "%00.txt", "a file URL cannot hold a zero byte (%00)"},
  };
  for (const auto& c : cases) {
    const TPlayerRun run = RunPlayer({"--no-display", "--audio-driver", "dummy", c.file});
    EXPECT_EQ(run.ExitCode, 1) << run.Dump();
    ASSERT_FALSE(run.Errors.empty()) << run.Dump();
    EXPECT_EQ(run.Errors.back(), "tarnwick-play: " + c.file + ": " + c.message) << run.Dump();
  }
}

// A name from a program's own code may hold a zero byte; the file before it must not play.
TEST_F(LocalNames, PlayerRefusesANameWithAZeroByte) {
  TRUDuzivu player(nullptr);
  ASSERT_TRUE(player.LoadAVLib("", true)) << player.LastErrMsg();
  player.SetDisableDisplay(true);
  player.SetAudioDriver(adDummy);
  const std::string wav = (FDir / kColonName).string();
  EXPECT_FALSE(player.Open(wav + std::string(1, '\0') + ".txt"));
  EXPECT_EQ(player.LastErrMsg(), wav + "\\0.txt: a file name cannot hold a zero byte");
  EXPECT_EQ(player.PlayState(), psStop);
  player.Stop(true);
  player.UnloadAVLib();
}

}  // namespace

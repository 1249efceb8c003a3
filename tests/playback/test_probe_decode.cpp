// tarnwick-probe --decode run as a program: its lines, the files it writes and its exit status.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

namespace {

// Wraps AText in single quotes for the shell and turns each embedded quote into '\'' (close,
// escaped quote, reopen), so it's becomes 'it'\''s' and reaches the program as one argument.
std::string Quote(const std::string& AText) {
  std::string quoted = "'";
  for (char c : AText) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

struct TRun {
  int ExitCode = -1;
  std::string Out;
};

// Runs tarnwick-probe with AArgs; standard error is dropped.
TRun RunProbe(const std::string& AArgs) {
  // Standard error goes to /dev/null, so Out holds only standard output; only the program path is
  // quoted here, and AArgs is pasted as given, so callers quote their own arguments.
  const std::string command = Quote(std::string(TW_BIN_DIR) + "/tarnwick-probe") + " " + AArgs + " 2>/dev/null";
  TRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.Out.append(buffer, n);
  const int status = pclose(pipe);
  // A probe ended by a signal leaves ExitCode at -1, as a failed popen does.
  run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::string Media(const std::string& AName) { return std::string(TW_MEDIA_DIR) + "/" + AName; }

class ProbeDecode : public ::testing::Test {
 protected:
  // One directory per process and test name keeps test cases from sharing files; TearDown removes
  // it with everything written into it.
  void SetUp() override {
    Dir = std::filesystem::temp_directory_path() /
          ("tw-probe-decode-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(Dir);
  }
  void TearDown() override { std::filesystem::remove_all(Dir); }
  std::filesystem::path Dir;
};

TEST_F(ProbeDecode, PicturesSnapshotAndSound) {
  const std::string bmp = (Dir / "shot.bmp").string();
  const std::string raw = (Dir / "sound.raw").string();
  // The whole command list is one quoted argument, so its semicolons reach the probe and not the
  // shell.
  const TRun run = RunProbe("--decode " + Quote("seek 1; prev; snapshot " + bmp + "; audio 0.5 " + raw) + " " +
                            Quote(Media("av.mp4")));
  EXPECT_EQ(run.ExitCode, 0) << run.Out;
  // av.mp4 has a key frame every second; the snapshot prints the picture it saved.
  const std::regex expected(
      "frame pts=1000000 key=1 type=I pos=[0-9]+\n"
      "frame pts=960000 key=0 type=[PB] pos=[0-9]+\n"
      "frame pts=960000 key=0 type=[PB] pos=[0-9]+\n"
      "audio pts=[0-9]+ bytes=88200\n");  // 0.5 s of 44.1 kHz stereo
  EXPECT_TRUE(std::regex_match(run.Out, expected)) << run.Out;
  EXPECT_EQ(std::filesystem::file_size(raw), 88200u);
  ASSERT_TRUE(std::filesystem::exists(bmp));
  EXPECT_GT(std::filesystem::file_size(bmp), 320u * 240u * 3u);
}

TEST_F(ProbeDecode, SoundFormatFromTheCommandLine) {
  const std::string raw = (Dir / "mono.raw").string();
  const TRun run = RunProbe("--channels 1 --rate 22050 --decode " + Quote("audio 0.5 " + raw) + " " +
                            Quote(Media("tone-48k-mono.wav")));
  EXPECT_EQ(run.ExitCode, 0) << run.Out;
  // The sizes fit 2 bytes a sample: 0.5 s × 22050 Hz × 1 channel × 2 = 22050, as 0.5 × 44100 × 2 ×
  // 2 = 88200 in the previous test.
  EXPECT_EQ(run.Out, "audio pts=0 bytes=22050\n");
  EXPECT_EQ(std::filesystem::file_size(raw), 22050u);
}

TEST_F(ProbeDecode, FailuresPrintAnErrorLineAndSetTheExitStatus) {
  const TRun run = RunProbe("--decode " + Quote("next; prev-key; audio 1 " + (Dir / "x.raw").string()) + " " +
                            Quote(Media("still.png")));
  EXPECT_EQ(run.ExitCode, 1);
  // The first command still works, so the output begins with its frame line before any error line.
  EXPECT_EQ(run.Out.find("frame pts="), 0u) << run.Out;
  EXPECT_NE(run.Out.find("\nerror Could not seek to the previous key-frame. \"image2\" format cannot to be seeked.\n"),
            std::string::npos)
      << run.Out;
  // The audio command reports its own error after the failed seek, so a failing command does not
  // stop the ones after it.
  EXPECT_NE(run.Out.find("\nerror no audio stream.\n"), std::string::npos) << run.Out;
}

TEST_F(ProbeDecode, BadCommandListIsAUsageError) {
  // Every argument list here is refused with exit status 2 and leaves standard output empty.
  for (const char* args : {"--decode 'jump 1'", "--decode next --channels 0", "--decode next --rate 100",
                           "--channels 2", "--decode next --json"}) {
    const TRun run = RunProbe(std::string(args) + " " + Quote(Media("av.mp4")));
    EXPECT_EQ(run.ExitCode, 2) << args;
    EXPECT_EQ(run.Out, "") << args;
  }
}

}  // namespace

// tarnwick-probe run as a program on the generated media.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// What one run left: its exit status (-1 when the shell did not exit normally) and everything
// written to standard output and standard error.
struct TProbeRun {
  int ExitCode = -1;
  std::string Out;
  std::string Err;
};

std::string Quoted(const std::string& AArg) {
  std::string q = "'";
  for (char c : AArg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string ReadFile(const std::filesystem::path& APath) {
  std::ifstream in(APath, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs the probe through the shell under timeout 60, with input from /dev/null and both output
// streams sent to files in a per-process temporary directory, then reads them back and removes the
// directory; the files keep the two streams apart without reading two pipes at once, and runs
// within this process use the directory one after another.
TProbeRun RunProbe(const std::vector<std::string>& AArgs) {
  const auto dir = std::filesystem::temp_directory_path() / ("tw-probe-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::string command = "timeout 60 " + Quoted(std::string(TW_BIN_DIR) + "/tarnwick-probe");
  for (const std::string& a : AArgs) command += " " + Quoted(a);
  command += " </dev/null >" + Quoted((dir / "out").string()) + " 2>" + Quoted((dir / "err").string());
  const int status = std::system(command.c_str());
  TProbeRun run;
  run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.Out = ReadFile(dir / "out");
  run.Err = ReadFile(dir / "err");
  std::filesystem::remove_all(dir);
  return run;
}

std::string Media(const char* AName) { return std::string(TW_MEDIA_DIR) + "/" + AName; }

// Drops trailing newlines, then returns what follows the last remaining one: "a\nb\n\n" gives "b",
// and text without a newline comes back whole.
std::string LastLine(const std::string& AText) {
  std::string text = AText;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  const size_t nl = text.rfind('\n');
  return nl == std::string::npos ? text : text.substr(nl + 1);
}

}  // namespace

TEST(ProbeTool, PrintsTheInformationText) {
  const TProbeRun run = RunProbe({Media("probe-programs.ts")});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  // rfind(x, 0) == 0 checks that Out starts with x; the information text ends its lines with \r\n.
  EXPECT_EQ(run.Out.rfind("File Name: " + Media("probe-programs.ts") + "\r\nFormat Name: mpegts\r\n", 0), 0u) << run.Out;
  EXPECT_NE(run.Out.find("\r\nNo Program\r\n  Stream #2[0x102], 1/90000: Audio: mp2"), std::string::npos) << run.Out;
  EXPECT_EQ(run.Out.substr(run.Out.size() - 2), "\r\n");
}

TEST(ProbeTool, JsonRecords) {
  const TProbeRun run = RunProbe({"--json", "--format", "mpegts", Media("probe-programs.ts")});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  // Each piece is searched for exactly as written, so spacing and value formatting count, while
  // the order of the records is not checked.
  for (const char* piece :
       {"\"format_name\": \"mpegts\"", "\"force_format\": \"mpegts\"", "\"stream_count\": 3", "\"program_count\": 2",
        "\"audio_stream_count\": 2", "\"first_subtitle_stream_index\": -1", "\"stream_index\": [0, 1]",
        "\"service_name\": \"One\"", "\"display_aspect_ratio\": \"4/3\"", "\"frame_rate\": \"30000/1001\"",
        "\"language\": \"eng\"", "\"sample_rate\": 48000"})
    EXPECT_NE(run.Out.find(piece), std::string::npos) << piece << "\n" << run.Out;
}

// Problems with the file or format give exit status 1, bad options or no file give 2, and in every
// case the reason is the last line of standard error while standard output stays empty.
TEST(ProbeTool, FailuresEndWithTheReason) {
  const struct {
    std::vector<std::string> args;
    int code;
    std::string last;
  } cases[] = {
      {{Media("missing.mkv")}, 1, "tarnwick-probe: " + Media("missing.mkv") + ": No such file or directory"},
      {{"--format", "no_such_format", Media("tone.wav")}, 1, "tarnwick-probe: Unknown input format: no_such_format"},
      {{Media("random.bin")}, 1, "tarnwick-probe: " + Media("random.bin") + ": Invalid data found when processing input"},
      {{"--opt", "no_such_option=1", Media("tone.wav")}, 2,
       "tarnwick-probe: --opt no_such_option=1: Option not found: no_such_option"},
      {{}, 2, "Run tarnwick-probe --help for the options."},
      // A zero byte to a reader of URLs; the media library would open a file named with "%00".
      {{"file://" + Media("tone.wav") + "%00.txt"}, 1,
       "tarnwick-probe: file://" + Media("tone.wav") + "%00.txt: a file URL cannot hold a zero byte (%00)"},
  };
  for (const auto& c : cases) {
    const TProbeRun run = RunProbe(c.args);
    EXPECT_EQ(run.ExitCode, c.code) << c.last << "\n" << run.Err;
    // Only the last line is compared, so log lines written before the reason do not matter.
    EXPECT_EQ(LastLine(run.Err), c.last);
    EXPECT_TRUE(run.Out.empty()) << run.Out;
  }
}

// The media library takes "2024-05-01T10" for the name of a protocol; the file opens all the same.
TEST(ProbeTool, RelativeNamesWithAColonAreLocalFiles) {
  // mkdtemp replaces the six X's with a unique suffix and creates the directory, which needs a
  // writable array rather than a string literal.
  char tmpl[] = "/tmp/tw-probe-names.XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::filesystem::path dir = tmpl;
  std::filesystem::copy_file(Media("tone.wav"), dir / "2024-05-01T10:30.wav");
  const std::filesystem::path old = std::filesystem::current_path();
  // The runs name the file relative to this directory, and the working directory belongs to the
  // whole test process, so it is restored right after the three runs, before any assertion could
  // leave the test early.
  std::filesystem::current_path(dir);
  const TProbeRun found = RunProbe({"2024-05-01T10:30.wav"});
  const TProbeRun json = RunProbe({"--json", "2024-05-01T10:30.wav"});
  // A name of the same form that does not exist must fail as a missing file, with status 1.
  const TProbeRun missing = RunProbe({"2024-05-02T10:30.wav"});
  std::filesystem::current_path(old);
  std::filesystem::remove_all(dir);

  EXPECT_EQ(found.ExitCode, 0) << found.Err;
  EXPECT_EQ(found.Out.rfind("File Name: 2024-05-01T10:30.wav\r\nFormat Name: wav\r\n", 0), 0u) << found.Out;
  EXPECT_EQ(json.ExitCode, 0) << json.Err;
  EXPECT_NE(json.Out.find("\"2024-05-01T10:30.wav\""), std::string::npos) << json.Out;
  EXPECT_EQ(missing.ExitCode, 1);
  EXPECT_EQ(LastLine(missing.Err), "tarnwick-probe: 2024-05-02T10:30.wav: No such file or directory");
}

TEST(ProbeTool, UnusedDemuxerOptionIsLogged) {
  // An option the demuxer does not use is only logged at error level; the probe still exits with 0
  // and prints the information text.
  const TProbeRun run = RunProbe({"--opt", "skip_changes=1", Media("probe-meta.mkv")});
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_NE(run.Err.find("[Error] Option skip_changes not found, ignored."), std::string::npos) << run.Err;
  EXPECT_EQ(run.Out.rfind("File Name: ", 0), 0u);
}

TEST(ProbeTool, HelpAndVersion) {
  const TProbeRun help = RunProbe({"--help"});
  EXPECT_EQ(help.ExitCode, 0);
  EXPECT_EQ(help.Out.rfind("Usage: tarnwick-probe [options] FILE\n", 0), 0u) << help.Out;
  for (const char* option : {"--json", "--format NAME", "--opt NAME=VALUE", "--read-timeout MS", "--lib-dir DIR",
                             "--log-level LEVEL", "--version"})
    EXPECT_NE(help.Out.find(option), std::string::npos) << option;
  const TProbeRun version = RunProbe({"--version"});
  EXPECT_EQ(version.ExitCode, 0) << version.Err;
  EXPECT_EQ(version.Out.rfind("tarnwick-probe ", 0), 0u) << version.Out;
  // The version text carries a line that starts with "avformat " after its first line.
  EXPECT_NE(version.Out.find("\navformat "), std::string::npos) << version.Out;
}

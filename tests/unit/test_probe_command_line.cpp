// tarnwick-probe's command line and its JSON output.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FFLoad/FFLoad.h"
#include "JsonOutput.h"
#include "ProbeCommandLine.h"

using namespace tw;
using namespace tw::probe;

namespace {

// Puts the program name in front as argv[0], as a real command line has it; the c_str pointers
// stay valid because AArgs outlives the call.
bool Parse(const std::vector<std::string>& AArgs, TProbeCommandLine& ACmd, std::string& AError,
           const std::vector<TExtraOptionSpec>& AExtra = {}) {
  std::vector<const char*> argv{"tarnwick-probe"};
  for (const std::string& a : AArgs) argv.push_back(a.c_str());
  return ParseProbeCommandLine(static_cast<int>(argv.size()), argv.data(), AExtra, ACmd, AError);
}

}  // namespace

TEST(ProbeCommandLine, AcceptedLines) {
  TProbeCommandLine c;
  std::string error;
  // Takes both the NAME=VALUE form and the separate-value form; repeated --opt pairs are all kept,
  // in the order given.
  ASSERT_TRUE(Parse({"--json", "--format=mpegts", "--opt", "probesize=32", "--opt", "analyzeduration=0",
                     "--read-timeout", "250", "--lib-dir", "/opt/av", "--log-level", "debug", "in.ts"},
                    c, error))
      << error;
  EXPECT_TRUE(c.Json);
  EXPECT_EQ(c.Format.value_or(""), "mpegts");
  EXPECT_EQ(c.LibOptions, (std::vector<std::pair<std::string, std::string>>{{"probesize", "32"}, {"analyzeduration", "0"}}));
  EXPECT_EQ(c.ReadTimeout.value_or(-1), 250);
  // LibDirGiven records that the option was given at all, apart from the text of LibDir.
  EXPECT_TRUE(c.LibDirGiven);
  EXPECT_EQ(c.LibDir, "/opt/av");
  EXPECT_EQ(c.LogLevel, "debug");
  EXPECT_EQ(c.File, "in.ts");

  TProbeCommandLine d;
  // After --, an argument starting with a dash is taken as the FILE, and unset options keep their
  // defaults.
  ASSERT_TRUE(Parse({"--", "-odd name.mkv"}, d, error)) << error;
  EXPECT_EQ(d.File, "-odd name.mkv");
  EXPECT_FALSE(d.Json);
  EXPECT_FALSE(d.ReadTimeout);

  TProbeCommandLine e;
  // --version alone is accepted without a FILE.
  ASSERT_TRUE(Parse({"--version"}, e, error)) << error;
  EXPECT_TRUE(e.ShowVersion);
}

// Each rejected line must give exactly this message, whether the problem is a missing, extra or
// malformed value, a value where none is taken, or an unknown option.
TEST(ProbeCommandLine, RejectedLines) {
  const struct {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{}, "missing FILE"},
      {{"a.mkv", "b.mkv"}, "only one FILE can be probed, got a.mkv and b.mkv"},
      {{"--read-timeout", "-1", "a"}, "--read-timeout: expected 0 or more, got -1"},
      {{"--read-timeout", "x", "a"}, "--read-timeout: expected 0 or more, got x"},
      {{"--opt", "novalue", "a"}, "--opt: expected NAME=VALUE, got novalue"},
      {{"--opt", "=1", "a"}, "--opt: expected NAME=VALUE, got =1"},
      {{"--format", "", "a"}, "--format: expected a format name, got an empty text"},
      {{"--log-level", "loud", "a"},
       "--log-level: expected quiet, panic, fatal, error, warning, info, verbose or debug (or a number), got loud"},
      {{"--json=1", "a"}, "--json: takes no value"},
      {{"a", "--format"}, "--format: needs a value"},
      {{"--decode", "a"}, "unknown option --decode"},
  };
  for (const auto& c : cases) {
    // A fresh command for each case, so no earlier parse can leave fields set.
    TProbeCommandLine cmd;
    std::string error;
    EXPECT_FALSE(Parse(c.args, cmd, error)) << c.error;
    EXPECT_EQ(error, c.error);
  }
}

TEST(ProbeCommandLine, OptionsOfFurtherModesAreKeptInOrder) {
  // The second field says whether the option takes a value: --decode is a flag and --frames takes
  // one.
  const std::vector<TExtraOptionSpec> extra = {{"--decode", false}, {"--frames", true}};
  TProbeCommandLine c;
  std::string error;
  // Each occurrence is kept in order, with the flag's value empty; ExtraValue returns the last
  // value given, an empty but present value for a flag, and nothing for an option never given.
  ASSERT_TRUE(Parse({"--decode", "--frames", "3", "--frames=5", "a.mkv"}, c, error, extra)) << error;
  EXPECT_EQ(c.Extra, (std::vector<std::pair<std::string, std::string>>{{"--decode", ""}, {"--frames", "3"}, {"--frames", "5"}}));
  EXPECT_EQ(c.ExtraValue("--frames").value_or(""), "5");
  EXPECT_TRUE(c.ExtraValue("--decode"));
  EXPECT_FALSE(c.ExtraValue("--seek"));
  TProbeCommandLine d;
  // A flag given with = is refused, as --json is.
  EXPECT_FALSE(Parse({"--decode=1", "a"}, d, error, extra));
  EXPECT_EQ(error, "--decode: takes no value");
}

TEST(ProbeJson, Strings) {
  const struct {
    std::string text;
    std::string json;
  } cases[] = {
      {"plain", "\"plain\""},
      {"q\"b\\", "\"q\\\"b\\\\\""},
      {"a\nb\r\tc", "\"a\\nb\\r\\tc\""},
      {std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\\u007f\""},
      {"\xC3\xA9\xE5\x90\x8D", "\"\xC3\xA9\xE5\x90\x8D\""},   // UTF-8 passes
      {"a\xFF" "b", "\"a\\ufffdb\""},                        // a stray byte
      {"\xC3", "\"\\ufffd\""},                               // a cut sequence
      {"\xE0\x80\x80", "\"\\ufffd\\ufffd\\ufffd\""},         // overlong
      {"\xED\xA0\x80", "\"\\ufffd\\ufffd\\ufffd\""},         // a surrogate
  };
  for (const auto& c : cases) EXPECT_EQ(JsonString(c.text), c.json) << c.json;
}

TEST(ProbeJson, RecordsWithUnknownTimes) {
  // Loaded before MediaInfoJson and unloaded once it has returned; the checks that follow only
  // search the finished text.
  ASSERT_TRUE(FFLoader().Load(kDecoderLibraries)) << FFLoader().LastErrMsg();
  TMediaInfo info;
  info.FileName = "x.ts";
  info.StreamCount = 2;
  // An unknown time must be written as JSON null, not as a number.
  info.File.StartTime = AV_NOPTS_VALUE;
  info.File.Title = "T\"1";
  TAVProgram program;
  program.id = 7;
  program.stream_index = {0, 1};
  program.metadata = {{"name", "P"}};
  info.Programs.push_back(program);
  info.Streams.resize(2);
  info.Streams[0].Kind = AVMEDIA_TYPE_VIDEO;
  info.Streams[0].Video.Width = 720;
  info.Streams[0].Video.SAR = AVRational{16, 15};
  info.Streams[0].Video.PixFmt = AV_PIX_FMT_YUV420P;
  info.Streams[0].Video.StartTime = AV_NOPTS_VALUE;
  info.Streams[1].Kind = AVMEDIA_TYPE_AUDIO;
  info.Streams[1].Audio.SampleFormat = AV_SAMPLE_FMT_FLTP;
  const std::string json = MediaInfoJson(info, "mpegts");
  FFLoader().Unload(kDecoderLibraries);
  // Pieces are searched one by one, so the order of keys and the layout around them are not fixed
  // by this test.
  for (const char* piece : {"\"name\": \"x.ts\"", "\"force_format\": \"mpegts\"", "\"start_time\": null",
                            "\"title\": \"T\\\"1\"", "\"stream_index\": [0, 1]", "\"metadata\": {\n",
                            "\"name\": \"P\"", "\"kind\": \"video\"", "\"sample_aspect_ratio\": \"16/15\"",
                            "\"pix_fmt\": \"yuv420p\"", "\"kind\": \"audio\"", "\"sample_fmt\": \"fltp\""})
    EXPECT_NE(json.find(piece), std::string::npos) << piece << "\n" << json;
  // The text must be one object that ends with a newline.
  EXPECT_EQ(json.front(), '{');
  EXPECT_EQ(json.substr(json.size() - 2), "}\n");
}

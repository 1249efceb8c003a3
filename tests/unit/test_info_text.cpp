// The information text: its building blocks, and whole texts of contexts made here and of the
// generated media.
#include <gtest/gtest.h>

#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "FFDecode/Decoder.h"
#include "FFDecode/InfoText.h"
#include "FFDecode/MediaInfo.h"
#include "FFLoad/FFEntries.h"
#include "FFLoad/FFLoad.h"

using namespace tw;

namespace {

// Tests written with TEST_F on this fixture get the decoder libraries loaded once for the whole
// suite, because they make contexts, dictionaries or decoders through ff:: calls; the
// InfoTextBlocks tests run without them.
class InfoText : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(FFLoader().Load(kDecoderLibraries)) << FFLoader().LastErrMsg(); }
  static void TearDownTestSuite() { FFLoader().Unload(kDecoderLibraries); }
};

// Joins AName to the TW_MEDIA_DIR macro with a slash; the generated media files are looked up
// there.
std::string Media(const char* AName) { return std::string(TW_MEDIA_DIR) + "/" + AName; }

// The text split at its CR LF line ends; a line end without CR fails the test.
std::vector<std::string> Lines(const std::string& AText) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < AText.size()) {
    const size_t lf = AText.find('\n', start);
    // EXPECT rather than ASSERT, since gtest's ASSERT macros can only be used in functions that
    // return void.
    EXPECT_NE(lf, std::string::npos) << "the text does not end with a line end";
    if (lf == std::string::npos) break;
    EXPECT_TRUE(lf > start && AText[lf - 1] == '\r') << "line without CR: " << AText.substr(start, lf - start);
    // The CR is cut only when it is there, so a line that failed the check above is still kept
    // whole and shows up in the later comparison.
    lines.push_back(AText.substr(start, lf > start && AText[lf - 1] == '\r' ? lf - 1 - start : lf - start));
    start = lf + 1;
  }
  return lines;
}

// A failed load is recorded as a failure, but the test goes on to compare whatever text
// FileInfoText gives back.
std::string TextOf(const std::string& AFile) {
  TFFDecoder d(nullptr);
  EXPECT_TRUE(d.LoadFile(AFile)) << d.LastErrMsg();
  return d.FileInfoText();
}

// A context with AStreams streams (no input), freed with the object.
struct TContext {
  // No input is opened, so the text is built only from the fields set here or by the test: each
  // stream gets a 1/1000 time base and the audio type.
  explicit TContext(int AStreams) : Ic(ff::avformat_alloc_context()) {
    for (int i = 0; i < AStreams; ++i) {
      AVStream* st = ff::avformat_new_stream(Ic, nullptr);
      st->time_base = AVRational{1, 1000};
      st->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
    }
  }
  // avformat_free_context also frees the streams and programs that were added to the context.
  ~TContext() { ff::avformat_free_context(Ic); }
  // A program with AId listing AStreams (the library keeps the program in the context).
  void AddProgram(int AId, const std::vector<unsigned>& AStreams) {
    // av_program_add_stream_index looks the program up again by its id, which is why p->id is
    // passed rather than p.
    AVProgram* p = ff::av_new_program(Ic, AId);
    for (unsigned s : AStreams) ff::av_program_add_stream_index(Ic, p->id, s);
  }
  AVFormatContext* Ic;
};

// The lines of the text that start a program, a stream or "No Program", shortened to their
// first words ("Program 1", "Stream #2", "No Program").
std::vector<std::string> Outline(const std::string& AText) {
  // Example: "Program 1 " gives "Program 1" (cut at the space after index 8); "No Program" has no
  // space after index 8 and stays whole; "  Stream #0[0x100], ..." is cut at '[' to "Stream #0".
  // Program lines must start in column 0 and stream lines with two spaces, and metadata lines are
  // skipped.
  std::vector<std::string> outline;
  for (const std::string& line : Lines(AText)) {
    if (line.rfind("Program ", 0) == 0 || line == "No Program")
      outline.push_back(line.substr(0, line.find(' ', 8)));
    else if (line.rfind("  Stream #", 0) == 0)
      outline.push_back(line.substr(2, line.find_first_of(",[(") - 2));
  }
  return outline;
}

}  // namespace

// Times are in microseconds and 5 ms are added before cutting: 994999 + 5000 = 999999 gives .999,
// while 995000 reaches a whole second. At INT64_MAX the text is the value cut without the 5 ms
// (54.775807 s shows .775).
TEST(InfoTextBlocks, FormatTime) {
  const struct {
    int64_t t;
    const char* text;
  } cases[] = {
      {AV_NOPTS_VALUE, "N/A"},
      {0, "00:00:00.005"},
      {3723456700, "01:02:03.461"},  // 5 ms are added before the milliseconds are cut
      {994999, "00:00:00.999"},
      {995000, "00:00:01.000"},
      {int64_t{360000} * 1000000, "100:00:00.005"},
      {-500000, "-00:00:00.495"},    // between -1 s and 0 the sign stays
      {-4999, "00:00:00.000"},       // rounds up to 0
      {-2500000, "-00:00:02.495"},
      {INT64_MAX, "2562047788:00:54.775"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatTime(c.t), c.text) << c.t;
}

// Seconds are t * num / den with six decimals: 135000 at 1/90000 gives 1.500000. Unlike
// FormatTime, which gives "N/A", a missing time gives an empty string.
TEST_F(InfoText, FormatSeconds) {
  const struct {
    AVRational tb;
    int64_t t;
    const char* text;
  } cases[] = {
      {{1, 90000}, 135000, "1.500000"},
      {{1, 1000000}, 1423344, "1.423344"},
      {{1, 1000}, 250, "0.250000"},
      {{1, 1000000}, -500000, "-0.500000"},  // the sign of times between -1 s and 0
      {{1, 1000000}, -1500000, "-1.500000"},
      {{1, 90000}, AV_NOPTS_VALUE, ""},
      {{1, 0}, 3, "3.000000"},  // a zero denominator counts as the numerator
  };
  for (const auto& c : cases) EXPECT_EQ(FormatSeconds(c.tb, c.t), c.text) << c.t << " at " << c.tb.num << "/" << c.tb.den;
}

// The cases show three shapes: whole multiples of 1000 with a k (90000 gives 90k), other whole
// rates plain (25), and fractional ones with two decimals (30000/1001 gives 29.97).
TEST(InfoTextBlocks, FormatRate) {
  const struct {
    AVRational rate;
    const char* unit;
    const char* text;
  } cases[] = {
      {{30000, 1001}, "fps", ", 29.97 fps"},
      {{25, 1}, "fps", ", 25 fps"},
      {{90000, 1}, "tbn", ", 90k tbn"},
      {{1000, 1}, "tbn", ", 1k tbn"},
      {{2997, 100}, "fps", ", 29.97 fps"},
      {{24000, 1001}, "tbr", ", 23.98 tbr"},
      {{1, 2}, "fps", ", 0.50 fps"},
      {{2147483647, 1}, "tbn", ", 2147483647 tbn"},  // the hundredths do not fit 32 bits
      {{2000000000, 1}, "tbn", ", 2000000k tbn"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatRate(c.rate, c.unit), c.text) << c.rate.num << "/" << c.rate.den;
}

TEST(InfoTextBlocks, FileSizeText) {
  const struct {
    int64_t size;
    const char* text;
  } cases[] = {
      {-1, "-1 Byte"},
      {0, "0 Byte"},
      {1024, "1024 Byte"},
      {1025, "1.00 KB"},
      {1048576, "1024.00 KB"},
      {1048577, "1.00 MB"},
      {1073741824, "1024.00 MB"},
      {1610612736, "1.50 GB"},
      {int64_t{5} << 40, "5120.00 GB"},
  };
  for (const auto& c : cases) EXPECT_EQ(FileSizeText(c.size), c.text) << c.size;
}

TEST(InfoTextBlocks, NumbersIgnoreTheLocale) {
  // A locale whose decimal separator is a comma, compiled for this test.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("tw-locale-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string command = "localedef -i de_DE -f UTF-8 '" + (dir / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
  // This fails when localedef or the de_DE source is missing; the test is then skipped further
  // down instead of failing.
  const bool built = std::system(command.c_str()) == 0;
  const char* oldPath = std::getenv("LOCPATH");
  const std::string savedPath = oldPath ? oldPath : "";
  // LOCPATH makes setlocale look for de_DE.UTF-8 in the freshly built directory.
  setenv("LOCPATH", dir.c_str(), 1);
  // Copied into a string, because the pointer setlocale returns may be overwritten by the next
  // setlocale call.
  const std::string oldLocale = std::setlocale(LC_NUMERIC, nullptr);
  const bool active = built && std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  char probe[16] = "";
  // Formatting 1.5 under the locale proves that the comma separator is really in force; this is
  // checked at the assertion below.
  if (active) std::snprintf(probe, sizeof probe, "%.2f", 1.5);
  const std::string size = FileSizeText(1025);
  const std::string rate = FormatRate(AVRational{30000, 1001}, "fps");
  // The locale and LOCPATH are put back and the directory is removed before any assertion or skip,
  // since those return early and would leave later tests running under the comma locale.
  std::setlocale(LC_NUMERIC, oldLocale.c_str());
  if (oldPath)
    setenv("LOCPATH", savedPath.c_str(), 1);
  else
    unsetenv("LOCPATH");
  std::filesystem::remove_all(dir);
  if (!active) GTEST_SKIP() << "no locale with a decimal comma could be made";
  ASSERT_STREQ(probe, "1,50");  // the locale is in force
  EXPECT_EQ(size, "1.00 KB");
  EXPECT_EQ(rate, ", 29.97 fps");
}

// Keys are padded to 16 columns before ": ", and longer keys are not cut. Continuation lines of a
// value have a blank key, and entries are indented two more than the indent given. A CR shows as a
// space and \b, \v and \f are dropped.
TEST_F(InfoText, MetadataLines) {
  const struct {
    std::vector<std::pair<const char*, const char*>> entries;
    const char* indent;
    std::vector<std::string> lines;
  } cases[] = {
      {{}, "", {}},
      {{{"language", "eng"}}, "", {}},  // "language" alone: nothing
      {{{"language", "eng"}, {"title", "T"}}, "", {"Metadata:", "  title           : T"}},
      {{{"comment", "first line\nsecond line"}},
       "  ",
       {"  Metadata:", "    comment         : first line", "                    : second line"}},
      {{{"a", "x\r\ny"}}, "", {"Metadata:", "  a               : x ", "                  : y"}},
      {{{"a", "b\bc\vd\fe"}}, "", {"Metadata:", "  a               : bcde"}},
      {{{"a_key_longer_than_16", "v"}}, "", {"Metadata:", "  a_key_longer_than_16: v"}},
  };
  for (const auto& c : cases) {
    AVDictionary* dict = nullptr;
    // With flags 0, av_dict_set copies the key and the value, so the string literals can be passed
    // in directly.
    for (const auto& [k, v] : c.entries) ff::av_dict_set(&dict, k, v, 0);
    TInfoLines lines;
    AddMetadata(lines, dict, c.indent);
    ff::av_dict_free(&dict);
    EXPECT_EQ(lines, c.lines) << (c.entries.empty() ? "(none)" : c.entries[0].first);
  }
}

TEST_F(InfoText, LongMetadataValuesStayWholeAndValid) {
  // 300 bytes of two-byte characters in one run: nothing is cut, least of all inside a character.
  std::string value;
  for (int i = 0; i < 150; ++i) value += "\xC3\xA9";  // é
  AVDictionary* dict = nullptr;
  ff::av_dict_set(&dict, "title", value.c_str(), 0);
  TInfoLines lines;
  AddMetadata(lines, dict, "");
  ff::av_dict_free(&dict);
  // One "Metadata:" line and one entry line for the title.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "  title           : " + value);
}

// Streams appear under each program that lists them, in listing order, so a shared stream appears
// twice. "No Program" comes only when some stream is in no program, and when there are no programs
// the streams are listed without any heading.
TEST_F(InfoText, StreamsOutsideEveryProgramFollowNoProgram) {
  const struct {
    const char* name;
    int streams;
    std::vector<std::pair<int, std::vector<unsigned>>> programs;
    std::vector<std::string> outline;
  } cases[] = {
      {"no programs", 2, {}, {"Stream #0", "Stream #1"}},
      {"one program lists two of three", 3, {{1, {0, 2}}},
       {"Program 1", "Stream #0", "Stream #2", "No Program", "Stream #1"}},
      {"a stream shared by two programs", 3, {{1, {0, 1}}, {2, {0}}},  // 3 listings, 3 streams
       {"Program 1", "Stream #0", "Stream #1", "Program 2", "Stream #0", "No Program", "Stream #2"}},
      {"every stream listed", 2, {{7, {1}}, {8, {0}}}, {"Program 7", "Stream #1", "Program 8", "Stream #0"}},
  };
  for (const auto& c : cases) {
    TContext ctx(c.streams);
    for (const auto& [id, streams] : c.programs) ctx.AddProgram(id, streams);
    EXPECT_EQ(Outline(FileInfoText(ctx.Ic, 0)), c.outline) << c.name;
  }
}

// A zero denominator is read as num/num, so 5/0 is shown as 1/1, and a start of 3 ticks reads
// 3.000000 s.
TEST_F(InfoText, TimeBaseWithoutDenominatorIsReadNotRepaired) {
  TContext ctx(1);
  AVStream* st = ctx.Ic->streams[0];
  st->time_base = AVRational{5, 0};  // read as 5/5
  st->start_time = 3;
  const std::vector<std::string> lines = Lines(FileInfoText(ctx.Ic, 0));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().rfind("  Stream #0, 1/1: ", 0), 0u) << lines.back();
  EXPECT_NE(lines.back().find(", start: 3.000000"), std::string::npos) << lines.back();
  // The library's own record is left as it was.
  EXPECT_EQ(st->time_base.num, 5);
  EXPECT_EQ(st->time_base.den, 0);
}

// The video stream belongs to both programs, so its line is expected twice. Program lines keep
// their trailing space, which the exact comparison checks.
TEST_F(InfoText, ProgramsAndStreamsOfATransportStream) {
  const std::string file = Media("probe-programs.ts");
  const std::vector<std::string> lines = Lines(TextOf(file));
  const std::string video =
      "  Stream #0[0x100], 1/90000: Video: mpeg2video (Main) ([2][0][0][0] / 0x0002), yuv420p(tv, progressive), "
      "720x576 [SAR 16:15 DAR 4:3], 29.97 fps, 29.97 tbr, 90k tbn, start: 1.433367, duration: 00:00:00.505";
  const std::vector<std::string> expected = {
      "File Name: " + file,
      "Format Name: mpegts",
      "Format Long Name: MPEG-TS (MPEG-2 Transport Stream)",
      "File Size: 203.24 KB",
      "Duration: 00:00:00.515, start: 1.423344, bitrate: 3261 kb/s",
      "Program 1 ",
      "  Metadata:",
      "    service_name    : One",
      "    service_provider: FFmpeg",
      video,
      "  Stream #1[0x101](eng), 1/90000: Audio: mp2 ([3][0][0][0] / 0x0003), 48000 Hz, mono, fltp, 64 kb/s, start: "
      "1.423344, duration: 00:00:00.389",
      "Program 2 ",
      "  Metadata:",
      "    service_name    : Two",
      "    service_provider: FFmpeg",
      video,
      "No Program",
      "  Stream #2[0x102], 1/90000: Audio: mp2, 48000 Hz, mono, s16p, 64 kb/s, start: 1.423344, duration: "
      "00:00:00.389",
  };
  EXPECT_EQ(lines, expected);
}

TEST_F(InfoText, MetadataChaptersAndAStreamOfAMatroskaFile) {
  const std::string file = Media("probe-meta.mkv");
  const std::vector<std::string> expected = {
      "File Name: " + file,
      "Format Name: matroska,webm",
      "Format Long Name: Matroska / WebM",
      "File Size: 56.28 KB",
      "Metadata:",
      "  title           : Probe sample",
      "  encoder         : Lavf",
      "  ARTIST          : Tarnwick",
      "  DATE            : 2012-05-01",
      "  track           : 3/12",
      "  COMMENT         : first line",
      "                  : second line",
      "  LANGUAGE        : eng",
      "Duration: 00:00:00.525, start: 0.000000, bitrate: 886 kb/s",
      "Chapter #0: start 0.000000, end 0.250000",
      "  Metadata:",
      "    title           : Opening",
      "Chapter #1: start 0.250000, end 0.500000",
      "  Metadata:",
      "    title           : Closing",
      "  Stream #0, 1/1000: Video: mpeg4 (Simple Profile), yuv420p(progressive), 320x240 [SAR 1:1 DAR 4:3], 25 fps, "
      "25 tbr, 1k tbn, start: 0.000000",
      "  Metadata:",
      "    ENCODER         : Lavc mpeg4",
      "    DURATION        : 00:00:00.520000000",
  };
  EXPECT_EQ(Lines(TextOf(file)), expected);
}

TEST_F(InfoText, LanguageAloneShowsNoMetadata) {
  const std::vector<std::string> lines = Lines(TextOf(Media("probe-language.flac")));
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[3], "File Size: 8.85 KB");
  EXPECT_EQ(lines[4], "Duration: 00:00:00.205, start: 0.000000, bitrate: 362 kb/s");
  for (const std::string& line : lines) EXPECT_EQ(line.find("Metadata:"), std::string::npos) << line;
}

// The codec's aspect ratio is shown in the brackets and the container's follows after them.
TEST_F(InfoText, ContainerAspectRatioThatDiffersFromTheCodecs) {
  const std::vector<std::string> lines = Lines(TextOf(Media("probe-sar.mkv")));
  bool found = false;
  for (const std::string& line : lines)
    if (line.rfind("  Stream #0, 1/1000: Video: h264", 0) == 0) {
      found = true;
      EXPECT_NE(line.find("160x120 [SAR 1:1 DAR 4:3], SAR 4:3 DAR 16:9, 25 fps, 25 tbr, 1k tbn, start: 0.000000"),
                std::string::npos)
          << line;
    }
  EXPECT_TRUE(found);
}

// There are no streams and no input. A missing duration prints N/A, the start part is left out
// when there is no start time, and a zero bit rate prints N/A.
TEST_F(InfoText, NoDurationAndNoBitRate) {
  TContext ctx(0);
  ctx.Ic->duration = AV_NOPTS_VALUE;
  ctx.Ic->start_time = AV_NOPTS_VALUE;
  ctx.Ic->bit_rate = 0;
  const std::vector<std::string> lines = Lines(FileInfoText(ctx.Ic, 0));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[2], "File Size: 0 Byte");
  EXPECT_EQ(lines[3], "Duration: N/A, bitrate: N/A");
}

// A stream whose pictures are stored turned or mirrored says how they are stood upright; a plain
// one says nothing of it.
TEST_F(InfoText, TurnedStreamsNameTheirTurn) {
  // Each file must give exactly one line starting with "  Stream #0". For turned-0, "10240 tbn
  // (default)" standing together proves that no turn is named.
  const struct {
    const char* File;
    const char* Expected;  // in the video stream's line
  } cases[] = {
      {"turned-0.mp4", "10 fps, 10 tbr, 10240 tbn (default), start: 0.000000"},
      {"turned-90.mp4", "10 fps, 10 tbr, 10240 tbn, rotation 90 (default), start: 0.000000"},
      {"turned-180.mp4", "10240 tbn, rotation 180 (default)"},
      {"turned-270.mp4", "10240 tbn, rotation 270 (default)"},
      {"turned-mirror.mp4", "10240 tbn, mirrored (default)"},
      {"turned-tag-90.mkv", "10 fps, 10 tbr, 1k tbn, rotation 90 (default), start: 0.000000"},
  };
  for (const auto& c : cases) {
    int streams = 0;
    for (const std::string& line : Lines(TextOf(Media(c.File))))
      if (line.rfind("  Stream #0", 0) == 0) {
        ++streams;
        EXPECT_NE(line.find(c.Expected), std::string::npos) << c.File << ": " << line;
      }
    EXPECT_EQ(streams, 1) << c.File;
  }
}

/*
 * Tests three option utilities: GrowArray's size checks and zero fill, ErrorText's table of error
 * texts checked against the library's av_strerror, and TFFOptions::parse_options. parse_options
 * sorts command-line words into a global and a file group using a definition table, sends other
 * options into library option dictionaries, and logs each step. The Parse helper runs one parse
 * and collects the lines logged meanwhile. A TFFOptions needs init_parse_context before each
 * parse, because a second parse on a used context throws std::logic_error, and
 * uninit_parse_context frees what the parse built. Most suites load the player libraries once per
 * suite, while the tests that unload them show how the code answers without them.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "FFLoad/FFEntries.h"
#include "FFLoad/FFLoad.h"
#include "FFLog/FFLog.h"
#include "FFUtils/ErrorText.h"
#include "FFUtils/OptionParser.h"
#include "FFUtils/Options.h"
#include "OptionTestSupport.h"

using namespace tw;
using namespace tw::optest;

namespace {

// Loads the libraries once per suite. The empty subclasses below give each group its own suite, so
// a group loads them again even after an earlier test has unloaded them.
class WithLibraries : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(FFLoader().Load(kPlayerLibraries)) << FFLoader().LastErrMsg(); }
  static void TearDownTestSuite() { FFLoader().Unload(kPlayerLibraries); }
};

class GrowArray : public WithLibraries {};
class ErrorTextWithLibraries : public WithLibraries {};
class ParseOptions : public WithLibraries {};

// A table as an application would bring it: two global options and two of the file group.
const TOptionDef kDefs[] = {
    {"x", kOptionHasArgument, {}, "a global value", "value"},
    {"audio", kOptionBoolean, {}, "use audio", nullptr},
    {"map", kOptionHasArgument | 0x4000, {}, "stream map", "spec"},
    {"fast", kOptionBoolean | 0x2000, {}, nullptr, nullptr},
    {"late", kOptionHasArgument | 0x8000, {}, "per input", "n"},
    {},
};

// "name key=val" per option of a group.
std::vector<std::string> GroupText(const TOptionGroup& AGroup) {
  // name comes from the table entry. key is the option as written, so it can carry a ":v" suffix
  // or a "no" prefix, and val is the argument, or "1"/"0" for a Boolean.
  std::vector<std::string> items;
  for (int32_t i = 0; i < AGroup.nb_opts; ++i)
    items.push_back(std::string(AGroup.opts[i].opt->name) + " " + AGroup.opts[i].key + "=" + AGroup.opts[i].val);
  return items;
}

// Counts runs so that each run's marker line differs from the one before, for example "run 1" and
// then "run 2".
int gRuns = 0;

struct TParseRun {
  int Result = 0;
  std::vector<std::string> Lines;
};

// argv points into the strings of AArgs, so AArgs must outlive the parse. Only the text of each
// captured line is kept, and the marker is among them.
TParseRun Parse(TFFOptions& AOptions, const std::vector<std::string>& AArgs, bool AReturnOnInvalid) {
  std::vector<const char*> argv;
  for (const auto& a : AArgs) argv.push_back(a.c_str());
  std::string inout;
  TParseRun run;
  const auto lines = LoggedDuring([&] {
    // The logger folds a library line repeated at once; a line of its own keeps runs apart.
    ff::av_log(nullptr, AV_LOG_ERROR, "run %d\n", ++gRuns);
    run.Result = AOptions.parse_options(nullptr, static_cast<int>(argv.size()), argv.data(), kDefs, inout,
                                        AReturnOnInvalid);
  }, llDebug);
  for (const auto& l : lines) run.Lines.push_back(l.Text);
  return run;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// GrowArray

TEST_F(GrowArray, RefusesSizesWhoseByteCountOverflows) {
  // Each case is expected to throw std::length_error with the text "Array too big." and to leave
  // count and array as they were.
  struct Case {
    size_t elemSize;
    int32_t wanted;
  } cases[] = {
      {8, INT32_MAX},
      {8, INT32_MAX / 8},       // exactly at the limit
      {8, 0x10000000},          // 2^31 bytes: wraps to 0 in 32 bits
      {sizeof(TOption), 0x7FFFFFF},
      {size_t(1) << 40, 1},     // one element too big
  };
  for (const auto& c : cases) {
    int32_t count = 0;
    void* array = nullptr;
    // The inner catch checks the message and then rethrows, so that EXPECT_THROW still sees the
    // exception type.
    EXPECT_THROW(
        {
          try {
            array = tw::GrowArray(array, c.elemSize, count, c.wanted);
          } catch (const std::length_error& e) {
            EXPECT_STREQ(e.what(), "Array too big.");
            throw;
          }
        },
        std::length_error)
        << c.elemSize << " x " << c.wanted;
    // A refused growth neither allocates nor moves the count.
    EXPECT_EQ(count, 0);
    EXPECT_EQ(array, nullptr);
  }
}

// An element size of 0 and a negative current count are refused as bad arguments.
TEST_F(GrowArray, RefusesNonsenseArguments) {
  int32_t count = 0;
  EXPECT_THROW(tw::GrowArray(nullptr, 0, count, 4), std::invalid_argument);
  count = -1;
  EXPECT_THROW(tw::GrowArray(nullptr, 4, count, 4), std::invalid_argument);
}

TEST_F(GrowArray, KeepsOldElementsAndZeroesTheNewOnes) {
  // Poisoned memory of the final size: a realloc to the same size keeps the poison, so only an
  // explicit fill clears the grown part.
  auto* values = static_cast<int32_t*>(ff::av_malloc(10 * sizeof(int32_t)));
  ASSERT_NE(values, nullptr);
  std::memset(values, 0xAA, 10 * sizeof(int32_t));
  values[0] = 7;
  values[1] = 8;
  values[2] = 9;
  int32_t count = 3;
  // The typed form takes its element size from the pointer type. It grows the count from 3 to 10,
  // keeps elements 0 to 2 and zeroes elements 3 to 9.
  values = tw::GrowArray(values, count, 10);
  ASSERT_NE(values, nullptr);
  EXPECT_EQ(count, 10);
  EXPECT_EQ(values[0], 7);
  EXPECT_EQ(values[1], 8);
  EXPECT_EQ(values[2], 9);
  for (int i = 3; i < 10; ++i) EXPECT_EQ(values[i], 0) << i;

  // Not smaller, not the same count again: unchanged.
  int32_t* same = tw::GrowArray(values, count, 4);
  EXPECT_EQ(same, values);
  EXPECT_EQ(count, 10);
  ff::av_freep(&values);

  int32_t none = 0;
  // A null array with count 0 gets a fresh block of the wanted size, all zero.
  int32_t* fresh = tw::GrowArray(static_cast<int32_t*>(nullptr), none, 2);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(none, 2);
  EXPECT_EQ(fresh[0], 0);
  EXPECT_EQ(fresh[1], 0);
  ff::av_freep(&fresh);
}

// ---------------------------------------------------------------------------------------------
// ErrorText

TEST(ErrorText, KnownAndUnknownCodes) {
  // A prefix is joined with ": " only when it is non-empty. Several codes can share one text. A
  // code that is not in the table gives "Error number N occurred", and this holds for 0 and
  // INT_MIN too.
  struct Case {
    const char* prefix;
    int code;
    const char* text;
  } cases[] = {
      {"clip.mp4", -2, "clip.mp4: No such file or directory"},
      {"", -2, "No such file or directory"},
      {"", -99999, "Error number -99999 occurred"},
      {"f", -99999, "f: Error number -99999 occurred"},
      {"", -4, "Interrupted function call"},  // listed twice
      {"", -22, "Invalid argument / Invalid data found when processing input"},
      {"", -10022, "Invalid argument / Invalid data found when processing input"},
      {"", -110, "Connection timed out"},
      {"", -10060, "Connection timed out"},
      {"", -11004, "WSANO_DATA"},
      {"", -10112, "WSAEREFUSED"},
      {"", AVERROR_EOF, "End of file"},
      {"", AVERROR_OPTION_NOT_FOUND, "Option not found"},
      {"", AVERROR_BUG2, "Internal bug, should not have happened"},
      {"", AVERROR_EXPERIMENTAL,
       "Requested feature is flagged experimental. Set strict_std_compliance if you really want to use it."},
      {"", 0, "Error number 0 occurred"},
      {"", INT_MIN, "Error number -2147483648 occurred"},
  };
  // The table works without the libraries.
  FFLoader().Unload(kPlayerLibraries);
  // These run after the unload, so every text here comes from the table itself.
  for (const auto& c : cases) EXPECT_EQ(ErrorText(c.prefix, c.code), c.text) << c.code;
}

// The table's texts for the libraries' own codes (the experimental-feature text is longer than
// the library's "Experimental feature" on purpose).
TEST_F(ErrorTextWithLibraries, AgreesWithTheLibraryOnItsOwnCodes) {
  // For each of these library codes, the table text must equal what av_strerror writes.
  const int codes[] = {AVERROR_BSF_NOT_FOUND,      AVERROR_BUG,           AVERROR_BUG2,
                       AVERROR_BUFFER_TOO_SMALL,   AVERROR_DECODER_NOT_FOUND, AVERROR_DEMUXER_NOT_FOUND,
                       AVERROR_ENCODER_NOT_FOUND,  AVERROR_EOF,           AVERROR_EXIT,
                       AVERROR_EXTERNAL,           AVERROR_FILTER_NOT_FOUND, AVERROR_INVALIDDATA,
                       AVERROR_MUXER_NOT_FOUND,    AVERROR_OPTION_NOT_FOUND, AVERROR_PATCHWELCOME,
                       AVERROR_PROTOCOL_NOT_FOUND, AVERROR_STREAM_NOT_FOUND, AVERROR_UNKNOWN};
  for (int code : codes) {
    // Zeroed and twice the library's maximum size, so any text that av_strerror writes fits.
    char text[AV_ERROR_MAX_STRING_SIZE * 2] = {};
    ASSERT_EQ(ff::av_strerror(code, text, sizeof text), 0) << code;
    EXPECT_EQ(ErrorText("", code), text) << code;
  }
}

TEST_F(ErrorTextWithLibraries, CodesOutsideTheTableComeFromTheLibrary) {
  // A code missing from the table takes the library's text, and the prefix is still joined.
  EXPECT_EQ(ErrorText("u", AVERROR_HTTP_NOT_FOUND), "u: Server returned 404 Not Found");
  EXPECT_EQ(ErrorText("", -99999), "Error number -99999 occurred");
  EXPECT_EQ(ErrorText("", -2), "No such file or directory");  // the table still comes first
}

// ---------------------------------------------------------------------------------------------
// parse_options

TEST_F(ParseOptions, SortsTableOptionsIntoTheirGroups) {
  // global and file list the expected GroupText entries. A key keeps its ":v" suffix or "no"
  // prefix, and no arguments give two empty groups.
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> global;
    std::vector<std::string> file;
  } cases[] = {
      {{"-x", "5", "-audio", "-map", "0:v", "-fast", "-late", "2"},
       {"x x=5", "audio audio=1"},
       {"map map=0:v", "fast fast=1", "late late=2"}},
      {{"-map:v", "1"}, {}, {"map map:v=1"}},  // matched on the name before ":"
      {{"-noaudio"}, {"audio noaudio=0"}, {}},
      {{"-nofast", "-audio"}, {"audio audio=1"}, {"fast nofast=0"}},
      {{"-audio", "-x", "-audio"}, {"audio audio=1", "x x=-audio"}, {}},  // an argument is taken as it is
      {{}, {}, {}},
  };
  // Each case gets a fresh TFFOptions and context, since a used context cannot parse again.
  for (const auto& c : cases) {
    TFFOptions o;
    o.init_parse_context();
    const TParseRun run = Parse(o, c.args, true);
    EXPECT_EQ(run.Result, 0) << c.args.size() << Joined(run.Lines);
    EXPECT_EQ(GroupText(o.OptionParseContext()->global_opts), c.global) << Joined(run.Lines);
    EXPECT_EQ(GroupText(o.OptionParseContext()->file_opts), c.file) << Joined(run.Lines);
  }
}

// With returnOnInvalid false, unrecognised options and stray words are logged and skipped, and the
// result is 0. With it true they return an error code. A missing argument fails either way.
// lastError checks which failures also set the last option error.
TEST_F(ParseOptions, ReturnCodesAndMessages) {
  struct Case {
    std::vector<std::string> args;
    bool returnOnInvalid;
    int result;
    const char* message;    // part of an expected error line
    const char* lastError;  // the last option error afterwards, or null for unchanged
  } cases[] = {
      {{"-x"}, false, AVERROR(EINVAL), "Missing argument for option \"x\".", nullptr},
      {{"-audio", "-late"}, true, AVERROR(EINVAL), "Missing argument for option \"late\".", nullptr},
      {{"-nox", "1"}, false, 0, "Unrecognized option \"nox\".", nullptr},  // x is no Boolean
      {{"-nox", "1"}, true, AVERROR_OPTION_NOT_FOUND, "Unrecognized option \"nox\".", nullptr},
      {{"-unknown"}, false, 0, "Unrecognized option \"unknown\".", nullptr},
      {{"-unknown"}, true, AVERROR_OPTION_NOT_FOUND, "Unrecognized option \"unknown\".", nullptr},
      {{"stray", "-x", "1"}, false, 0, "Invalid option stray found while parsing options, ignore", nullptr},
      {{"stray", "-x", "1"}, true, AVERROR(EINVAL), "Failed to parse options on stray",
       "Failed to parse options on stray"},
      {{"-"}, true, AVERROR(EINVAL), "Failed to parse options on -", "Failed to parse options on -"},
      {{""}, true, AVERROR(EINVAL), "Failed to parse options", "Failed to parse options"},
      {{""}, false, 0, "Invalid option found while parsing options, ignore", nullptr},
      // The Boolean takes no argument, so the word after it stands alone.
      {{"-noaudio", "word"}, true, AVERROR(EINVAL), "Failed to parse options on word",
       "Failed to parse options on word"},
      {{"-sws_flags", "not-a-flag"}, true, AVERROR(EINVAL),
       "Error parsing option \"sws_flags\" with argument \"not-a-flag\".", "Error setting option \"sws_flags\""},
  };
  for (const auto& c : cases) {
    // Marks the last option error, so that "before" afterwards shows the parse did not set it.
    SetLastOptionError("before");
    TFFOptions o;
    o.init_parse_context();
    const TParseRun run = Parse(o, c.args, c.returnOnInvalid);
    const std::string label = c.args.empty() ? "" : c.args[0] + (c.returnOnInvalid ? " (return)" : "");
    EXPECT_EQ(run.Result, c.result) << label << Joined(run.Lines);
    bool logged = false;
    for (const auto& l : run.Lines)
      logged = logged || (l.rfind("Error: ", 0) == 0 && l.find(c.message) != std::string::npos);
    EXPECT_TRUE(logged) << label << Joined(run.Lines);
    EXPECT_EQ(LastOptionError(), c.lastError ? c.lastError : "before") << label;
  }
}

// Options that are not in the table are matched against the libraries' options and stored in the
// file group's codec, format, swr and sws dictionaries, while x still goes to the global group.
TEST_F(ParseOptions, OtherOptionsGoToTheLibrariesAndEndInTheFileGroup) {
  TFFOptions o;
  o.init_parse_context();
  const TParseRun run =
      Parse(o, {"-b:a", "64k", "-probesize", "100", "-x", "1", "-sws_flags", "bilinear", "-osr", "8000"}, true);
  ASSERT_EQ(run.Result, 0) << Joined(run.Lines);
  EXPECT_TRUE(Contains(run.Lines, "Debug: Parsing the options.")) << Joined(run.Lines);
  EXPECT_TRUE(Contains(run.Lines, "Reading option \"-b:a\" ... matched as AVOption \"b:a\" with argument \"64k\"."))
      << Joined(run.Lines);
  EXPECT_TRUE(Contains(run.Lines, "Reading option \"-x\" ... matched as option \"x\" (a global value) with argument \"1\"."))
      << Joined(run.Lines);
  EXPECT_TRUE(Contains(run.Lines, "Debug: Finished parsing the options.")) << Joined(run.Lines);

  const TOptionGroup& file = o.OptionParseContext()->file_opts;
  EXPECT_EQ(DictText(file.codec_opts), "b:a=64k");
  EXPECT_EQ(DictText(file.format_opts), "probesize=100");
  EXPECT_EQ(DictText(file.swr_opts), "osr=8000");
  ASSERT_NE(file.sws_opts, nullptr);
  int64_t flags = 0;
  // sws_opts is an object rather than a dictionary, so the flag is read back as an integer and
  // compared with SWS_BILINEAR.
  ASSERT_GE(ff::av_opt_get_int(file.sws_opts, "sws_flags", 0, &flags), 0);
  EXPECT_EQ(flags, SWS_BILINEAR);
  EXPECT_EQ(GroupText(o.OptionParseContext()->global_opts), std::vector<std::string>{"x x=1"});

  // The options themselves start afresh, with a new scaler object.
  EXPECT_EQ(o.codec_opts(), nullptr);
  EXPECT_EQ(o.format_opts(), nullptr);
  EXPECT_EQ(o.swr_opts(), nullptr);
  ASSERT_NE(o.sws_opts(), nullptr);
  EXPECT_NE(o.sws_opts(), file.sws_opts);
}

// The group entries keep their own copies of the texts. Overwriting every argument with '#' after
// the parse leaves the expected keys and values intact.
TEST_F(ParseOptions, ParsedTextsDoNotDependOnTheCommandLine) {
  TFFOptions o;
  o.init_parse_context();
  {
    std::vector<std::string> args = {"-map:1", "0:a", "-noaudio"};
    ASSERT_EQ(Parse(o, args, true).Result, 0);
    for (auto& a : args) a.assign(a.size(), '#');
  }
  EXPECT_EQ(GroupText(o.OptionParseContext()->file_opts), std::vector<std::string>{"map map:1=0:a"});
  EXPECT_EQ(GroupText(o.OptionParseContext()->global_opts), std::vector<std::string>{"audio noaudio=0"});
}

// Parsing again on a used context throws. init_parse_context empties the groups and makes the
// context usable again.
TEST_F(ParseOptions, ASecondParseNeedsAFreshContext) {
  TFFOptions o;
  o.init_parse_context();
  ASSERT_EQ(Parse(o, {"-x", "1"}, true).Result, 0);
  EXPECT_THROW(Parse(o, {"-x", "2"}, true), std::logic_error);

  o.init_parse_context();
  EXPECT_EQ(o.OptionParseContext()->global_opts.nb_opts, 0);
  EXPECT_EQ(o.OptionParseContext()->file_opts.sws_opts, nullptr);
  ASSERT_EQ(Parse(o, {"-x", "2", "-threads", "2"}, true).Result, 0);
  EXPECT_EQ(GroupText(o.OptionParseContext()->global_opts), std::vector<std::string>{"x x=2"});
  EXPECT_EQ(DictText(o.OptionParseContext()->file_opts.codec_opts), "threads=2");

  // uninit_parse_context frees the options, the dictionaries and the scaler object. A second call
  // finds nothing to free.
  o.uninit_parse_context();
  EXPECT_EQ(o.OptionParseContext()->global_opts.opts, nullptr);
  EXPECT_EQ(o.OptionParseContext()->file_opts.codec_opts, nullptr);
  EXPECT_EQ(o.sws_opts(), nullptr);
  o.uninit_parse_context();  // again: nothing left to free
}

// With the libraries unloaded, the parse returns a negative code and adds nothing to the global
// group.
TEST(ParseOptionsWithoutLibraries, AnswersWithoutTouchingThem) {
  FFLoader().Unload(kPlayerLibraries);
  TFFOptions o;
  o.init_parse_context();
  std::vector<const char*> argv = {"-x", "1"};
  std::string inout;
  EXPECT_LT(o.parse_options(nullptr, 2, argv.data(), kDefs, inout, true), 0);
  EXPECT_EQ(o.OptionParseContext()->global_opts.nb_opts, 0);
}

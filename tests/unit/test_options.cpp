/*
 * Tests for the argument tokenizer and for the option holder that routes "-name value" settings to
 * the libraries. The tokenizer tests check its splitting rules, that a counting pass with null
 * buffers sizes the filling pass exactly, and that a view is never read past its end. The Options
 * fixture loads the player libraries once per suite, while the tests without libraries unload them
 * first. The option tests check that opt_default sorts each name into codec, format, scaler or
 * resampler options and reports rejected values in the library's words. They also check that the
 * player's and decoder's DefaultOptions keep going past bad or stray words, and that each
 * component keeps its own options.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "FFLoad/FFEntries.h"
#include "FFLoad/FFLoad.h"
#include "FFLog/FFLog.h"
#include "FFDecode/Decoder.h"
#include "FFPlay/Player.h"
#include "FFUtils/Options.h"
#include "OptionTestSupport.h"

using namespace tw;
using namespace tw::optest;

namespace {

// Built with a null owner; the using-declaration makes the protected Options() reachable so tests
// can inspect the dictionaries it fills.
class TOptionsPlayer : public TCustomPlayer {
 public:
  TOptionsPlayer() : TCustomPlayer(nullptr) {}
  using TCustomPlayer::Options;
};

class Options : public ::testing::Test {
 protected:
  // The loader's last error is streamed so a failed load says why.
  static void SetUpTestSuite() { ASSERT_TRUE(FFLoader().Load(kPlayerLibraries)) << FFLoader().LastErrMsg(); }
  static void TearDownTestSuite() { FFLoader().Unload(kPlayerLibraries); }
};

}  // namespace

// Backslashes matter only before a quote: 2n of them give n backslashes and an opening or closing
// quote, 2n+1 give n and a literal quote. For example, three backslashes then a quote give one
// backslash followed by a literal quote.
TEST(TokenizeArguments, SplitsByTheCommandLineRules) {
  struct Case {
    std::string text;
    std::vector<std::string> args;
  } cases[] = {
      {R"(a "b c" d\"e)", {"a", "b c", "d\"e"}},
      {R"("x""y")", {"x\"y"}},                      // "" inside quotes: one quote, quote mode ends
      {R"("x""y z")", {"x\"y", "z"}},                // ... so the blank separates again
      {R"(\\"a b")", {"\\a b"}},                     // 2 backslashes + quote: one backslash, quoting
      {R"(\\\"a)", {"\\\"a"}},                       // 3 backslashes + quote: one backslash, literal quote
      {R"(\\\\"x")", {"\\\\x"}},                     // 4: two backslashes
      {R"(a\\b c\)", {"a\\\\b", "c\\"}},             // backslashes before anything else are literal
      {"  one\t\ttwo  ", {"one", "two"}},
      {R"("")", {""}},                               // an empty quoted argument
      {R"(a "" b)", {"a", "", "b"}},
      {R"("open quote)", {"open quote"}},
      {"", {}},
      {" \t ", {}},
      {std::string("ab\0cd", 5), {"ab"}},            // the text ends at its first zero byte
  };
  for (const auto& c : cases) EXPECT_EQ(SplitArguments(c.text), c.args) << c.text;
}

// Calling with null argv and buffer only counts. NumArgs includes a closing empty entry and
// NumChars includes every terminator, so "a bc" gives 3 entries and 2 + 3 + 1 = 6 bytes.
TEST(TokenizeArguments, CountsMatchWhatTheFillWrites) {
  struct Case {
    std::string text;
    int args;
    int chars;
  } cases[] = {
      {"", 1, 1},                // the closing empty entry
      {"a bc", 3, 2 + 3 + 1},    // "a\0" "bc\0" and the closing "\0"
      {R"("x""y")", 2, 4 + 1},
      {R"(\\\\"x")", 2, 4 + 1},
  };
  for (const auto& c : cases) {
    const TTokenizeCount n = TokenizeArguments(c.text, nullptr, nullptr);
    EXPECT_EQ(n.NumArgs, c.args) << c.text;
    EXPECT_EQ(n.NumChars, c.chars) << c.text;

    std::vector<const char*> argv(static_cast<size_t>(n.NumArgs));
    // Filled with 'X' so any byte the fill skips stays visible.
    std::vector<char> chars(static_cast<size_t>(n.NumChars), 'X');
    const TTokenizeCount filled = TokenizeArguments(c.text, argv.data(), chars.data());
    EXPECT_EQ(filled.NumArgs, n.NumArgs);
    EXPECT_EQ(filled.NumChars, n.NumChars);
    // The closing empty entry must sit on the buffer's very last byte, which shows the fill used
    // exactly the counted space and no more.
    EXPECT_STREQ(argv.back(), "");
    EXPECT_EQ(argv.back(), chars.data() + chars.size() - 1);
  }
}

TEST(TokenizeArguments, NeverReadsPastTheEndOfTheText) {
  // A view into a longer text, ending inside a quote and inside a backslash run.
  const std::string whole = R"(ab "c\\\"d e")";
  // Every prefix length is tried, including ones that stop inside the quote and inside the
  // backslash run.
  for (size_t len = 0; len <= whole.size(); ++len) {
    const std::string exact = whole.substr(0, len);  // its own allocation: ASan sees an overread
    const std::vector<std::string> viaView = SplitArguments(std::string_view(whole).substr(0, len));
    EXPECT_EQ(SplitArguments(exact), viaView) << len;
  }
  // Six bytes end with a lone backslash inside an open quote. The backslash has no quote after it,
  // so it stays literal, and the unclosed quote still yields its argument.
  EXPECT_EQ(SplitArguments(std::string_view(whole).substr(0, 6)), (std::vector<std::string>{"ab", "c\\"}));
}

// With the libraries unloaded, the holder must answer with a null scaler holder and a negative
// result rather than calling into them.
TEST(OptionsWithoutLibraries, AnswerWithoutTouchingThem) {
  FFLoader().Unload(kPlayerLibraries);
  ASSERT_FALSE(FFLoader().Loaded(kPlayerLibraries));
  TFFOptions o;
  o.init_opts();
  EXPECT_EQ(o.sws_opts(), nullptr);
  EXPECT_LT(o.opt_default("probesize", "1"), 0);
  o.uninit_opts();
}

// Names go only to the library that knows them: "probesize" lands in the format options and is
// absent from the codec options. A stream specifier such as ":a" keeps the name as written.
TEST_F(Options, OptDefaultSortsNamesByLibrary) {
  TFFOptions o;
  o.init_opts();
  struct Case {
    const char* opt;
    const char* arg;
    int result;
  } cases[] = {
      {"b", "64k", 0},                 // codec
      {"b:a", "96k", 0},               // codec, with a stream specifier
      {"vb", "500k", 0},               // codec, for one stream type
      {"probesize", "32768", 0},       // format
      {"sws_flags", "bilinear", 0},    // scaler
      {"osr", "44100", 0},             // resampler
      {"no_such_option", "1", AVERROR_OPTION_NOT_FOUND},
  };
  for (const auto& c : cases) EXPECT_EQ(o.opt_default(c.opt, c.arg), c.result) << c.opt;

  EXPECT_STREQ(DictValue(o.codec_opts(), "b"), "64k");
  EXPECT_STREQ(DictValue(o.codec_opts(), "b:a"), "96k");
  EXPECT_STREQ(DictValue(o.codec_opts(), "vb"), "500k");
  EXPECT_STREQ(DictValue(o.format_opts(), "probesize"), "32768");
  EXPECT_EQ(DictValue(o.codec_opts(), "probesize"), nullptr);
  EXPECT_STREQ(DictValue(o.swr_opts(), "osr"), "44100");
  int64_t flags = 0;
  // The scaler options are an object, not a dictionary, so the flag is read back as an integer and
  // compared with the library's constant.
  ASSERT_GE(ff::av_opt_get_int(o.sws_opts(), "sws_flags", 0, &flags), 0);
  EXPECT_EQ(flags, SWS_BILINEAR);
}

// A value starting with '+' is appended to the one already stored, so two calls give
// "+genpts+igndts".
TEST_F(Options, FlagsAddedWithSignsAccumulate) {
  TFFOptions o;
  o.init_opts();
  ASSERT_EQ(o.opt_default("fflags", "+genpts"), 0);
  ASSERT_EQ(o.opt_default("fflags", "+igndts"), 0);
  EXPECT_STREQ(DictValue(o.format_opts(), "fflags"), "+genpts+igndts");
  ASSERT_EQ(o.opt_default("fflags", "nobuffer"), 0);  // a plain value replaces
  EXPECT_STREQ(DictValue(o.format_opts(), "fflags"), "nobuffer");
}

// A value the library rejects must fail with its own error, not with "not found". The same text is
// kept as the last option error and logged with an "Error: " prefix.
TEST_F(Options, ValuesTheLibrariesRejectFailWithTheirName) {
  TFFOptions o;
  o.init_opts();
  std::vector<std::string> lines;
  for (const char* opt : {"sws_flags", "osr"}) {
    int ret = 0;
    lines = LogLinesDuring([&] { ret = o.opt_default(opt, "not-a-value"); });
    EXPECT_LT(ret, 0) << opt;
    EXPECT_NE(ret, AVERROR_OPTION_NOT_FOUND) << opt;
    const std::string text = std::string("Error setting option \"") + opt + "\"";
    EXPECT_EQ(LastOptionError(), text);
    EXPECT_TRUE(Contains(lines, "Error: " + text)) << opt;
  }
  // Only rejected resampler values were given, so the resampler dictionary was never created.
  EXPECT_EQ(o.swr_opts(), nullptr);  // a rejected value is not kept
}

// uninit_opts must release all four holders, whatever was set.
TEST_F(Options, UninitFreesEverything) {
  TFFOptions o;
  o.init_opts();
  ASSERT_EQ(o.opt_default("probesize", "100"), 0);
  ASSERT_EQ(o.opt_default("b", "1k"), 0);
  ASSERT_EQ(o.opt_default("osr", "8000"), 0);
  o.uninit_opts();
  EXPECT_EQ(o.sws_opts(), nullptr);
  EXPECT_EQ(o.format_opts(), nullptr);
  EXPECT_EQ(o.codec_opts(), nullptr);
  EXPECT_EQ(o.swr_opts(), nullptr);
  // Scaler options still work after an uninit: the holder is made again.
  EXPECT_EQ(o.opt_default("sws_flags", "neighbor"), 0);
  EXPECT_NE(o.sws_opts(), nullptr);
}

// Each case notes whether the parse succeeds and which format and codec values must be left. A
// null value means the key must be absent, and strayLogged means the stray-word error must appear.
// A failing pair does not stop the parse: "-no_such_option 1 -probesize 200" returns false yet
// still stores 200.
TEST_F(Options, DefaultOptionsAppliesPairsAndSkipsStrayWords) {
  struct Case {
    const char* text;
    bool ok;
    const char* formatKey;  // looked up in the format options
    const char* formatValue;
    const char* codecKey;
    const char* codecValue;
    bool strayLogged;
  } cases[] = {
      {"", true, "probesize", nullptr, "b", nullptr, false},
      {"-probesize 32768 -b 64k", true, "probesize", "32768", "b", "64k", false},
      {"-b 64k -analyzeduration", true, "analyzeduration", "", "b", "64k", false},  // no value left: empty
      {"stray -probesize 100", true, "probesize", "100", "b", nullptr, true},
      {"- -probesize 100", true, "probesize", "100", "b", nullptr, true},  // "-" alone is no name
      {"-no_such_option 1 -probesize 200", false, "probesize", "200", "b", nullptr, false},
      {"-sws_flags not-a-flag -b 1k", false, "probesize", nullptr, "b", "1k", false},
      {R"(-b "64k" -user_agent "a b")", true, "user_agent", "a b", "b", "64k", false},
  };
  for (const auto& c : cases) {
    TOptionsPlayer p;
    bool ok = false;
    const auto lines = LogLinesDuring([&] {
      // The logger folds a library line repeated at once; a line of its own keeps cases apart.
      ff::av_log(nullptr, AV_LOG_ERROR, "case: %s\n", c.text);
      ok = p.DefaultOptions(c.text);
    });
    EXPECT_EQ(ok, c.ok) << c.text;
    // The "ParseOptions:" line is logged only for non-empty text.
    EXPECT_EQ(Contains(lines, "Info: ParseOptions: " + std::string(c.text)), *c.text != '\0') << c.text;
    EXPECT_EQ(Contains(lines, "Error: Invalid option found while parsing options, ignore"), c.strayLogged)
        << c.text << [&]{ std::string a; for (auto& l : lines) a += "\n  " + l; return a; }();
    const char* f = DictValue(p.Options().format_opts(), c.formatKey);
    const char* k = DictValue(p.Options().codec_opts(), c.codecKey);
    EXPECT_STREQ(f, c.formatValue) << c.text;
    EXPECT_STREQ(k, c.codecValue) << c.text;
    // A failed parse must leave a message for the caller.
    if (!c.ok) {
      EXPECT_FALSE(p.LastErrMsg().empty()) << c.text;
    }
  }
}

// The player's opt_default turns the holder's results into true or false and keeps the reason as
// text.
TEST_F(Options, PlayerOptDefaultReportsTheFailure) {
  TOptionsPlayer p;
  EXPECT_FALSE(p.opt_default("sws_flags", "not-a-flag"));
  EXPECT_EQ(p.LastErrMsg(), "Error setting option \"sws_flags\"");
  EXPECT_FALSE(p.opt_default("no_such_option", "1"));
  EXPECT_EQ(p.LastErrMsg(), "Option not found: no_such_option");
  EXPECT_TRUE(p.opt_default("probesize", "5000"));
}

namespace {

class TOptionsDecoder : public TFFDecoder {
 public:
  TOptionsDecoder() : TFFDecoder(nullptr) {}
  using TFFDecoder::Options;
};

}  // namespace

// Without libraries, the decoder refuses each option with "libav not loaded.", logged under its
// own sender. Empty text has no pairs to set, so DefaultOptions succeeds.
TEST(DecoderOptionsWithoutLibraries, AnswerLibavNotLoaded) {
  FFLoader().Unload(kPlayerLibraries);
  ASSERT_FALSE(FFLoader().Loaded(kDecoderLibraries));
  TOptionsDecoder d;
  bool ok = true;
  const auto lines = LoggedDuring([&] { ok = d.opt_default("probesize", "1"); });
  EXPECT_FALSE(ok);
  EXPECT_EQ(d.LastErrMsg(), "libav not loaded.");
  bool logged = false;
  for (const auto& l : lines) logged = logged || (l.Sender == &d && l.Text == "Error: libav not loaded.");
  EXPECT_TRUE(logged);
  EXPECT_FALSE(d.DefaultOptions("-probesize 1"));
  EXPECT_TRUE(d.DefaultOptions(""));
}

TEST_F(Options, DecoderOptionsAreItsOwn) {
  TOptionsDecoder d;
  TOptionsPlayer p;
  // The decoder's holder is set up explicitly before parsing.
  d.Options().init_opts();
  std::vector<TLoggedLine> lines;
  bool ok = true;
  // The text mixes valid pairs, an unknown name and a stray word. Parsing goes past the failure,
  // so "threads" and "probesize" are still stored.
  lines = LoggedDuring([&] { ok = d.DefaultOptions("-threads 2 -probesize 100 -bogus 1 stray"); });
  EXPECT_FALSE(ok);
  EXPECT_EQ(d.LastErrMsg(), "Option not found: bogus");
  bool parseLogged = false;
  for (const auto& l : lines)
    parseLogged = parseLogged ||
                  (l.Sender == &d && l.Text == "Info: ParseOptions: -threads 2 -probesize 100 -bogus 1 stray");
  EXPECT_TRUE(parseLogged);
  EXPECT_STREQ(DictValue(d.Options().codec_opts(), "threads"), "2");
  EXPECT_STREQ(DictValue(d.Options().format_opts(), "probesize"), "100");
  // The player was never touched, so its codec options are still null.
  EXPECT_EQ(p.Options().codec_opts(), nullptr);  // another component's options are untouched

  EXPECT_FALSE(d.opt_default("sws_flags", "not-a-flag"));
  EXPECT_EQ(d.LastErrMsg(), "Error setting option \"sws_flags\"");
  EXPECT_TRUE(d.opt_default("vb", "1k"));
  EXPECT_TRUE(d.DefaultOptions("-ab 64k"));
  EXPECT_STREQ(DictValue(d.Options().codec_opts(), "ab"), "64k");
}

// LoadAVLib drops what was set before: the format options are empty again while a fresh scaler
// holder exists.
TEST_F(Options, DecoderLoadAVLibStartsTheOptionsAfresh) {
  TOptionsDecoder d;
  ASSERT_TRUE(d.opt_default("probesize", "100"));
  ASSERT_TRUE(d.LoadAVLib(FFLoader().LibraryPath())) << d.LastErrMsg();
  EXPECT_EQ(d.Options().format_opts(), nullptr);
  EXPECT_NE(d.Options().sws_opts(), nullptr);
}

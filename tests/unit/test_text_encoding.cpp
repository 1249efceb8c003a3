// Subtitle text in the encodings files come in, read as UTF-8; and the files that go with a video.
#include <gtest/gtest.h>

#include <iconv.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "FFPlay/SubtitleFile.h"
#include "FFUtils/TextEncoding.h"

using namespace tw;

namespace {

const std::string kRussian =
    "Съешь же ещё этих мягких французских булок, да выпей чаю. Широкая электрификация южных губерний даст "
    "мощный толчок подъёму сельского хозяйства.";
const std::string kGerman =
    "Größere Übungen fördern die Ausdauer. Über die Brücke gehen wir täglich, während die Kühe grasen und der "
    "Bäcker frische Brötchen backt.";
const std::string kFFFD = "\xEF\xBF\xBD";

// AText (UTF-8) in the encoding ATo.
std::string Encode(const std::string& AText, const char* ATo) {
  iconv_t cd = iconv_open(ATo, "UTF-8");
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << ATo;
  // Four output bytes per input byte leave room for any target used here, since UTF-16 turns a
  // one-byte character into two bytes and the single-byte sets never grow. One iconv call
  // therefore converts the whole text; for example, five ASCII bytes get 28 bytes of room.
  std::string out(AText.size() * 4 + 8, '\0');
  char* in = const_cast<char*>(AText.data());
  size_t inLeft = AText.size();
  char* to = out.data();
  size_t outLeft = out.size();
  // The return value is not checked, so a failed conversion yields only the bytes converted before
  // the failure.
  iconv(cd, &in, &inLeft, &to, &outLeft);
  iconv_close(cd);
  // outLeft is the unused room, so trimming it leaves only the converted bytes; "ab" in UTF-16LE
  // leaves 4.
  out.resize(out.size() - outLeft);
  return out;
}

// One input for SubtitleTextToUtf8: the raw bytes and the charset given for the files, plus the
// expected text and reported encoding.
struct TCase {
  const char* Name;
  std::string Bytes;
  std::string Charset;
  std::string Text;      // expected
  std::string Encoding;  // expected, "" when any
};

}  // namespace

TEST(SubtitleText, EachEncodingReadsAsUTF8) {
  const TCase cases[] = {
      {"UTF-8", "Grüße\n", "", "Grüße\n", "UTF-8"},
      {"UTF-8 with its mark", "\xEF\xBB\xBFGrüße", "", "Grüße", "UTF-8"},
      {"UTF-16LE with its mark", "\xFF\xFE" + Encode(kRussian, "UTF-16LE"), "", kRussian, "UTF-16LE"},
      {"UTF-16BE with its mark", "\xFE\xFF" + Encode(kGerman, "UTF-16BE"), "", kGerman, "UTF-16BE"},
      // The mark wins over a character set given for the files.
      {"a mark and a charset", "\xEF\xBB\xBFGrüße", "CP1251", "Grüße", "UTF-8"},
      {"CP1251 detected", Encode(kRussian, "CP1251"), "", kRussian, ""},
      {"CP1252 detected", Encode(kGerman, "CP1252"), "", kGerman, ""},
      {"CP1251 given", Encode(kRussian, "CP1251"), "CP1251", kRussian, "CP1251"},
      // Given, but the text is another: read as told.
      {"KOI8-R given", Encode("Привет", "KOI8-R"), "KOI8-R", "Привет", "KOI8-R"},
      {"ASCII", "Hello", "", "Hello", "UTF-8"},
      {"empty", "", "", "", "UTF-8"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string encoding, warning;
    // SubtitleTextToUtf8 fills the encoding and warning through its reference parameters and
    // returns the UTF-8 text.
    EXPECT_EQ(SubtitleTextToUtf8(c.Bytes, c.Charset, encoding, warning), c.Text);
    // Detected encodings are not compared, because a detector may name a set differently; an empty
    // expectation accepts any name.
    if (!c.Encoding.empty()) {
      EXPECT_EQ(encoding, c.Encoding);
    }
    // No case here, not even a charset that does not fit the text, may produce a warning.
    EXPECT_EQ(warning, "");
  }
}

// Bad bytes are marked where they are, and everything after them stays.
TEST(SubtitleText, BadBytesBecomeAMarkAndTheRestStays) {
  const TCase cases[] = {
      {"a stray byte in UTF-8 with its mark", "\xEF\xBB\xBFok\xFF rest", "", "ok" + kFFFD + " rest", "UTF-8"},
      {"UTF-16 cut in a character", "\xFF\xFE" + Encode("ab", "UTF-16LE") + "c", "", "ab" + kFFFD, "UTF-16LE"},
      {"a lone surrogate in UTF-16", "\xFF\xFE" + Encode("a", "UTF-16LE") + std::string("\x00\xD8", 2) +
                                         Encode("b", "UTF-16LE"),
       "", "a" + kFFFD + "b", "UTF-16LE"},
      {"an invalid byte for the given set", "ab\x98" "cd", "CP1251", "ab" + kFFFD + "cd", "CP1251"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string encoding, warning;
    const std::string text = SubtitleTextToUtf8(c.Bytes, c.Charset, encoding, warning);
    EXPECT_TRUE(IsValidUtf8(text));
    // Decoders differ in how many marks a broken sequence gives; one at least, and the rest kept.
    EXPECT_EQ(text.substr(0, c.Text.find(kFFFD)), c.Text.substr(0, c.Text.find(kFFFD)));
    EXPECT_NE(text.find(kFFFD), std::string::npos);
    // For the cut UTF-16 case the tail is empty, so only the prefix and the presence of a mark are
    // checked.
    const std::string tail = c.Text.substr(c.Text.find(kFFFD) + kFFFD.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    EXPECT_EQ(encoding, c.Encoding);
  }
}

TEST(SubtitleText, AnUnknownCharsetIsSaidAndTheTextStillRead) {
  std::string encoding, warning;
  EXPECT_EQ(SubtitleTextToUtf8("Grüße", "NO-SUCH-SET", encoding, warning), "Grüße");
  EXPECT_EQ(warning, "unknown character set \"NO-SUCH-SET\"");
  // When the charset is unknown, the text is still decoded, here from CP1251 bytes; only the
  // returned text is checked on this second call.
  EXPECT_EQ(SubtitleTextToUtf8(Encode(kRussian, "CP1251"), "NO-SUCH-SET", encoding, warning), kRussian);
}

TEST(SubtitleText, OnlyWellFormedUTF8IsKept) {
  const struct {
    const char* Name;
    std::string In, Out;
  } cases[] = {
      {"valid in every length", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"an overlong slash", "a\xC0\xAF" "b", "a" + kFFFD + kFFFD + "b"},
      {"an overlong three-byte form", "\xE0\x80\xAF", kFFFD + kFFFD + kFFFD},
      {"a surrogate", "\xED\xA0\x80", kFFFD + kFFFD + kFFFD},
      {"past U+10FFFF", "\xF4\x90\x80\x80", kFFFD + kFFFD + kFFFD + kFFFD},
      {"cut at the end", "ab\xE2\x82", "ab" + kFFFD + kFFFD},
      {"a lone continuation byte", "\x80", kFFFD},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each byte of a broken sequence becomes its own mark, so the overlong two-byte slash gives
    // two and the four-byte form past U+10FFFF gives four.
    EXPECT_EQ(ValidUtf8(c.In), c.Out);
    // IsValidUtf8 is true exactly when ValidUtf8 returns its input unchanged.
    EXPECT_EQ(IsValidUtf8(c.In), c.In == c.Out);
  }
}

TEST(SubtitleFiles, TheFilesUnderTheVideosNameAreFoundInOrder) {
  namespace fs = std::filesystem;
  // The process id keeps parallel runs of this test in separate folders.
  const fs::path folder = fs::path(testing::TempDir()) / ("tw-sidecar-" + std::to_string(getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  // Opening for writing and closing at once leaves an empty file of that name.
  const auto touch = [&](const std::string& AName) { std::fclose(std::fopen((folder / AName).c_str(), "w")); };
  for (const char* name : {"film.mkv", "film.srt", "film.en.srt", "film.pt-BR.ass", "film.VTT", "film.ssa",
                           "filmx.srt", "film.en.txt", "other.srt", "film.a.b.srt", "film", "film. .srt"})
    touch(name);
  fs::create_directories(folder / "film.de.srt");  // a folder, not a file
  std::vector<std::string> names;
  for (const std::string& file : FindSubtitleFiles((folder / "film.mkv").string()))
    names.push_back(fs::path(file).filename().string());
  // Names with nothing between the video's name and the extension come first, with "film.VTT"
  // ahead of "film.srt" because upper-case bytes sort before lower-case. Names with one tag
  // follow. Two tags, a blank tag, a longer stem, another extension and the folder are all left
  // out.
  EXPECT_EQ(names, (std::vector<std::string>{"film.VTT", "film.srt", "film.ssa", "film.en.srt", "film.pt-BR.ass"}));

  // An address, a missing file and a folder have none.
  EXPECT_TRUE(FindSubtitleFiles("http://example.invalid/film.mkv").empty());
  EXPECT_TRUE(FindSubtitleFiles((folder / "missing.mkv").string()).empty());
  EXPECT_TRUE(FindSubtitleFiles(folder.string()).empty());
  // A "file:" address is a file of this machine.
  EXPECT_EQ(FindSubtitleFiles("file://" + (folder / "film.mkv").string()).size(), 5u);
  fs::remove_all(folder);
}

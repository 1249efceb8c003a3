// Text subtitles over the picture: SubRip, ASS, WebVTT and MP4 timed text shown in their
// intervals only, after seeks both ways, while paused, moved by the subtitle delay, and drawn at
// the size the picture is shown. The media (tests/media/make-media.sh): 5 s of dark blue 320x240
// with "HELLO WORLD" from 1 to 2 s and "SECOND LINE" from 3 to 4 s, white at the bottom; in the
// ASS file the first line is a red "RED" at the top left instead.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "FFLoad/FFLoad.h"
#include "FFPlay/Player.h"
#include "FFPlay/SubtitleFile.h"
#include "FFUtils/BitmapFile.h"
#include "PlayerRun.h"
#ifdef TW_HAVE_X11
#include <X11/Xutil.h>

#include "HostWindow.h"
#include "WindowSession.h"
#endif

using namespace tw;
using namespace tw::test;

namespace {

// What a picture shows of the subtitles. (X11 names None.)
enum class TLine { NoText, Bottom, RedTopLeft };

const char* LineName(TLine ALine) {
  switch (ALine) {
    case TLine::NoText: return "no text";
    case TLine::Bottom: return "a white line at the bottom";
    case TLine::RedTopLeft: return "red text at the top left";
  }
  return "?";
}

struct TRGB {
  int R = 0, G = 0, B = 0;
};

// The text pixels of a picture of AWidth x AHeight: white ones and red ones, with their rows and
// columns.
struct TSeen {
  int White = 0, Red = 0;
  int WhiteTop = INT_MAX, WhiteBottom = -1;
  int RedRight = -1, RedBottom = -1;
};

TSeen Look(const std::function<TRGB(int, int)>& APixel, int AWidth, int AHeight) {
  TSeen seen;
  for (int y = 0; y < AHeight; ++y)
    for (int x = 0; x < AWidth; ++x) {
      const TRGB c = APixel(x, y);
      if (c.R > 200 && c.G > 200 && c.B > 200) {
        ++seen.White;
        seen.WhiteTop = std::min(seen.WhiteTop, y);
        seen.WhiteBottom = std::max(seen.WhiteBottom, y);
      } else if (c.R > 180 && c.G < 90 && c.B < 90) {
        ++seen.Red;
        seen.RedRight = std::max(seen.RedRight, x);
        seen.RedBottom = std::max(seen.RedBottom, y);
      }
    }
  return seen;
}

// "" when the picture shows ALine, else what it shows.
std::string Check(const TSeen& ASeen, TLine ALine, int AWidth, int AHeight) {
  if (AWidth <= 0 || AHeight <= 0) return "nothing to look at";
  bool ok = false;
  switch (ALine) {
    case TLine::NoText: ok = ASeen.White == 0 && ASeen.Red == 0; break;
    case TLine::Bottom: ok = ASeen.White >= 40 && ASeen.Red == 0 && ASeen.WhiteTop >= AHeight * 3 / 4; break;
    case TLine::RedTopLeft:
      ok = ASeen.Red >= 40 && ASeen.White == 0 && ASeen.RedRight < AWidth / 2 && ASeen.RedBottom < AHeight / 2;
      break;
  }
  if (ok) return "";
  return std::string("expected ") + LineName(ALine) + ", saw " + std::to_string(ASeen.White) +
         " white pixels (rows " + std::to_string(ASeen.WhiteTop) + ".." + std::to_string(ASeen.WhiteBottom) + ") and " +
         std::to_string(ASeen.Red) + " red ones (up to column " + std::to_string(ASeen.RedRight) + ", row " +
         std::to_string(ASeen.RedBottom) + ") on " + std::to_string(AWidth) + "x" + std::to_string(AHeight);
}

TSeen LookAt(const TBitmap& ABitmap) {
  const int bytes = ABitmap.BitsPixel / 8;
  return Look(
      [&](int AX, int AY) {
        const uint8_t* p = ABitmap.ScanLine(AY) + AX * bytes;
        return TRGB{p[2], p[1], p[0]};
      },
      ABitmap.Width, ABitmap.Height);
}

std::string Media(const char* AName) { return std::string(TW_MEDIA_DIR) + "/" + AName; }

// ---------------------------------------------------------------------------------------------
// Snapshots of tarnwick-play: the picture on screen with its text, as CurrentFrame gives it

struct TMoment {
  double At;  // seconds after the playback's first state
  TLine Shows;
};

// A file of a folder made for a case, and the media it is a link to.
struct TFolderFile {
  std::string Name;
  const char* Media;
};

struct TSnapshotCase {
  const char* Name;
  const char* File;  // of the media, or of Folder when it is given
  std::vector<std::string> Args;  // "@NAME": the media file NAME
  std::string Commands;           // besides the snapshots; "@NAME" as in Args
  std::vector<TMoment> Moments;
  std::vector<TFolderFile> Folder = {};
};

// AText with each "@NAME" (up to a space or ';') the path of the media file NAME.
std::string WithMedia(std::string AText) {
  for (size_t at = 0; (at = AText.find('@', at)) != std::string::npos;) {
    const size_t end = AText.find_first_of(" ;", at);
    const std::string name = AText.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
    const std::string path = std::string(TW_MEDIA_DIR) + "/" + name;
    AText.replace(at, name.size() + 1, path);
    at += path.size();
  }
  return AText;
}

// A folder of links to media files, removed with the object.
struct TLinkFolder {
  explicit TLinkFolder(const std::string& ACase, const std::vector<TFolderFile>& AFiles)
      : Path(testing::TempDir() + "tw-text-" + ACase + "-" + std::to_string(getpid())) {
    std::filesystem::remove_all(Path);
    std::filesystem::create_directories(Path);
    for (const TFolderFile& f : AFiles)
      std::filesystem::create_symlink(std::string(TW_MEDIA_DIR) + "/" + f.Media, Path + "/" + f.Name);
  }
  ~TLinkFolder() { std::filesystem::remove_all(Path); }
  std::string Path;
};

void PrintTo(const TSnapshotCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class TextSnapshot : public ::testing::TestWithParam<TSnapshotCase> {};

TEST_P(TextSnapshot, ShowsTheLineOfEachMoment) {
  const TSnapshotCase& c = GetParam();
  std::vector<std::string> files;
  std::string commands = c.Commands;
  double last = 0;
  for (size_t i = 0; i < c.Moments.size(); ++i) {
    files.push_back(testing::TempDir() + "tw-text-" + c.Name + "-" + std::to_string(i) + "-" +
                    std::to_string(getpid()) + ".bmp");
    if (!commands.empty()) commands += "; ";
    commands += std::to_string(c.Moments[i].At) + " snapshot " + files.back();
    last = std::max(last, c.Moments[i].At);
  }
  commands += "; " + std::to_string(last + 0.1) + " stop";
  const TLinkFolder folder(c.Name, c.Folder);
  std::vector<std::string> args = {"--audio-driver", "dummy"};
  for (const std::string& arg : c.Args) args.push_back(WithMedia(arg));
  args.insert(args.end(),
              {"--commands", WithMedia(commands), c.Folder.empty() ? Media(c.File) : folder.Path + "/" + c.File});
  const TPlayerRun run = RunPlayer(args);
  ASSERT_EQ(run.ExitCode, 0) << run.Dump();
  for (size_t i = 0; i < files.size(); ++i) {
    TBitmap bitmap;
    std::string error;
    ASSERT_TRUE(LoadBitmapFile(files[i], bitmap, error)) << error << "\n" << run.Dump();
    EXPECT_EQ(Check(LookAt(bitmap), c.Moments[i].Shows, bitmap.Width, bitmap.Height), "")
        << "snapshot at " << c.Moments[i].At << " s\n"
        << run.Dump();
    std::remove(files[i].c_str());
  }
  // A machine without the script's font takes another one without a word.
  for (const std::string& line : run.Errors) EXPECT_EQ(line.find("libass"), std::string::npos) << line;
}

INSTANTIATE_TEST_SUITE_P(
    Formats, TextSnapshot,
    ::testing::Values(
        TSnapshotCase{"SubRip", "text-srt.mkv", {}, "",
                      {{0.5, TLine::NoText}, {1.5, TLine::Bottom}, {2.5, TLine::NoText}, {3.5, TLine::Bottom}}},
        TSnapshotCase{"Ass", "text-ass.mkv", {}, "",
                      {{0.5, TLine::NoText}, {1.5, TLine::RedTopLeft}, {2.5, TLine::NoText}, {3.5, TLine::Bottom}}},
        TSnapshotCase{"WebVTT", "text-vtt.mkv", {}, "", {{0.5, TLine::NoText}, {1.5, TLine::Bottom}, {2.5, TLine::NoText}}},
        TSnapshotCase{"MovText", "text-movtext.mp4", {}, "",
                      {{0.5, TLine::NoText}, {1.5, TLine::Bottom}, {2.5, TLine::NoText}}}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

INSTANTIATE_TEST_SUITE_P(
    Moves, TextSnapshot,
    ::testing::Values(
        // Back into a line that was shown before: its events are in the track once already.
        TSnapshotCase{"SeekBack", "text-srt.mkv", {}, "2.3 seek 1.2", {{2.2, TLine::NoText}, {2.9, TLine::Bottom}}},
        // Paused, then sent to the second line: the line of the paused picture.
        TSnapshotCase{"PausedSeekForward", "text-srt.mkv", {}, "0.2 pause; 0.4 seek 3.5", {{1.4, TLine::Bottom}}},
        TSnapshotCase{"PausedDuringALine", "text-srt.mkv", {}, "1.5 pause", {{2.6, TLine::Bottom}}},
        // A second later: the first line shows from 2 to 3 s.
        TSnapshotCase{"Delayed", "text-srt.mkv", {"--sub-delay", "1"}, "", {{1.4, TLine::NoText}, {2.5, TLine::Bottom}}},
        // Changed while paused on the first line: gone with the line of another time, back with it.
        TSnapshotCase{"DelayChangedWhilePaused", "text-srt.mkv", {}, "1.5 pause; 1.7 sub-delay -0.7; 2.3 sub-delay -1.9",
                      {{2.0, TLine::NoText}, {2.6, TLine::Bottom}}},
        TSnapshotCase{"TurnedOff", "text-srt.mkv", {}, "1.2 subtitle-stream -1", {{1.7, TLine::NoText}}}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

INSTANTIATE_TEST_SUITE_P(
    Files, TextSnapshot,
    ::testing::Values(
        // A file beside the video under its name, with a language.
        TSnapshotCase{"Beside", "film.mkv", {}, "", {{0.5, TLine::NoText}, {1.5, TLine::Bottom}}, {{"film.mkv", "text-none.mkv"}, {"film.en.srt", "text.srt"}}},
        // It takes the place of the file's own stream...
        TSnapshotCase{"BesideBeforeTheStream", "film.mkv", {}, "", {{1.5, TLine::Bottom}}, {{"film.mkv", "text-ass.mkv"}, {"film.srt", "text.srt"}}},
        // ...unless a stream was asked for, or files are not looked for.
        TSnapshotCase{"AStreamAskedFor", "film.mkv", {"--subtitle-stream", "1"}, "", {{1.5, TLine::RedTopLeft}}, {{"film.mkv", "text-ass.mkv"}, {"film.srt", "text.srt"}}},
        TSnapshotCase{"NotLookedFor", "film.mkv", {"--no-sub-auto"}, "", {{1.5, TLine::RedTopLeft}}, {{"film.mkv", "text-ass.mkv"}, {"film.srt", "text.srt"}}},
        // The file is the stream after the file's own: chosen like one, and off like one.
        TSnapshotCase{"ChosenLikeAStream", "film.mkv", {"--subtitle-stream", "1"}, "2.5 subtitle-stream 2", {{1.5, TLine::RedTopLeft}, {3.5, TLine::Bottom}}, {{"film.mkv", "text-ass.mkv"}, {"film.srt", "text.srt"}}},
        TSnapshotCase{"TurnedOff", "film.mkv", {}, "1.2 subtitle-stream -1", {{1.6, TLine::NoText}}, {{"film.mkv", "text-none.mkv"}, {"film.srt", "text.srt"}}},
        TSnapshotCase{"GivenOnTheCommandLine", "text-none.mkv", {"--sub-file", "@text.ass"}, "", {{1.5, TLine::RedTopLeft}, {3.5, TLine::Bottom}}},
        TSnapshotCase{"AddedWhilePlaying", "text-none.mkv", {}, "1.1 sub-file @text.ass", {{1.6, TLine::RedTopLeft}}}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// ---------------------------------------------------------------------------------------------
// The fonts a Matroska file carries: the font of text-font.mkv is known to no system, and the
// renderer says in the debug log which font it took for it.

struct TFontCase {
  const char* Name;
  std::vector<std::string> Args;  // before the file; "@NAME" a media file
  const char* File;
  bool Carried;  // the attached font drew the text, else the system's default font
};

void PrintTo(const TFontCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class TextFonts : public ::testing::TestWithParam<TFontCase> {};

TEST_P(TextFonts, TheFontsOfTheFileDrawItsText) {
  const TFontCase& c = GetParam();
  std::vector<std::string> args = {"--audio-driver", "dummy", "--log-level", "debug", "--commands", "1.6 stop"};
  for (const std::string& arg : c.Args) args.push_back(WithMedia(arg));
  args.push_back(Media(c.File));
  const TPlayerRun run = RunPlayer(args);
  ASSERT_EQ(run.ExitCode, 0) << run.Dump();
  bool attached = false, fallback = false;
  for (const std::string& line : run.Errors) {
    if (line.find("fontselect:") == std::string::npos || line.find("Tarnwick Xyz") == std::string::npos) continue;
    attached |= line.find("-> TarnwickXyz") != std::string::npos;
    fallback |= line.find("Using default font family") != std::string::npos;
  }
  EXPECT_EQ(attached, c.Carried) << run.Dump();
  EXPECT_EQ(fallback, !c.Carried) << run.Dump();
}

INSTANTIATE_TEST_SUITE_P(
    Files, TextFonts,
    ::testing::Values(TFontCase{"InTheStreamsFile", {"--no-sub-auto"}, "text-font.mkv", true},
                      // text-font.ass lies beside it: shown in place of the stream, in the same font.
                      TFontCase{"BesideTheFile", {}, "text-font.mkv", true},
                      TFontCase{"NotCarried", {"--sub-file", "@text-font.ass"}, "text-none.mkv", false}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// ---------------------------------------------------------------------------------------------
// The window: text drawn at the size the picture is shown, on both ways to the screen

#ifdef TW_HAVE_X11
// On an X server of its own: tests beside it would put their windows over the one read here.
class TextOnScreen : public ::testing::TestWithParam<TVideoOutput> {
 protected:
  void SetUp() override {
    std::string error;
    if (!Display.Start(error)) GTEST_SKIP() << "no X display: " << error;
    setenv("DISPLAY", Display.Name().c_str(), 1);  // for SDL too
    // SDL's renderer and window pixels without OpenGL: Mesa's software OpenGL compiles code at run
    // time, and under AddressSanitizer its registering of that code can deadlock with the
    // sanitizer's unwinder. What is ours of the renderer's way (the picture and the text as
    // textures) is the same on any of SDL's renderers.
    setenv("SDL_RENDER_DRIVER", "software", 1);
    setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
    if (!Host.Open(640, 480)) GTEST_SKIP() << "cannot open " << Display.Name();
    // A window manager maps the window a moment later: drawn before, the picture would be lost.
    ASSERT_TRUE(WaitUntil(
        [&] {
          XWindowAttributes attributes{};
          return XGetWindowAttributes(Host.Dpy(), Host.Win(), &attributes) && attributes.map_state == IsViewable;
        },
        4000));
    ASSERT_TRUE(Player.LoadAVLib("", true)) << Player.LastErrMsg();
    Player.SetAudioDriver(adDummy);
    Player.SetVideoOutput(GetParam());
  }
  void TearDown() override {
    Player.Stop(true);
    Player.UnloadAVLib();
  }
  TSeen Screen() {
    int w = 0, h = 0;
    const std::vector<TPixel> pixels = Host.Grab(w, h);
    if (pixels.empty()) {
      Width = Height = 0;
      return TSeen{};
    }
    Width = w;
    Height = h;
    return Look(
        [&](int AX, int AY) {
          const TPixel& p = pixels[static_cast<size_t>(AY) * w + AX];
          return TRGB{p.R, p.G, p.B};
        },
        w, h);
  }
  // Waits for the window to show ALine; "" when it does, else what it shows.
  std::string WaitForScreen(TLine ALine) {
    std::string last;
    WaitUntil([&] { return (last = Check(Screen(), ALine, Width, Height)).empty(); }, 4000);
    return last;
  }

  TPrivateDisplay Display;
  THostWindow Host;
  TRUDuzivu Player{nullptr};
  int Width = 0, Height = 0;
};

TEST_P(TextOnScreen, ShowsTheLineOfThePausedPictureAtTheWindowsSize) {
  ASSERT_TRUE(Player.Open(Media("text-srt.mkv"), static_cast<TWindowHandle>(Host.Win()), true))
      << Player.LastErrMsg();
  ASSERT_TRUE(WaitUntil([&] { return Player.PlayState() == psPause; }, 4000));
  EXPECT_EQ(WaitForScreen(TLine::NoText), "");

  Player.Seek(int64_t{1500000});
  EXPECT_EQ(WaitForScreen(TLine::Bottom), "") << "paused, sent into the first line";
  const TSeen onScreen = Screen();
  const TSeen onPicture = LookAt(Player.CurrentFrame());
  // The picture is shown twice its size: the text is drawn for that size, not the picture's and
  // then enlarged, and the capture has the picture's.
  ASSERT_GE(onPicture.White, 40) << "the capture has the line too";
  const int screenRows = onScreen.WhiteBottom - onScreen.WhiteTop + 1;
  const int pictureRows = onPicture.WhiteBottom - onPicture.WhiteTop + 1;
  EXPECT_GE(screenRows * 10, pictureRows * 17) << screenRows << " rows on screen, " << pictureRows << " on the picture";
  EXPECT_GE(onScreen.White, onPicture.White * 3) << "the line covers about four times the pixels on screen";

  Player.SetSubtitleDelay(1.0);
  EXPECT_EQ(WaitForScreen(TLine::NoText), "") << "a second later the line is not due yet";
  Player.SetSubtitleDelay(0.0);
  EXPECT_EQ(WaitForScreen(TLine::Bottom), "") << "and back";

  Player.Seek(int64_t{2500000});
  EXPECT_EQ(WaitForScreen(TLine::NoText), "") << "between the lines";
  Player.Seek(int64_t{1200000});
  EXPECT_EQ(WaitForScreen(TLine::Bottom), "") << "back into the first line";
}

INSTANTIATE_TEST_SUITE_P(Outputs, TextOnScreen, ::testing::Values(voSurface, voRenderer),
                         [](const auto& AInfo) { return AInfo.param == voSurface ? "Surface" : "Renderer"; });
#endif

}  // namespace

// Without libass (here one that lacks every entry point) the pictures play on, and one line
// says why there is no text.
TEST(TextSubtitlesOff, ThePicturesPlayOnAndOneLineSaysWhy) {
  const std::string file = testing::TempDir() + "tw-text-off-" + std::to_string(getpid()) + ".bmp";
  const TPlayerRun run = RunPlayer({"--audio-driver", "dummy", "--lib-dir", TW_FIXTURE_DIR "/empty-ass", "--commands",
                                    "1.5 snapshot " + file + "; 3.5 stop", Media("text-srt.mkv")});
  ASSERT_EQ(run.ExitCode, 0) << run.Dump();
  TBitmap bitmap;
  std::string error;
  ASSERT_TRUE(LoadBitmapFile(file, bitmap, error)) << error << "\n" << run.Dump();
  EXPECT_EQ(Check(LookAt(bitmap), TLine::NoText, bitmap.Width, bitmap.Height), "");
  std::remove(file.c_str());
  int said = 0;
  for (const std::string& line : run.Errors) said += line.find("text subtitles are off") != std::string::npos;
  EXPECT_EQ(said, 1) << run.Dump();
}

// ---------------------------------------------------------------------------------------------
// Damaged and hostile subtitle files: a log line at most, never a crash or a hang, and what can
// be read of them is kept.

namespace {

struct THostileCase {
  const char* Name;
  const char* Extension;
  std::string Content;
  bool Reads;            // a track comes out
  int64_t ShownAtMs;     // a time with text, or -1
};

std::string SrtEvent(int AIndex, const std::string& AFrom, const std::string& ATo, const std::string& AText) {
  return std::to_string(AIndex) + "\n" + AFrom + " --> " + ATo + "\n" + AText + "\n\n";
}

std::string AssScript(const std::string& AEvents) {
  return "[Script Info]\nScriptType: v4.00+\nPlayResX: 320\nPlayResY: 240\n\n[V4+ Styles]\n"
         "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, "
         "Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, "
         "MarginR, MarginV, Encoding\n"
         "Style: Default,DejaVu Sans,20,&H00FFFFFF,&H00FFFFFF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,1,0,2,10,"
         "10,10,1\n\n[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n" +
         AEvents;
}

std::string Junk(size_t ASize) {
  std::string bytes(ASize, '\0');
  uint32_t x = 12345;
  for (char& c : bytes) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 23);
  }
  return bytes;
}

std::vector<THostileCase> HostileCases() {
  std::string overlapping;
  for (int i = 0; i < 300; ++i) overlapping += SrtEvent(i + 1, "00:00:01,000", "00:00:02,000", "LINE " + std::to_string(i));
  return {
      {"binary junk named .srt", ".srt", Junk(200000), false, -1},
      {"bad and reversed times", ".srt",
       SrtEvent(1, "99:99:99,999", "00:00:01,000", "A") + SrtEvent(2, "00:00:02,000", "00:00:01,000", "B") +
           SrtEvent(3, "-00:00:01,000", "00:00:03,000", "C") + SrtEvent(4, "00:00:01,000", "00:00:01,000", "ZERO") +
           SrtEvent(5, "00:00:01,500", "00:00:02,500", "GOOD"),
       true, 2000},
      {"many lines at once", ".srt", overlapping, true, 1500},
      {"a line of 10 MB", ".srt", SrtEvent(1, "00:00:01,000", "00:00:02,000", std::string(10 << 20, 'W')), true, 1500},
      {"invalid bytes in a line", ".srt",
       SrtEvent(1, "00:00:01,000", "00:00:02,000", "ok \xFF\xFE bad") + SrtEvent(2, "00:00:03,000", "00:00:04,000", "AFTER"),
       true, 3500},
      {"absurd sizes and places", ".ass",
       AssScript("Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,{\\fs100000}HUGE\n"
                 "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,{\\pos(-1000000000,1000000000)}FAR\n"
                 "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,{\\fscx100000\\fscy100000\\bord10000\\blur10000}WIDE\n"
                 "Dialogue: 0,0:00:03.00,0:00:04.00,Default,,0,0,0,,SMALL\n"),
       true, 3500},
      {"no events section", ".ass", "[Script Info]\nScriptType: v4.00+\n", true, -1},
      {"empty", ".srt", "", false, -1},
  };
}

}  // namespace

TEST(HostileSubtitleFiles, AreReadAsFarAsTheyCanBeAndNeverBringThePlayerDown) {
  ASSERT_TRUE(FFLoader().Load(kPlayerLibraries)) << FFLoader().LastErrMsg();
  for (const THostileCase& c : HostileCases()) {
    SCOPED_TRACE(c.Name);
    const std::string file = testing::TempDir() + "tw-hostile-" + std::to_string(getpid()) + c.Extension;
    {
      std::FILE* f = std::fopen(file.c_str(), "wb");
      ASSERT_NE(f, nullptr);
      std::fwrite(c.Content.data(), 1, c.Content.size(), f);
      std::fclose(f);
    }
    std::vector<std::string> logged;
    std::string error;
    std::unique_ptr<TTextSubtitles> track =
        LoadSubtitleFile(file, "", "", [&](TLogLevel, const std::string& AMsg) { logged.push_back(AMsg); }, error);
    std::remove(file.c_str());
    EXPECT_EQ(track != nullptr, c.Reads) << error;
    if (!track) {
      EXPECT_NE(error, "");
      continue;
    }
    track->PrepareRenderer();
    // Every moment of the file drawn, at the size of a small window and of a large one.
    for (int64_t ms : {0, 500, 1000, 1500, 2000, 2500, 3500, 5000}) {
      TTextOverlay small, large;
      track->RenderInto(ms, 320, 240, small);
      track->RenderInto(ms, 1920, 1080, large);
      if (ms == c.ShownAtMs) {
        EXPECT_FALSE(small.Empty()) << "at " << ms << " ms";
        EXPECT_FALSE(large.Empty()) << "at " << ms << " ms";
      }
      EXPECT_LE(static_cast<int64_t>(large.Width) * large.Height, int64_t{1920} * 1080);
    }
  }
  FFLoader().Unload(kPlayerLibraries);
}

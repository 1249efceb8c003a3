// The corpus of files from other producers (tests/media/make-corpus.sh: GStreamer, mkvmerge, the
// x264 tool, lame, oggenc, flac, sox), each one held against the FFmpeg tools as peers:
// tarnwick-probe reads every stream as ffprobe does, tarnwick-play plays every file at its own
// speed, and a picture turned by its display matrix is shown turned as the ffmpeg tool turns it.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "FFUtils/BitmapFile.h"
#include "FFUtils/FormatConverter.h"
#if defined(TW_HAVE_X11)
#include "TestDisplay.h"
#endif

using namespace tw;

namespace {

// Every file of the corpus; Corpus.TheTableListsEveryFileOfTheManifest keeps it complete.
const std::vector<std::string> kCorpus = {
    // GStreamer
    "gst-h264.ts", "gst-mpeg2.mpg", "gst-mpeg2.m2v", "gst-hevc.hevc", "gst-bframes.mp4", "gst-fragmented.mp4",
    "rotated-90.mp4", "rotated-180.mp4", "rotated-270.mp4", "gst-theora-161x97.ogv", "gst-vp8.webm", "gst-mjpeg.avi",
    "gst-single.png", "gst-single.jpg", "gst-opus.opus", "gst-aac.m4a",
    // the x264 tool
    "x264-vfr.mkv", "x264-24fps.flv", "x264-raw.264", "x264-sar.mkv", "x264-interlaced.mkv",
    // mkvmerge
    "mkvmerge-vfr.mkv", "mkvmerge-late-audio.mkv", "mkvmerge-languages.mkv",
    // lame, oggenc, flac, sox
    "lame.mp3", "oggenc.ogg", "flac.flac", "sox-5.1.wav", "sox.aiff", "sox.au",
};

std::string Corpus(const std::string& AName) { return std::string(TW_CORPUS_DIR) + "/" + AName; }

std::string Quoted(const std::string& AArg) {
  std::string q = "'";
  for (char c : AArg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string ReadFile(const std::string& APath) {
  std::ifstream in(APath, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Standard output of a shell command (standard error dropped).
std::string Capture(const std::string& ACommand) {
  std::string out;
  FILE* pipe = popen((ACommand + " 2>/dev/null </dev/null").c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  pclose(pipe);
  return out;
}

// --- JSON, flattened ----------------------------------------------------------------------------

// A JSON document as "path" -> value: {"a": {"b": [1, "x"]}} gives "a.b.0" -> "1" and "a.b.1" -> "x".
// Strings are unescaped (a \u escape is kept as written), other values kept as written ("null").
using TFlatJson = std::map<std::string, std::string>;

class TJsonFlattener {
 public:
  TJsonFlattener(const std::string& AText, TFlatJson& AOut) : FText(AText), FOut(AOut) {}

  // False with the offset of the fault in Error.
  bool Run() {
    if (!Value("")) return false;
    Blank();
    return FPos == FText.size() || Fail("text after the document");
  }
  std::string Error;

 private:
  static std::string Join(const std::string& APath, const std::string& AKey) {
    return APath.empty() ? AKey : APath + "." + AKey;
  }
  bool Fail(const char* AWhat) {
    Error = std::string(AWhat) + " at offset " + std::to_string(FPos);
    return false;
  }
  void Blank() {
    while (FPos < FText.size() && std::isspace(static_cast<unsigned char>(FText[FPos]))) ++FPos;
  }
  bool Take(char AChar) {
    Blank();
    if (FPos < FText.size() && FText[FPos] == AChar) {
      ++FPos;
      return true;
    }
    return false;
  }
  bool String(std::string& AOut) {
    if (!Take('"')) return Fail("string expected");
    while (FPos < FText.size() && FText[FPos] != '"') {
      char c = FText[FPos++];
      if (c == '\\' && FPos < FText.size()) {
        c = FText[FPos++];
        switch (c) {
          case 'n': c = '\n'; break;
          case 't': c = '\t'; break;
          case 'r': c = '\r'; break;
          case 'b': c = '\b'; break;
          case 'f': c = '\f'; break;
          case 'u': AOut += "\\u"; break;
          default: break;
        }
      }
      AOut += c;
    }
    return Take('"') || Fail("unterminated string");
  }
  bool Value(const std::string& APath) {
    Blank();
    if (FPos >= FText.size()) return Fail("value expected");
    if (Take('{')) {
      if (Take('}')) return true;
      do {
        std::string key;
        if (!String(key)) return false;
        if (!Take(':')) return Fail("':' expected");
        if (!Value(Join(APath, key))) return false;
      } while (Take(','));
      return Take('}') || Fail("'}' expected");
    }
    if (Take('[')) {
      if (Take(']')) return true;
      int index = 0;
      do {
        if (!Value(Join(APath, std::to_string(index++)))) return false;
      } while (Take(','));
      return Take(']') || Fail("']' expected");
    }
    if (FText[FPos] == '"') return String(FOut[APath]);
    const size_t begin = FPos;
    const auto partOfValue = [](char c) {
      return std::isalnum(static_cast<unsigned char>(c)) || std::strchr("+-.", c);
    };
    while (FPos < FText.size() && partOfValue(FText[FPos])) ++FPos;
    if (FPos == begin) return Fail("value expected");
    FOut[APath] = FText.substr(begin, FPos - begin);
    return true;
  }

  const std::string& FText;
  TFlatJson& FOut;
  size_t FPos = 0;
};

// The JSON that ACommand prints, flattened; empty (with a failure reported) when it is not JSON.
TFlatJson JsonOf(const std::string& ACommand) {
  const std::string text = Capture(ACommand);
  TFlatJson flat;
  TJsonFlattener reader(text, flat);
  if (!reader.Run()) {
    ADD_FAILURE() << ACommand << ": not JSON (" << reader.Error << "):\n" << text;
    flat.clear();
  }
  return flat;
}

std::string Get(const TFlatJson& AJson, const std::string& APath) {
  const auto it = AJson.find(APath);
  return it == AJson.end() ? std::string() : it->second;
}

TFlatJson OurProbe(const std::string& AFile) {
  return JsonOf("timeout 60 " + Quoted(std::string(TW_BIN_DIR) + "/tarnwick-probe") + " --json " + Quoted(AFile));
}

TFlatJson FFprobe(const std::string& AFile) {
  return JsonOf("timeout 60 ffprobe -v error -show_format -show_streams -of json " + Quoted(AFile));
}

int StreamCount(const TFlatJson& AJson) {
  int n = 0;
  while (AJson.count("streams." + std::to_string(n) + ".index")) ++n;
  return n;
}

// ffprobe's seconds ("N/A" or absent: unknown, NAN).
double FFSeconds(const std::string& AText) {
  if (AText.empty() || AText == "N/A") return NAN;
  return std::strtod(AText.c_str(), nullptr);
}

// tarnwick-probe's microseconds (null or -1: unknown, NAN; other negative times are real, such
// as the start of a sound whose first samples are skipped).
double OurSeconds(const std::string& AText) {
  if (AText.empty() || AText == "null" || AText == "-1") return NAN;
  return std::strtod(AText.c_str(), nullptr) / 1e6;
}

std::string SecondsText(double ASeconds) {
  if (std::isnan(ASeconds)) return "unknown";
  char text[32];
  std::snprintf(text, sizeof text, "%.6f s", ASeconds);
  return text;
}

// The duration of AFile by ffprobe: the container's, or for a raw stream that has none, its
// pictures at its frame rate.
double FFDuration(const TFlatJson& AProbe, const std::string& AFile) {
  const double d = FFSeconds(Get(AProbe, "format.duration"));
  if (!std::isnan(d)) return d;
  const TFlatJson count = JsonOf(
      "ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets,r_frame_rate -of json " +
      Quoted(AFile));
  const std::string rate = Get(count, "streams.0.r_frame_rate");
  const double packets = std::strtod(Get(count, "streams.0.nb_read_packets").c_str(), nullptr);
  const size_t slash = rate.find('/');
  if (slash == std::string::npos || packets <= 0) return NAN;
  const double fps = std::strtod(rate.c_str(), nullptr) / std::strtod(rate.c_str() + slash + 1, nullptr);
  return fps > 0 ? packets / fps : NAN;
}

bool HasVideo(const TFlatJson& AProbe) {
  for (int i = 0, n = StreamCount(AProbe); i < n; ++i)
    if (Get(AProbe, "streams." + std::to_string(i) + ".codec_type") == "video") return true;
  return false;
}

bool DisplayReachable() {
#if defined(TW_HAVE_X11)
  if (Display* dpy = tw::test::OpenTestDisplay()) {
    XCloseDisplay(dpy);
    return true;
  }
#endif
  return false;
}

std::string TestName(const std::string& AFile) {
  std::string name = AFile;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

// --- tarnwick-play, its lines stamped as they arrive ------------------------------------------------

struct TTimedRun {
  int ExitCode = -1;
  std::vector<std::pair<double, std::string>> Lines;  // seconds from the start of the run, line
  std::string Errors;

  // When the first line AText arrived; negative when it never did.
  double ArrivalOf(const std::string& AText) const {
    for (const auto& [at, text] : Lines)
      if (text == AText) return at;
    return -1;
  }
  std::vector<int64_t> Positions() const {
    std::vector<int64_t> positions;
    for (const auto& [at, text] : Lines)
      if (text.rfind("position ", 0) == 0) positions.push_back(std::strtoll(text.c_str() + 9, nullptr, 10));
    return positions;
  }
  // How far the position ran ahead of the clock at most, in seconds: the position's advance from
  // the first one reported, less the time since; AAt is when that happened. A machine too slow
  // for the file makes the position lag, never lead.
  double MaxLead(double& AAt) const {
    double lead = 0;
    AAt = 0;
    bool first = true;
    double t0 = 0;
    int64_t p0 = 0;
    for (const auto& [at, text] : Lines) {
      if (text.rfind("position ", 0) != 0) continue;
      const int64_t p = std::strtoll(text.c_str() + 9, nullptr, 10);
      if (first) {
        first = false;
        t0 = at;
        p0 = p;
      }
      const double ahead = static_cast<double>(p - p0) / 1e6 - (at - t0);
      if (ahead > lead) {
        lead = ahead;
        AAt = at;
      }
    }
    return lead;
  }
  // The number after "NAME=" on the stats line; -1 without one.
  long Stat(const std::string& AName) const {
    for (const auto& [at, text] : Lines) {
      if (text.rfind("stats ", 0) != 0) continue;
      const size_t p = text.find(" " + AName + "=");
      if (p != std::string::npos) return std::strtol(text.c_str() + p + AName.size() + 2, nullptr, 10);
    }
    return -1;
  }
  std::string Dump() const {
    std::ostringstream out;
    out << "exit " << ExitCode << "\n";
    // A position a tenth of a second is enough to read a run.
    double shown = -1;
    for (size_t i = 0; i < Lines.size(); ++i) {
      const auto& [at, text] = Lines[i];
      const bool position = text.rfind("position ", 0) == 0;
      const bool lastPosition = position && (i + 1 == Lines.size() || Lines[i + 1].second.rfind("position ", 0) != 0);
      if (position && !lastPosition && shown >= 0 && at < shown + 0.1) continue;
      if (position) shown = at;
      char stamp[32];
      std::snprintf(stamp, sizeof stamp, "%7.3f s  ", at);
      out << "  " << stamp << text << "\n";
    }
    // The last lines of the log (a stalled run may log the same warning a thousand times).
    std::vector<std::string> errors;
    std::istringstream err(Errors);
    for (std::string line; std::getline(err, line);) errors.push_back(line);
    const size_t from = errors.size() > 20 ? errors.size() - 20 : 0;
    if (from > 0) out << "  stderr: (" << from << " lines before)\n";
    for (size_t i = from; i < errors.size(); ++i) out << "  stderr: " << errors[i] << "\n";
    return out.str();
  }
};

// Plays with the sound to SDL's dummy driver (which takes it at the pace of a sound card); the
// player is killed after ATimeoutSec.
TTimedRun PlayTimed(const std::vector<std::string>& AArgs, int ATimeoutSec = 30) {
  char dir[] = "/tmp/tw-corpus-XXXXXX";
  TTimedRun run;
  if (!mkdtemp(dir)) return run;
  const std::string err = std::string(dir) + "/err";
  std::string cmd = "env SDL_AUDIODRIVER=dummy timeout -s KILL " + std::to_string(ATimeoutSec) + " " +
                    Quoted(std::string(TW_BIN_DIR) + "/tarnwick-play");
  for (const auto& a : AArgs) cmd += " " + Quoted(a);
  cmd += " </dev/null 2>" + Quoted(err);
  const auto start = std::chrono::steady_clock::now();
  FILE* out = popen(cmd.c_str(), "r");
  if (!out) return run;
  char* line = nullptr;
  size_t capacity = 0;
  for (ssize_t n; (n = getline(&line, &capacity, out)) >= 0;) {
    std::string text(line, static_cast<size_t>(n));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    run.Lines.emplace_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), text);
  }
  std::free(line);
  const int status = pclose(out);
  run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.Errors = ReadFile(err);
  std::remove(err.c_str());
  rmdir(dir);
  return run;
}

// --- The tests ---------------------------------------------------------------------------------

class CorpusProbe : public ::testing::TestWithParam<std::string> {};
class CorpusPlay : public ::testing::TestWithParam<std::string> {};

}  // namespace

TEST(Corpus, TheTableListsEveryFileOfTheManifest) {
  std::ifstream manifest(Corpus("MANIFEST.txt"));
  ASSERT_TRUE(manifest) << Corpus("MANIFEST.txt");
  std::set<std::string> listed;
  for (std::string line; std::getline(manifest, line);) {
    if (line.empty() || line[0] == '#') continue;
    listed.insert(line.substr(0, line.find(':')));
  }
  const std::set<std::string> table(kCorpus.begin(), kCorpus.end());
  EXPECT_EQ(table.size(), kCorpus.size()) << "a file is twice in the table";
  for (const std::string& f : listed) EXPECT_TRUE(table.count(f)) << f << " is in the corpus but not in the table";
  for (const std::string& f : table) EXPECT_TRUE(listed.count(f)) << f << " is in the table but not in the corpus";
}

// Every stream as ffprobe reads it: kind, codec, size, aspect, rate, sound format, language, start
// and duration; and the file's start and duration. All disagreements of a file are listed at once.
TEST_P(CorpusProbe, AgreesWithFFprobe) {
  const std::string file = Corpus(GetParam());
  const TFlatJson ours = OurProbe(file);
  const TFlatJson ff = FFprobe(file);
  ASSERT_FALSE(ours.empty());
  ASSERT_FALSE(ff.empty());

  std::vector<std::string> differences;
  const auto differ = [&](const std::string& AWhat, const std::string& AOurs, const std::string& AFF) {
    if (AOurs != AFF) differences.push_back(AWhat + ": tarnwick-probe '" + AOurs + "', ffprobe '" + AFF + "'");
  };
  // Both read the same demuxer's numbers; 1 ms covers rounding to microseconds.
  const auto differInTime = [&](const std::string& AWhat, double AOurs, double AFF) {
    const bool same = std::isnan(AOurs) ? std::isnan(AFF) : !std::isnan(AFF) && std::fabs(AOurs - AFF) <= 0.001;
    if (!same)
      differences.push_back(AWhat + ": tarnwick-probe " + SecondsText(AOurs) + ", ffprobe " + SecondsText(AFF));
  };

  const int n = StreamCount(ff);
  differ("stream count", Get(ours, "file.stream_count"), Get(ff, "format.nb_streams"));
  differ("streams listed", std::to_string(StreamCount(ours)), std::to_string(n));
  differInTime("file start", OurSeconds(Get(ours, "file.start_time")), FFSeconds(Get(ff, "format.start_time")));
  differInTime("file duration", OurSeconds(Get(ours, "file.duration")), FFSeconds(Get(ff, "format.duration")));

  for (int i = 0; i < std::min(n, StreamCount(ours)); ++i) {
    // The same path in both documents: streams.I.FIELD.
    const std::string at = "streams." + std::to_string(i) + ".";
    const std::string what = "stream " + std::to_string(i) + " ";
    const std::string kind = Get(ours, at + "kind");
    differ(what + "kind", kind, Get(ff, at + "codec_type"));
    if (kind != "video" && kind != "audio" && kind != "subtitle") continue;

    // tarnwick-probe names the decoder, "name(long name)"; ffprobe the codec. Either name may
    // differ (the decoder "mp3float" of the codec "mp3"), not both.
    const std::string codec = Get(ours, at + "codec_name");
    const size_t open = codec.find('(');
    const std::string shortName = codec.substr(0, open);
    const std::string longName =
        open == std::string::npos || codec.back() != ')' ? "" : codec.substr(open + 1, codec.size() - open - 2);
    if (shortName != Get(ff, at + "codec_name") && longName != Get(ff, at + "codec_long_name"))
      differences.push_back(what + "codec: tarnwick-probe '" + codec + "', ffprobe '" + Get(ff, at + "codec_name") +
                            "(" + Get(ff, at + "codec_long_name") + ")'");
    differ(what + "language", Get(ours, at + "language"), Get(ff, at + "tags.language"));
    if (kind == "subtitle") continue;

    differInTime(what + "start", OurSeconds(Get(ours, at + "start_time_us")), FFSeconds(Get(ff, at + "start_time")));
    differInTime(what + "duration", OurSeconds(Get(ours, at + "duration_us")), FFSeconds(Get(ff, at + "duration")));
    if (kind == "video") {
      differ(what + "width", Get(ours, at + "width"), Get(ff, at + "width"));
      differ(what + "height", Get(ours, at + "height"), Get(ff, at + "height"));
      std::string sar = Get(ff, at + "sample_aspect_ratio");
      std::replace(sar.begin(), sar.end(), ':', '/');
      if (sar.empty() || sar == "N/A") sar = "0/1";
      differ(what + "sample aspect ratio", Get(ours, at + "sample_aspect_ratio"), sar);
      // Without an average rate ffprobe says 0/0, and tarnwick-probe guesses one.
      const std::string rate = Get(ff, at + "avg_frame_rate");
      if (rate != "0/0") differ(what + "frame rate", Get(ours, at + "frame_rate"), rate);
    } else {
      differ(what + "sample rate", Get(ours, at + "sample_rate"), Get(ff, at + "sample_rate"));
      differ(what + "channels", Get(ours, at + "channels"), Get(ff, at + "channels"));
    }
  }
  std::string list;
  for (const std::string& d : differences) list += "\n  " + d;
  EXPECT_TRUE(differences.empty()) << GetParam() << ":" << list;
}

INSTANTIATE_TEST_SUITE_P(Files, CorpusProbe, ::testing::ValuesIn(kCorpus),
                         [](const auto& AInfo) { return TestName(AInfo.param); });

// Played to its end at its own speed: from the first play state to the end takes the file's
// duration (25% + 0.5 s either way), the position never runs ahead of the clock (by more than
// 0.25 s) and ends near the duration, and a file with pictures shows them (in a window, so it
// needs a display; sound-only files play without one).
TEST_P(CorpusPlay, PlaysAtItsOwnSpeed) {
  const std::string file = Corpus(GetParam());
  const TFlatJson ff = FFprobe(file);
  ASSERT_FALSE(ff.empty());
  const bool video = HasVideo(ff);
  if (video && !DisplayReachable()) GTEST_SKIP() << "no X display (pictures are shown in a window)";
  const double duration = FFDuration(ff, file);
  ASSERT_FALSE(std::isnan(duration)) << "ffprobe knows no duration of " << GetParam();

  std::vector<std::string> args = {"--events", "--stats", "--audio-driver", "dummy"};
  if (!video) args.push_back("--no-display");
  args.push_back(file);
  // A run that stalls is killed well after the end was due.
  const TTimedRun run = PlayTimed(args, static_cast<int>(std::ceil(2 * duration)) + 10);
  ASSERT_EQ(run.ExitCode, 0) << run.Dump();
  const double play = run.ArrivalOf("state psPlay");
  const double end = run.ArrivalOf("state psEnd");
  ASSERT_GE(play, 0) << run.Dump();
  ASSERT_GT(end, play) << run.Dump();
  // The figures go into the XML report (--gtest_output=xml), passed or not.
  RecordProperty("duration_ms", static_cast<int>(std::lround(duration * 1000)));
  RecordProperty("played_ms", static_cast<int>(std::lround((end - play) * 1000)));

  const double slack = 0.25 * duration + 0.5;
  EXPECT_NEAR(end - play, duration, slack) << GetParam() << " lasts " << duration << " s but played in " << end - play
                                           << " s\n"
                                           << run.Dump();
  const auto positions = run.Positions();
  // A single picture opened as an image sequence has no position to report; anything that
  // lasts reports its way to the end.
  const bool still = duration <= 0.1;
  if (!still) {
    ASSERT_FALSE(positions.empty()) << run.Dump();
  }
  if (!positions.empty()) {
    RecordProperty("last_position_ms", static_cast<int>(positions.back() / 1000));
    double leadAt = 0;
    const double lead = run.MaxLead(leadAt);
    RecordProperty("max_lead_ms", static_cast<int>(std::lround(lead * 1000)));
    EXPECT_LT(lead, 0.25) << GetParam() << ": the position ran " << lead << " s ahead of the clock, "
                          << leadAt - play << " s after the first play state\n"
                          << run.Dump();
    EXPECT_NEAR(static_cast<double>(positions.back()) / 1e6, duration, slack)
        << GetParam() << " lasts " << duration << " s, the last position reported\n"
        << run.Dump();
  }
  if (video) {
    RecordProperty("shown", static_cast<int>(run.Stat("shown")));
    RecordProperty("dropped", static_cast<int>(run.Stat("early_drops") + run.Stat("late_drops")));
    EXPECT_GT(run.Stat("shown"), 0) << "no picture shown\n" << run.Dump();
  }
}

INSTANTIATE_TEST_SUITE_P(Files, CorpusPlay, ::testing::ValuesIn(kCorpus),
                         [](const auto& AInfo) { return TestName(AInfo.param); });

// A still picture ends once: shown again after a seek back to its start (as the desktop player
// does at every end), it does not end again.
class CorpusStill : public ::testing::TestWithParam<std::string> {};

TEST_P(CorpusStill, EndsOnceWhateverSeeksFollow) {
  if (!DisplayReachable()) GTEST_SKIP() << "no X display (pictures are shown in a window)";
  const TTimedRun run = PlayTimed({"--events", "--keep-open", "--audio-driver", "dummy", "--commands",
                                   "0.5 seek 0; 1.0 seek 0; 1.5 stop", Corpus(GetParam())},
                                  10);
  ASSERT_EQ(run.ExitCode, 0) << run.Dump();
  std::vector<std::string> states;
  for (const auto& [at, text] : run.Lines)
    if (text.rfind("state ", 0) == 0) states.push_back(text.substr(6));
  EXPECT_EQ(states, (std::vector<std::string>{"psPlay", "psEnd", "psStop"})) << run.Dump();
}

INSTANTIATE_TEST_SUITE_P(Files, CorpusStill, ::testing::Values("gst-single.png", "gst-single.jpg"),
                         [](const auto& AInfo) { return TestName(AInfo.param); });

namespace {

class CorpusRotation : public ::testing::TestWithParam<std::string> {};

struct TRGB {
  double R = 0;
  double G = 0;
  double B = 0;
};

// The mean colour of the 16x16 square whose corner is AInset pixels in from a corner of ABitmap
// (ARight, ABottom choose which).
TRGB CornerColour(const TBitmap& ABitmap, bool ARight, bool ABottom, int AInset = 4) {
  const int size = 16;
  const int x0 = ARight ? ABitmap.Width - AInset - size : AInset;
  const int y0 = ABottom ? ABitmap.Height - AInset - size : AInset;
  const int bytes = ABitmap.BitsPixel / 8;
  TRGB sum;
  for (int y = y0; y < y0 + size; ++y)
    for (int x = x0; x < x0 + size; ++x) {
      const uint8_t* p = ABitmap.ScanLine(y) + x * bytes;
      sum.R += p[2];
      sum.G += p[1];
      sum.B += p[0];
    }
  const double n = size * size;
  return TRGB{sum.R / n, sum.G / n, sum.B / n};
}

std::string ColourText(const TRGB& AColour) {
  char text[48];
  std::snprintf(text, sizeof text, "(%.0f, %.0f, %.0f)", AColour.R, AColour.G, AColour.B);
  return text;
}

}  // namespace

// The clips are SMPTE bars (white at the left, blue at the right, dark blue and noise below)
// with a ball in the middle, stored 320x180 with a display matrix. The picture on screen has
// the size and the corner colours of the ffmpeg tool's picture, which it turns by the matrix.
TEST_P(CorpusRotation, IsShownTurnedAsTheFFmpegToolTurnsIt) {
  if (!DisplayReachable()) GTEST_SKIP() << "no X display (the snapshot is of the window's picture)";
  const std::string file = Corpus(GetParam());
  const std::string dir = testing::TempDir();
  const std::string ours = dir + "tw-corpus-" + TestName(GetParam()) + "-ours.bmp";
  const std::string theirs = dir + "tw-corpus-" + TestName(GetParam()) + "-ffmpeg.bmp";
  std::remove(ours.c_str());
  std::remove(theirs.c_str());

  const TTimedRun run =
      PlayTimed({"--events", "--audio-driver", "dummy", "--commands", "1 snapshot " + ours + "; 1.1 stop", file});
  ASSERT_EQ(run.ExitCode, 0) << run.Dump();
  Capture("ffmpeg -nostdin -v error -y -ss 1 -i " + Quoted(file) + " -frames:v 1 -c:v bmp -pix_fmt bgr24 " +
          Quoted(theirs));

  TBitmap shown;
  TBitmap expected;
  std::string error;
  ASSERT_TRUE(LoadBitmapFile(ours, shown, error)) << ours << ": " << error << "\n" << run.Dump();
  ASSERT_TRUE(LoadBitmapFile(theirs, expected, error)) << theirs << ": " << error;
  EXPECT_EQ(shown.Width, expected.Width) << "the ffmpeg tool shows " << expected.Width << "x" << expected.Height;
  EXPECT_EQ(shown.Height, expected.Height) << "the ffmpeg tool shows " << expected.Width << "x" << expected.Height;
  if (shown.Width < 40 || shown.Height < 40) return;

  const char* names[] = {"top left", "top right", "bottom left", "bottom right"};
  for (int corner = 0; corner < 4; ++corner) {
    const TRGB a = CornerColour(shown, corner & 1, corner & 2);
    const TRGB b = CornerColour(expected, corner & 1, corner & 2);
    const double distance = std::max({std::fabs(a.R - b.R), std::fabs(a.G - b.G), std::fabs(a.B - b.B)});
    EXPECT_LT(distance, 40) << names[corner] << " corner: shown " << ColourText(a) << ", the ffmpeg tool "
                            << ColourText(b);
  }
  std::remove(ours.c_str());
  std::remove(theirs.c_str());
}

INSTANTIATE_TEST_SUITE_P(Files, CorpusRotation,
                         ::testing::Values("rotated-90.mp4", "rotated-180.mp4", "rotated-270.mp4"),
                         [](const auto& AInfo) { return TestName(AInfo.param); });

// The media prober: loading, the records of the container, programs and streams, the failure
// messages, the read time-out and contexts handed in from outside.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "FFDecode/Decoder.h"
#include "FFDecode/MediaInfo.h"
#include "FFLoad/FFEntries.h"
#include "FFLoad/FFLoad.h"
#include "FFLog/FFLog.h"
#include "OptionTestSupport.h"

using namespace tw;
using namespace tw::optest;

namespace {

// Opens up the protected time-out check, its no-call marker and the last-read time. The tests can
// then call InterruptCallback directly with a chosen state, instead of waiting on a real blocking
// read.
class TProbe : public TFFDecoder {
 public:
  // Passes null to the decoder's constructor, as every decoder in these tests does.
  TProbe() : TFFDecoder(nullptr) {}
  using TCustomDecoder::InterruptCallback;
  using TCustomDecoder::kNoBlockingCall;
  // The value is measured against av_gettime, in microseconds. The InterruptCallback cases set it
  // to now minus an age, to 0, or to kNoBlockingCall.
  void SetLastRead(int64_t AValue) { FLastRead = AValue; }
  int64_t LastRead() const { return FLastRead; }
};

class Prober : public ::testing::Test {
 protected:
  // Loads the decoder libraries once for the whole suite. Without them, LoadFile and SetFileHandle
  // throw ELibraryNotLoaded, as the last test of this file shows.
  static void SetUpTestSuite() { ASSERT_TRUE(FFLoader().Load(kDecoderLibraries)) << FFLoader().LastErrMsg(); }
  static void TearDownTestSuite() { FFLoader().Unload(kDecoderLibraries); }
  // A failed ASSERT inside this helper only leaves the helper, so the calling test goes on. The
  // failure message prints the decoder's last error text.
  void Load(const char* AName) { ASSERT_TRUE(D.LoadFile(Media(AName))) << D.LastErrMsg(); }
  // Joins TW_MEDIA_DIR and the name with a slash, so the same string can be compared with
  // FileName() after a load.
  static std::string Media(const char* AName) { return std::string(TW_MEDIA_DIR) + "/" + AName; }
  // The decoder's log lines while AAction runs.
  std::vector<std::string> Logged(const std::function<void()>& AAction) {
    // Keeps only lines whose sender is this fixture's decoder, so lines from other senders do not
    // disturb the exact line counts the tests check.
    std::vector<std::string> texts;
    for (auto& l : LoggedDuring(AAction))
      if (l.Sender == &D) texts.push_back(std::move(l.Text));
    return texts;
  }
  // A fresh decoder for each test, since gtest builds the fixture anew per test. It outlives any
  // local TContext, so tests that attach one detach it again before they return.
  TProbe D;
};

// A context with no input, freed with the object.
struct TContext {
  // Allocates an empty format context directly with the library, holding no input. TContext owns
  // it and frees it in its destructor.
  TContext() : Ic(ff::avformat_alloc_context()) {}
  ~TContext() { ff::avformat_free_context(Ic); }
  // Adds a stream with no codec, of the given media type and with a time base of 1/1000. A test
  // then sets only the fields it cares about. The returned stream belongs to Ic.
  AVStream* Add(AVMediaType AType) {
    AVStream* st = ff::avformat_new_stream(Ic, nullptr);
    st->codecpar->codec_type = AType;
    st->time_base = AVRational{1, 1000};
    return st;
  }
  AVFormatContext* Ic;
};

}  // namespace

// probe-programs.ts holds one video stream at index 0 and audio streams at 1 and 2. So the first
// audio index is 1, and there is no subtitle stream, which gives -1. FileSize is the file's size
// in bytes. OwnHandle is true because LoadFile opened the context itself.
TEST_F(Prober, CountsAndFirstIndexesOfOneVideoAndTwoAudioStreams) {
  Load("probe-programs.ts");
  EXPECT_EQ(D.StreamCount(), 3);
  EXPECT_EQ(D.VideoStreamCount(), 1);
  EXPECT_EQ(D.AudioStreamCount(), 2);
  EXPECT_EQ(D.SubtitleStreamCount(), 0);
  EXPECT_EQ(D.FirstVideoStreamIndex(), 0);
  EXPECT_EQ(D.FirstAudioStreamIndex(), 1);
  EXPECT_EQ(D.FirstSubtitleStreamIndex(), -1);
  EXPECT_EQ(D.ProgramCount(), 2);
  EXPECT_TRUE(D.IsVideoStream(0));
  EXPECT_TRUE(D.IsAudioStream(2));
  EXPECT_FALSE(D.IsSubtitleStream(1));
  EXPECT_EQ(D.FormatName(), "mpegts");
  EXPECT_EQ(D.FormatLongName(), "MPEG-TS (MPEG-2 Transport Stream)");
  EXPECT_EQ(D.FileName(), Media("probe-programs.ts"));
  EXPECT_EQ(D.FileSize(), 208116);
  EXPECT_TRUE(D.OwnHandle());
}

// The display ratio follows from the size and the sample ratio: 720·16 / (576·15) = 11520/8640,
// reduced to 4/3. The float fields carry the same two ratios as the rationals.
TEST_F(Prober, VideoRecordOfAPalClipWithItsAspectRatios) {
  Load("probe-programs.ts");
  const TVideoStreamInfo v = D.FirstVideoStreamInfo();
  EXPECT_EQ(v.Width, 720);
  EXPECT_EQ(v.Height, 576);
  EXPECT_EQ(v.SAR.num, 16);
  EXPECT_EQ(v.SAR.den, 15);
  EXPECT_EQ(v.DAR.num, 4);
  EXPECT_EQ(v.DAR.den, 3);
  EXPECT_FLOAT_EQ(v.SampleAspectRatio, 16.0f / 15.0f);
  EXPECT_FLOAT_EQ(v.DisplayAspectRatio, 4.0f / 3.0f);
  EXPECT_EQ(v.FrameRate.num, 30000);
  EXPECT_EQ(v.FrameRate.den, 1001);
  EXPECT_EQ(v.PixFmt, AV_PIX_FMT_YUV420P);
  EXPECT_EQ(v.CodecName, "mpeg2video(MPEG-2 video)");
  EXPECT_EQ(v.StartTime, 129003);  // 1/90000
  // Scaled times are in microseconds, rounded. 129003 / 90000 s is 1433366.67 µs, giving 1433367.
  // The duration of 45045 ticks is 0.5005 s, giving 500500.
  EXPECT_EQ(v.StartTimeScaled, 1433367);
  EXPECT_EQ(v.Duration, 45045);
  EXPECT_EQ(v.DurationScaled, 500500);
}

// An index of -1 is answered with a full record, with the language eng, whereas IsVideoStream(-1)
// further down treats -1 as invalid. The audio stream at index 2 has no language tag and gives an
// empty string.
TEST_F(Prober, AudioRecords) {
  Load("probe-programs.ts");
  const TAudioStreamInfo first = D.AudioStreamInfos(-1);
  EXPECT_EQ(first.Language, "eng");
  EXPECT_EQ(first.CodecName, "mp2(MP2 (MPEG audio layer 2))");
  EXPECT_EQ(first.Channels, 1);
  EXPECT_EQ(first.SampleRate, 48000);
  EXPECT_EQ(first.BitRate, 64000);
  // The audio starts 10023 µs before the video's 1433367.
  EXPECT_EQ(first.StartTimeScaled, 1423344);
  const TAudioStreamInfo second = D.AudioStreamInfos(2);
  EXPECT_EQ(second.Language, "");
  EXPECT_EQ(second.SampleFormat, AV_SAMPLE_FMT_S16P);
}

// Each TAVProgram is a value holding its id, the indexes of its streams and its metadata as
// name/value pairs. Program 1 lists streams 0 and 1; program 2 lists only stream 0.
TEST_F(Prober, ProgramsAreCopies) {
  Load("probe-programs.ts");
  const TAVProgram one = D.Programs(0);
  EXPECT_EQ(one.id, 1);
  EXPECT_EQ(one.stream_index, (std::vector<uint32_t>{0, 1}));
  EXPECT_EQ(one.metadata, (TMetadataList{{"service_name", "One"}, {"service_provider", "FFmpeg"}}));
  const TAVProgram two = D.Programs(1);
  EXPECT_EQ(two.id, 2);
  EXPECT_EQ(two.stream_index, (std::vector<uint32_t>{0}));
  D.CloseFile();
  // The copies outlive the file.
  EXPECT_EQ(one.stream_index.size(), 2u);
  EXPECT_EQ(two.metadata.size(), 2u);
}

// Each failing query does three things: it returns a record whose numbers, such as Width, Channels
// or id, are -1 and whose strings are empty; it sets LastErrMsg; and it logs that message with an
// Error prefix. A stream of the wrong kind and an index out of range give different messages.
TEST_F(Prober, BadIndexesAndWrongKindsGiveTheEmptyRecord) {
  Load("probe-programs.ts");
  const struct {
    const char* what;
    std::function<bool(TProbe&)> query;  // true when the answer is the empty record / false
    const char* message;
  } cases[] = {
      {"audio of the video stream", [](TProbe& d) { return d.AudioStreamInfos(0).Channels == -1 && d.AudioStreamInfos(0).CodecName.empty(); },
       "stream #0 is not audio stream."},
      {"video of an audio stream", [](TProbe& d) { return d.VideoStreamInfos(1).Width == -1 && d.VideoStreamInfos(1).DisplayAspectRatio == -1.0f; },
       "stream #1 is not video stream."},
      {"subtitle of an audio stream", [](TProbe& d) { return d.SubtitleStreamInfos(2).CodecName.empty(); },
       "stream #2 is not subtitle stream."},
      {"first subtitle", [](TProbe& d) { return d.FirstSubtitleStreamInfo().Language.empty(); }, "no subtitle stream."},
      {"audio past the end", [](TProbe& d) { return d.AudioStreamInfos(3).SampleRate == -1; },
       "stream index #3 is invalid."},
      {"kind past the end", [](TProbe& d) { return !d.IsAudioStream(3); }, "stream index #3 is invalid."},
      {"kind of a negative index", [](TProbe& d) { return !d.IsVideoStream(-1); }, "stream index #-1 is invalid."},
      {"program past the end", [](TProbe& d) { return d.Programs(2).id == -1 && d.Programs(2).discard == -16; },
       "program index #2 is invalid."},
      {"negative program", [](TProbe& d) { return d.Programs(-1).stream_index.empty(); }, "program index #-1 is invalid."},
  };
  // Each query runs inside Logged, so only its own lines are collected. The last line is compared
  // because a query that calls twice logs the error twice; the first case, for one, calls
  // AudioStreamInfos(0) twice.
  for (const auto& c : cases) {
    // Starts false, so a query that does not run, or that returns false, fails the case.
    bool empty = false;
    const auto lines = Logged([&] { empty = c.query(D); });
    EXPECT_TRUE(empty) << c.what;
    EXPECT_EQ(D.LastErrMsg(), c.message) << c.what;
    // ASSERT stops the test before lines.back() could read an empty vector.
    ASSERT_FALSE(lines.empty()) << c.what;
    EXPECT_EQ(lines.back(), std::string("Error: ") + c.message) << c.what;
  }
}

// Without a loaded file, every query inside the lambda returns its empty value and logs one
// warning.
TEST_F(Prober, WithoutAFileEveryAnswerIsEmpty) {
  const auto lines = Logged([&] {
    EXPECT_EQ(D.FileName(), "");
    EXPECT_EQ(D.FormatName(), "");
    EXPECT_EQ(D.FileInfoText(), "");
    const TFileStreamInfo f = D.FileStreamInfo();
    EXPECT_EQ(f.StartTime, AV_NOPTS_VALUE);
    EXPECT_EQ(f.Duration, -1);
    EXPECT_EQ(f.Year, -1);
    EXPECT_EQ(D.AudioStreamInfos(0).Channels, -1);
    EXPECT_EQ(D.Programs(0).id, -1);
    EXPECT_FALSE(D.IsAudioStream(0));
  });
  // Seven calls in the lambda give seven warnings. FileName, FormatName, FileInfoText,
  // FileStreamInfo, AudioStreamInfos, Programs and IsAudioStream each log once.
  EXPECT_EQ(lines.size(), 7u);
  for (const std::string& l : lines) EXPECT_EQ(l, "Warning: file not loaded.");
  // Counts, indexes and the file size answer -1 with no file; their log lines are not checked. An
  // attached context with no streams answers 0 instead, as CountsOfAnAttachedContextStartAtZero
  // shows.
  EXPECT_EQ(D.StreamCount(), -1);
  EXPECT_EQ(D.AudioStreamCount(), -1);
  EXPECT_EQ(D.FirstVideoStreamIndex(), -1);
  EXPECT_EQ(D.FileSize(), -1);
}

// The Matroska file has no programs. The count is 0, and asking for program 0 fails with its own
// message rather than the invalid-index one.
TEST_F(Prober, NoProgramsFound) {
  Load("probe-meta.mkv");
  EXPECT_EQ(D.ProgramCount(), 0);
  EXPECT_EQ(D.Programs(0).id, -1);
  EXPECT_EQ(D.LastErrMsg(), "no program found.");
}

// Chapter bounds are in microseconds. The first chapter runs from 0 to 0.25 s, and the second goes
// on from there to 0.5 s.
TEST_F(Prober, ChaptersInMicrosecondsWithTheirTitles) {
  Load("probe-meta.mkv");
  const std::vector<TChapterInfo> chapters = D.Chapters();
  ASSERT_EQ(chapters.size(), 2u);
  EXPECT_EQ(chapters[0].Start, 0);
  EXPECT_EQ(chapters[0].End, 250000);
  EXPECT_EQ(chapters[0].Title, "Opening");
  EXPECT_EQ(chapters[1].Start, 250000);
  EXPECT_EQ(chapters[1].End, 500000);
  EXPECT_EQ(chapters[1].Title, "Closing");
}

// Chapters are empty both before any file is loaded and for a transport stream that has none.
// Whether the first call logs a warning is not checked.
TEST_F(Prober, NoChaptersWithoutThemOrWithoutAnInput) {
  EXPECT_TRUE(D.Chapters().empty());
  Load("probe-programs.ts");
  EXPECT_TRUE(D.Chapters().empty());
}

// Title and language are read separately. Stream 1 has both, stream 2 only a language and stream 3
// neither; subtitle stream 5 has a language without a title.
TEST_F(Prober, StreamTitlesBesideTheirLanguages) {
  Load("window-tracks.mkv");
  struct TCase {
    int32_t Index;
    const char* Language;
    const char* Title;
  };
  for (const TCase& c : {TCase{1, "eng", "Main"}, TCase{2, "deu", ""}, TCase{3, "", ""}}) {
    const TAudioStreamInfo a = D.AudioStreamInfos(c.Index);
    EXPECT_EQ(a.Title, c.Title) << c.Index;
    EXPECT_EQ(a.Language, c.Language) << c.Index;
  }
  EXPECT_EQ(D.SubtitleStreamInfos(4).Title, "Full");
  EXPECT_EQ(D.SubtitleStreamInfos(5).Title, "");
  EXPECT_EQ(D.SubtitleStreamInfos(5).Language, "fra");
}

// The common metadata names fill the container record, and a missing album gives an empty string.
// The duration of 520000 µs runs past the last chapter's end at 500000.
TEST_F(Prober, ContainerRecordFromTheGenericMetadataKeys) {
  Load("probe-meta.mkv");
  const TFileStreamInfo f = D.FileStreamInfo();
  EXPECT_EQ(f.Title, "Probe sample");
  EXPECT_EQ(f.Author, "Tarnwick");  // "artist"
  EXPECT_EQ(f.Year, 2012);          // "date" 2012-05-01
  EXPECT_EQ(f.Track, 3);            // "3/12"
  EXPECT_EQ(f.Comment, "first line\nsecond line");
  EXPECT_EQ(f.Album, "");
  EXPECT_EQ(f.StartTime, 0);
  EXPECT_EQ(f.Duration, 520000);
  EXPECT_EQ(f.BitRate, 886569);
  EXPECT_EQ(D.FirstVideoStreamInfo().FrameRate.num, 25);
  EXPECT_EQ(D.FirstVideoStreamInfo().FrameRate.den, 1);
}

// A single PNG image gives one video stream and no duration, reported as -1.
TEST_F(Prober, AStillPictureHasNoDuration) {
  Load("still.png");
  EXPECT_EQ(D.FileStreamInfo().Duration, -1);
  EXPECT_EQ(D.VideoStreamCount(), 1);
}

// Each case first loads tone.wav, so the failed load must also close the file already open. An
// empty message means the text is not fixed, only required to be non-empty. logged says whether an
// Error line with that text must appear or must not.
TEST_F(Prober, LoadFailuresLeaveNoFile) {
  const struct {
    std::string file;
    const char* format;
    std::string message;
    bool logged;
  } cases[] = {
      {Media("tone.wav"), "no_such_format", "Unknown input format: no_such_format", true},
      {Media("missing.wav"), "", Media("missing.wav") + ": No such file or directory", false},
      {Media("random.bin"), "", Media("random.bin") + ": Invalid data found when processing input", false},
      {Media("truncated.mp4"), "", "", false},
      // Names that would open another file: tone.wav, or a file named with the three characters.
      {Media("tone.wav") + std::string(1, '\0') + ".txt", "",
       Media("tone.wav") + "\\0.txt: a file name cannot hold a zero byte", false},
      {"file://" + Media("tone.wav") + "%00.txt", "",
       "file://" + Media("tone.wav") + "%00.txt: a file URL cannot hold a zero byte (%00)", false},
  };
  for (const auto& c : cases) {
    Load("tone.wav");  // a file open before: the failed load closes it
    bool ok = true;
    // Starts true, so a load that did not run counts as success and fails the check.
    const auto lines = Logged([&] { ok = D.LoadFile(c.file, c.format); });
    EXPECT_FALSE(ok) << c.file;
    if (!c.message.empty()) {
      EXPECT_EQ(D.LastErrMsg(), c.message) << c.file;
    }
    EXPECT_FALSE(D.LastErrMsg().empty()) << c.file;
    bool found = false;
    // Only the unknown-format case expects its message in the log. The others must set LastErrMsg
    // without logging that exact line.
    for (const std::string& l : lines) found = found || l == "Error: " + D.LastErrMsg();
    EXPECT_EQ(found, c.logged) << c.file;
    // After any failure the decoder is in the no-file state: no handle, a stream count of -1 and
    // no forced format.
    EXPECT_EQ(D.FileHandle(), nullptr) << c.file;
    EXPECT_EQ(D.StreamCount(), -1) << c.file;
    EXPECT_EQ(D.ForceFormat(), "") << c.file;
  }
}

// The format given to LoadFile is reported while the file is open and cleared by CloseFile.
TEST_F(Prober, ForcedFormatIsKeptUntilTheFileCloses) {
  ASSERT_TRUE(D.LoadFile(Media("tone.wav"), "wav")) << D.LastErrMsg();
  EXPECT_EQ(D.ForceFormat(), "wav");
  D.CloseFile();
  EXPECT_EQ(D.ForceFormat(), "");
}

TEST_F(Prober, AnOptionTheDemuxerDoesNotUseIsReportedOnce) {
  ASSERT_TRUE(D.LoadAVLib("")) << D.LastErrMsg();  // starts the options
  // The Matroska demuxer does not use skip_changes, so it is reported during the load. It does use
  // probesize, which therefore produces no line.
  ASSERT_TRUE(D.opt_default("skip_changes", "1")) << D.LastErrMsg();  // an MPEG-TS demuxer option
  ASSERT_TRUE(D.opt_default("probesize", "5000000"));                 // used by every demuxer
  std::vector<std::string> lines = Logged([&] { Load("probe-meta.mkv"); });
  // Exactly one line: the unused option is reported once and the used one not at all.
  EXPECT_EQ(lines, std::vector<std::string>{"Error: Option skip_changes not found, ignored."});
  // Options serve one load.
  lines = Logged([&] { Load("probe-meta.mkv"); });
  EXPECT_TRUE(lines.empty());
}

// Runs once for each setting of SetTriggerEventInMainThread. In both, the handler has run by the
// time LoadFile returns. It receives the decoder as sender and the very context that becomes
// FileHandle, which by then holds the file's one stream.
TEST_F(Prober, BeforeFindStreamInfoSeesTheOpenContext) {
  for (const bool mainThread : {false, true}) {
    D.SetTriggerEventInMainThread(mainThread);
    TObject* sender = nullptr;
    // These starting values, 99 and the null pointers, fail the checks if the handler is never
    // called.
    unsigned streams = 99;
    AVFormatContext* seen = nullptr;
    // Copies out the sender, the context and its stream count at the moment of the call. The
    // second pass reloads the same file with a new handler.
    D.SetOnBeforeFindStreamInfo([&](TObject* ASender, AVFormatContext* AContext) {
      sender = ASender;
      seen = AContext;
      streams = AContext->nb_streams;
    });
    Load("probe-meta.mkv");
    EXPECT_EQ(sender, &D);
    EXPECT_EQ(seen, D.FileHandle());
    EXPECT_EQ(streams, 1u);
  }
}

// now is read once for all cases. Ages are in microseconds, so now - 3600000000 is an hour ago and
// now - 500000 half a second ago.
TEST_F(Prober, InterruptCallback) {
  const int64_t now = ff::av_gettime();
  const struct {
    int32_t timeoutMs;
    int64_t lastRead;
    int answer;
    const char* log;
  } cases[] = {
      {0, now - 3600000000LL, 0, nullptr},  // no limit: never aborts
      {-1, now - 3600000000LL, 0, nullptr},
      {0, 0, 0, nullptr},                   // not even a cancellation without a limit
      {100, TProbe::kNoBlockingCall, 0, nullptr},
      {1000, now - 50000, 0, nullptr},
      {100, now - 500000, 1, "Info: connecting/reading timeout"},
      {100, 0, 1, "Info: connecting/reading canceled"},
  };
  // A limit of 0 or below never aborts, even with a last read of 0. With a limit set:
  // kNoBlockingCall means no call is waiting and gives 0; an age under the limit gives 0; an age
  // over it gives 1 and a timeout line; a last read of 0 gives 1 and a cancellation line.
  for (const auto& c : cases) {
    D.SetReadTimeout(c.timeoutMs);
    D.SetLastRead(c.lastRead);
    int answer = -1;
    // Calls the static callback with the decoder as its only argument. An answer of 1 asks the
    // blocking call to stop.
    const auto lines = Logged([&] { answer = TProbe::InterruptCallback(&D); });
    EXPECT_EQ(answer, c.answer) << c.timeoutMs << " ms, last read " << c.lastRead;
    if (c.log) {
      EXPECT_EQ(lines, std::vector<std::string>{c.log});
    } else {
      EXPECT_TRUE(lines.empty());
    }
  }
}

// With a limit of 1 ms, the decoder marks no call in progress once the load is over. So after 20
// ms of idleness the callback still answers 0.
TEST_F(Prober, AnIdleDecoderIsNeverTimedOut) {
  D.SetReadTimeout(1);
  Load("probe-meta.mkv");
  EXPECT_EQ(D.LastRead(), TProbe::kNoBlockingCall);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(TProbe::InterruptCallback(&D), 0);
}

// The context is opened and probed outside the decoder. Attaching it does not take ownership, and
// CloseFile only detaches it. Neither closing nor destroying the decoder stops the context from
// being read, and the caller closes it at the end.
TEST_F(Prober, AnAttachedContextStaysOpen) {
  AVFormatContext* ic = nullptr;
  ASSERT_EQ(ff::avformat_open_input(&ic, Media("probe-meta.mkv").c_str(), nullptr, nullptr), 0);
  ASSERT_GE(ff::avformat_find_stream_info(ic, nullptr), 0);
  AVPacket* pkt = ff::av_packet_alloc();
  {
    TProbe d;
    d.SetFileHandle(ic);
    EXPECT_FALSE(d.OwnHandle());
    EXPECT_EQ(d.StreamCount(), 1);
    // The file name comes from the attached context.
    EXPECT_EQ(d.FileName(), Media("probe-meta.mkv"));
    d.CloseFile();
    EXPECT_EQ(d.FileHandle(), nullptr);
    EXPECT_GE(ff::av_read_frame(ic, pkt), 0);  // still open
    // Releases the packet before the next read reuses it.
    ff::av_packet_unref(pkt);
    d.SetFileHandle(ic);  // and once more, left attached when the decoder goes
  }
  EXPECT_GE(ff::av_read_frame(ic, pkt), 0);
  ff::av_packet_free(&pkt);
  // The context is still the caller's to close, with the call that matches avformat_open_input.
  ff::avformat_close_input(&ic);
}

// An attached context with no streams answers 0 for every count, -1 for the first audio index, and
// -1 for a duration of AV_NOPTS_VALUE. Attaching null returns the decoder to the no-file answers
// of -1.
TEST_F(Prober, CountsOfAnAttachedContextStartAtZero) {
  TContext ctx;
  ctx.Ic->duration = AV_NOPTS_VALUE;
  D.SetFileHandle(ctx.Ic);
  EXPECT_EQ(D.StreamCount(), 0);
  EXPECT_EQ(D.AudioStreamCount(), 0);
  EXPECT_EQ(D.VideoStreamCount(), 0);
  EXPECT_EQ(D.SubtitleStreamCount(), 0);
  EXPECT_EQ(D.FirstAudioStreamIndex(), -1);
  EXPECT_EQ(D.FileStreamInfo().Duration, -1);
  // Detaches before ctx frees the context at the end of the test, since D lives on in the fixture.
  D.SetFileHandle(nullptr);
  EXPECT_EQ(D.StreamCount(), -1);
}

// Built by hand: the video stream has no sample ratio and a 0/1 frame rate, and the audio stream
// has a time base with a zero denominator and no duration.
TEST_F(Prober, RecordsOfStreamsWithoutAspectRatioOrTimeBase) {
  TContext ctx;
  AVStream* video = ctx.Add(AVMEDIA_TYPE_VIDEO);
  video->codecpar->width = 320;
  video->codecpar->height = 240;
  video->avg_frame_rate = AVRational{0, 1};
  AVStream* audio = ctx.Add(AVMEDIA_TYPE_AUDIO);
  audio->time_base = AVRational{5, 0};  // read as 5/5
  audio->start_time = 3;
  audio->duration = AV_NOPTS_VALUE;
  D.SetFileHandle(ctx.Ic);
  const TVideoStreamInfo v = D.FirstVideoStreamInfo();
  // A zero sample ratio gives 0/1 as the DAR and -1 as its float, while the float sample ratio is
  // simply 0.
  EXPECT_EQ(v.SampleAspectRatio, 0.0f);
  EXPECT_EQ(v.DisplayAspectRatio, -1.0f);
  EXPECT_EQ(v.DAR.num, 0);
  EXPECT_EQ(v.DAR.den, 1);
  EXPECT_EQ(v.FrameRate.num, 25);  // nothing to go by
  EXPECT_EQ(v.FrameRate.den, 1);
  const TAudioStreamInfo a = D.FirstAudioStreamInfo();
  EXPECT_EQ(a.StartTime, 3);
  // The 5/0 time base, read as 5/5, makes each tick one second. A start of 3 ticks is therefore 3
  // s, or 3000000 µs, and a duration of AV_NOPTS_VALUE scales to -1.
  EXPECT_EQ(a.StartTimeScaled, 3000000);
  EXPECT_EQ(a.DurationScaled, -1);
  // The library's record is not corrected.
  EXPECT_EQ(audio->time_base.den, 0);
  // Detaches before ctx frees the context.
  D.SetFileHandle(nullptr);
}

// A plain test outside the fixture, so it loads and unloads the libraries itself. The ratio is
// width·sar.num over height·sar.den, reduced, so 720·64 / (576·45) = 46080/25920 = 16/9. The
// products are formed in 64 bits: 65536·65536 = 2^32 over 65536 gives 65536/1, and 4000·3 over
// 3·4000 gives 1/1. A zero or negative term, or a zero denominator, gives 0/1.
TEST(DisplayAspectRatio, SixtyFourBitTermsAndOnlyPositiveOnes) {
  const struct {
    int32_t w, h;
    AVRational sar;
    AVRational dar;
  } cases[] = {
      {720, 576, {16, 15}, {4, 3}},
      {720, 576, {64, 45}, {16, 9}},
      {1920, 1080, {1, 1}, {16, 9}},
      {65536, 65536, {65536, 1}, {65536, 1}},  // 2^32 over 2^16: wraps in 32 bits
      {4000, 3, {3, 4000}, {1, 1}},
      {0, 576, {16, 15}, {0, 1}},
      {720, 0, {16, 15}, {0, 1}},
      {720, 576, {0, 1}, {0, 1}},
      {720, 576, {-16, 15}, {0, 1}},
      {720, 576, {16, 0}, {0, 1}},
      {-720, 576, {16, 15}, {0, 1}},
  };
  ASSERT_TRUE(FFLoader().Load(kDecoderLibraries)) << FFLoader().LastErrMsg();
  for (const auto& c : cases) {
    const AVRational dar = DisplayAspectRatio(c.w, c.h, c.sar);
    EXPECT_EQ(dar.num, c.dar.num) << c.w << "x" << c.h << " " << c.sar.num << "/" << c.sar.den;
    EXPECT_EQ(dar.den, c.dar.den) << c.w << "x" << c.h << " " << c.sar.num << "/" << c.sar.den;
  }
  FFLoader().Unload(kDecoderLibraries);
}

// Names the codec from its parameters. A known id gives its short name with the long name in
// brackets, while mpeg2ts comes back bare. With no id, MKTAG('a','b','c','d') puts 'a' in the low
// byte, so the tag is 0x64636261 and shows as its four characters plus hex. A tag with unprintable
// bytes shows as hex only: 0x1F pads to four digits, and the 0x7F case prints all eight.
TEST(CodecDisplayName, WithoutADecoder) {
  ASSERT_TRUE(FFLoader().Load(kDecoderLibraries)) << FFLoader().LastErrMsg();
  AVCodecParameters* par = ff::avcodec_parameters_alloc();
  const struct {
    AVCodecID id;
    uint32_t tag;
    const char* name;
  } cases[] = {
      {AV_CODEC_ID_H264, 0, "h264(H.264 / AVC / MPEG-4 AVC / MPEG-4 part 10)"},
      {AV_CODEC_ID_MPEG2TS, 0, "mpeg2ts"},
      {AV_CODEC_ID_NONE, MKTAG('a', 'b', 'c', 'd'), "abcd / 0x64636261"},
      {AV_CODEC_ID_NONE, 0x1F, "0x001F"},
      {AV_CODEC_ID_NONE, MKTAG('a', 'b', 'c', 0x7F), "0x7F636261"},
  };
  for (const auto& c : cases) {
    // One parameter block serves every case; each case overwrites both the id and the tag.
    par->codec_id = c.id;
    par->codec_tag = c.tag;
    EXPECT_EQ(CodecDisplayName(par), c.name) << c.name;
  }
  ff::avcodec_parameters_free(&par);
  FFLoader().Unload(kDecoderLibraries);
}

// Asks the loader to unload the player libraries, and runs only if that leaves the decoder
// libraries unloaded. Then LoadFile and SetFileHandle both throw. The pointer given to
// SetFileHandle, which is not a context, is not kept as the handle.
TEST(ProberWithoutLibraries, LoadFileRaises) {
  FFLoader().Unload(kPlayerLibraries);
  if (FFLoader().Loaded(kDecoderLibraries)) GTEST_SKIP() << "the libraries are held elsewhere";
  TFFDecoder d(nullptr);
  EXPECT_THROW(d.LoadFile(std::string(TW_MEDIA_DIR) + "/tone.wav"), ELibraryNotLoaded);
  EXPECT_THROW(d.SetFileHandle(reinterpret_cast<AVFormatContext*>(&d)), ELibraryNotLoaded);
  EXPECT_EQ(d.FileHandle(), nullptr);
}

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "FFLoad/FFEntries.h"
#include "FFLoad/FFLoad.h"
#include "FFUtils/Options.h"
#include "FFUtils/StreamOptions.h"
#include "OptionTestSupport.h"

using namespace tw;
using namespace tw::optest;

namespace {

class StreamOptions : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(FFLoader().Load(kPlayerLibraries)) << FFLoader().LastErrMsg(); }
  static void TearDownTestSuite() { FFLoader().Unload(kPlayerLibraries); }
};

// An input opened on one of the generated media files.
struct TInput {
  AVFormatContext* Context = nullptr;
  explicit TInput(const std::string& AName) {
    const std::string path = std::string(TW_MEDIA_DIR) + "/" + AName;
    if (ff::avformat_open_input(&Context, path.c_str(), nullptr, nullptr) < 0) Context = nullptr;
  }
  ~TInput() {
    if (Context) ff::avformat_close_input(&Context);
  }
  TInput(const TInput&) = delete;
  TInput& operator=(const TInput&) = delete;
};

// An output context (encoding options apply) with one stream per codec.
struct TOutput {
  AVFormatContext* Context = nullptr;
  explicit TOutput(std::initializer_list<std::pair<AVMediaType, AVCodecID>> AStreams) {
    if (ff::avformat_alloc_output_context2(&Context, nullptr, "matroska", nullptr) < 0) return;
    for (const auto& [type, id] : AStreams) {
      AVStream* st = ff::avformat_new_stream(Context, nullptr);
      st->codecpar->codec_type = type;
      st->codecpar->codec_id = id;
    }
  }
  ~TOutput() {
    if (Context) ff::avformat_free_context(Context);
  }
  TOutput(const TOutput&) = delete;
  TOutput& operator=(const TOutput&) = delete;
};

AVDictionary* MakeDict(const std::vector<std::pair<const char*, const char*>>& AEntries) {
  AVDictionary* d = nullptr;
  for (const auto& [k, v] : AEntries) ff::av_dict_set(&d, k, v, 0);
  return d;
}

// DictText of CodecOptionsForStream for every stream of AContext.
std::vector<std::string> PerStream(AVFormatContext* AContext, AVDictionary* AOpts) {
  std::vector<std::string> texts;
  for (unsigned i = 0; i < AContext->nb_streams; ++i) {
    AVStream* st = AContext->streams[i];
    AVDictionary* d = CodecOptionsForStream(AOpts, st->codecpar->codec_id, AContext, st, nullptr);
    texts.push_back(DictText(d));
    ff::av_dict_free(&d);
  }
  return texts;
}

struct TCase {
  std::vector<std::pair<const char*, const char*>> opts;
  std::vector<std::string> expected;  // per stream
};

void RunCases(AVFormatContext* AContext, const std::vector<TCase>& ACases) {
  ASSERT_NE(AContext, nullptr);
  for (const auto& c : ACases) {
    AVDictionary* opts = MakeDict(c.opts);
    const std::string before = DictText(opts);
    EXPECT_EQ(PerStream(AContext, opts), c.expected) << before;
    EXPECT_EQ(DictText(opts), before);  // the given dictionary is left as it was
    ff::av_dict_free(&opts);
  }
}

}  // namespace

// av.mp4: stream 0 video (h264), stream 1 audio (aac).
TEST_F(StreamOptions, InputStreamsGetTheDecodingOptionsMeantForThem) {
  TInput in("av.mp4");
  ASSERT_NE(in.Context, nullptr);
  ASSERT_EQ(in.Context->nb_streams, 2u);
  ASSERT_EQ(in.Context->streams[0]->codecpar->codec_type, AVMEDIA_TYPE_VIDEO);
  ASSERT_EQ(in.Context->streams[1]->codecpar->codec_type, AVMEDIA_TYPE_AUDIO);
  RunCases(in.Context, {
      {{{"threads", "2"}}, {"threads=2", "threads=2"}},
      {{{"threads:v", "3"}}, {"threads=3", ""}},
      {{{"threads:a", "3"}}, {"", "threads=3"}},
      {{{"threads:a:0", "4"}}, {"", "threads=4"}},
      {{{"threads:a:1", "4"}}, {"", ""}},               // there is one audio stream only
      {{{"threads:1", "5"}}, {"", "threads=5"}},        // by index
      {{{"threads:s", "5"}}, {"", ""}},
      {{{"skip_frame", "nokey"}}, {"skip_frame=nokey", ""}},  // a video decoding option
      {{{"b", "64k"}, {"ab", "64k"}}, {"", ""}},        // encoding options: not for decoders
      {{{"vthreads", "2"}}, {"threads=2", ""}},         // type prefixes
      {{{"athreads", "2"}}, {"", "threads=2"}},
      {{{"sthreads", "2"}}, {"", ""}},
      {{{"vskip_frame", "all"}, {"askip_frame", "all"}}, {"skip_frame=all", ""}},  // the option must fit the type
      {{{"enable_er", "1"}}, {"enable_er=1", ""}},      // private to the h264 decoder
      {{{"channel_order", "coded"}}, {"", "channel_order=coded"}},  // private to the aac decoder
      {{{"no_such_option", "1"}, {"vno_such_option", "1"}}, {"", ""}},
      // A specifier the library cannot read spoils everything.
      {{{"threads", "2"}, {"threads:x", "1"}}, {"", ""}},
      {{{"threads:v", "2"}, {"lowres:a", "1"}, {"athreads", "3"}}, {"threads=2", "lowres=1;threads=3"}},
  });
}

TEST_F(StreamOptions, SubtitleStreamsTakeTheSPrefix) {
  TInput in("subtitle-only.mkv");
  ASSERT_NE(in.Context, nullptr);
  ASSERT_EQ(in.Context->nb_streams, 1u);
  RunCases(in.Context, {
      {{{"sub_charenc", "cp1252"}}, {"sub_charenc=cp1252"}},
      {{{"ssub_charenc", "cp1252"}}, {"sub_charenc=cp1252"}},
      {{{"sub_charenc:s:0", "latin1"}, {"threads:v", "2"}}, {"sub_charenc=latin1"}},
      {{{"vsub_charenc", "cp1252"}, {"threads", "2"}}, {""}},  // threads is for audio and video
  });
}

// In an output context the encoding options apply, found through the encoders.
TEST_F(StreamOptions, OutputStreamsGetTheEncodingOptions) {
  TOutput out({{AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_MPEG4}, {AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_AAC}});
  RunCases(out.Context, {
      {{{"b", "500k"}}, {"b=500k", "b=500k"}},
      {{{"ab", "96k"}}, {"", "ab=96k"}},  // the codec class has an audio-only "ab" of its own
      {{{"vb", "500k"}}, {"b=500k", ""}},  // ... but no "vb": the prefix is taken off
      {{{"athreads", "2"}, {"sb", "1k"}}, {"", "threads=2"}},
      {{{"b:a:0", "96k"}}, {"", "b=96k"}},
      {{{"b:v", "1M"}, {"vb", "2M"}}, {"b=2M", ""}},  // both become "b": the later one wins
      {{{"skip_frame", "nokey"}}, {"", ""}},  // decoding only
  });
}

TEST_F(StreamOptions, AGivenCodecReplacesTheLookup) {
  TInput in("av.mp4");
  ASSERT_NE(in.Context, nullptr);
  AVDictionary* opts = MakeDict({{"enable_er", "1"}, {"threads", "2"}});
  AVStream* audio = in.Context->streams[1];
  // With the h264 decoder for the audio stream, h264's private options count, filtered by the
  // stream's type.
  const AVCodec* h264 = ff::avcodec_find_decoder(AV_CODEC_ID_H264);
  AVDictionary* d = CodecOptionsForStream(opts, AV_CODEC_ID_NONE, in.Context, audio, h264);
  EXPECT_EQ(DictText(d), "threads=2");
  ff::av_dict_free(&d);
  // Without a codec and without one for the identifier: nothing applies.
  d = CodecOptionsForStream(opts, AV_CODEC_ID_NONE, in.Context, audio, nullptr);
  EXPECT_EQ(d, nullptr);
  ff::av_dict_free(&opts);
}

TEST_F(StreamOptions, StreamInfoOptionsFeedTheProbe) {
  TFFOptions o;
  o.init_opts();
  ASSERT_EQ(o.opt_default("threads:v", "2"), 0);
  ASSERT_EQ(o.opt_default("athreads", "1"), 0);
  ASSERT_EQ(o.opt_default("enable_er", "0"), 0);

  TInput in("av.mp4");
  ASSERT_NE(in.Context, nullptr);
  const unsigned count = in.Context->nb_streams;
  AVDictionary** opts = StreamInfoOptions(in.Context, o.codec_opts());
  ASSERT_NE(opts, nullptr);
  EXPECT_EQ(DictText(opts[0]), "threads=2;enable_er=0");
  EXPECT_EQ(DictText(opts[1]), "threads=1");
  EXPECT_GE(ff::avformat_find_stream_info(in.Context, opts), 0);
  FreeStreamInfoOptions(opts, count);
  EXPECT_EQ(opts, nullptr);

  AVFormatContext* empty = ff::avformat_alloc_context();
  EXPECT_EQ(StreamInfoOptions(empty, o.codec_opts()), nullptr);
  ff::avformat_free_context(empty);
}

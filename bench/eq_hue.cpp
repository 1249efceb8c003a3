// Speed of the native equaliser and hue filters against FFmpeg's own "eq" and "hue" filters, on
// the same 1920x1080 YUV 4:2:0 frames, one thread each. Ours: eq_process on the luma plane and
// hue_process on the chroma planes (brightness 20, contrast 30, hue 40, saturation -20), into a
// new frame (as for a frame that may not be written) and in place; and the native filter chain
// as the player runs it. FFmpeg's: buffer -> eq -> hue -> buffersink in a libavfilter graph with
// roughly the same settings. The figures are the median of several rounds, in ms per frame.
//
//   eq-hue [FRAMES_PER_ROUND [ROUNDS]]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "FFLoad/FFEntries.h"
#include "FFLoad/FFLoad.h"
#include "FFLog/FFLog.h"
#include "FFPlay/NativeFilters.h"
#include "filters/Kernels.h"
#include "filters/vf_eq.h"
#include "filters/vf_hue.h"

using namespace tw;
using TClock = std::chrono::steady_clock;

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kBrightness = 20;
constexpr int kContrast = 30;
constexpr int kHue = 40;
constexpr int kSaturation = -20;
// FFmpeg's eq adds brightness * 256 to the luma (ours: about 2.55 per step, 50 at 20) and
// multiplies by contrast (ours: 1 + contrast / 100); its hue turns by degrees (ours: 1.8 per
// step) and multiplies the chroma by s (ours: 1 + saturation / 100).
constexpr const char* kPeerEq = "eq=brightness=0.196:contrast=1.3";
constexpr const char* kPeerHue = "hue=h=72:s=0.8";

AVFrame* NewFrame() {
  AVFrame* frame = ff::av_frame_alloc();
  frame->format = AV_PIX_FMT_YUV420P;
  frame->width = kWidth;
  frame->height = kHeight;
  if (!frame || ff::av_frame_get_buffer(frame, 0) < 0) {
    std::fprintf(stderr, "eq-hue: out of memory\n");
    std::exit(1);
  }
  return frame;
}

// Gradients with noise, different in each frame.
AVFrame* PictureFrame(unsigned ASeed) {
  AVFrame* frame = NewFrame();
  uint32_t state = 2463534242u ^ (ASeed * 2654435761u);
  auto noise = [&state] {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return static_cast<int>(state & 15);
  };
  for (int p = 0; p < 3; ++p) {
    const int w = p == 0 ? kWidth : kWidth / 2;
    const int h = p == 0 ? kHeight : kHeight / 2;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        frame->data[p][y * frame->linesize[p] + x] = static_cast<uint8_t>(
            16 + (x * 200 / w + y * 30 / h + static_cast<int>(ASeed) * 9 + p * 40) % 220 + noise());
  }
  return frame;
}

double Median(std::vector<double> AValues) {
  std::sort(AValues.begin(), AValues.end());
  return AValues[AValues.size() / 2];
}

// ms per frame of ARun over AFrames frames.
double TimeRound(int AFrames, const std::function<void(int)>& ARun) {
  const auto start = TClock::now();
  for (int i = 0; i < AFrames; ++i) ARun(i);
  return std::chrono::duration<double, std::milli>(TClock::now() - start).count() / AFrames;
}

// FFmpeg's filters: a graph buffer -> eq -> hue -> buffersink on one thread.
class TPeerGraph {
 public:
  bool Build(const std::string& AFilters) {
    FGraph = ff::avfilter_graph_alloc();
    if (!FGraph) return false;
    FGraph->nb_threads = 1;
    char args[256];
    std::snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=%d:time_base=1/25:pixel_aspect=1/1", kWidth, kHeight,
                  static_cast<int>(AV_PIX_FMT_YUV420P));
    if (ff::avfilter_graph_create_filter(&FSource, ff::avfilter_get_by_name("buffer"), "in", args, nullptr, FGraph) <
        0)
      return false;
    if (ff::avfilter_graph_create_filter(&FSink, ff::avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                         FGraph) < 0)
      return false;
    AVFilterInOut* outputs = ff::avfilter_inout_alloc();
    AVFilterInOut* inputs = ff::avfilter_inout_alloc();
    outputs->name = ff::av_strdup("in");
    outputs->filter_ctx = FSource;
    inputs->name = ff::av_strdup("out");
    inputs->filter_ctx = FSink;
    const int ret = ff::avfilter_graph_parse_ptr(FGraph, AFilters.c_str(), &inputs, &outputs, nullptr);
    ff::avfilter_inout_free(&inputs);
    ff::avfilter_inout_free(&outputs);
    return ret >= 0 && ff::avfilter_graph_config(FGraph, nullptr) >= 0;
  }
  ~TPeerGraph() {
    if (FGraph) ff::avfilter_graph_free(&FGraph);
    if (FOut) ff::av_frame_free(&FOut);
  }
  // One frame through the graph; the source frame stays as it is (the graph gets a reference).
  bool Run(AVFrame* AFrame, int64_t APts) {
    AFrame->pts = APts;
    if (!FOut) FOut = ff::av_frame_alloc();
    if (ff::av_buffersrc_add_frame_flags(FSource, AFrame, AV_BUFFERSRC_FLAG_KEEP_REF) < 0) return false;
    if (ff::av_buffersink_get_frame(FSink, FOut) < 0) return false;
    ff::av_frame_unref(FOut);
    return true;
  }

 private:
  AVFilterGraph* FGraph = nullptr;
  AVFilterContext* FSource = nullptr;
  AVFilterContext* FSink = nullptr;
  AVFrame* FOut = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
  const int perRound = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;

  TDADodovu logger(nullptr);
  logger.SetLogLevel(llError);
  if (!FFLoader().Load(kPlayerLibraries)) {
    std::fprintf(stderr, "eq-hue: %s\n", FFLoader().LastErrMsg().c_str());
    return 1;
  }
  RegisterNativeEq(true);
  RegisterNativeHue(true);

  constexpr int kPool = 4;  // frames cycled through, 3 MB each
  std::vector<AVFrame*> sources;
  std::vector<AVFrame*> targets;
  for (int i = 0; i < kPool; ++i) {
    sources.push_back(PictureFrame(static_cast<unsigned>(i)));
    targets.push_back(NewFrame());
  }

  const std::string peerFilters = std::string(kPeerEq) + "," + kPeerHue;
  TPeerGraph peer, peerEq, peerHue;
  const std::pair<TPeerGraph*, std::string> graphs[] = {
      {&peer, peerFilters}, {&peerEq, kPeerEq}, {&peerHue, kPeerHue}};
  for (const auto& [graph, text] : graphs) {
    if (!graph->Build(text)) {
      std::fprintf(stderr, "eq-hue: FFmpeg's filter graph \"%s\" cannot be built\n", text.c_str());
      return 1;
    }
  }

  auto oursNew = [&](int i) {
    const AVFrame* s = sources[i % kPool];
    AVFrame* d = targets[i % kPool];
    eq_process(d->data[0], d->linesize[0], s->data[0], s->linesize[0], kWidth, kHeight, kBrightness, kContrast);
    hue_process(d->data[1], d->data[2], d->linesize[1], d->linesize[2], s->data[1], s->data[2], s->linesize[1],
                s->linesize[2], kWidth / 2, kHeight / 2, kHue, kSaturation);
  };
  auto oursInPlace = [&](int i) {
    AVFrame* f = targets[i % kPool];
    eq_process(f->data[0], f->linesize[0], f->data[0], f->linesize[0], kWidth, kHeight, kBrightness, kContrast);
    hue_process(f->data[1], f->data[2], f->linesize[1], f->linesize[2], f->data[1], f->data[2], f->linesize[1],
                f->linesize[2], kWidth / 2, kHeight / 2, kHue, kSaturation);
  };
  // The player's way: the native filter chain on a frame it may write, and on a shared one.
  TNativeFilterChain chain;
  chain.Add(CreateNativeFilter("nativeeq", "20:30", true));
  chain.Add(CreateNativeFilter("nativehue", "40:-20", true));
  AVFrame* work = ff::av_frame_alloc();
  auto chainWritable = [&](int i) {
    AVFrame* f = targets[i % kPool];
    if (chain.Run(f) < 0) std::exit(1);
  };
  auto chainShared = [&](int i) {
    ff::av_frame_ref(work, sources[i % kPool]);
    if (chain.Run(work) < 0) std::exit(1);
    ff::av_frame_unref(work);
  };
  int64_t pts = 0;
  bool peerFailed = false;
  auto ffmpeg = [&](int i) { peerFailed |= !peer.Run(sources[i % kPool], pts++); };

  // Each variant of the pixel loops the processor runs, into a new frame; and each routine alone.
  std::vector<std::pair<std::string, std::function<void(int)>>> details;
  for (const kernels::TKernelSet& set : kernels::AvailableKernels()) {
    details.emplace_back(std::string("ours, ") + set.Name + " loops, into a new frame", [&, set](int i) {
      const AVFrame* s = sources[i % kPool];
      AVFrame* d = targets[i % kPool];
      set.Eq(d->data[0], d->linesize[0], s->data[0], s->linesize[0], kWidth, kHeight,
             kernels::EqCoefficients(kBrightness, kContrast));
      set.Hue(d->data[1], d->data[2], d->linesize[1], d->linesize[2], s->data[1], s->data[2], s->linesize[1],
              s->linesize[2], kWidth / 2, kHeight / 2, kernels::HueCoefficients(kHue, kSaturation));
    });
  }
  details.emplace_back("ours, eq_process alone, into a new frame", [&](int i) {
    const AVFrame* s = sources[i % kPool];
    AVFrame* d = targets[i % kPool];
    eq_process(d->data[0], d->linesize[0], s->data[0], s->linesize[0], kWidth, kHeight, kBrightness, kContrast);
  });
  details.emplace_back("ours, hue_process alone, into a new frame", [&](int i) {
    const AVFrame* s = sources[i % kPool];
    AVFrame* d = targets[i % kPool];
    hue_process(d->data[1], d->data[2], d->linesize[1], d->linesize[2], s->data[1], s->data[2], s->linesize[1],
                s->linesize[2], kWidth / 2, kHeight / 2, kHue, kSaturation);
  });
  details.emplace_back("FFmpeg, eq alone", [&](int i) { peerFailed |= !peerEq.Run(sources[i % kPool], pts++); });
  details.emplace_back("FFmpeg, hue alone", [&](int i) { peerFailed |= !peerHue.Run(sources[i % kPool], pts++); });

  struct TMeasure {
    const char* Label;
    std::function<void(int)> Run;
    std::vector<double> Ms;
  } measures[] = {
      {"ours, into a new frame (eq_process + hue_process)", oursNew, {}},
      {"ours, in place (eq_process + hue_process)", oursInPlace, {}},
      {"ours, native filter chain, shared frame", chainShared, {}},
      {"ours, native filter chain, writable frame", chainWritable, {}},
      {"FFmpeg (eq + hue filters in libavfilter)", ffmpeg, {}},
  };
  std::vector<std::vector<double>> detailMs(details.size());
  for (auto& m : measures) TimeRound(std::min(perRound, 10), m.Run);  // warm up
  for (int r = 0; r < rounds; ++r) {
    for (auto& m : measures) m.Ms.push_back(TimeRound(perRound, m.Run));
    for (size_t d = 0; d < details.size(); ++d) detailMs[d].push_back(TimeRound(perRound, details[d].second));
  }
  if (peerFailed) {
    std::fprintf(stderr, "eq-hue: FFmpeg's filter graph failed on a frame\n");
    return 1;
  }

  std::printf("%dx%d yuv420p, one thread, %d rounds of %d frames, median ms per frame\n", kWidth, kHeight, rounds,
              perRound);
  std::printf("ours:   brightness %d, contrast %d, hue %d, saturation %d (pixel loops: %s)\n", kBrightness, kContrast,
              kHue, kSaturation, kernels::ActiveKernels().Name);
  std::printf("FFmpeg: %s\n\n", peerFilters.c_str());
  double ms[5];
  for (int i = 0; i < 5; ++i) {
    ms[i] = Median(measures[i].Ms);
    std::printf("%-52s %7.3f ms\n", measures[i].Label, ms[i]);
  }
  std::printf("\n");
  for (size_t d = 0; d < details.size(); ++d)
    std::printf("%-52s %7.3f ms\n", details[d].first.c_str(), Median(detailMs[d]));
  std::printf("\nratio FFmpeg / ours, into a new frame: %.2f\n", ms[4] / ms[0]);
  std::printf("ratio FFmpeg / ours, in place:         %.2f\n", ms[4] / ms[1]);
  std::printf("ratio FFmpeg / ours, chain, shared:    %.2f\n", ms[4] / ms[2]);
  std::printf("ratio FFmpeg / ours, chain, writable:  %.2f\n", ms[4] / ms[3]);

  ff::av_frame_free(&work);
  chain.Clear();
  for (AVFrame* f : sources) ff::av_frame_free(&f);
  for (AVFrame* f : targets) ff::av_frame_free(&f);
  return 0;
}

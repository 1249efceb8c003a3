#include "FFPlay/VideoFilters.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include "FFLoad/FFEntries.h"
#include "FFLog/FFLog.h"
#include "FFPlay/FilterDescription.h"
#include "FFPlay/NativeFilters.h"
#include "FFUtils/Orientation.h"

namespace tw {

namespace {

// Frees an in/out list on every way out; avfilter_graph_parse_ptr takes what it uses and leaves
// the rest here.
struct TInOut {
  AVFilterInOut* List = nullptr;
  ~TInOut() {
    if (List) ff::avfilter_inout_free(&List);
  }
};

int Link(AVFilterContext* AFrom, AVFilterContext* ATo) { return ff::avfilter_link(AFrom, 0, ATo, 0); }

// Puts the user's chain (or nothing) between ASource and ALast, then configures the graph.
int LinkUserFilters(AVFilterGraph* AGraph, const std::string& AFilters, AVFilterContext* ASource,
                    AVFilterContext* ALast) {
  int ret;
  if (!AFilters.empty()) {
    TInOut outputs;
    TInOut inputs;
    outputs.List = ff::avfilter_inout_alloc();
    inputs.List = ff::avfilter_inout_alloc();
    if (!outputs.List || !inputs.List) return AVERROR(ENOMEM);
    outputs.List->name = ff::av_strdup("in");
    outputs.List->filter_ctx = ASource;
    outputs.List->pad_idx = 0;
    outputs.List->next = nullptr;
    inputs.List->name = ff::av_strdup("out");
    inputs.List->filter_ctx = ALast;
    inputs.List->pad_idx = 0;
    inputs.List->next = nullptr;
    if (!outputs.List->name || !inputs.List->name) return AVERROR(ENOMEM);
    ret = ff::avfilter_graph_parse_ptr(AGraph, AFilters.c_str(), &inputs.List, &outputs.List, nullptr);
    if (ret < 0) return ret;
  } else {
    ret = Link(ASource, ALast);
    if (ret < 0) return ret;
  }
  return ff::avfilter_graph_config(AGraph, nullptr);
}

bool Positive(AVRational r) { return r.num > 0 && r.den > 0; }

}  // namespace

int ConfigureVideoFilters(AVFilterGraph* AGraph, const TVideoFilterSettings& ASettings, const AVFrame* AFrame,
                          const AVStream* AStream, const AVCodecContext* ADecoder, AVFilterContext*& ASource,
                          AVFilterContext*& ASink, TNativeFilterChain& ANatives) {
  ASource = nullptr;
  ASink = nullptr;
  ANatives.Clear();

  // The native filters at the end of the description run after the sink, on the video thread.
  TSplitDescription split;
  std::string splitError;
  if (!SplitNativeFilters(ASettings.Filters, IsNativeFilter, split, splitError)) {
    ff::av_log(nullptr, AV_LOG_ERROR, "failed to parsing parameters: %s\n", splitError.c_str());
    return AVERROR(EINVAL);
  }

  const std::string swsFlags = FormatMessage("flags=%lld", ASettings.SwsFlags);
  ff::av_freep(&AGraph->scale_sws_opts);
  AGraph->scale_sws_opts = ff::av_strdup(swsFlags.c_str());

  AVRational sar = ADecoder ? ADecoder->sample_aspect_ratio : AVRational{0, 1};
  if (!Positive(sar)) sar = AFrame->sample_aspect_ratio;
  if (!Positive(sar)) sar = AVRational{0, 1};
  const AVRational tb = AStream->time_base;
  const std::string args = FormatMessage("video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d",
                                         AFrame->width, AFrame->height, AFrame->format, tb.num, tb.den, sar.num,
                                         sar.den > 1 ? sar.den : 1);
  AVFilterContext* source = nullptr;
  int ret = ff::avfilter_graph_create_filter(&source, ff::avfilter_get_by_name("buffer"), "ffplay_buffer",
                                             args.c_str(), nullptr, AGraph);
  if (ret < 0) return ret;

  AVFilterContext* sink = nullptr;
  ret = ff::avfilter_graph_create_filter(&sink, ff::avfilter_get_by_name("buffersink"), "ffplay_buffersink",
                                         nullptr, nullptr, AGraph);
  if (ret < 0) return ret;
  static const AVPixelFormat kSinkFormats[] = {AV_PIX_FMT_YUV420P, AV_PIX_FMT_NONE};
  ret = ff::av_opt_set_bin(sink, "pix_fmts", reinterpret_cast<const uint8_t*>(kSinkFormats),
                           static_cast<int>(sizeof(kSinkFormats[0])), AV_OPT_SEARCH_CHILDREN);
  if (ret < 0) return ret;

  // 4:2:0 pictures go out at even sizes: an odd side loses its last pixel, and a side of one pixel,
  // which a cut would leave empty, is stretched to two. The crop is exact: by itself it would round
  // a subsampled side down to a multiple of two, and a side of one to nothing. Both pass pictures
  // of an even size through untouched (a pad would copy every picture the decoder still holds).
  AVFilterContext* crop = nullptr;
  ret = ff::avfilter_graph_create_filter(
      &crop, ff::avfilter_get_by_name("crop"), "ffplay_crop",
      "w=if(lt(in_w,2),in_w,floor(in_w/2)*2):h=if(lt(in_h,2),in_h,floor(in_h/2)*2):x=0:y=0:exact=1", nullptr,
      AGraph);
  if (ret < 0) return ret;
  AVFilterContext* pad = nullptr;
  ret = ff::avfilter_graph_create_filter(&pad, ff::avfilter_get_by_name("scale"), "even_size",
                                         "w=max(iw,2):h=max(ih,2)", nullptr, AGraph);
  if (ret < 0) return ret;
  ret = Link(crop, pad);
  if (ret < 0) return ret;
  ret = Link(pad, sink);
  if (ret < 0) return ret;

  // A deinterlacer goes first, so that the user's filters see whole pictures.
  AVFilterContext* head = source;
  if (ASettings.Deinterlace) {
    AVFilterContext* yadif = nullptr;
    ret = ff::avfilter_graph_create_filter(&yadif, ff::avfilter_get_by_name("yadif"), "ffplay_deinterlace", nullptr,
                                           nullptr, AGraph);
    if (ret < 0) return ret;
    ret = Link(source, yadif);
    if (ret < 0) return ret;
    head = yadif;
  }

  // A stream stored turned or mirrored is stood upright next, on whole pictures: the user's
  // filters, the window, snapshots and the hooks all get the picture as it is meant to be seen.
  const auto turn = OrientationFilters(StreamOrientation(AStream));
  for (size_t i = 0; i < turn.size(); ++i) {
    AVFilterContext* filter = nullptr;
    const std::string name = FormatMessage("upright_%d", static_cast<int>(i));
    ret = ff::avfilter_graph_create_filter(&filter, ff::avfilter_get_by_name(turn[i].first.c_str()), name.c_str(),
                                           turn[i].second.empty() ? nullptr : turn[i].second.c_str(), nullptr,
                                           AGraph);
    if (ret < 0) return ret;
    ret = Link(head, filter);
    if (ret < 0) return ret;
    head = filter;
  }

  if (!ASettings.Filters.empty()) LogFmt(nullptr, llInfo, "Parse filters: %s", ASettings.Filters.c_str());
  ret = LinkUserFilters(AGraph, split.Graph, head, crop);
  if (ret < 0) return ret;
  if (ff::av_buffersink_get_format(sink) != AV_PIX_FMT_YUV420P) return AVERROR(EINVAL);
  for (const TNativeEntry& entry : split.Natives) {
    std::unique_ptr<TNativeFilter> filter = CreateNativeFilter(entry.Name, entry.Args, entry.HasArgs);
    if (!filter) {
      ANatives.Clear();
      return AVERROR(EINVAL);  // the filter has said why
    }
    ANatives.Add(std::move(filter));
  }
  ASource = source;
  ASink = sink;
  return 0;
}

}  // namespace tw

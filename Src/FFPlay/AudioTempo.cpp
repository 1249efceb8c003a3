#include "FFPlay/AudioTempo.h"

#include <string>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
}

#include "FFLoad/FFEntries.h"
#include "FFLog/FFLog.h"

namespace tw {

TAudioTempo::~TAudioTempo() { Close(); }

void TAudioTempo::Close() {
  if (FGraph) ff::avfilter_graph_free(&FGraph);
  FSource = nullptr;
  FSink = nullptr;
  FSent = 0;
  FOut = 0;
  FFinishing = false;
  FFormat = -1;
  FRate = 0;
  ff::av_channel_layout_uninit(&FLayout);
}

bool TAudioTempo::Fits(const AVFrame& AFrame, double ASpeed) const {
  return FGraph && !FFinishing && ASpeed == FSpeed && AFrame.format == FFormat && AFrame.sample_rate == FRate &&
         ff::av_channel_layout_compare(&AFrame.ch_layout, &FLayout) == 0;
}

int TAudioTempo::Open(const AVFrame& AFrame, double ASpeed, double AStart) {
  Close();
  if (AFrame.sample_rate <= 0 || AFrame.ch_layout.nb_channels <= 0) return AVERROR(EINVAL);
  FGraph = ff::avfilter_graph_alloc();
  if (!FGraph) return AVERROR(ENOMEM);
  // The audio thread runs the filter itself; the graph needs no threads of its own.
  FGraph->nb_threads = 1;

  int ret = AVERROR(ENOMEM);
  // The source is described with the frame's own layout, whatever its order: a text form of an
  // unusual layout might not read back as the same one.
  FSource = ff::avfilter_graph_alloc_filter(FGraph, ff::avfilter_get_by_name("abuffer"), "tempo_source");
  AVBufferSrcParameters* params = ff::av_buffersrc_parameters_alloc();
  if (FSource && params) {
    params->format = AFrame.format;
    params->sample_rate = AFrame.sample_rate;
    params->time_base = AVRational{1, AFrame.sample_rate};
    ret = ff::av_channel_layout_copy(&params->ch_layout, &AFrame.ch_layout);
    if (ret >= 0) ret = ff::av_buffersrc_parameters_set(FSource, params);
    ff::av_channel_layout_uninit(&params->ch_layout);
  }
  ff::av_free(params);
  if (ret >= 0) ret = ff::avfilter_init_str(FSource, nullptr);

  AVFilterContext* tempo = nullptr;
  if (ret >= 0) {
    const std::string args = FormatMessage("tempo=%.6f", ASpeed);
    ret = ff::avfilter_graph_create_filter(&tempo, ff::avfilter_get_by_name("atempo"), "tempo", args.c_str(), nullptr,
                                           FGraph);
  }
  if (ret >= 0)
    ret = ff::avfilter_graph_create_filter(&FSink, ff::avfilter_get_by_name("abuffersink"), "tempo_sink", nullptr,
                                           nullptr, FGraph);
  if (ret >= 0) ret = ff::avfilter_link(FSource, 0, tempo, 0);
  if (ret >= 0) ret = ff::avfilter_link(tempo, 0, FSink, 0);
  if (ret >= 0) ret = ff::avfilter_graph_config(FGraph, nullptr);
  if (ret >= 0) ret = ff::av_channel_layout_copy(&FLayout, &AFrame.ch_layout);
  if (ret < 0) {
    Close();
    FRefused = ASpeed;
    return ret;
  }
  FRefused = 0.0;
  FSpeed = ASpeed;
  FStart = AStart;
  FFormat = AFrame.format;
  FRate = AFrame.sample_rate;
  return 0;
}

int TAudioTempo::Send(AVFrame* AFrame) {
  if (!FGraph || FFinishing) {
    ff::av_frame_unref(AFrame);
    return AVERROR(EINVAL);
  }
  // Counted in samples: the filter needs steady stamps, and the media time is ours to keep.
  AFrame->pts = FSent;
  FSent += AFrame->nb_samples;
  const int ret = ff::av_buffersrc_add_frame(FSource, AFrame);
  ff::av_frame_unref(AFrame);  // left with the caller's reference when it was refused
  return ret;
}

int TAudioTempo::Finish() {
  if (!FGraph) return AVERROR(EINVAL);
  if (FFinishing) return 0;
  FFinishing = true;
  return ff::av_buffersrc_add_frame(FSource, nullptr);
}

int TAudioTempo::Receive(AVFrame* AFrame, double& AStart) {
  if (!FGraph) return AVERROR_EOF;
  const int ret = ff::av_buffersink_get_frame(FSink, AFrame);
  if (ret < 0) return ret;
  // Each second that comes out covers FSpeed seconds of the media.
  AStart = FStart + static_cast<double>(FOut) * FSpeed / FRate;
  FOut += AFrame->nb_samples;
  return 0;
}

}  // namespace tw

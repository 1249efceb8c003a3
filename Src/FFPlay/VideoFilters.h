// The video filter graph of a playback: source, the user's filter chain, a crop to even size and
// a sink that delivers YUV 4:2:0 pictures.
#pragma once
#include <string>

struct AVFilterGraph;
struct AVFilterContext;
struct AVFrame;
struct AVStream;
struct AVCodecContext;

namespace tw {

class TNativeFilterChain;

// What a graph is built from: the user's chain and the player's picture settings at that time.
struct TVideoFilterSettings {
  std::string Filters;       // the user's filter description ("in" and "out" labels); may be empty
  bool Deinterlace = false;  // a deinterlacer at the head of the graph
  long long SwsFlags = 4;    // scaler flags for the scalers the graph inserts
};

// Builds AGraph (freshly allocated) for pictures like AFrame of AStream decoded by ADecoder. On
// success ASource and ASink are the graph's ends and ANatives holds the native filters of the
// description's end, to run on each frame out of the sink; otherwise a negative error code is
// returned, ANatives is empty and the caller frees the graph.
int ConfigureVideoFilters(AVFilterGraph* AGraph, const TVideoFilterSettings& ASettings, const AVFrame* AFrame,
                          const AVStream* AStream, const AVCodecContext* ADecoder, AVFilterContext*& ASource,
                          AVFilterContext*& ASink, TNativeFilterChain& ANatives);

}  // namespace tw

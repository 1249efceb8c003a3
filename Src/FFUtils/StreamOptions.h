// Codec options for one stream: the entries of the option dictionary that apply to the stream's
// codec, with stream specifiers and media-type prefixes resolved.
#pragma once
#include <cstdint>

extern "C" {
#include <libavcodec/codec_id.h>
}

struct AVCodec;
struct AVDictionary;
struct AVFormatContext;
struct AVStream;

namespace tw {

// The options of AOpts that apply to stream AStream of AContext, as a new dictionary for the
// caller to free (null when none apply):
// - a key "name:specifier" applies only when the specifier matches the stream, and then as "name"; an invalid
//   specifier makes the whole answer empty;
// - "name" is kept when it is an option of the codec context class for the stream's direction
//   (decoding, or encoding for an output context) and media type, or of the codec's private
//   class;
// - otherwise "vname", "aname", "sname" give "name" to video, audio and subtitle streams.
// ACodec may be null: the decoder (encoder for output contexts) of ACodecId is used; when there
// is none, nothing applies.
AVDictionary* CodecOptionsForStream(AVDictionary* AOpts, AVCodecID ACodecId, AVFormatContext* AContext,
                                    AVStream* AStream, const AVCodec* ACodec);

// One CodecOptionsForStream dictionary per stream of AContext, for avformat_find_stream_info.
// Null when the context has no streams or memory runs out (logged). Free it with
// FreeStreamInfoOptions and the stream count it was made for (reading the stream information
// may add streams).
AVDictionary** StreamInfoOptions(AVFormatContext* AContext, AVDictionary* ACodecOpts);
void FreeStreamInfoOptions(AVDictionary**& AOpts, unsigned ACount);

}  // namespace tw

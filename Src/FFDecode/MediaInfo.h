// Reading a TMediaInfo snapshot out of a format context. Call on the thread that reads the
// context (see CustomDecoder.h); nothing is written into the context.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "FFDecode/StreamInfo.h"

struct AVCodecParameters;
struct AVDictionary;
struct AVFormatContext;
struct AVStream;

namespace tw {

// The whole snapshot of AContext (not null), with its information text.
std::shared_ptr<TMediaInfo> ReadMediaInfo(AVFormatContext* AContext);

// The size of the input in bytes: 0 for formats that read no file, else the I/O context's size
// (0 when unknown); when that is 0 and the context names an existing file, the file's size (-1
// when it cannot be read).
int64_t InputFileSize(AVFormatContext* AContext);

// The codec's display name: "decoder(long name)" or the decoder's name; without a decoder
// "mpeg2ts", the codec's descriptor name, "abcd / 0x64636261" for a printable tag, else "0x00FF".
std::string CodecDisplayName(const AVCodecParameters* ACodecPar);

// The records of one stream (its kind is not checked).
TAudioStreamInfo ReadAudioStreamInfo(const AVStream* AStream);
TVideoStreamInfo ReadVideoStreamInfo(AVFormatContext* AContext, AVStream* AStream);
TSubtitleStreamInfo ReadSubtitleStreamInfo(const AVStream* AStream);

// The display aspect ratio of a picture of AWidth x AHeight with sample aspect ratio ASAR,
// reduced (terms up to 1048576); 0/1 unless every term is positive.
AVRational DisplayAspectRatio(int32_t AWidth, int32_t AHeight, AVRational ASAR);

// The value of AKey in ADictionary ("" when absent).
std::string MetadataValue(const AVDictionary* ADictionary, const char* AKey);
// All entries in order.
TMetadataList MetadataEntries(const AVDictionary* ADictionary);

}  // namespace tw

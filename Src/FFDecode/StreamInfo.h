// The records a decoder answers about an open input: the container, its programs and each
// stream. They are plain copies: nothing in them points into the media libraries' own records,
// so they stay valid after the input is closed and may be handed between threads.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/pixfmt.h>
#include <libavutil/rational.h>
#include <libavutil/samplefmt.h>
}

namespace tw {

// A metadata dictionary as (key, value) pairs, in the dictionary's own order.
using TMetadataList = std::vector<std::pair<std::string, std::string>>;

// The container. Metadata values are UTF-8 text.
struct TFileStreamInfo {
  int64_t StartTime = AV_NOPTS_VALUE;  // microseconds, AV_NOPTS_VALUE when unknown
  int64_t Duration = -1;               // microseconds, -1 when the library reports none
  int64_t BitRate = -1;                // bits per second
  int32_t Year = -1;                   // "date" (else "year"): its leading decimal number, 0 if none
  int32_t Track = -1;                  // "track": its leading decimal number ("3/12" gives 3), 0 if none
  std::string Title;                   // "title"
  std::string Author;                  // "artist", else "author"
  std::string Copyright;               // "copyright"
  std::string Comment;                 // "comment"
  std::string Album;                   // "album"
  std::string Genre;                   // "genre"
};

// One audio stream. Times are in the stream's time base; the ...Scaled values in microseconds
// (-1 when the time is unknown).
struct TAudioStreamInfo {
  std::string Language;
  std::string Title;  // the stream's "title" (its name in the file), "" when it has none
  std::string CodecName;
  int64_t StartTime = -1;
  int64_t StartTimeScaled = -1;
  int64_t Duration = -1;
  int64_t DurationScaled = -1;
  int64_t BitRate = -1;
  int32_t Channels = -1;
  int32_t SampleRate = -1;
  AVSampleFormat SampleFormat = AV_SAMPLE_FMT_NONE;
};

// One video stream.
struct TVideoStreamInfo {
  std::string Language;
  std::string Title;
  std::string CodecName;
  int64_t StartTime = -1;
  int64_t StartTimeScaled = -1;
  int64_t Duration = -1;
  int64_t DurationScaled = -1;
  int64_t BitRate = -1;
  int32_t Height = -1;
  int32_t Width = -1;
  float SampleAspectRatio = -1.0f;  // SAR as a quotient
  float DisplayAspectRatio = -1.0f;  // DAR as a quotient; -1 when there is no DAR
  AVRational SAR{0, 1};  // the stream's sample aspect ratio when it has one, else the codec's
  AVRational DAR{0, 1};  // picture size times SAR, reduced; 0/1 when some term is not positive
  AVPixelFormat PixFmt = AV_PIX_FMT_NONE;
  // The average frame rate, else the library's guess from the stream and codec, else 25/1.
  AVRational FrameRate{0, 1};
};

// One subtitle stream.
struct TSubtitleStreamInfo {
  std::string Language;
  std::string Title;
  std::string CodecName;
};

// A chapter of the container: its start and end in microseconds from the file's start time
// (the container's own times, not shifted), and its "title" ("" when it has none).
struct TChapterInfo {
  int64_t Start = 0;
  int64_t End = 0;
  std::string Title;
};

// A program of the container, copied field by field with its own lists.
struct TAVProgram {
  int32_t id = -1;
  int32_t flags = -1;
  int32_t discard = -16;  // AVDISCARD_NONE
  std::vector<uint32_t> stream_index;  // the stream indexes the program lists
  uint32_t nb_stream_indexes() const { return static_cast<uint32_t>(stream_index.size()); }
  TMetadataList metadata;
  int32_t program_num = 0;
  int32_t pmt_pid = 0;
  int32_t pcr_pid = 0;
  int32_t pmt_version = 0;
  int64_t start_time = AV_NOPTS_VALUE;
  int64_t end_time = AV_NOPTS_VALUE;
  int64_t pts_wrap_reference = AV_NOPTS_VALUE;
  int32_t pts_wrap_behavior = 0;
};

// Everything a decoder answers about one state of an input, read from the format context at
// one moment by the thread that reads the input (ReadMediaInfo). The decoder's queries answer
// from such a record, never from the context itself.
struct TMediaInfo {
  struct TStream {
    AVMediaType Kind = AVMEDIA_TYPE_UNKNOWN;
    TAudioStreamInfo Audio;        // filled for audio streams
    TVideoStreamInfo Video;        // filled for video streams
    TSubtitleStreamInfo Subtitle;  // filled for subtitle streams
  };

  std::string FileName;        // the context's url, converted back to a file name
  std::string FormatName;      // the input format's short name
  std::string FormatLongName;  // and its long name (may be empty)
  int64_t FileSize = -1;
  int32_t StreamCount = -1;
  int32_t ProgramCount = -1;
  int32_t AudioStreamCount = -1;
  int32_t VideoStreamCount = -1;
  int32_t SubtitleStreamCount = -1;
  int32_t FirstAudioStreamIndex = -1;
  int32_t FirstVideoStreamIndex = -1;
  int32_t FirstSubtitleStreamIndex = -1;
  TFileStreamInfo File;
  std::vector<TAVProgram> Programs;
  std::vector<TStream> Streams;
  std::vector<TChapterInfo> Chapters;  // in the container's order
  std::string InfoText;  // the information text (InfoText.h), CRLF line ends
};

}  // namespace tw

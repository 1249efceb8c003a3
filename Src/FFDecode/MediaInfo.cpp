/*
 * Builds a TMediaInfo snapshot from an open format context. ReadMediaInfo walks the streams, then
 * the container metadata, programs and chapters, and copies each into plain records through the
 * per-kind readers and the dictionary helpers. Last it adds the information text from
 * FileInfoText. Stream times and chapter bounds go through UsableTimeBase before rescaling to
 * microseconds, so a zero denominator never reaches av_rescale_q.
 */
#include "FFDecode/MediaInfo.h"

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "FFDecode/InfoText.h"
#include "FFLoad/FFEntries.h"
#include "FFUtils/UnicodeProtocol.h"

namespace tw {

namespace {

// The leading decimal number of AText ("2012-05-01" gives 2012, "3/12" gives 3), 0 when it does
// not start with one (blanks and a sign may come first).
int32_t LeadingNumber(const std::string& AText) {
  // Only spaces and tabs are skipped here, not other whitespace.
  size_t i = 0;
  while (i < AText.size() && (AText[i] == ' ' || AText[i] == '\t')) ++i;
  bool negative = false;
  // The sign is consumed before the digits. "-12" gives -12, while a lone "-" gives 0 through the
  // check on any.
  if (i < AText.size() && (AText[i] == '-' || AText[i] == '+')) negative = AText[i++] == '-';
  int64_t value = 0;
  bool any = false;
  for (; i < AText.size() && AText[i] >= '0' && AText[i] <= '9'; ++i) {
    any = true;
    value = value * 10 + (AText[i] - '0');
    // Once the running value passes INT32_MAX the whole result is 0, so "3000000000" gives 0, and
    // negatives reach at most -INT32_MAX.
    if (value > INT32_MAX) return 0;
  }
  if (!any) return 0;
  return static_cast<int32_t>(negative ? -value : value);
}

// Every byte up to and including a space is stripped from both ends, control characters too; an
// all-blank text gives "".
std::string Trimmed(const std::string& AText) {
  size_t b = 0;
  size_t e = AText.size();
  while (b < e && static_cast<unsigned char>(AText[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(AText[e - 1]) <= ' ') --e;
  return AText.substr(b, e - b);
}

// The stream's time base with a zero denominator replaced by the numerator, or 1.
AVRational UsableTimeBase(AVRational ATimeBase) {
  // For example 1/0 becomes 1/1 and 0/0 becomes 0/1.
  if (ATimeBase.den == 0) ATimeBase.den = ATimeBase.num != 0 ? ATimeBase.num : 1;
  return ATimeBase;
}

// The start and duration of AStream, in its time base and in microseconds.
template <typename TRecord>
void ReadStreamTimes(const AVStream* AStream, TRecord& ARecord) {
  const AVRational timeBase = UsableTimeBase(AStream->time_base);
  ARecord.StartTime = AStream->start_time;
  ARecord.Duration = AStream->duration;
  // The raw fields keep AV_NOPTS_VALUE when unknown, while the scaled fields use -1.
  ARecord.StartTimeScaled =
      AStream->start_time != AV_NOPTS_VALUE ? ff::av_rescale_q(AStream->start_time, timeBase, AV_TIME_BASE_Q) : -1;
  ARecord.DurationScaled =
      AStream->duration != AV_NOPTS_VALUE ? ff::av_rescale_q(AStream->duration, timeBase, AV_TIME_BASE_Q) : -1;
}

}  // namespace

std::string MetadataValue(const AVDictionary* ADictionary, const char* AKey) {
  if (!ADictionary) return {};
  // With flags 0 the key must match whole (case-insensitively), and the first such entry is taken.
  const AVDictionaryEntry* e = ff::av_dict_get(ADictionary, AKey, nullptr, 0);
  return e && e->value ? std::string(e->value) : std::string();
}

TMetadataList MetadataEntries(const AVDictionary* ADictionary) {
  TMetadataList list;
  if (!ADictionary) return list;
  const AVDictionaryEntry* e = nullptr;
  // An empty key with AV_DICT_IGNORE_SUFFIX matches every entry, and passing the previous entry
  // continues after it. Null keys or values become "".
  while ((e = ff::av_dict_get(ADictionary, "", e, AV_DICT_IGNORE_SUFFIX)) != nullptr)
    list.emplace_back(e->key ? e->key : "", e->value ? e->value : "");
  return list;
}

int64_t InputFileSize(AVFormatContext* AContext) {
  if (!AContext) return -1;
  int64_t size = 0;
  // Formats flagged AVFMT_NOFILE skip the I/O size. A negative avio_size (unknown or failed) is
  // turned into 0 so that the file fallback below can run.
  if (!(AContext->iformat && (AContext->iformat->flags & AVFMT_NOFILE)) && AContext->pb) {
    size = ff::avio_size(AContext->pb);
    if (size < 0) size = 0;
  }
  // The fallback uses the url converted to a file name. A missing or non-regular file leaves 0,
  // and only a failing file_size gives -1.
  if (size == 0 && AContext->url && AContext->url[0]) {
    const std::filesystem::path path(URLToFileName(AContext->url));
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) {
      const auto fileSize = std::filesystem::file_size(path, ec);
      size = ec ? -1 : static_cast<int64_t>(fileSize);
    }
  }
  return size;
}

std::string CodecDisplayName(const AVCodecParameters* ACodecPar) {
  if (!ACodecPar) return {};
  // The decoder's name, followed by its trimmed long name in parentheses; a blank long name gives
  // the name alone.
  if (const AVCodec* codec = ff::avcodec_find_decoder(ACodecPar->codec_id)) {
    const std::string name = codec->name ? codec->name : "";
    const std::string longName = Trimmed(codec->long_name ? codec->long_name : "");
    return longName.empty() ? name : name + "(" + longName + ")";
  }
  // This is checked before the descriptor, so MPEG-TS always gets this fixed name when no decoder
  // exists.
  if (ACodecPar->codec_id == AV_CODEC_ID_MPEG2TS) return "mpeg2ts";
  if (const AVCodecDescriptor* desc = ff::avcodec_descriptor_get(ACodecPar->codec_id)) {
    // The descriptor name is cut to 32 characters and then trimmed; an empty result falls through
    // to the tag.
    const std::string name = Trimmed(desc->name ? std::string(desc->name).substr(0, 32) : "");
    if (!name.empty()) return name;
  }
  // The tag's bytes are printed lowest first. If any of the four lies outside 32..126, only the
  // hex form is written.
  const uint32_t tag = ACodecPar->codec_tag;
  char text[64];
  const auto printable = [](uint32_t c) { return c >= 32 && c <= 126; };
  if (printable(tag & 0xFF) && printable((tag >> 8) & 0xFF) && printable((tag >> 16) & 0xFF) &&
      printable((tag >> 24) & 0xFF))
    std::snprintf(text, sizeof text, "%c%c%c%c / 0x%04X", static_cast<char>(tag & 0xFF),
                  static_cast<char>((tag >> 8) & 0xFF), static_cast<char>((tag >> 16) & 0xFF),
                  static_cast<char>((tag >> 24) & 0xFF), tag);
  else
    std::snprintf(text, sizeof text, "0x%04X", tag);
  return text;
}

AVRational DisplayAspectRatio(int32_t AWidth, int32_t AHeight, AVRational ASAR) {
  AVRational dar{0, 1};
  // Both products are formed in 64 bits. For example, 720x576 with SAR 16/15 gives 11520/8640,
  // which reduces to 4/3.
  if (AWidth <= 0 || AHeight <= 0 || ASAR.num <= 0 || ASAR.den <= 0) return dar;
  ff::av_reduce(&dar.num, &dar.den, static_cast<int64_t>(AWidth) * ASAR.num, static_cast<int64_t>(AHeight) * ASAR.den,
                1024 * 1024);
  return dar;
}

TAudioStreamInfo ReadAudioStreamInfo(const AVStream* AStream) {
  TAudioStreamInfo r;
  const AVCodecParameters* par = AStream->codecpar;
  r.Language = MetadataValue(AStream->metadata, "language");
  r.Title = MetadataValue(AStream->metadata, "title");
  r.CodecName = CodecDisplayName(par);
  ReadStreamTimes(AStream, r);
  r.BitRate = par->bit_rate;
  r.Channels = par->ch_layout.nb_channels;
  r.SampleRate = par->sample_rate;
  r.SampleFormat = static_cast<AVSampleFormat>(par->format);
  return r;
}

TVideoStreamInfo ReadVideoStreamInfo(AVFormatContext* AContext, AVStream* AStream) {
  TVideoStreamInfo r;
  const AVCodecParameters* par = AStream->codecpar;
  r.Language = MetadataValue(AStream->metadata, "language");
  r.Title = MetadataValue(AStream->metadata, "title");
  r.CodecName = CodecDisplayName(par);
  ReadStreamTimes(AStream, r);
  r.BitRate = par->bit_rate;
  r.Height = par->height;
  r.Width = par->width;
  r.PixFmt = static_cast<AVPixelFormat>(par->format);
  // The stream's SAR wins when its numerator is non-zero. A zero denominator becomes 0/1, so the
  // quotient below is 0 instead of a division by zero, and the DAR then stays 0/1 with
  // DisplayAspectRatio -1.
  r.SAR = AStream->sample_aspect_ratio.num != 0 ? AStream->sample_aspect_ratio : par->sample_aspect_ratio;
  if (r.SAR.den == 0) r.SAR = AVRational{0, 1};
  r.SampleAspectRatio = static_cast<float>(static_cast<double>(r.SAR.num) / r.SAR.den);
  r.DAR = DisplayAspectRatio(r.Width, r.Height, r.SAR);
  r.DisplayAspectRatio = r.DAR.num > 0 ? static_cast<float>(static_cast<double>(r.DAR.num) / r.DAR.den) : -1.0f;
  // Both terms must be non-zero to count as a rate. The library's guess is tried next, then 25/1.
  if (AStream->avg_frame_rate.num != 0 && AStream->avg_frame_rate.den != 0) {
    r.FrameRate = AStream->avg_frame_rate;
  } else {
    const AVRational guess = ff::av_guess_frame_rate(AContext, AStream, nullptr);
    r.FrameRate = guess.num != 0 && guess.den != 0 ? guess : AVRational{25, 1};
  }
  return r;
}

TSubtitleStreamInfo ReadSubtitleStreamInfo(const AVStream* AStream) {
  TSubtitleStreamInfo r;
  r.Language = MetadataValue(AStream->metadata, "language");
  r.Title = MetadataValue(AStream->metadata, "title");
  r.CodecName = CodecDisplayName(AStream->codecpar);
  return r;
}

// AContext is dereferenced without a check, so it must not be null.
std::shared_ptr<TMediaInfo> ReadMediaInfo(AVFormatContext* AContext) {
  auto info = std::make_shared<TMediaInfo>();
  TMediaInfo& r = *info;
  AVFormatContext* ic = AContext;

  r.FileName = URLToFileName(ic->url ? ic->url : "");
  if (ic->iformat) {
    r.FormatName = ic->iformat->name ? ic->iformat->name : "";
    r.FormatLongName = ic->iformat->long_name ? ic->iformat->long_name : "";
  }
  r.FileSize = InputFileSize(ic);

  r.StreamCount = static_cast<int32_t>(ic->nb_streams);
  r.ProgramCount = static_cast<int32_t>(ic->nb_programs);
  // The counts start at -1 in TMediaInfo and are reset to 0 before counting.
  r.AudioStreamCount = 0;
  r.VideoStreamCount = 0;
  r.SubtitleStreamCount = 0;
  // Streams is sized to nb_streams, so entry i is stream i. Streams of other kinds keep only their
  // Kind and default records.
  r.Streams.resize(ic->nb_streams);
  for (unsigned i = 0; i < ic->nb_streams; ++i) {
    AVStream* st = ic->streams[i];
    TMediaInfo::TStream& s = r.Streams[i];
    s.Kind = st->codecpar->codec_type;
    const auto index = static_cast<int32_t>(i);
    switch (s.Kind) {
      case AVMEDIA_TYPE_VIDEO:
        ++r.VideoStreamCount;
        // These rely on the -1 default to catch only the first stream of each kind.
        if (r.FirstVideoStreamIndex < 0) r.FirstVideoStreamIndex = index;
        s.Video = ReadVideoStreamInfo(ic, st);
        break;
      case AVMEDIA_TYPE_AUDIO:
        ++r.AudioStreamCount;
        if (r.FirstAudioStreamIndex < 0) r.FirstAudioStreamIndex = index;
        s.Audio = ReadAudioStreamInfo(st);
        break;
      case AVMEDIA_TYPE_SUBTITLE:
        ++r.SubtitleStreamCount;
        if (r.FirstSubtitleStreamIndex < 0) r.FirstSubtitleStreamIndex = index;
        s.Subtitle = ReadSubtitleStreamInfo(st);
        break;
      default:
        break;
    }
  }

  TFileStreamInfo& f = r.File;
  f.StartTime = ic->start_time;
  // StartTime is copied as is (AV_NOPTS_VALUE when unknown), but a missing duration becomes -1.
  f.Duration = ic->duration != AV_NOPTS_VALUE ? ic->duration : -1;
  f.BitRate = ic->bit_rate;
  std::string date = MetadataValue(ic->metadata, "date");
  if (date.empty()) date = MetadataValue(ic->metadata, "year");
  // "date" is preferred over "year", so "2012-05-01" gives 2012; with neither present the result
  // is 0.
  f.Year = LeadingNumber(date);
  f.Track = LeadingNumber(MetadataValue(ic->metadata, "track"));
  f.Title = MetadataValue(ic->metadata, "title");
  f.Author = MetadataValue(ic->metadata, "artist");
  if (f.Author.empty()) f.Author = MetadataValue(ic->metadata, "author");
  f.Copyright = MetadataValue(ic->metadata, "copyright");
  f.Comment = MetadataValue(ic->metadata, "comment");
  f.Album = MetadataValue(ic->metadata, "album");
  f.Genre = MetadataValue(ic->metadata, "genre");

  r.Programs.reserve(ic->nb_programs);
  for (unsigned i = 0; i < ic->nb_programs; ++i) {
    const AVProgram* p = ic->programs[i];
    TAVProgram c;
    c.id = p->id;
    c.flags = p->flags;
    c.discard = p->discard;
    // A null index array leaves the program's list empty.
    if (p->stream_index) c.stream_index.assign(p->stream_index, p->stream_index + p->nb_stream_indexes);
    c.metadata = MetadataEntries(p->metadata);
    c.program_num = p->program_num;
    c.pmt_pid = p->pmt_pid;
    c.pcr_pid = p->pcr_pid;
    c.pmt_version = p->pmt_version;
    c.start_time = p->start_time;
    c.end_time = p->end_time;
    c.pts_wrap_reference = p->pts_wrap_reference;
    c.pts_wrap_behavior = p->pts_wrap_behavior;
    r.Programs.push_back(std::move(c));
  }

  r.Chapters.reserve(ic->nb_chapters);
  for (unsigned i = 0; i < ic->nb_chapters; ++i) {
    const AVChapter* ch = ic->chapters[i];
    // Null chapter entries are skipped, so Chapters may hold fewer entries than nb_chapters.
    if (!ch) continue;
    const AVRational timeBase = UsableTimeBase(ch->time_base);
    TChapterInfo c;
    // Bounds are rescaled to microseconds but not shifted by the container's start time.
    c.Start = ff::av_rescale_q(ch->start, timeBase, AV_TIME_BASE_Q);
    c.End = ff::av_rescale_q(ch->end, timeBase, AV_TIME_BASE_Q);
    c.Title = MetadataValue(ch->metadata, "title");
    r.Chapters.push_back(std::move(c));
  }

  // The size read above is passed in, so the text shows the same size as FileSize.
  r.InfoText = FileInfoText(ic, r.FileSize);
  return info;
}

}  // namespace tw

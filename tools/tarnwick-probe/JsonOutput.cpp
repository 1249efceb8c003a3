/*
 * Builds pretty-printed JSON by joining strings. Small helpers turn integers, floats, times,
 * rationals and C strings into JSON values. TObjectWriter collects the members of one object at a
 * given nesting level, and Array lists items that are already rendered. StreamJson and ProgramJson
 * each render one record at level 2, and MediaInfoJson places them under "programs" and "streams"
 * beside a "file" object in the root. Every text goes through JsonString. Each nesting level adds
 * two spaces, and callers must pass the level matching where the value is placed.
 */
#include "JsonOutput.h"

#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "FFLoad/FFEntries.h"

namespace tw::probe {

namespace {

// The length of the valid UTF-8 sequence at AText[APos], 0 when it is not one.
size_t Utf8Length(const std::string& AText, size_t APos) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(AText[i]); };
  const unsigned char c = byte(APos);
  size_t n = 0;
  uint32_t cp = 0;
  // Lead bytes 0xC0 and 0xC1 could only start overlong two-byte forms, and bytes from 0xF5 up
  // would start values beyond U+10FFFF, so the ranges leave them out and they fall to the else
  // branch as invalid.
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is invalid.
  if (APos + n > AText.size()) return 0;
  for (size_t i = 1; i < n; ++i) {
    if ((byte(APos + i) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(APos + i) & 0x3F);
  }
  const bool overlong = (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000);
  if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

std::string Number(int64_t AValue) { return std::to_string(AValue); }

std::string Number(float AValue) {
  // JSON has no NaN or infinity, so those become null. std::to_chars writes the shortest text that
  // reads back as the same float.
  if (!std::isfinite(AValue)) return "null";
  char buffer[64];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, AValue);
  return std::string(buffer, r.ptr);
}

// AV_NOPTS_VALUE marks an unknown time and becomes null.
std::string Time(int64_t AValue) { return AValue == AV_NOPTS_VALUE ? "null" : Number(AValue); }

// Written as a JSON string such as "30000/1001" rather than a number, so a zero denominator prints
// as it stands.
std::string Rational(AVRational AValue) { return JsonString(std::to_string(AValue.num) + "/" + std::to_string(AValue.den)); }

std::string OrNull(const char* AText) { return AText ? JsonString(AText) : "null"; }

// Members of one object, written with the indent of its level.
class TObjectWriter {
 public:
  // FIndent is the member indent (level * 2 + 2) and FClose the closing-brace indent (level * 2).
  // At level 1, members sit at 4 spaces and the brace at 2. Add escapes the key but inserts the
  // value as given, so the value must already be JSON. An object with no members renders as "{}".
  explicit TObjectWriter(int ALevel) : FIndent(static_cast<size_t>(ALevel) * 2 + 2, ' '), FClose(static_cast<size_t>(ALevel) * 2, ' ') {}
  TObjectWriter& Add(const char* AKey, const std::string& AJsonValue) {
    FText += (FText.empty() ? "{\n" : ",\n") + FIndent + JsonString(AKey) + ": " + AJsonValue;
    return *this;
  }
  std::string Text() const { return FText.empty() ? "{}" : FText + "\n" + FClose + "}"; }

 private:
  std::string FIndent;
  std::string FClose;
  std::string FText;
};

// Uses the same indent scheme as TObjectWriter. Objects placed in an array of level L must be
// rendered at level L + 1 so that their lines line up; MediaInfoJson uses levels 1 and 2.
std::string Array(const std::vector<std::string>& AItems, int ALevel) {
  if (AItems.empty()) return "[]";
  const std::string indent(static_cast<size_t>(ALevel) * 2 + 2, ' ');
  std::string text = "[\n";
  for (size_t i = 0; i < AItems.size(); ++i) text += indent + AItems[i] + (i + 1 < AItems.size() ? ",\n" : "\n");
  return text + std::string(static_cast<size_t>(ALevel) * 2, ' ') + "]";
}

std::string Metadata(const TMetadataList& AList, int ALevel) {
  TObjectWriter o(ALevel);
  // Add does not look for repeated keys, so a key that occurs twice in AList is written twice.
  for (const auto& [key, value] : AList) o.Add(key.c_str(), JsonString(value));
  return o.Text();
}

const char* KindName(AVMediaType AKind) {
  switch (AKind) {
    case AVMEDIA_TYPE_VIDEO: return "video";
    case AVMEDIA_TYPE_AUDIO: return "audio";
    case AVMEDIA_TYPE_SUBTITLE: return "subtitle";
    case AVMEDIA_TYPE_DATA: return "data";
    case AVMEDIA_TYPE_ATTACHMENT: return "attachment";
    default: return "unknown";
  }
}

// Works for any record with these five fields. The raw times go through Time, so unknown ones
// become null; the scaled times and the bit rate are written as they are.
template <typename TRecord>
void AddTimes(TObjectWriter& o, const TRecord& r) {
  o.Add("start_time", Time(r.StartTime))
      .Add("start_time_us", Number(r.StartTimeScaled))
      .Add("duration", Time(r.Duration))
      .Add("duration_us", Number(r.DurationScaled))
      .Add("bit_rate", Number(r.BitRate));
}

std::string StreamJson(const TMediaInfo::TStream& AStream, size_t AIndex, int ALevel) {
  TObjectWriter o(ALevel);
  o.Add("index", Number(static_cast<int64_t>(AIndex))).Add("kind", JsonString(KindName(AStream.Kind)));
  // Kinds other than video, audio and subtitle carry only "index" and "kind".
  switch (AStream.Kind) {
    case AVMEDIA_TYPE_VIDEO: {
      const TVideoStreamInfo& v = AStream.Video;
      o.Add("language", JsonString(v.Language)).Add("codec_name", JsonString(v.CodecName));
      AddTimes(o, v);
      o.Add("width", Number(int64_t{v.Width}))
          .Add("height", Number(int64_t{v.Height}))
          .Add("sample_aspect_ratio", Rational(v.SAR))
          .Add("display_aspect_ratio", Rational(v.DAR))
          .Add("sample_aspect_ratio_value", Number(v.SampleAspectRatio))
          .Add("display_aspect_ratio_value", Number(v.DisplayAspectRatio))
          .Add("pix_fmt", OrNull(ff::av_get_pix_fmt_name(v.PixFmt)))
          .Add("frame_rate", Rational(v.FrameRate));
      break;
    }
    case AVMEDIA_TYPE_AUDIO: {
      const TAudioStreamInfo& a = AStream.Audio;
      o.Add("language", JsonString(a.Language)).Add("codec_name", JsonString(a.CodecName));
      AddTimes(o, a);
      o.Add("channels", Number(int64_t{a.Channels}))
          .Add("sample_rate", Number(int64_t{a.SampleRate}))
          .Add("sample_fmt", OrNull(ff::av_get_sample_fmt_name(a.SampleFormat)));
      break;
    }
    case AVMEDIA_TYPE_SUBTITLE:
      o.Add("language", JsonString(AStream.Subtitle.Language))
          .Add("codec_name", JsonString(AStream.Subtitle.CodecName));
      break;
    default:
      break;
  }
  return o.Text();
}

std::string ProgramJson(const TAVProgram& AProgram, int ALevel) {
  std::vector<std::string> indexes;
  for (uint32_t index : AProgram.stream_index) indexes.push_back(Number(int64_t{index}));
  std::string list = "[";
  // The stream indexes go on one line as "[0, 2]" instead of going through Array.
  for (size_t i = 0; i < indexes.size(); ++i) list += (i ? ", " : "") + indexes[i];
  list += "]";
  TObjectWriter o(ALevel);
  o.Add("id", Number(int64_t{AProgram.id}))
      .Add("program_num", Number(int64_t{AProgram.program_num}))
      .Add("pmt_pid", Number(int64_t{AProgram.pmt_pid}))
      .Add("pcr_pid", Number(int64_t{AProgram.pcr_pid}))
      .Add("flags", Number(int64_t{AProgram.flags}))
      .Add("discard", Number(int64_t{AProgram.discard}))
      .Add("start_time", Time(AProgram.start_time))
      .Add("end_time", Time(AProgram.end_time))
      .Add("stream_index", list)
      .Add("metadata", Metadata(AProgram.metadata, ALevel + 1));
  return o.Text();
}

}  // namespace

std::string JsonString(const std::string& AText) {
  std::string out = "\"";
  for (size_t i = 0; i < AText.size();) {
    const unsigned char c = static_cast<unsigned char>(AText[i]);
    const size_t n = Utf8Length(AText, i);
    if (n == 0) {
      out += "\\ufffd";
      ++i;
      continue;
    }
    if (n > 1) {
      out.append(AText, i, n);
      i += n;
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buffer[8];
          std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
          out += buffer;
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  return out + "\"";
}

std::string MediaInfoJson(const TMediaInfo& AInfo, const std::string& AForceFormat) {
  const TFileStreamInfo& f = AInfo.File;
  // Level 1 because the object is the value of "file" in the root object of level 0.
  TObjectWriter file(1);
  file.Add("name", JsonString(AInfo.FileName))
      .Add("format_name", JsonString(AInfo.FormatName))
      .Add("format_long_name", JsonString(AInfo.FormatLongName))
      .Add("force_format", JsonString(AForceFormat))
      .Add("size", Number(AInfo.FileSize))
      .Add("stream_count", Number(int64_t{AInfo.StreamCount}))
      .Add("program_count", Number(int64_t{AInfo.ProgramCount}))
      .Add("video_stream_count", Number(int64_t{AInfo.VideoStreamCount}))
      .Add("audio_stream_count", Number(int64_t{AInfo.AudioStreamCount}))
      .Add("subtitle_stream_count", Number(int64_t{AInfo.SubtitleStreamCount}))
      .Add("first_video_stream_index", Number(int64_t{AInfo.FirstVideoStreamIndex}))
      .Add("first_audio_stream_index", Number(int64_t{AInfo.FirstAudioStreamIndex}))
      .Add("first_subtitle_stream_index", Number(int64_t{AInfo.FirstSubtitleStreamIndex}))
      .Add("start_time", Time(f.StartTime))
      .Add("duration", Number(f.Duration))
      .Add("bit_rate", Number(f.BitRate))
      .Add("year", Number(int64_t{f.Year}))
      .Add("track", Number(int64_t{f.Track}))
      .Add("title", JsonString(f.Title))
      .Add("author", JsonString(f.Author))
      .Add("copyright", JsonString(f.Copyright))
      .Add("comment", JsonString(f.Comment))
      .Add("album", JsonString(f.Album))
      .Add("genre", JsonString(f.Genre));

  std::vector<std::string> programs;
  for (const TAVProgram& p : AInfo.Programs) programs.push_back(ProgramJson(p, 2));
  std::vector<std::string> streams;
  for (size_t i = 0; i < AInfo.Streams.size(); ++i) streams.push_back(StreamJson(AInfo.Streams[i], i, 2));

  TObjectWriter root(0);
  root.Add("file", file.Text()).Add("programs", Array(programs, 1)).Add("streams", Array(streams, 1));
  // The document ends with a line feed.
  return root.Text() + "\n";
}

}  // namespace tw::probe

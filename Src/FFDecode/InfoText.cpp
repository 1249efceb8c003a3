/*
 * Builds a text report of an open media file: name, format, size, metadata, duration, chapters,
 * programs and streams, one line per entry, joined with CRLF. FileInfoText walks the format
 * context. AddStreamLine writes each stream's summary line, and AddMetadata indents dictionaries
 * beneath their owner. Streams listed under a program are marked as shown, and any left over are
 * listed afterwards. The time, rate and size helpers produce the number text.
 */
#include "FFDecode/InfoText.h"

#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "FFDecode/MediaInfo.h"
#include "FFLoad/FFEntries.h"
#include "FFLog/FFLog.h"
#include "FFUtils/NumberText.h"
#include "FFUtils/Orientation.h"
#include "FFUtils/UnicodeProtocol.h"

namespace tw {

namespace {

constexpr AVRational kMicroseconds{1, AV_TIME_BASE};

// "<indent>  key             : " (the key left-aligned in 16 characters).
std::string MetadataLineStart(const std::string& AIndent, const std::string& AKey) {
  // For the key "title" this pads with 11 spaces, so the colon always falls in the same column;
  // keys of 16 or more characters are not cut.
  std::string line = AIndent + "  " + AKey;
  if (AKey.size() < 16) line.append(16 - AKey.size(), ' ');
  return line + ": ";
}

// A tab is not a break, so it is kept in the value.
bool IsValueBreak(char C) { return C == '\b' || C == '\n' || C == '\v' || C == '\f' || C == '\r'; }

uint64_t Magnitude(int64_t AValue) {
  // Negating in unsigned arithmetic also gives the right magnitude for INT64_MIN.
  return AValue < 0 ? uint64_t{0} - static_cast<uint64_t>(AValue) : static_cast<uint64_t>(AValue);
}

// The description of a stream's codec by the codec library, from a context made for it.
std::string CodecDescription(const AVStream* AStream) {
  char buffer[256] = {0};
  // The context is built with no codec, only so that the library can describe the parameters, and
  // it is freed on every path after allocation.
  AVCodecContext* avctx = ff::avcodec_alloc_context3(nullptr);
  if (!avctx) return {};
  if (ff::avcodec_parameters_to_context(avctx, AStream->codecpar) >= 0) {
    avctx->pkt_timebase = AStream->time_base;
    ff::avcodec_string(buffer, sizeof buffer, avctx, 0);
  }
  ff::avcodec_free_context(&avctx);
  // When the parameters cannot be copied the buffer is still all zeros, so the description is
  // empty.
  return buffer;
}

// AValue with ADecimals decimals and "." as the separator whatever the locale.

}  // namespace

std::string JoinInfoLines(const TInfoLines& ALines) {
  std::string text;
  for (const std::string& line : ALines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

std::string FormatTime(int64_t ATime) {
  if (ATime == AV_NOPTS_VALUE) return "N/A";
  // 5000 µs are added before truncating to milliseconds, so 1234567 µs shows as 00:00:01.239.
  const int64_t t = ATime > INT64_MAX - 5000 ? INT64_MAX : ATime + 5000;
  const uint64_t m = Magnitude(t);
  const uint64_t secs = m / AV_TIME_BASE;
  const uint64_t us = m % AV_TIME_BASE;
  // The precision on an integer conversion pads with zeros; hours are not wrapped.
  return FormatMessage("%s%.2" PRIu64 ":%.2" PRIu64 ":%.2" PRIu64 ".%.3" PRIu64, t < 0 ? "-" : "", secs / 3600,
                (secs / 60) % 60, secs % 60, us * 1000 / AV_TIME_BASE);
}

std::string FormatSeconds(AVRational ATimeBase, int64_t ATime) {
  if (ATime == AV_NOPTS_VALUE) return {};
  int64_t t = ATime;
  // A zero denominator becomes the numerator, or 1, so that the rescale never divides by zero.
  if (ATimeBase.den == 0) ATimeBase.den = ATimeBase.num != 0 ? ATimeBase.num : 1;
  // With a time base of 1/90000, 90000 ticks rescale to 1000000 µs and print as "1.000000".
  if (av_cmp_q(ATimeBase, kMicroseconds) != 0) t = ff::av_rescale_q(t, ATimeBase, kMicroseconds);
  const uint64_t m = Magnitude(t);
  return FormatMessage("%s%" PRIu64 ".%.6" PRIu64, t < 0 ? "-" : "", m / AV_TIME_BASE, m % AV_TIME_BASE);
}

std::string FormatRate(double AValue, const std::string& AUnit) {
  const double hundredths = std::nearbyint(AValue * 100);  // ties to even in the default mode
  const int64_t v = std::fabs(hundredths) < 9.2e18 ? static_cast<int64_t>(hundredths) : 0;
  // The choice of form works on hundredths: 29.97 keeps two decimals, 25 prints as ", 25 fps", and
  // 90000 (9000000 hundredths, a multiple of 100000) prints as ", 90k tbn". Values too large for
  // int64 fall to the k form.
  if (v % 100 != 0) return ", " + FixedText(AValue, 2) + " " + AUnit;
  if (v % 100000 != 0) return ", " + FixedText(AValue, 0) + " " + AUnit;
  return ", " + FixedText(AValue / 1000, 0) + "k " + AUnit;
}

std::string FormatRate(AVRational AValue, const std::string& AUnit) {
  // Widening to int64 before dividing makes the division happen in double.
  return FormatRate(static_cast<double>(static_cast<int64_t>(AValue.num)) / static_cast<int64_t>(AValue.den), AUnit);
}

std::string FileSizeText(int64_t ASize) {
  constexpr int64_t kKB = 1024;
  constexpr int64_t kMB = 1024 * kKB;
  constexpr int64_t kGB = 1024 * kMB;
  // The comparisons are strict, so exactly 1024 bytes shows as "1024 Byte".
  if (ASize > kGB) return FixedText(static_cast<double>(ASize) / kGB, 2) + " GB";
  if (ASize > kMB) return FixedText(static_cast<double>(ASize) / kMB, 2) + " MB";
  if (ASize > kKB) return FixedText(static_cast<double>(ASize) / kKB, 2) + " KB";
  return FormatMessage("%" PRId64 " Byte", ASize);
}

void AddMetadata(TInfoLines& ALines, const AVDictionary* ADictionary, const std::string& AIndent) {
  const TMetadataList entries = MetadataEntries(ADictionary);
  if (entries.empty()) return;
  // A dictionary holding only a language prints nothing, because the language already appears in
  // the stream line.
  if (entries.size() == 1 && entries[0].first == "language") return;
  ALines.push_back(AIndent + "Metadata:");
  for (const auto& [key, value] : entries) {
    if (key == "language") continue;
    std::string line = MetadataLineStart(AIndent, key);
    // The value's lines; other control characters are dropped, a carriage return shows as a
    // blank. Runs are taken whole (UTF-8 stays intact).
    for (const char c : value) {
      // Ordinary bytes, including the bytes of multi-byte UTF-8, are appended one at a time; \b,
      // \v and \f are dropped.
      if (!IsValueBreak(c)) {
        line += c;
      } else if (c == '\r') {
        line += ' ';
      } else if (c == '\n') {
        // Each newline starts a continuation line whose key column is blank padding.
        ALines.push_back(std::move(line));
        line = MetadataLineStart(AIndent, "");
      }
    }
    ALines.push_back(std::move(line));
  }
}

void AddStreamLine(TInfoLines& ALines, AVFormatContext* AContext, int AIndex) {
  // A missing context or an out-of-range index adds no line.
  if (!AContext || AIndex < 0 || static_cast<unsigned>(AIndex) >= AContext->nb_streams) return;
  const AVStream* st = AContext->streams[AIndex];
  const AVCodecParameters* par = st->codecpar;

  AVRational timeBase = st->time_base;
  if (timeBase.den == 0) timeBase.den = timeBase.num != 0 ? timeBase.num : 1;
  // The time base is reduced for display, so 2/180000 shows as 1/90000.
  int64_t g = ff::av_gcd(timeBase.num, timeBase.den);
  if (g == 0) g = 1;
  const AVRational reduced{static_cast<int>(timeBase.num / g), static_cast<int>(timeBase.den / g)};

  std::string line = FormatMessage("  Stream #%d", AIndex);
  if (AContext->iformat && (AContext->iformat->flags & AVFMT_SHOW_IDS)) line += FormatMessage("[0x%x]", st->id);
  const std::string language = MetadataValue(st->metadata, "language");
  if (!language.empty()) line += "(" + language + ")";
  line += FormatMessage(", %d/%d", reduced.num, reduced.den);
  line += ": " + CodecDescription(st);

  // The ratios are shown only when the stream's sample aspect ratio is set and differs from the
  // codec parameters' one.
  if (st->sample_aspect_ratio.num != 0 && av_cmp_q(st->sample_aspect_ratio, par->sample_aspect_ratio) != 0) {
    const AVRational dar = DisplayAspectRatio(par->width, par->height, st->sample_aspect_ratio);
    line += FormatMessage(", SAR %d:%d DAR %d:%d", st->sample_aspect_ratio.num, st->sample_aspect_ratio.den, dar.num,
                   dar.den);
  }

  if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
    const auto usable = [](AVRational r) { return r.num != 0 && r.den != 0; };
    if (usable(st->avg_frame_rate)) line += FormatRate(st->avg_frame_rate, "fps");
    if (usable(st->r_frame_rate)) line += FormatRate(st->r_frame_rate, "tbr");
    if (usable(st->time_base)) line += FormatRate(av_inv_q(st->time_base), "tbn");
    // The codec's own time base ("tbc") is not part of a stream's parameters in this library
    // generation, so it is not shown.
    // How the pictures are turned to stand upright (clockwise), when they are.
    const TOrientation orientation = StreamOrientation(st);
    if (orientation.Rotation != 0) line += FormatMessage(", rotation %d", orientation.Rotation);
    if (orientation.Mirror) line += ", mirrored";
  }

  static constexpr struct {
    int Bit;
    const char* Text;
  } kDispositions[] = {
      {AV_DISPOSITION_DEFAULT, " (default)"},
      {AV_DISPOSITION_DUB, " (dub)"},
      {AV_DISPOSITION_ORIGINAL, " (original)"},
      {AV_DISPOSITION_COMMENT, " (comment)"},
      {AV_DISPOSITION_LYRICS, " (lyrics)"},
      {AV_DISPOSITION_KARAOKE, " (karaoke)"},
      {AV_DISPOSITION_FORCED, " (forced)"},
      {AV_DISPOSITION_HEARING_IMPAIRED, " (hearing impaired)"},
      {AV_DISPOSITION_VISUAL_IMPAIRED, " (visual impaired)"},
      {AV_DISPOSITION_CLEAN_EFFECTS, " (clean effects)"},
  };
  // Every set disposition bit is appended, in table order.
  for (const auto& d : kDispositions)
    if (st->disposition & d.Bit) line += d.Text;

  if (st->start_time != AV_NOPTS_VALUE) line += ", start: " + FormatSeconds(timeBase, st->start_time);
  if (st->duration != AV_NOPTS_VALUE) {
    // The duration is brought to microseconds, the unit FormatTime expects.
    const int64_t duration = av_cmp_q(timeBase, kMicroseconds) != 0
                                 ? ff::av_rescale_q(st->duration, timeBase, kMicroseconds)
                                 : st->duration;
    line += ", duration: " + FormatTime(duration);
  }
  ALines.push_back(std::move(line));
  AddMetadata(ALines, st->metadata, "  ");
}

std::string FileInfoText(AVFormatContext* AContext, int64_t AFileSize) {
  if (!AContext) return {};
  AVFormatContext* ic = AContext;
  TInfoLines lines;
  lines.push_back("File Name: " + URLToFileName(ic->url ? ic->url : ""));
  const AVInputFormat* format = ic->iformat;
  lines.push_back(std::string("Format Name: ") + (format && format->name ? format->name : ""));
  if (format && format->long_name && format->long_name[0])
    lines.push_back(std::string("Format Long Name: ") + format->long_name);
  lines.push_back("File Size: " + FileSizeText(AFileSize));
  AddMetadata(lines, ic->metadata, "");

  std::string duration = "Duration: " + FormatTime(ic->duration);
  if (ic->start_time != AV_NOPTS_VALUE) duration += ", start: " + FormatSeconds(kMicroseconds, ic->start_time);
  duration += ", bitrate: ";
  // The bitrate is truncated to whole kb/s; a value of zero or less shows as N/A.
  duration += ic->bit_rate > 0 ? FormatMessage("%" PRId64 " kb/s", ic->bit_rate / 1000) : std::string("N/A");
  lines.push_back(std::move(duration));

  for (unsigned i = 0; i < ic->nb_chapters; ++i) {
    const AVChapter* ch = ic->chapters[i];
    // Chapter bounds are printed in seconds with six decimals.
    lines.push_back(FormatMessage("Chapter #%u: ", i) + "start " + FixedText(static_cast<double>(ch->start) * av_q2d(ch->time_base), 6) +
                    ", end " + FixedText(static_cast<double>(ch->end) * av_q2d(ch->time_base), 6));
    AddMetadata(lines, ch->metadata, "  ");
  }

  std::vector<bool> shown(ic->nb_streams, false);
  if (ic->nb_programs > 0) {
    for (unsigned j = 0; j < ic->nb_programs; ++j) {
      const AVProgram* p = ic->programs[j];
      lines.push_back(FormatMessage("Program %d ", p->id) + MetadataValue(p->metadata, "name"));
      AddMetadata(lines, p->metadata, "  ");
      for (unsigned k = 0; k < p->nb_stream_indexes; ++k) {
        const unsigned index = p->stream_index[k];
        // Program entries that point past the stream list are skipped.
        if (index >= ic->nb_streams) continue;
        AddStreamLine(lines, ic, static_cast<int>(index));
        shown[index] = true;
      }
    }
    bool unlisted = false;
    // "No Program" heads the leftover streams only when programs exist; without programs every
    // stream is listed without a heading.
    for (const bool s : shown) unlisted = unlisted || !s;
    if (unlisted) lines.push_back("No Program");
  }
  for (unsigned i = 0; i < ic->nb_streams; ++i)
    if (!shown[i]) AddStreamLine(lines, ic, static_cast<int>(i));
  return JoinInfoLines(lines);
}

}  // namespace tw

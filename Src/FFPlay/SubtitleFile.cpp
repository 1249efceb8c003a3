/*
 * Finds the subtitle files that sit beside a local video and reads one of them into a text track.
 * FindSubtitleFiles takes the video's folder, keeps the files named after the video (with or
 * without a language tag) and puts the untagged ones first. LoadSubtitleFile reads the whole file
 * into memory up to kMaxSubtitleFileBytes and converts it to UTF-8. It hands that text to the
 * FFmpeg demuxer through a custom AVIOContext, whose ReadPacket and SeekTo callbacks walk a
 * TMemoryReader, and passes each decoded event to TTextSubtitles::AddDecoded. TDemuxer frees
 * whatever was set up on every return path.
 */
#include "FFPlay/SubtitleFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
}

#include "FFLoad/FFEntries.h"
#include "FFUtils/TextEncoding.h"

namespace tw {

namespace {

namespace fs = std::filesystem;

// The demuxers of text subtitle files: a damaged file is never taken for a picture or sound.
constexpr const char* kSubtitleFormats =
    "srt,ass,webvtt,subviewer,subviewer1,microdvd,mpl2,vplayer,pjs,realtext,sami,stl,jacosub,aqtitle,lrc";

// Only the ASCII letters A to Z change, so ".SRT" becomes ".srt" and the bytes of multibyte UTF-8
// characters pass through untouched.
std::string Lower(std::string_view AText) {
  std::string out(AText);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Accepts 1 to 16 characters of ASCII letters, digits, '-' and '_': "en" and "pt-BR" pass, while
// "" and "en us" fail.
bool IsLanguageTag(std::string_view AText) {
  if (AText.empty() || AText.size() > 16) return false;
  return std::all_of(AText.begin(), AText.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

// The size is checked before each 64 KiB chunk is appended, so no more than kMaxSubtitleFileBytes
// is ever held; a file of exactly that size is still accepted. With the limit at 64 << 20, the
// message reads "larger than 64 MB".
bool ReadWholeFile(const TPathFileName& AFile, std::string& AData, std::string& AError) {
  std::FILE* f = std::fopen(AFile.c_str(), "rb");
  if (!f) {
    AError = std::strerror(errno);
    return false;
  }
  AData.clear();
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
    if (AData.size() + n > kMaxSubtitleFileBytes) {
      std::fclose(f);
      AError = "larger than " + std::to_string(kMaxSubtitleFileBytes >> 20) + " MB";
      return false;
    }
    AData.append(buffer, n);
  }
  // fread returns 0 both at the end of the file and on an error, and ferror tells the two apart.
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) AError = "read error";
  return !failed;
}

// The text of the file, read by the demuxer through these.
struct TMemoryReader {
  // Points at the UTF-8 text in LoadSubtitleFile, which is declared before the TDemuxer and
  // therefore outlives it.
  const std::string* Data;
  size_t Pos = 0;
};

// Copies up to ASize bytes from Pos, treating a negative size as 0. With 100 bytes, Pos 90 and
// ASize 16384, it copies 10 and sets Pos to 100; the next call answers AVERROR_EOF.
int ReadPacket(void* AOpaque, uint8_t* ABuffer, int ASize) {
  auto* r = static_cast<TMemoryReader*>(AOpaque);
  const size_t left = r->Data->size() - r->Pos;
  const size_t n = std::min(left, static_cast<size_t>(std::max(ASize, 0)));
  if (n == 0) return AVERROR_EOF;
  std::memcpy(ABuffer, r->Data->data() + r->Pos, n);
  r->Pos += n;
  return static_cast<int>(n);
}

// AVSEEK_FORCE is masked off, and AVSEEK_SIZE answers the size without moving. A target outside
// 0..size is refused; size itself is allowed. With 100 bytes, SEEK_END with -10 moves to 90.
int64_t SeekTo(void* AOpaque, int64_t AOffset, int AWhence) {
  auto* r = static_cast<TMemoryReader*>(AOpaque);
  const auto size = static_cast<int64_t>(r->Data->size());
  int64_t pos;
  switch (AWhence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE: return size;
    case SEEK_SET: pos = AOffset; break;
    case SEEK_CUR: pos = static_cast<int64_t>(r->Pos) + AOffset; break;
    case SEEK_END: pos = size + AOffset; break;
    default: return AVERROR(EINVAL);
  }
  if (pos < 0 || pos > size) return AVERROR(EINVAL);
  r->Pos = static_cast<size_t>(pos);
  return pos;
}

struct TDemuxer {
  TMemoryReader Reader;
  AVIOContext* IO = nullptr;
  AVFormatContext* Format = nullptr;
  AVCodecContext* Decoder = nullptr;
  AVPacket* Packet = nullptr;
  // Freed in reverse order of creation, so the format context is closed before the IO context it
  // reads from. The buffer is freed through IO->buffer, the one the context holds at that point.
  ~TDemuxer() {
    if (Packet) ff::av_packet_free(&Packet);
    if (Decoder) ff::avcodec_free_context(&Decoder);
    if (Format) ff::avformat_close_input(&Format);
    if (IO) {
      ff::av_freep(&IO->buffer);
      ff::avio_context_free(&IO);
    }
  }
};

}  // namespace

// The extension is compared in lower case, so "film.SRT" matches and "film.sub" does not.
bool IsSubtitleFileName(const TPathFileName& AFile) {
  const std::string ext = Lower(fs::path(AFile).extension().string());
  return ext == ".srt" || ext == ".ass" || ext == ".ssa" || ext == ".vtt";
}

std::vector<TPathFileName> FindSubtitleFiles(const TPathFileName& AVideo) {
  std::vector<TPathFileName> found;
  // Only a file of this machine has neighbours ("file:" addresses included).
  std::string local = AVideo;
  if (local.rfind("file://", 0) == 0)
    local.erase(0, 7);
  else if (local.rfind("file:", 0) == 0)
    local.erase(0, 5);
  std::error_code existsEc;
  if (local.empty() || !fs::is_regular_file(local, existsEc)) return found;
  const fs::path video(local);
  const std::string stem = video.stem().string();
  fs::path folder = video.parent_path();
  // A bare file name has an empty parent path, so "." lists the current folder.
  if (folder.empty()) folder = ".";
  std::error_code ec;
  // The error_code form means an unreadable folder yields no files instead of throwing.
  fs::directory_iterator it(folder, ec);
  if (ec) return found;
  std::vector<std::pair<int, TPathFileName>> ranked;
  for (const fs::directory_entry& entry : it) {
    std::error_code fileEc;
    if (!entry.is_regular_file(fileEc)) continue;
    const std::string name = entry.path().filename().string();
    // With stem "film", "film.srt" and "film.en.srt" pass, while "filmx.srt" and "film.srt" for a
    // video named "film.srt.mkv" depend only on this prefix-and-dot test.
    if (!IsSubtitleFileName(name) || name.size() <= stem.size() || name.compare(0, stem.size(), stem) != 0 ||
        name[stem.size()] != '.')
      continue;
    // What is between the video's name and the extension: nothing, or a language tag.
    const size_t extension = fs::path(name).extension().string().size();
    // For "film.pt-BR.ass", the stem length is 4 and the extension ".ass" is 4, so middle is
    // ".pt-BR" and the tag is "pt-BR". For "film..srt", the tag is empty and the file is skipped.
    const std::string middle = name.substr(stem.size(), name.size() - stem.size() - extension);
    if (middle.empty())
      ranked.emplace_back(0, entry.path().string());
    else if (middle[0] == '.' && IsLanguageTag(std::string_view(middle).substr(1)))
      ranked.emplace_back(1, entry.path().string());
  }
  // Pairs sort by rank and then by path string, so the untagged file comes first and the rest
  // follow alphabetically.
  std::sort(ranked.begin(), ranked.end());
  for (auto& r : ranked) found.push_back(std::move(r.second));
  return found;
}

std::unique_ptr<TTextSubtitles> LoadSubtitleFile(const TPathFileName& AFile, const std::string& ACharset,
                                                 const TPathFileName& ALibraryFolder, const TTextSubtitles::TLog& ALog,
                                                 std::string& AError) {
  std::string bytes;
  if (!ReadWholeFile(AFile, bytes, AError)) return nullptr;
  std::string encoding;
  std::string warning;
  // The raw bytes are released right after conversion, so only the UTF-8 copy stays in memory
  // while the file is demuxed.
  const std::string text = SubtitleTextToUtf8(bytes, ACharset, encoding, warning);
  bytes.clear();
  bytes.shrink_to_fit();
  if (!warning.empty() && ALog) ALog(llWarning, AFile + ": " + warning);
  if (ALog) ALog(llDebug, AFile + ": read as " + encoding);

  TDemuxer d;
  d.Reader.Data = &text;
  constexpr int kBufferSize = 16384;
  auto* buffer = static_cast<unsigned char*>(ff::av_malloc(kBufferSize));
  if (!buffer) {
    AError = "out of memory";
    return nullptr;
  }
  // The context takes ownership of the buffer only on success; on failure it is freed here by
  // hand.
  d.IO = ff::avio_alloc_context(buffer, kBufferSize, 0, &d.Reader, &ReadPacket, nullptr, &SeekTo);
  if (!d.IO) {
    ff::av_freep(&buffer);
    AError = "out of memory";
    return nullptr;
  }
  d.Format = ff::avformat_alloc_context();
  if (!d.Format) {
    AError = "out of memory";
    return nullptr;
  }
  d.Format->pb = d.IO;
  // AVFMT_FLAG_CUSTOM_IO keeps avformat_close_input from closing pb, which TDemuxer frees itself.
  d.Format->flags |= AVFMT_FLAG_CUSTOM_IO;
  AVDictionary* options = nullptr;
  // The whitelist limits probing to the text subtitle demuxers. AFile is passed only as a name,
  // since the bytes come from pb.
  ff::av_dict_set(&options, "format_whitelist", kSubtitleFormats, 0);
  const int opened = ff::avformat_open_input(&d.Format, AFile.c_str(), nullptr, &options);
  ff::av_dict_free(&options);
  if (opened < 0) {
    // avformat_open_input frees the context it was given on failure.
    d.Format = nullptr;
    AError = "not a subtitle file";
    return nullptr;
  }
  const AVStream* stream = nullptr;
  for (unsigned i = 0; i < d.Format->nb_streams && !stream; ++i)
    if (d.Format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE) stream = d.Format->streams[i];
  const AVCodec* codec = stream ? ff::avcodec_find_decoder(stream->codecpar->codec_id) : nullptr;
  const AVCodecDescriptor* descriptor = codec ? ff::avcodec_descriptor_get(codec->id) : nullptr;
  // Only decoders flagged AV_CODEC_PROP_TEXT_SUB are accepted, so bitmap subtitle streams are
  // refused.
  if (!descriptor || !(descriptor->props & AV_CODEC_PROP_TEXT_SUB)) {
    AError = "not a text subtitle file";
    return nullptr;
  }
  d.Decoder = ff::avcodec_alloc_context3(codec);
  if (!d.Decoder || ff::avcodec_parameters_to_context(d.Decoder, stream->codecpar) < 0) {
    AError = "out of memory";
    return nullptr;
  }
  d.Decoder->pkt_timebase = stream->time_base;
  if (ff::avcodec_open2(d.Decoder, codec, nullptr) < 0) {
    AError = std::string("cannot open the ") + codec->name + " decoder";
    return nullptr;
  }
  std::string header;
  // The decoder's header, such as the ASS styles, seeds the track; it stays empty when the decoder
  // gives none.
  if (d.Decoder->subtitle_header && d.Decoder->subtitle_header_size > 0)
    header.assign(reinterpret_cast<const char*>(d.Decoder->subtitle_header),
                  static_cast<size_t>(d.Decoder->subtitle_header_size));
  std::unique_ptr<TTextSubtitles> track = TTextSubtitles::Create(ALibraryFolder, header, ALog, AError);
  if (!track) return nullptr;

  d.Packet = ff::av_packet_alloc();
  if (!d.Packet) {
    AError = "out of memory";
    return nullptr;
  }
  // A time base with a zero denominator makes every packet time 0. Otherwise a pts of 1500 in
  // 1/1000 becomes 1.5 s.
  const double timeBase = stream->time_base.den != 0 ? av_q2d(stream->time_base) : 0.0;
  int dropped = 0;
  int ret;
  // The loop keeps reading on EAGAIN and stops at end of file or on any other error.
  while ((ret = ff::av_read_frame(d.Format, d.Packet)) >= 0 || ret == AVERROR(EAGAIN)) {
    if (ret < 0) continue;
    // Packets of other streams and packets without a time are dropped without counting as
    // failures.
    if (d.Packet->stream_index != stream->index || d.Packet->pts == AV_NOPTS_VALUE) {
      ff::av_packet_unref(d.Packet);
      continue;
    }
    const double packetPts = static_cast<double>(d.Packet->pts) * timeBase;
    AVSubtitle sub{};
    int got = 0;
    const int decoded = ff::avcodec_decode_subtitle2(d.Decoder, &sub, &got, d.Packet);
    ff::av_packet_unref(d.Packet);
    if (decoded < 0) ++dropped;
    if (decoded >= 0 && got) {
      // The subtitle's own pts, in AV_TIME_BASE units, wins over the packet's: 2500000 becomes 2.5
      // s.
      const double pts = sub.pts != AV_NOPTS_VALUE ? static_cast<double>(sub.pts) / AV_TIME_BASE : packetPts;
      track->AddDecoded(sub, pts);
    }
    // Rects may be allocated even when no subtitle was reported, so they are freed in that case
    // too.
    if (got || sub.num_rects) ff::avsubtitle_free(&sub);
  }
  // Undecodable events are reported once in total, not once per event.
  if (dropped > 0 && ALog) ALog(llWarning, AFile + ": " + std::to_string(dropped) + " events could not be read");
  return track;
}

}  // namespace tw

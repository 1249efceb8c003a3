// The frame decoder's state: creation, closing, access checks, stream selection, opening the
// decoders, the properties and the bitmap output.
#include "FFDecode/Decoder.h"

#include <stdexcept>

#include "FFDecode/FrameRate.h"
#include "FFLoad/FFEntries.h"
#include "FFLog/FFLog.h"

namespace tw {

namespace {

constexpr int kLevelError = AV_LOG_ERROR;      // 16
constexpr int kLevelWarning = AV_LOG_WARNING;  // 24

}  // namespace

// Starts the sound record in the desired output format rather than empty, so WaveInfo describes
// the output before any decoding: with the defaults of 2 channels, 44100 Hz and S16 (2 bytes),
// BytesPerSecond is 2 * 44100 * 2 = 176400.
TFFDecoder::TFFDecoder(TComponent* AOwner) : TCustomDecoder(AOwner) { ResetWaveInfo(); }

// The call is qualified so this class's version runs by name; a virtual call made in a destructor
// would reach no further anyway.
TFFDecoder::~TFFDecoder() {
  // The base class's destructor closes only its own part.
  TFFDecoder::CloseFile();
}

// ---------------------------------------------------------------------------------------------
// Closing and the state

void TFFDecoder::CloseFile() {
  // The selection is cleared, so the next file chooses its streams afresh through
  // SelectVideoStream and SelectAudioStream.
  FSeekIndex = -1;
  FDesireVideoIndex = -1;
  FDesireAudioIndex = -1;
  FFrameRate = AVRational{0, 0};
  FEOF = false;
  FEOFpkt = false;
  ResetFrameInfo();
  ResetWaveInfo();
  // Set after ResetFrameInfo, which copies the dropped picture's time into FLastPTS, so a closed
  // file leaves no last time behind.
  FLastPTS = AV_NOPTS_VALUE;
  FStampBase = AV_NOPTS_VALUE;
  FStampCount = 0;
  FStampFromStart = true;
  FRemainsAudioSize = 0;
  DiscardResampler();
  // -1 and AV_SAMPLE_FMT_NONE mark that no decoded sound format has been seen yet, as in
  // TAudioParam's defaults.
  FAudioParam.freq = -1;
  FAudioParam.channels = -1;
  FAudioParam.fmt = AV_SAMPLE_FMT_NONE;
  FAudioParam.st_idx = -1;
  // Every library entry is tested before use, so CloseFile also runs when the libraries are not
  // loaded, as from the destructor.
  if (ff::av_channel_layout_uninit) ff::av_channel_layout_uninit(&FAudioParam.ch_layout);
  // Runs before the frames below are freed, while CloseCodecs can still unreference FVideoFrame
  // and the pending frame.
  CloseCodecs();
  // Everything the libraries allocated goes with the file, so that the libraries may be
  // unloaded once no file is open.
  if (ff::av_packet_free) ff::av_packet_free(&FPacket);
  // av_frame_free nulls each pointer it frees, so a second CloseFile finds nothing left to free
  // here.
  if (ff::av_frame_free) {
    ff::av_frame_free(&FVideoFrame);
    ff::av_frame_free(&FPendingFrame);
    ff::av_frame_free(&FAudioDecodedFrame);
  }
  // ResetFrameInfo has already cleared Ready, so CopyToBitmap and GetBitmapPtr refuse until a new
  // picture is stored.
  FPicture.Picture = TAVPicture();
  FPicture.Buffer = nullptr;
  FPicture.Size = 0;
  FHasPending = false;
  FFormatConv.ReleaseLibraryObjects();
  // The base class runs last, after the decoders and frames made from the input's streams are
  // gone; it closes the context only when the decoder owns it.
  TCustomDecoder::CloseFile();
}

void TFFDecoder::UpdateStreamInfo() {
  TCustomDecoder::UpdateStreamInfo();
  // A selection that no longer names a stream of the input is forgotten. Only a file the
  // decoder reads itself has a selection; an attached one belongs to another thread.
  AVFormatContext* ic = FileHandle();
  if (!ic || !OwnHandle()) return;
  const auto count = static_cast<int32_t>(ic->nb_streams);
  // Only the upper bound is checked, against the live nb_streams rather than the snapshot: with 2
  // streams a selection of 2 becomes -1 while 1 is kept.
  if (FDesireVideoIndex >= count) FDesireVideoIndex = -1;
  if (FDesireAudioIndex >= count) FDesireAudioIndex = -1;
  if (FSeekIndex >= count) FSeekIndex = -1;
}

// The planes and Buffer are left alone here; only the description is cleared, after the dropped
// picture's time is saved in FLastPTS.
void TFFDecoder::ResetFrameInfo() {
  if (FPicture.PTS != AV_NOPTS_VALUE) FLastPTS = FPicture.PTS;
  FPicture.PixFmt = AV_PIX_FMT_NONE;
  FPicture.Width = -1;
  FPicture.Height = -1;
  FPicture.StreamIndex = -1;
  FPicture.Position = -1;
  FPicture.IsKeyFrame = false;
  FPicture.Ready = false;
  FPicture.PictureType = AV_PICTURE_TYPE_NONE;
  FPicture.PTS = AV_NOPTS_VALUE;
  FPicture.OriginalDTS = AV_NOPTS_VALUE;
  FPicture.OriginalPTS = AV_NOPTS_VALUE;
}

// Called whenever the desired output changes, so Channels, SampleRate and BytesPerSecond always
// describe the converted sound, never the source stream's.
void TFFDecoder::ResetWaveInfo() {
  FWaveInfo.Channels = FDesireAudioChannels;
  FWaveInfo.SampleRate = FDesireAudioSampleRate;
  FWaveInfo.SampleFormat = FDesireAudioSampleFormat;
  FWaveInfo.BytesPerSample = ff::av_get_bytes_per_sample ? ff::av_get_bytes_per_sample(FDesireAudioSampleFormat) : 0;
  FWaveInfo.BytesPerSecond = FWaveInfo.BytesPerSample * FWaveInfo.SampleRate * FWaveInfo.Channels;
  FWaveInfo.PTS = AV_NOPTS_VALUE;
  FWaveInfo.OriginalDTS = AV_NOPTS_VALUE;
  FWaveInfo.OriginalPTS = AV_NOPTS_VALUE;
  FWaveInfo.Duration = AV_NOPTS_VALUE;
  FWaveInfo.StreamIndex = -1;
  FWaveInfo.Ready = false;
  FWaveInfo.Buffer = nullptr;
  FWaveInfo.Size = 0;
  // What ReadAudio has not handed out of the block goes with it.
  FRemainsAudioSize = 0;
}

// Used whenever the desired format or the audio stream changes, so a resampler built for the old
// pair of formats is never reused.
void TFFDecoder::DiscardResampler() {
  if (FAudioParam.swr_ctx && ff::swr_free) ff::swr_free(&FAudioParam.swr_ctx);
  FAudioParam.swr_ctx = nullptr;
}

// The picture decoded ahead is given up, so the next Decode decodes afresh instead of handing it
// out.
void TFFDecoder::DropPendingFrame() {
  if (FHasPending && FPendingFrame) ff::av_frame_unref(FPendingFrame);
  FHasPending = false;
}

// Afterwards both decoder stream indexes are -1, so OpenCodec opens anew, and the cleared drain
// flags let a new decoder receive its own empty packet.
void TFFDecoder::CloseCodecs() {
  DropPendingFrame();
  if (FVideoFrame && ff::av_frame_unref) ff::av_frame_unref(FVideoFrame);
  if (ff::avcodec_free_context) {
    ff::avcodec_free_context(&FVideoCodec);
    ff::avcodec_free_context(&FAudioCodec);
  }
  FVideoCodec = nullptr;
  FAudioCodec = nullptr;
  FVideoCodecStream = -1;
  FAudioCodecStream = -1;
  FVideoDrainSent = FVideoDrained = false;
  FAudioDrainSent = FAudioDrained = false;
}

// ---------------------------------------------------------------------------------------------
// Properties

void TFFDecoder::ApplyScalerFlags(int64_t AFlags) { FFormatConv.Setsws_flags(static_cast<int32_t>(AFlags)); }

int64_t TFFDecoder::FrameDuration() const { return FrameDurationOf(FFrameRate); }

// Unlike the decoding calls this skips CheckAccess, so it also answers for an attached context.
int64_t TFFDecoder::Position() const {
  AVFormatContext* ic = FileHandle();
  if (!ic) {
    ReportError(kLevelWarning, "file not loaded.");
    return -1;
  }
  // A format that does its own input has no I/O context to ask.
  if (!ic->pb) {
    ReportError(kLevelWarning, "cannot get position");
    return -1;
  }
  // avio_tell, which is an inline call of avio_seek.
  return ff::avio_seek(ic->pb, 0, SEEK_CUR);
}

void TFFDecoder::SetDesireAudioChannels(int32_t AValue) {
  if (AValue == FDesireAudioChannels) return;
  // Changing the count drops any custom layout (nb_channels 0 means the default layout for the
  // count) and the resampler; 0 or 65 is refused with a warning.
  if (AValue < 1 || AValue > 64) {
    ReportErrorFmt(kLevelWarning, "Invalid audio channel count %d", AValue);
    return;
  }
  FDesireAudioChannels = AValue;
  if (ff::av_channel_layout_uninit) ff::av_channel_layout_uninit(&FDesireChannelLayout);
  FDesireChannelLayout = AVChannelLayout{};
  ResetWaveInfo();
  DiscardResampler();
}

void TFFDecoder::SetDesireAudioSampleRate(int32_t AValue) {
  if (AValue == FDesireAudioSampleRate) return;
  // Only a lower bound is enforced; any positive rate is accepted.
  if (AValue < 1) {
    ReportErrorFmt(kLevelWarning, "Invalid audio sample rate %d", AValue);
    return;
  }
  FDesireAudioSampleRate = AValue;
  ResetWaveInfo();
  DiscardResampler();
}

// ---------------------------------------------------------------------------------------------
// Access and selection

AVFormatContext* TFFDecoder::CheckAccess() {
  AVFormatContext* ic = FileHandle();
  if (!ic) {
    ReportError(kLevelWarning, "file not loaded.");
    return nullptr;
  }
  if (!OwnHandle()) {
    // The context is read by its owner (the player's input thread); reading or seeking it here
    // would take packets away from it.
    const char* text = "file cannot be seeked, handle is readonly.";
    ReportError(kLevelWarning, text);
    // The report comes before the throw, so LastErrMsg and the log hold the text even when the
    // caller catches the exception.
    throw std::runtime_error(text);
  }
  return ic;
}

bool TFFDecoder::IsStillImageFormat() const {
  AVFormatContext* ic = FileHandle();
  if (!ic || !ic->iformat || !ic->iformat->name) return false;
  // A single picture opens as "image2" or as one of the image pipes ("png_pipe", "jpeg_pipe", ...).
  const std::string name = ic->iformat->name;
  // "image2" matches in any letter case, while the "_pipe" suffix test below is case-sensitive and
  // needs at least one character before it: "png_pipe" gives true, "_pipe" alone false.
  if (ff::av_strcasecmp(name.c_str(), "image2") == 0) return true;
  static const std::string pipe = "_pipe";
  return name.size() > pipe.size() && name.compare(name.size() - pipe.size(), pipe.size(), pipe) == 0;
}

AVStream* TFFDecoder::StreamAt(int32_t AIndex) const {
  AVFormatContext* ic = FileHandle();
  // Reads the live context, not the snapshot; a negative or out-of-range index gives null.
  if (!ic || AIndex < 0 || static_cast<unsigned>(AIndex) >= ic->nb_streams) return nullptr;
  return ic->streams[AIndex];
}

// Example: start_time 900, time base 1/90000 and ATime 90900 give t = 90000, which rescales to
// 1000000 microseconds.
int64_t TFFDecoder::StreamTimeToMicroseconds(int32_t AStreamIndex, int64_t ATime) const {
  const AVStream* st = StreamAt(AStreamIndex);
  if (!st || ATime == AV_NOPTS_VALUE) return AV_NOPTS_VALUE;
  int64_t t = ATime;
  if (st->start_time != AV_NOPTS_VALUE) t -= st->start_time;
  AVRational tb = st->time_base;
  if (tb.den == 0) tb.den = tb.num ? tb.num : 1;  // a local correction only
  return ff::av_rescale_q(t, tb, AVRational{1, AV_TIME_BASE});
}

namespace {

// The first stream of AKind, -1 when there is none.
int32_t FirstStreamOf(AVFormatContext* AContext, AVMediaType AKind) {
  // Streams are searched in index order, so the lowest matching index wins.
  for (unsigned i = 0; i < AContext->nb_streams; ++i)
    if (AContext->streams[i]->codecpar->codec_type == AKind) return static_cast<int32_t>(i);
  return -1;
}

}  // namespace

bool TFFDecoder::SelectVideoStream(int32_t AStreamIndex, bool AQuiet) {
  AVFormatContext* ic = FileHandle();
  int32_t index = AStreamIndex;
  // A negative index falls back to the selected stream, then to the first video stream; ic is used
  // unchecked, so a context must be present.
  if (index < 0) index = FDesireVideoIndex >= 0 ? FDesireVideoIndex : FirstStreamOf(ic, AVMEDIA_TYPE_VIDEO);
  if (index < 0) {
    if (!AQuiet) ReportError(kLevelError, "no video stream.");
    return false;
  }
  if (static_cast<unsigned>(index) >= ic->nb_streams) {
    ReportErrorFmt(kLevelError, "stream index #%d is invalid.", index);
    return false;
  }
  AVStream* st = ic->streams[index];
  if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) {
    ReportErrorFmt(kLevelError, "stream #%d is not video stream.", index);
    return false;
  }
  // Reselecting the current stream keeps the stored picture and frame rate; only a change drops
  // them and works the rate out again.
  if (index != FDesireVideoIndex) {
    DropPendingFrame();
    ResetFrameInfo();
    FDesireVideoIndex = index;
    // Without an average rate the library's guess is taken and compared with the codec's own
    // rate; the ticks per frame are known once the decoder is open.
    int32_t ticks = 1;
    if (st->avg_frame_rate.num == 0 || st->avg_frame_rate.den == 0) {
      // The decoder is opened only when the average rate is missing; if opening fails, ticks stays
      // 1.
      if (OpenVideoCodec()) ticks = FVideoCodec->ticks_per_frame;
    }
    const TFrameRateChoice choice = ChooseFrameRate(index, st->avg_frame_rate, ff::av_stream_get_codec_timebase(st),
                                                    ticks, ff::av_guess_frame_rate(ic, st, nullptr));
    if (!choice.Message.empty()) LogMsg(this, llInfo, choice.Message);
    FFrameRate = choice.Rate;
  }
  // FSeekIndex follows whichever stream was selected last, video or audio.
  FSeekIndex = index;
  return true;
}

bool TFFDecoder::SelectAudioStream(int32_t AStreamIndex, bool AQuiet) {
  AVFormatContext* ic = FileHandle();
  int32_t index = AStreamIndex;
  if (index < 0) index = FDesireAudioIndex >= 0 ? FDesireAudioIndex : FirstStreamOf(ic, AVMEDIA_TYPE_AUDIO);
  if (index < 0) {
    if (!AQuiet) ReportError(kLevelError, "no audio stream.");
    return false;
  }
  if (static_cast<unsigned>(index) >= ic->nb_streams) {
    ReportErrorFmt(kLevelError, "stream index #%d is invalid.", index);
    return false;
  }
  if (ic->streams[index]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) {
    ReportErrorFmt(kLevelError, "stream #%d is not audio stream.", index);
    return false;
  }
  // A change of audio stream drops the current block and the resampler, since the source format
  // may differ.
  if (index != FDesireAudioIndex) {
    ResetWaveInfo();
    DiscardResampler();
    FDesireAudioIndex = index;
  }
  FSeekIndex = index;
  return true;
}

bool TFFDecoder::OpenVideoCodec() { return OpenCodec(FVideoCodec, FVideoCodecStream, FDesireVideoIndex, true); }

bool TFFDecoder::OpenAudioCodec() { return OpenCodec(FAudioCodec, FAudioCodecStream, FDesireAudioIndex, false); }

bool TFFDecoder::OpenCodec(AVCodecContext*& ACodec, int32_t& ACodecStream, int32_t AIndex, bool AVideo) {
  AVStream* st = StreamAt(AIndex);
  if (!st) return false;
  const AVCodecParameters* par = st->codecpar;
  // Checked before the reuse test, so even an already open decoder is refused for a stream without
  // a frame size.
  if (AVideo && (par->width == 0 || par->height == 0)) {
    ReportError(kLevelError, "frame size of codec is invalid.");
    return false;
  }
  if (ACodec && ACodecStream == AIndex) return true;
  // The old decoder is freed before the new one opens, so any failure below leaves ACodec null and
  // ACodecStream -1.
  ff::avcodec_free_context(&ACodec);
  ACodecStream = -1;
  if (AVideo) {
    DropPendingFrame();
    FVideoDrainSent = FVideoDrained = false;
  } else {
    FAudioDrainSent = FAudioDrained = false;
  }
  const AVCodec* codec = ff::avcodec_find_decoder(par->codec_id);
  if (!codec) {
    ReportErrorFmt(kLevelError, "Unsupported codec (id=%d) for input file stream #%d", static_cast<int>(par->codec_id),
                   AIndex);
    return false;
  }
  AVCodecContext* ctx = ff::avcodec_alloc_context3(codec);
  if (!ctx || ff::avcodec_parameters_to_context(ctx, par) < 0) {
    ff::avcodec_free_context(&ctx);
    ReportErrorFmt(kLevelError, "Error while opening codec for input file stream #%d", AIndex);
    return false;
  }
  // With the packet time base set, the decoder's frame stamps come out in the stream's time base.
  ctx->pkt_timebase = st->time_base;
  // Pictures come out one for one with the packets that complete them.
  if (AVideo) ctx->thread_count = 1;
  if (ff::avcodec_open2(ctx, codec, nullptr) < 0) {
    ff::avcodec_free_context(&ctx);
    ReportErrorFmt(kLevelError, "Error while opening codec for input file stream #%d", AIndex);
    return false;
  }
  ACodec = ctx;
  ACodecStream = AIndex;
  // A decoder opened after the file ran out still has to be drained.
  if (FEOFpkt) SendDrainPackets();
  return true;
}

bool TFFDecoder::AtEndOfStream(const char* ALabel) {
  // Both are needed: the input ran out of packets (FEOFpkt) and the decoders have given their last
  // (FEOF).
  if (!(FEOF && FEOFpkt)) return false;
  ReportErrorFmt(AV_LOG_INFO, "%s.%s: stream eof reached.", "TFFDecoder", ALabel);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Bitmaps

bool TFFDecoder::CopyToBitmap(TBitmap& ABitmap) {
  if (!FPicture.Ready) {
    ReportError(kLevelError, "picture not ready, please decode first");
    return false;
  }
  if (!FFormatConv.PictureToRGB(&FPicture.Picture, FPicture.PixFmt, FPicture.Width, FPicture.Height, true)) {
    // On failure the bitmap is sized to the picture and then turned, which may swap width and
    // height for a quarter turn.
    ABitmap.SetSize(FPicture.Width, FPicture.Height);
    StandUpright(ABitmap);
    ReportError(kLevelError, FFormatConv.LastErrMsg());
    return false;
  }
  ABitmap = FFormatConv.Bitmap();
  StandUpright(ABitmap);
  return true;
}

const TBitmapRecord* TFFDecoder::GetBitmapPtr() {
  if (!FPicture.Ready) {
    ReportError(kLevelError, "picture not ready, please decode first");
    return nullptr;
  }
  if (!FFormatConv.PictureToRGB(&FPicture.Picture, FPicture.PixFmt, FPicture.Width, FPicture.Height, false)) {
    ReportError(kLevelError, FFormatConv.LastErrMsg());
    return nullptr;
  }
  // The pointer refers to either the converter's picture or FUprightBitmap, depending on whether
  // the stream asks for a turn.
  return StandUpright(FFormatConv.DIB());
}

}  // namespace tw

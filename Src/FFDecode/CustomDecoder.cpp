/*
 * Opens a media file, or takes a format context opened elsewhere, and answers questions about it
 * from a shared TMediaInfo snapshot. LoadFile needs the libraries loaded first. It opens the
 * input, logs unused options, lets OnBeforeFindStreamInfo see the context, reads stream
 * information and publishes the snapshot. Answers read FInfo under FInfoLock, so another thread
 * always sees a whole snapshot; the error text, the event and the forced format share FTextLock. A
 * context opened here holds one user of the libraries until ReleaseHandle closes it.
 */
#include "FFDecode/CustomDecoder.h"

#include <cstdarg>
#include <utility>

#include "FFDecode/MediaInfo.h"
#include "FFLoad/FFEntries.h"
#include "FFLog/FFLog.h"
#include "FFUtils/ErrorText.h"
#include "FFUtils/Options.h"
#include "FFUtils/StreamOptions.h"
#include "FFUtils/UnicodeProtocol.h"

namespace tw {

namespace {

constexpr int kLevelError = AV_LOG_ERROR;      // 16
constexpr int kLevelWarning = AV_LOG_WARNING;  // 24

// Any kind other than audio or video counts as subtitle, here and in FirstIndexOf.
const char* KindName(AVMediaType AKind) {
  switch (AKind) {
    case AVMEDIA_TYPE_AUDIO: return "audio";
    case AVMEDIA_TYPE_VIDEO: return "video";
    default: return "subtitle";
  }
}

int32_t FirstIndexOf(const TMediaInfo& AInfo, AVMediaType AKind) {
  switch (AKind) {
    case AVMEDIA_TYPE_AUDIO: return AInfo.FirstAudioStreamIndex;
    case AVMEDIA_TYPE_VIDEO: return AInfo.FirstVideoStreamIndex;
    default: return AInfo.FirstSubtitleStreamIndex;
  }
}

}  // namespace

TCustomDecoder::TCustomDecoder(TComponent* AOwner)
    : TFFBaseComponent(AOwner), FOptions(std::make_unique<TFFOptions>()) {}

// The qualified call runs this class's CloseFile, which releases an owned context before the
// members go.
TCustomDecoder::~TCustomDecoder() {
  TCustomDecoder::CloseFile();
  // FOptions frees its option objects itself.
}

// ---------------------------------------------------------------------------------------------
// Libraries

bool TCustomDecoder::AVLibLoaded() const { return FFLoader().Loaded(kDecoderLibraries); }

// The path is set before loading. On success the option objects, which need the libraries, are
// built.
bool TCustomDecoder::LoadAVLib(const TPathFileName& APath) {
  FFLoader().SetLibraryPath(APath);
  if (!FFLoader().Load(kDecoderLibraries)) {
    SetLastErrMsg(FFLoader().LastErrMsg());
    return false;
  }
  FOptions->init_opts();
  return true;
}

// Refused while any context is set, owned or attached, since it still uses the libraries.
void TCustomDecoder::UnloadAVLib() {
  if (FileHandle()) {
    ReportError(kLevelError, "The media libraries are in use and cannot be unloaded.");
    return;
  }
  // The option objects belong to the libraries and may not outlive them.
  FOptions->uninit_parse_context();
  FFLoader().Unload(kDecoderLibraries);
}

void TCustomDecoder::CheckLibAV() const { FFLoader().CheckLibAV(kDecoderLibraries); }

// ---------------------------------------------------------------------------------------------
// Options

bool TCustomDecoder::opt_default(const std::string& opt, const std::string& arg) {
  if (!AVLibLoaded()) {
    ReportError(kLevelError, "libav not loaded.");
    return false;
  }
  const int ret = FOptions->opt_default(opt, arg);
  // 0 means success. Any other code leaves a message: the option name when the option is unknown,
  // else the options' own error text.
  if (ret == 0) return true;
  // An unknown name leaves the module's text alone; say which name it was.
  if (ret == AVERROR_OPTION_NOT_FOUND)
    ReportError(kLevelError, FormatMessage("Option not found: %s", opt.c_str()));
  else
    SetLastErrMsg(LastOptionError());
  return false;
}

bool TCustomDecoder::DefaultOptions(const std::string& AOptions) {
  return ApplyOptionString(this, AOptions, [this](const std::string& opt, const std::string& arg) {
    return opt_default(opt, arg);
  });
}

// ---------------------------------------------------------------------------------------------
// Opening and closing

bool TCustomDecoder::LoadFile(const TPathFileName& AFileName, const std::string& AFormatName) {
  // CloseFile runs first, so a previous context is released and its library user dropped before
  // the new open.
  CheckLibAV();
  CloseFile();
  if (!FOptions->sws_opts()) FOptions->init_opts();

  // Every failure resets the options and closes, and the lambda's false becomes LoadFile's result.
  auto fail = [this] {
    FOptions->init_opts();
    CloseFile();
    return false;
  };

  // A null format lets the demuxer probe the input itself.
  const AVInputFormat* format = nullptr;
  if (!AFormatName.empty()) {
    format = ff::av_find_input_format(AFormatName.c_str());
    if (!format) {
      ReportErrorFmt(kLevelError, "Unknown input format: %s", AFormatName.c_str());
      return fail();
    }
  }

  AVFormatContext* ic = ff::avformat_alloc_context();
  if (!ic) {
    SetLastErrMsg(ErrorText(AFileName, AVERROR(ENOMEM)));
    return fail();
  }
  // The callback is set before the open, so the open itself can be cut off by InterruptCallback.
  ic->interrupt_callback.callback = &TCustomDecoder::InterruptCallback;
  ic->interrupt_callback.opaque = this;

  // The demuxer takes what it knows out of its own copy of the format options; what is left
  // was not used.
  AVDictionary* formatOpts = nullptr;
  if (FOptions->format_opts()) ff::av_dict_copy(&formatOpts, FOptions->format_opts(), 0);
  int err;
  {
    TBlockingCall call(*this);
    err = OpenInputURL(&ic, FileNameToURL(AFileName), format, &formatOpts);
  }
  if (err < 0) {
    ff::av_dict_free(&formatOpts);
    SetLastErrMsg(OpenFailureText(AFileName, err));
    return fail();  // the context went with the failed open
  }
  // The libraries stay loaded while the decoder holds a context of its own.
  FFLoader().AddUser();
  FOwnHandle = true;
  // The release store makes the opened context's fields visible to a thread that loads FFileHandle
  // with acquire ordering.
  FFileHandle.store(ic, std::memory_order_release);

  // Entries left in the copy were not taken by the demuxer; they are logged but do not fail the
  // open.
  for (const auto& [key, value] : MetadataEntries(formatOpts))
    LogFmt(this, llError, "Option %s not found, ignored.", key.c_str());
  ff::av_dict_free(&formatOpts);

  // Asks the demuxer to generate missing presentation timestamps.
  ic->flags |= AVFMT_FLAG_GENPTS;

  // The handler is copied under FTextLock and called without it. Capturing by reference is sound
  // because CallInMainThread returns only after the call has run.
  const TBeforeFindStreamInfoEvent handler = OnBeforeFindStreamInfo();
  if (handler) {
    if (FTriggerEventInMainThread)
      CallInMainThread([&] { handler(this, ic); });
    else
      handler(this, ic);
  }

  // Reading stream information may add streams, so the per-stream option array is freed with the
  // count it was built for.
  const unsigned origStreams = ic->nb_streams;
  AVDictionary** streamOpts = StreamInfoOptions(ic, FOptions->codec_opts());
  {
    TBlockingCall call(*this);
    err = ff::avformat_find_stream_info(ic, streamOpts);
  }
  FreeStreamInfoOptions(streamOpts, origStreams);
  if (err < 0) {
    SetLastErrMsg(FormatMessage("%s: could not find codec parameters", AFileName.c_str()));
    return fail();
  }

  // Clears the end and error marks that probing may have left on the I/O context, so reading
  // starts afresh.
  if (ic->pb) {
    ic->pb->eof_reached = 0;
    ic->pb->error = 0;
  }
  UpdateStreamInfo();
  // sws_flags reaches ApplyScalerFlags only when it can be read and is not negative.
  int64_t swsFlags = -1;
  if (FOptions->sws_opts() && ff::av_opt_get_int(FOptions->sws_opts(), "sws_flags", 0, &swsFlags) >= 0 &&
      swsFlags >= 0)
    ApplyScalerFlags(swsFlags);

  FOptions->init_opts();  // options serve one open
  {
    std::lock_guard<std::mutex> guard(FTextLock);
    FForceFormat = AFormatName;
  }
  return true;
}

// Does nothing in this class.
void TCustomDecoder::ApplyScalerFlags(int64_t) {}

// The exchanges hand the context and its ownership to exactly one caller. Only an owned context is
// closed and its library user dropped; an attached one is just detached.
void TCustomDecoder::ReleaseHandle() {
  AVFormatContext* ic = FFileHandle.exchange(nullptr, std::memory_order_acq_rel);
  const bool own = FOwnHandle.exchange(false, std::memory_order_acq_rel);
  if (ic && own) {
    {
      TBlockingCall call(*this);
      CloseInputURL(&ic);
    }
    FFLoader().ReleaseUser();
  }
}

void TCustomDecoder::CloseFile() {
  {
    std::lock_guard<std::mutex> guard(FTextLock);
    FForceFormat.clear();
  }
  // The answers are copies: they may stay until the context is gone.
  ReleaseHandle();
  UpdateStreamInfo();
}

// Attaches a context opened elsewhere. The current one is closed first, and the new one is marked
// as not owned, so it is never closed or counted here. Setting the same pointer again does
// nothing.
void TCustomDecoder::SetFileHandle(AVFormatContext* AValue) {
  if (AValue == FileHandle()) return;
  CheckLibAV();
  CloseFile();
  FOwnHandle = false;
  FFileHandle.store(AValue, std::memory_order_release);
  UpdateStreamInfo();
}

// Rereads the answers only while AContext is still the current context.
void TCustomDecoder::RefreshStreamInfo(AVFormatContext* AContext) {
  if (!AContext || AContext != FileHandle()) return;
  PublishInfo(AContext, ReadMediaInfo(AContext));
}

// With no context the published snapshot becomes null, so every answer returns its empty value.
void TCustomDecoder::UpdateStreamInfo() {
  AVFormatContext* ic = FileHandle();
  if (!ic) {
    PublishInfo(nullptr, nullptr);
    return;
  }
  std::shared_ptr<TMediaInfo> info;
  {
    TBlockingCall call(*this);  // the size may be asked of the I/O context
    info = ReadMediaInfo(ic);
  }
  PublishInfo(ic, std::move(info));
}

void TCustomDecoder::PublishInfo(AVFormatContext* AFor, std::shared_ptr<const TMediaInfo> AInfo) {
  std::lock_guard<std::mutex> guard(FInfoLock);
  // A snapshot of a context that was detached meanwhile is dropped; whoever changed the context
  // publishes the answers for the new one.
  if (FileHandle() == AFor) FInfo = std::move(AInfo);
}

// ---------------------------------------------------------------------------------------------
// The interrupt callback

void TCustomDecoder::BeginBlockingCall() { FLastRead.store(ff::av_gettime(), std::memory_order_release); }

// Returns 1 to make the blocking call abort. Nothing aborts without a blocking call, or with a
// timeout of 0 or less. A start time of 0 aborts at once and is logged as a cancel; otherwise the
// call aborts once more than ReadTimeout has passed. With ReadTimeout 5000 the timeout is 5000000
// microseconds, so a call begun at T aborts at the first poll after T+5000000.
int TCustomDecoder::InterruptCallback(void* AOpaque) {
  auto* self = static_cast<TCustomDecoder*>(AOpaque);
  if (!self) return 0;
  const int64_t lastRead = self->FLastRead.load(std::memory_order_acquire);
  const int64_t timeout = static_cast<int64_t>(self->ReadTimeout()) * 1000;
  if (lastRead == kNoBlockingCall || timeout <= 0) return 0;
  const int64_t now = ff::av_gettime();
  if (lastRead != 0 && now - lastRead <= timeout) return 0;
  LogMsg(self, llInfo, lastRead == 0 ? "connecting/reading canceled" : "connecting/reading timeout");
  return 1;
}

// ---------------------------------------------------------------------------------------------
// Answers

std::shared_ptr<const TMediaInfo> TCustomDecoder::MediaInfo() const {
  std::lock_guard<std::mutex> guard(FInfoLock);
  return FInfo;
}

// Like MediaInfo, but also records a warning when no file is loaded.
std::shared_ptr<const TMediaInfo> TCustomDecoder::LoadedInfo() const {
  auto info = MediaInfo();
  if (!info) ReportError(kLevelWarning, "file not loaded.");
  return info;
}

std::string TCustomDecoder::FileName() const {
  const auto info = LoadedInfo();
  return info ? info->FileName : std::string();
}

std::string TCustomDecoder::FormatName() const {
  const auto info = LoadedInfo();
  return info ? info->FormatName : std::string();
}

std::string TCustomDecoder::FormatLongName() const {
  const auto info = LoadedInfo();
  return info ? info->FormatLongName : std::string();
}

std::string TCustomDecoder::ForceFormat() const {
  std::lock_guard<std::mutex> guard(FTextLock);
  return FForceFormat;
}

std::string TCustomDecoder::FileInfoText() const {
  const auto info = LoadedInfo();
  return info ? info->InfoText : std::string();
}

// The count and first-index answers return -1 when there is no file, without recording a warning.
#define TW_INFO_FIELD(Name)                   \
  int32_t TCustomDecoder::Name() const {      \
    const auto info = MediaInfo();            \
    return info ? info->Name : -1;            \
  }
TW_INFO_FIELD(StreamCount)
TW_INFO_FIELD(ProgramCount)
TW_INFO_FIELD(AudioStreamCount)
TW_INFO_FIELD(VideoStreamCount)
TW_INFO_FIELD(SubtitleStreamCount)
TW_INFO_FIELD(FirstAudioStreamIndex)
TW_INFO_FIELD(FirstVideoStreamIndex)
TW_INFO_FIELD(FirstSubtitleStreamIndex)
#undef TW_INFO_FIELD

int64_t TCustomDecoder::FileSize() const {
  const auto info = MediaInfo();
  return info ? info->FileSize : -1;
}

TFileStreamInfo TCustomDecoder::FileStreamInfo() const {
  const auto info = LoadedInfo();
  return info ? info->File : TFileStreamInfo{};
}

std::vector<TChapterInfo> TCustomDecoder::Chapters() const {
  const auto info = LoadedInfo();
  return info ? info->Chapters : std::vector<TChapterInfo>{};
}

// Returns an empty program, with an error recorded, when nothing is loaded, there are no programs,
// or AIndex is out of range.
TAVProgram TCustomDecoder::Programs(int32_t AIndex) const {
  const auto info = LoadedInfo();
  if (!info) return {};
  if (info->Programs.empty()) {
    ReportError(kLevelError, "no program found.");
    return {};
  }
  if (AIndex < 0 || static_cast<size_t>(AIndex) >= info->Programs.size()) {
    ReportErrorFmt(kLevelError, "program index #%d is invalid.", AIndex);
    return {};
  }
  return info->Programs[static_cast<size_t>(AIndex)];
}

// A negative AIndex means the first stream of AKind: with AIndex -1 for audio and
// FirstAudioStreamIndex 2, stream 2 is returned if it is audio. Returns null, with an error
// recorded, when there is no such stream, the index is past the end, or the kind differs.
const TMediaInfo::TStream* TCustomDecoder::StreamOf(const TMediaInfo& AInfo, int32_t AIndex,
                                                    AVMediaType AKind) const {
  int32_t index = AIndex;
  if (index < 0) {
    index = FirstIndexOf(AInfo, AKind);
    if (index < 0) {
      ReportErrorFmt(kLevelError, "no %s stream.", KindName(AKind));
      return nullptr;
    }
  }
  if (static_cast<size_t>(index) >= AInfo.Streams.size()) {
    ReportErrorFmt(kLevelError, "stream index #%d is invalid.", index);
    return nullptr;
  }
  const TMediaInfo::TStream& stream = AInfo.Streams[static_cast<size_t>(index)];
  if (stream.Kind != AKind) {
    ReportErrorFmt(kLevelError, "stream #%d is not %s stream.", index, KindName(AKind));
    return nullptr;
  }
  return &stream;
}

TAudioStreamInfo TCustomDecoder::AudioStreamInfos(int32_t AIndex) const {
  const auto info = LoadedInfo();
  const TMediaInfo::TStream* stream = info ? StreamOf(*info, AIndex, AVMEDIA_TYPE_AUDIO) : nullptr;
  return stream ? stream->Audio : TAudioStreamInfo{};
}

TVideoStreamInfo TCustomDecoder::VideoStreamInfos(int32_t AIndex) const {
  const auto info = LoadedInfo();
  const TMediaInfo::TStream* stream = info ? StreamOf(*info, AIndex, AVMEDIA_TYPE_VIDEO) : nullptr;
  return stream ? stream->Video : TVideoStreamInfo{};
}

TSubtitleStreamInfo TCustomDecoder::SubtitleStreamInfos(int32_t AIndex) const {
  const auto info = LoadedInfo();
  const TMediaInfo::TStream* stream = info ? StreamOf(*info, AIndex, AVMEDIA_TYPE_SUBTITLE) : nullptr;
  return stream ? stream->Subtitle : TSubtitleStreamInfo{};
}

// Unlike StreamOf, a negative index is an error here, not a request for the first stream of the
// kind.
bool TCustomDecoder::IsStreamOf(int32_t AStreamIndex, AVMediaType AKind) const {
  const auto info = LoadedInfo();
  if (!info) return false;
  if (AStreamIndex < 0 || static_cast<size_t>(AStreamIndex) >= info->Streams.size()) {
    ReportErrorFmt(kLevelError, "stream index #%d is invalid.", AStreamIndex);
    return false;
  }
  return info->Streams[static_cast<size_t>(AStreamIndex)].Kind == AKind;
}

bool TCustomDecoder::IsAudioStream(int32_t AStreamIndex) const { return IsStreamOf(AStreamIndex, AVMEDIA_TYPE_AUDIO); }
bool TCustomDecoder::IsVideoStream(int32_t AStreamIndex) const { return IsStreamOf(AStreamIndex, AVMEDIA_TYPE_VIDEO); }
bool TCustomDecoder::IsSubtitleStream(int32_t AStreamIndex) const {
  return IsStreamOf(AStreamIndex, AVMEDIA_TYPE_SUBTITLE);
}

// ---------------------------------------------------------------------------------------------
// Events and errors

TBeforeFindStreamInfoEvent TCustomDecoder::OnBeforeFindStreamInfo() const {
  std::lock_guard<std::mutex> guard(FTextLock);
  return FOnBeforeFindStreamInfo;
}

void TCustomDecoder::SetOnBeforeFindStreamInfo(const TBeforeFindStreamInfoEvent& AValue) {
  std::lock_guard<std::mutex> guard(FTextLock);
  FOnBeforeFindStreamInfo = AValue;
}

// Records AText as the last error and logs it at the log level mapped from the library level
// ALevel.
void TCustomDecoder::ReportError(int ALevel, const std::string& AText) const {
  SetLastErrMsg(AText);
  LogMsg(const_cast<TCustomDecoder*>(this), AVLevelToLogLevel(ALevel), AText);
}

void TCustomDecoder::ReportErrorFmt(int ALevel, const char* AFormat, ...) const {
  va_list args;
  va_start(args, AFormat);
  const std::string text = FormatMessageV(AFormat, args);
  va_end(args);
  ReportError(ALevel, text);
}

void TCustomDecoder::SetLastErrMsg(const std::string& AValue) const {
  std::lock_guard<std::mutex> guard(FTextLock);
  FLastErrMsg = AValue;
}

std::string TCustomDecoder::LastErrMsg() const {
  std::lock_guard<std::mutex> guard(FTextLock);
  return FLastErrMsg;
}

}  // namespace tw

// The player's properties that do more than store a value, and its event handlers.
#include <algorithm>
#include <climits>
#include <stdexcept>
#include <thread>

#include "FFLoad/FFEntries.h"
#include "FFLog/FFLog.h"
#include "FFPlay/Display.h"
#include "FFPlay/Player.h"
#include "FFUtils/FormatConverter.h"

namespace tw {

namespace {

uint32_t PackColor(uint8_t R, uint8_t G, uint8_t B) {
  return static_cast<uint32_t>(R) | (static_cast<uint32_t>(G) << 8) | (static_cast<uint32_t>(B) << 16);
}

}  // namespace

TPathFileName TCustomPlayer::FileName() const {
  std::lock_guard<std::mutex> guard(FTextLock);
  return Finput_filename;
}

std::string TCustomPlayer::ForceFormat() const {
  std::lock_guard<std::mutex> guard(FTextLock);
  return FForceFormatName;
}

void TCustomPlayer::SetForceFormat(const std::string& AValue) {
  if (!FFLoader().Loaded(kPlayerLibraries)) {
    ReportError("libav not loaded.", true);
    return;
  }
  const AVInputFormat* format = nullptr;
  if (!AValue.empty()) {
    format = ff::av_find_input_format(AValue.c_str());
    if (!format) throw std::runtime_error(FormatMessage("Unknown input format: %s", AValue.c_str()));
  }
  std::lock_guard<std::mutex> guard(FTextLock);
  Ffile_iformat = format;
  FForceFormatName = format ? format->name : "";
}

// The stream indices are read and switched under the teardown's lock, so the playback cannot go
// while they are looked at.
int32_t TCustomPlayer::OpenStreamIndex(AVMediaType AType) const {
  auto& self = const_cast<TCustomPlayer&>(*this);
  TVideoState* is = FVideoState.load(std::memory_order_acquire);
  if (!is) return -1;
  int32_t index = -1;
  if (self.LockPlayback(is)) {
    switch (AType) {
      case AVMEDIA_TYPE_VIDEO: index = is->video_stream; break;
      case AVMEDIA_TYPE_AUDIO: index = is->audio_stream; break;
      case AVMEDIA_TYPE_SUBTITLE:
        index = is->subtitle_stream;
        if (const int32_t file = is->sub_file_shown; file >= 0)
          if (const AVFormatContext* ic = is->ic) index = static_cast<int32_t>(ic->nb_streams) + file;
        break;
      default: break;
    }
  }
  self.FDataLock.unlock();
  return index;
}

void TCustomPlayer::SwitchOpenStream(AVMediaType AType, int32_t AIndex) {
  TVideoState* is = FVideoState.load(std::memory_order_acquire);
  if (!is) return;
  // The request is queued under the lock, while the playback is surely current; the wait for
  // the input thread runs without it. Closing the old stream waits for its consumer (the audio
  // callback, the video thread), and a hook inside that consumer may be reading the player.
  // A thread that must not wait for the switch only asks for it: one that holds the lock
  // (a handler run inside a refresh), and a consumer of a stream, which closing that stream
  // would wait for (a hook).
  const bool detached = FDataLock.HeldByCurrentThread() || TStreamConsumerScope::Active();
  std::shared_ptr<TStreamSwitch> request;
  bool onInputThread = false;
  if (LockPlayback(is) && OpenStreamIndex(AType) != AIndex) {
    onInputThread = std::this_thread::get_id() == is->read_tid.get_id();
    request = PostStreamSwitch(*is, AType, AIndex, detached && !onInputThread);
  }
  FDataLock.unlock();
  if (!request || (detached && !onInputThread)) return;
  // Asked on the input thread itself (a handler it runs): it serves the request here, as it
  // would between two reads.
  if (onInputThread) ServeStreamSwitches(*is);
  AwaitStreamSwitch(*request);
}

int32_t TCustomPlayer::AudioStreamIndex() const { return OpenStreamIndex(AVMEDIA_TYPE_AUDIO); }

void TCustomPlayer::SetAudioStreamIndex(int32_t AValue) { SwitchOpenStream(AVMEDIA_TYPE_AUDIO, AValue); }

int32_t TCustomPlayer::VideoStreamIndex() const { return OpenStreamIndex(AVMEDIA_TYPE_VIDEO); }

void TCustomPlayer::SetVideoStreamIndex(int32_t AValue) { SwitchOpenStream(AVMEDIA_TYPE_VIDEO, AValue); }

int32_t TCustomPlayer::SubtitleStreamIndex() const { return OpenStreamIndex(AVMEDIA_TYPE_SUBTITLE); }

void TCustomPlayer::SetSubtitleStreamIndex(int32_t AValue) { SwitchOpenStream(AVMEDIA_TYPE_SUBTITLE, AValue); }

bool TCustomPlayer::SetAspectRatio(float AValue) {
  if (!IsDisplayAspect(AValue)) {
    ReportError(FormatMessage("Invalid display aspect ratio %g: expected 0 (the picture's own), -1 (fill the area) "
                              "or %g to %g",
                              static_cast<double>(AValue), kMinDisplayAspect, kMaxDisplayAspect),
                true);
    return false;
  }
  if (FAspectRatio.exchange(AValue) != AValue) RequestRedraw(false);
  return true;
}

void TCustomPlayer::RequestRedraw(bool AClearBackground) {
  TVideoState* is = FVideoState.load(std::memory_order_acquire);
  if (!is) return;
  if (LockPlayback(is)) {
    if (AClearBackground) is->no_background = 0;
    is->force_refresh = 1;
    PushPlayerEvent(TPlayerEvent::Refresh);
  }
  FDataLock.unlock();
}

void TCustomPlayer::SetAudioVolume(int32_t AValue) {
  FAudioVolume = static_cast<TAudioVolume>(std::clamp<int32_t>(AValue, 0, kMaxAudioVolume));
}

uint32_t TCustomPlayer::BackColor() const { return PackColor(FBackColorR, FBackColorG, FBackColorB); }

void TCustomPlayer::SetBackColor(uint32_t AValue) {
  FBackColorR = static_cast<uint8_t>(AValue);
  FBackColorG = static_cast<uint8_t>(AValue >> 8);
  FBackColorB = static_cast<uint8_t>(AValue >> 16);
  RequestRedraw(true);
}

uint32_t TCustomPlayer::WaveColor() const { return PackColor(FWaveColorR, FWaveColorG, FWaveColorB); }

void TCustomPlayer::SetWaveColor(uint32_t AValue) {
  FWaveColorR = static_cast<uint8_t>(AValue);
  FWaveColorG = static_cast<uint8_t>(AValue >> 8);
  FWaveColorB = static_cast<uint8_t>(AValue >> 16);
}

bool TCustomPlayer::Paused() const {
  auto& self = const_cast<TCustomPlayer&>(*this);
  TVideoState* is = FVideoState.load(std::memory_order_acquire);
  if (!is) return true;
  bool paused = true;
  if (self.LockPlayback(is)) paused = is->paused != 0;
  self.FDataLock.unlock();
  return paused;
}

int32_t TCustomPlayer::QueueSize() const {
  auto& self = const_cast<TCustomPlayer&>(*this);
  TVideoState* is = FVideoState.load(std::memory_order_acquire);
  if (!is) return -1;
  int64_t bytes = -1;
  if (self.LockPlayback(is)) bytes = is->audioq.size() + is->videoq.size();
  self.FDataLock.unlock();
  return static_cast<int32_t>(std::min<int64_t>(bytes, INT32_MAX));
}

void TCustomPlayer::SetShowMode(TShowMode AValue) {
  FShowMode = AValue;
  TVideoState* is = FVideoState.load(std::memory_order_acquire);
  if (!is) return;
  if (LockPlayback(is)) is->show_mode = static_cast<TVideoShowMode>(AValue);
  FDataLock.unlock();
  RequestRedraw(true);
}

void TCustomPlayer::SetStartTime(int64_t AValue) {
  if (AValue == Fstart_time) return;
  Fstart_time = AValue;
  if (AValue != AV_NOPTS_VALUE) Seek(AValue, {}, false);
}

std::string TCustomPlayer::VideoFilters() const {
  std::lock_guard<std::mutex> guard(FTextLock);
  return Fvfilters;
}

void TCustomPlayer::SetVideoFilters(const std::string& AValue) {
  std::lock_guard<std::mutex> guard(FTextLock);
  Fvfilters = AValue;
}

int32_t TCustomPlayer::VideoHookBitsPixel() const {
  std::lock_guard<std::mutex> converter(FRGBConverterLock);
  return FRGBConverter->BitsPixel();
}

void TCustomPlayer::SetVideoHookBitsPixel(int32_t AValue) {
  // CurrentFrame converts under the same lock, on whatever thread asks for it. The first call
  // rejects an invalid depth before anything changed.
  {
    std::lock_guard<std::mutex> converter(FRGBConverterLock);
    FRGBConverter->SetBitsPixel(AValue);
  }
  // A video hook's handler that sets the depth holds the hook converter's lock already.
  if (FHookConverterOwner.load() == std::this_thread::get_id()) {
    FHookConverter->SetBitsPixel(AValue);
    return;
  }
  std::lock_guard<std::mutex> converter(FHookConverterLock);
  FHookConverter->SetBitsPixel(AValue);
}

std::string TCustomPlayer::audio_codec_name() const {
  std::lock_guard<std::mutex> guard(FTextLock);
  return Faudio_codec_name;
}

void TCustomPlayer::Setaudio_codec_name(const std::string& AValue) {
  std::lock_guard<std::mutex> guard(FTextLock);
  Faudio_codec_name = AValue;
}

std::string TCustomPlayer::video_codec_name() const {
  std::lock_guard<std::mutex> guard(FTextLock);
  return Fvideo_codec_name;
}

void TCustomPlayer::Setvideo_codec_name(const std::string& AValue) {
  std::lock_guard<std::mutex> guard(FTextLock);
  Fvideo_codec_name = AValue;
}

std::string TCustomPlayer::subtitle_codec_name() const {
  std::lock_guard<std::mutex> guard(FTextLock);
  return Fsubtitle_codec_name;
}

void TCustomPlayer::Setsubtitle_codec_name(const std::string& AValue) {
  std::lock_guard<std::mutex> guard(FTextLock);
  Fsubtitle_codec_name = AValue;
}

// Handlers: a copy is handed out, so a caller on another thread keeps a handler alive while it
// runs even if the main thread replaces it meanwhile.
#define TW_HANDLER(Type, Name, Field)                          \
  Type TCustomPlayer::Name() const {                           \
    std::lock_guard<std::mutex> guard(FHandlerLock);           \
    return Field;                                              \
  }                                                            \
  void TCustomPlayer::Set##Name(Type AValue) {                 \
    if (FClosing && AValue) return;                            \
    std::lock_guard<std::mutex> guard(FHandlerLock);           \
    Field = std::move(AValue);                                 \
  }

TW_HANDLER(TFileOpenEvent, OnFileOpen, FOnFileOpen)
TW_HANDLER(TPositionEvent, OnPosition, FOnPosition)
TW_HANDLER(TPlayStateEvent, OnState, FOnPlayState)
TW_HANDLER(TBeforeFindStreamInfoEvent, OnBeforeFindStreamInfo, FOnBeforeFindStreamInfo)
// A hook's handler: replacing it waits until a call of the old one in flight has returned, so
// the application may free what the old handler used. (Not with the data lock held: the handler
// may be waiting for it.)
#define TW_HOOK_HANDLER(Type, Name, Field, Gate)              \
  Type TCustomPlayer::Name() const {                           \
    std::lock_guard<std::mutex> guard(FHandlerLock);           \
    return Field;                                              \
  }                                                            \
  void TCustomPlayer::Set##Name(Type AValue) {                 \
    if (FClosing && AValue) return;                            \
    {                                                          \
      std::lock_guard<std::mutex> guard(FHandlerLock);         \
      Field = std::move(AValue);                               \
    }                                                          \
    if (!FDataLock.HeldByCurrentThread()) Gate.WaitIdle();     \
  }

TW_HOOK_HANDLER(TAudioHookEvent, OnAudioHook, FOnAudioHook, FAudioHookGate)
TW_HOOK_HANDLER(TVideoHookEvent, OnVideoHook, FOnVideoHook, FVideoHookGate)
TW_HOOK_HANDLER(TFrameHookEvent, OnFrameHook, FOnFrameHook, FFrameHookGate)
TW_HANDLER(TKeyDownEvent, OnKeyDown, FOnKeyDown)
TW_HANDLER(TDblClickEvent, OnDblClick, FOnDblClick)

#undef TW_HANDLER
#undef TW_HOOK_HANDLER

}  // namespace tw

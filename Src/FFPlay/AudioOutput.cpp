// The SDL audio device of a playback and its callback; the sample ring of the displays.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>

#include "FFLoad/FFEntries.h"
#include "FFPlay/Audio.h"
#include "FFPlay/Clock.h"
#include "FFPlay/PlaybackMath.h"
#include "FFPlay/Player.h"

namespace tw {

// --- the player as the audio code sees it ---

const TSDLEntries& TPlayerAudio::SDL(const TCustomPlayer& APlayer) { return APlayer.FSDL; }
TAudioVolume TPlayerAudio::Volume(const TCustomPlayer& APlayer) { return APlayer.FAudioVolume.load(); }
bool TPlayerAudio::Muted(const TCustomPlayer& APlayer) { return APlayer.FMute.load(); }
int64_t TPlayerAudio::CallbackTime(const TCustomPlayer& APlayer) { return APlayer.Faudio_callback_time.load(); }
void TPlayerAudio::SetCallbackTime(TCustomPlayer& APlayer, int64_t AValue) { APlayer.Faudio_callback_time = AValue; }

void TPlayerAudio::CallAudioHook(TCustomPlayer& APlayer, TVideoState& AState, uint8_t* ASamples, int ASize,
                                 double APts) {
  if (!APlayer.FAudioHook.load()) return;
  // A copy, so that a handler replaced meanwhile stays alive until this call has returned. Only
  // an application that asked for the hook pays for it.
  const THookGate::TCall call(APlayer.FAudioHookGate);
  const TAudioHookEvent handler = APlayer.OnAudioHook();
  if (!handler) return;
  const int64_t pts = TCustomPlayer::HookPts(AState, APts);
  try {
    handler(&APlayer, pts, ASamples, ASize, AState.audio_tgt.freq, AState.audio_tgt.channels);
  } catch (const std::exception& e) {
    Log(APlayer, llError, std::string("AudioHook Exception: ") + e.what());
  } catch (...) {
    Log(APlayer, llError, "AudioHook Exception: unknown exception");
  }
}
void TPlayerAudio::Report(TCustomPlayer& APlayer, const std::string& AMsg) { APlayer.ReportError(AMsg, false); }
void TPlayerAudio::Log(TCustomPlayer& APlayer, TLogLevel ALevel, const std::string& AMsg) { LogMsg(&APlayer, ALevel, AMsg); }

// --- channel layouts ---

uint64_t DefaultChannelMask(int AChannels) {
  if (AChannels <= 0) return 0;
  AVChannelLayout layout{};
  ff::av_channel_layout_default(&layout, AChannels);
  const uint64_t mask = layout.order == AV_CHANNEL_ORDER_NATIVE ? layout.u.mask : 0;
  ff::av_channel_layout_uninit(&layout);
  return mask;
}

int NextAudioChannelCount(int AChannels) {
  // Indexed by the count that failed; counts above 7 use the last entry.
  static constexpr int kNext[8] = {0, 0, 1, 6, 2, 6, 4, 6};
  if (AChannels < 0) return 0;
  return kNext[std::min(AChannels, 7)];
}

// --- the device ---

namespace {

// SDL_AudioSpec holds the channel count in a byte.
constexpr int kMaxSDLChannels = std::numeric_limits<decltype(SDL_AudioSpec::channels)>::max();

int ChannelsOfMask(uint64_t AMask) { return std::popcount(AMask); }

}  // namespace

int OpenAudioDevice(TCustomPlayer& player, TVideoState& state, int wantedChannels, const AVChannelLayout& wantedLayout,
                    int wantedSampleRate, TAudioParams& out) {
  const TSDLEntries& sdl = TPlayerAudio::SDL(player);
  CloseAudioDevice(player, state);

  int channels = wantedChannels;
  uint64_t mask = wantedLayout.order == AV_CHANNEL_ORDER_NATIVE ? wantedLayout.u.mask : 0;
  if (const char* env = std::getenv("SDL_AUDIO_CHANNELS")) {
    channels = std::atoi(env);
    mask = DefaultChannelMask(channels);
  }
  if (mask == 0 || ChannelsOfMask(mask) != channels)
    mask = DefaultChannelMask(channels) & ~(AV_CH_STEREO_LEFT | AV_CH_STEREO_RIGHT);
  // A count without a default layout is still asked for: the device may take it, and if not the
  // fallbacks below have layouts.
  int request = mask ? ChannelsOfMask(mask) : channels;
  if (wantedSampleRate <= 0 || request <= 0) {
    TPlayerAudio::Report(player, "Invalid sample rate or channel count!");
    return -1;
  }

  SDL_AudioSpec want{};
  SDL_AudioSpec have{};
  want.freq = std::clamp(wantedSampleRate, kMinDeviceSampleRate, kMaxDeviceSampleRate);
  want.format = AUDIO_S16SYS;
  want.silence = 0;
  want.samples = kAudioDeviceSamples;
  want.callback = AudioDeviceCallback;
  want.userdata = &state;
  // The format must stay S16 (the decoder converts to it); rate and channel count may follow the
  // device, and the decoder converts to those too.
  const int allowed = SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE;
  SDL_AudioDeviceID id = 0;
  for (;;) {
    if (request <= kMaxSDLChannels) {
      want.channels = static_cast<uint8_t>(request);
      id = sdl.SDL_OpenAudioDevice(nullptr, 0, &want, &have, allowed);
    } else {
      sdl.SDL_SetError("Unsupported number of audio channels.");
    }
    if (id != 0) break;
    TPlayerAudio::Report(player, FormatMessage("SDL_OpenAudio (%d channels): %s", request, sdl.SDL_GetError()));
    request = NextAudioChannelCount(request);
    if (request == 0) {
      TPlayerAudio::Report(player, "No more channel combinations to try, audio open failed");
      return -1;
    }
    mask = DefaultChannelMask(request);
  }

  if (have.format != AUDIO_S16SYS) {
    TPlayerAudio::Report(player, FormatMessage("SDL advised audio format %d is not supported!", have.format));
    sdl.SDL_CloseAudioDevice(id);
    return -1;
  }
  if (have.channels != request) {
    mask = DefaultChannelMask(have.channels);
    if (mask == 0) {
      TPlayerAudio::Report(player, FormatMessage("SDL advised channel count %d is not supported!", have.channels));
      sdl.SDL_CloseAudioDevice(id);
      return -1;
    }
  }

  out.fmt = AV_SAMPLE_FMT_S16;
  out.freq = have.freq;
  out.channel_layout = static_cast<int64_t>(mask);
  out.channels = have.channels;
  state.audio_dev = id;
  const char* driver = sdl.SDL_GetCurrentAudioDriver();
  const bool immediate = driver && (std::strcmp(driver, "disk") == 0 || std::strcmp(driver, "dummy") == 0);
  state.audio_device_buffers = immediate ? 1 : 2;
  return static_cast<int>(have.size);
}

void StartAudioDevice(TCustomPlayer& player, TVideoState& state) {
  if (const SDL_AudioDeviceID id = state.audio_dev) TPlayerAudio::SDL(player).SDL_PauseAudioDevice(id, 0);
}

void CloseAudioDevice(TCustomPlayer& player, TVideoState& state) {
  // SDL_CloseAudioDevice waits for the device's thread, and with it for a callback in progress.
  if (const SDL_AudioDeviceID id = state.audio_dev.exchange(0)) TPlayerAudio::SDL(player).SDL_CloseAudioDevice(id);
}

// --- the callback ---

namespace {

// The time of the first picture of the current generation of the video queue (after the open or
// the last seek), NaN when none is known.
double FirstPictureTime(TVideoState& is) {
  if (is.video_stream < 0) return std::numeric_limits<double>::quiet_NaN();
  const int32_t serial = is.videoq.serial();
  {
    std::lock_guard<std::mutex> lock(is.pictq_mutex);
    for (int32_t i = 0; i < is.pictq_size; ++i) {
      const TPictureQueueEntry& e = is.pictq[static_cast<size_t>((is.pictq_rindex + i) % kPictureQueueSize)];
      if (e.serial == serial) return e.pts;
    }
  }
  if (is.video_clock_serial.load() == serial) return is.frame_last_pts.load();
  return std::numeric_limits<double>::quiet_NaN();
}

}  // namespace

void StartLateSound(TVideoState& is, double APts, int64_t ABytesPerSecond, int AFrameSize) {
  // Once per generation, with its first sound: sound that starts after the first picture (a
  // track delayed in its container) is preceded by silence, so that its clock starts with the
  // pictures instead of running ahead of them and dropping them.
  const int32_t serial = is.audio_clock_serial;
  if (serial == is.audio_gap_serial || serial != is.audioq.serial()) return;
  is.audio_gap_serial = serial;
  const double gap = APts - FirstPictureTime(is);
  if (!(gap > kLateSoundMin && gap < kLateSoundMax)) return;
  is.audio_silence_left = static_cast<int64_t>(gap * static_cast<double>(ABytesPerSecond)) / AFrameSize * AFrameSize;
}

void AudioDeviceCallback(void* userdata, uint8_t* stream, int len) {
  TVideoState& is = *static_cast<TVideoState*>(userdata);
  const TStreamConsumerScope consumer;  // closing the device waits for this call
  if (!is.audio_ready.load(std::memory_order_acquire)) {  // not prepared: nothing to play
    std::memset(stream, 0, static_cast<size_t>(std::max(len, 0)));
    return;
  }
  TCustomPlayer& player = *is.Owner;
  const int frameSize = is.audio_tgt.channels * ff::av_get_bytes_per_sample(is.audio_tgt.fmt);
  const int64_t now = ClockTimeMicroseconds();
  if (const int64_t hold = is.audio_hold_until_us.load(std::memory_order_acquire); hold != 0) {
    if (now < hold) {  // waiting for the first picture: the clock has not started
      std::memset(stream, 0, static_cast<size_t>(std::max(len, 0)));
      return;
    }
    is.audio_hold_until_us.store(0, std::memory_order_release);
  }
  TPlayerAudio::SetCallbackTime(player, now);
  if (frameSize <= 0 || is.audio_tgt.freq <= 0) {  // not prepared: nothing to play
    std::memset(stream, 0, static_cast<size_t>(std::max(len, 0)));
    return;
  }
  const int64_t bytesPerSecond = static_cast<int64_t>(is.audio_tgt.freq) * frameSize;
  // SDL holds the device lock while we run, so a queue that ran dry is waited for only a part of
  // the time this buffer lasts; then the device gets silence and the other threads their turn.
  const int64_t deadline = now + static_cast<int64_t>(len) * 1000000 / bytesPerSecond / 2;

  while (len > 0) {
    if (is.audio_buf_index >= static_cast<int32_t>(is.audio_buf_size)) {
      double pts = 0.0;
      const int n = DecodeAudioChunkBefore(player, is, pts, deadline);
      if (is.audioq.abort_request()) {
        // The stream is closing: nothing more of it plays.
        std::memset(stream, 0, static_cast<size_t>(len));
        break;
      }
      if (n < 0) {
        is.audio_buf = is.silence_buf.data();
        is.audio_buf_size = static_cast<uint32_t>(kSilenceBufferSize / frameSize * frameSize);
      } else {
        // At another speed the silence before late sound is as much shorter or longer.
        StartLateSound(is, pts, static_cast<int64_t>(static_cast<double>(bytesPerSecond) / is.audio_buf_speed),
                       frameSize);
        TPlayerAudio::CallAudioHook(player, is, is.audio_buf, n, pts);
        if (is.show_mode != SHOW_MODE_VIDEO) StoreDisplaySamples(is, is.audio_buf, n);
        is.audio_buf_size = static_cast<uint32_t>(n);
      }
      is.audio_buf_index = 0;
    }
    if (is.audio_silence_left > 0 && is.audio_gap_serial != is.audioq.serial()) is.audio_silence_left = 0;
    if (is.audio_silence_left > 0) {
      // The silence before sound that starts after the pictures.
      const int quiet = static_cast<int>(std::min<int64_t>(is.audio_silence_left, len));
      std::memset(stream, 0, static_cast<size_t>(quiet));
      is.audio_silence_left -= quiet;
      len -= quiet;
      stream += quiet;
      continue;
    }
    const int chunk = std::min(static_cast<int>(is.audio_buf_size) - is.audio_buf_index, len);
    const uint8_t* source = is.audio_buf + is.audio_buf_index;
    const TAudioVolume volume = TPlayerAudio::Volume(player);
    if (TPlayerAudio::Muted(player) || volume == 0) {
      std::memset(stream, 0, static_cast<size_t>(chunk));
    } else if (volume >= kMaxAudioVolume) {
      std::memcpy(stream, source, static_cast<size_t>(chunk));
    } else {
      // SDL mixes into what the buffer holds, and SDL 2 hands the buffer over unset.
      std::memset(stream, 0, static_cast<size_t>(chunk));
      TPlayerAudio::SDL(player).SDL_MixAudioFormat(stream, source, AUDIO_S16SYS, static_cast<uint32_t>(chunk), volume);
    }
    len -= chunk;
    stream += chunk;
    is.audio_buf_index += chunk;
  }

  const int64_t unplayed = static_cast<int64_t>(is.audio_buf_size) - is.audio_buf_index + is.audio_silence_left;
  is.audio_write_buf_size = static_cast<int32_t>(std::min<int64_t>(unplayed, INT32_MAX));
  // What the device's buffers and audio_buf still hold has not been heard yet; at another speed
  // each second of it covers that many seconds of the media.
  const double speed = is.audio_buf_speed;
  const double pts = is.audio_clock - static_cast<double>(int64_t{is.audio_device_buffers} * is.audio_hw_buf_size +
                                                          unplayed) /
                                          static_cast<double>(bytesPerSecond) * speed;
  SetAudioClock(is, pts, static_cast<double>(now) / 1000000.0, speed);
  if (is.audioq.serial() == is.audio_clock_serial) ResyncExternalClock(is, pts);
}

// --- the ring of the displays ---

void StoreDisplaySamples(TVideoState& state, const uint8_t* samples, int size) {
  if (!samples || size <= 0) return;
  int n = size / 2;
  std::lock_guard<std::mutex> guard(state.sample_array_lock);
  int32_t index = state.sample_array_index.load(std::memory_order_relaxed);
  while (n > 0) {
    const int len = std::min(kSampleArraySize - index, n);
    std::memcpy(state.sample_array.data() + index, samples, static_cast<size_t>(len) * sizeof(int16_t));
    samples += static_cast<size_t>(len) * sizeof(int16_t);
    index += len;
    if (index >= kSampleArraySize) index = 0;
    n -= len;
  }
  state.sample_array_index.store(index, std::memory_order_release);
}

}  // namespace tw

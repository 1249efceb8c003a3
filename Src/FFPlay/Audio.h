// Audio of a playback: opening the SDL audio device, decoding packets of the audio queue on
// demand, converting them to the device format and feeding the device from its callback.
//
// Audio has no thread of its own: SDL's audio thread calls AudioDeviceCallback whenever the device
// needs bytes; the callback decodes from audioq through DecodeAudioChunk, bends the sample count
// towards the master clock, applies mute and volume and finally recomputes the audio clock.
//
// The state's audio fields belong to the callback while the device is open and unpaused. Others
// prepare them before StartAudioDevice and release them after CloseAudioDevice.
#pragma once
#include <cstdint>
#include <string>

extern "C" {
#include <libavutil/channel_layout.h>
}

#include "FFLog/FFLog.h"
#include "FFPlay/PlayerTypes.h"
#include "FFPlay/VideoState.h"

namespace tw {

class TCustomPlayer;
struct TSDLEntries;

// The device buffer, in sample frames, that the player asks SDL for.
constexpr uint16_t kAudioDeviceSamples = 1024;
// The sample rates the player asks a device for; streams outside are converted to the nearest.
// A device at a few samples a second waits seconds between two buffers, and everything that
// waits for the device (closing it too) waits with it.
constexpr int kMinDeviceSampleRate = 8000;
constexpr int kMaxDeviceSampleRate = 384000;

// Opens an SDL audio device for the playback state: signed 16-bit output, as close as SDL allows
// to wantedChannels / wantedLayout / wantedSampleRate (taken into kMinDeviceSampleRate ..
// kMaxDeviceSampleRate first; SDL may change rate and channel count;
// refused channel counts are retried with fewer), with the state as the callback's user data.
// The environment variable SDL_AUDIO_CHANNELS overrides the channel count. The device starts
// paused (StartAudioDevice). The obtained format goes to out and the device id to
// state.audio_dev; a device the state still had is closed first. Returns the size of one device
// buffer in bytes, or -1 with the reason reported.
int OpenAudioDevice(TCustomPlayer& player, TVideoState& state, int wantedChannels, const AVChannelLayout& wantedLayout,
                    int wantedSampleRate, TAudioParams& out);
// Lets the callback of the state's open device run.
void StartAudioDevice(TCustomPlayer& player, TVideoState& state);
// Closes the state's audio device, if one is open. On return the callback has finished and is not
// called again for this state, so the state's audio fields may be released. The callback never
// waits long (at most about half a device buffer for packets), so this returns promptly. Safe to
// repeat.
void CloseAudioDevice(TCustomPlayer& player, TVideoState& state);

// Decodes the next chunk of audio from audioq into state.audio_buf, in the device format
// (state.audio_tgt). Returns its size in bytes with the time of its first sample in pts; -1 when
// the playback is paused, the queue is aborted or no packet arrived before the monotonic time
// ADeadlineUs (ClockTimeMicroseconds); AVERROR(ENOMEM) (-12) when memory runs out. Audio thread
// only.
int DecodeAudioChunkBefore(TCustomPlayer& player, TVideoState& state, double& pts, int64_t ADeadlineUs);

// SDL's audio callback: fills all len bytes of stream (zeros where nothing plays) and updates the
// audio clock. userdata is the TVideoState, whose Owner is the player.
void AudioDeviceCallback(void* userdata, uint8_t* stream, int len);

// Sound that starts this much after the first picture of a generation, and less than the
// second figure, is preceded by silence for the difference (seconds).
constexpr double kLateSoundMin = 0.04;
constexpr double kLateSoundMax = 10.0;
// With the first sound of each generation of the audio queue (its time APts): when it starts
// later than the first picture, the silence before it (audio_silence_left). Audio thread only.
void StartLateSound(TVideoState& state, double APts, int64_t ABytesPerSecond, int AFrameSize);

// Appends size bytes of 16-bit samples, as played, to the ring of the wave and spectrum displays
// (sample_array, under sample_array_lock).
void StoreDisplaySamples(TVideoState& state, const uint8_t* samples, int size);

// The channel mask of the media library's default layout for AChannels; 0 when it has none.
uint64_t DefaultChannelMask(int AChannels);
// The channel count to try after a device refused AChannels; 0 when none is left.
int NextAudioChannelCount(int AChannels);

// The player's settings and services as the audio code uses them.
class TPlayerAudio {
 public:
  static const TSDLEntries& SDL(const TCustomPlayer& APlayer);
  static TAudioVolume Volume(const TCustomPlayer& APlayer);
  static bool Muted(const TCustomPlayer& APlayer);
  // The monotonic time (µs) at which the callback last started.
  static int64_t CallbackTime(const TCustomPlayer& APlayer);
  static void SetCallbackTime(TCustomPlayer& APlayer, int64_t AValue);
  // Logs at error level with the player as sender, without storing LastErrMsg.
  static void Report(TCustomPlayer& APlayer, const std::string& AMsg);
  static void Log(TCustomPlayer& APlayer, TLogLevel ALevel, const std::string& AMsg);
  // Hands a decoded chunk (device format, APts in seconds) to OnAudioHook when AudioHook is set;
  // the handler may change the samples in place. A failure of the handler is logged, never
  // passed on into the audio device's thread.
  static void CallAudioHook(TCustomPlayer& APlayer, TVideoState& AState, uint8_t* ASamples, int ASize, double APts);
};

}  // namespace tw

// The keys of tarnwick-play's window: what a key press or a double click in the player's own
// window does. The player hands them over (OnKeyDown, OnDblClick); the bindings are ours.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "FFPlay/PlayerTypes.h"

namespace tw::play {

enum class TKeyAction : uint8_t {
  None,
  TogglePause,       // Space
  Seek,              // Right/Left +-10 s, Up/Down +-60 s
  ToggleFullScreen,  // f, or a double click
  LeaveFullScreen,   // Escape in full screen
  ToggleMute,        // m
  VolumeDown,        // 9
  VolumeUp,          // 0
  Step,              // s: one frame on
  SubDelay,          // z/x: subtitles 0.1 s earlier, later
  Speed,             // [/]: the playback 0.1 slower, faster
  Quit,              // q, or Escape out of full screen
};

struct TKeyCommand {
  TKeyAction Action = TKeyAction::None;
  double Seconds = 0;  // Seek: the distance, negative backwards; SubDelay, Speed: the change
  constexpr bool operator==(const TKeyCommand&) const = default;
};

// One key press of the volume keys moves the volume by this much (of 128).
constexpr int32_t kVolumeStep = 8;
// One press of z or x moves the subtitles by this much.
constexpr double kSubDelayStep = 0.1;
// One press of [ or ] changes the playback's speed by this much (the player keeps it within its
// range).
constexpr double kSpeedStep = 0.1;

// ASpeed moved by ADelta, rounded to hundredths so that presses add up to round figures.
inline double SteppedSpeed(double ASpeed, double ADelta) { return std::round((ASpeed + ADelta) * 100.0) / 100.0; }

// What the key AKey (SDL's key code) does with AModifiers (TKeyModifier bits) held, ARepeat for
// a held key's repeats, and AFullScreen when the window fills the screen now. Only seeking and the
// volume follow a held key; with Ctrl, Alt or the system key held no key does anything.
TKeyCommand KeyCommand(int32_t AKey, uint32_t AModifiers, bool ARepeat, bool AFullScreen);
// A double click of mouse button AButton: the left one toggles full screen.
TKeyCommand DblClickCommand(int32_t AButton);

// Carries out ACommand on APlayer. A template so that the mapping can be checked against a
// stand-in with the player's operations; the program uses it with TCustomPlayer. Quit only asks
// the playback to stop: the program ends with its psStop.
template <typename TPlayer>
void ApplyKeyCommand(TPlayer& APlayer, const TKeyCommand& ACommand) {
  switch (ACommand.Action) {
    case TKeyAction::None: return;
    case TKeyAction::TogglePause: APlayer.TogglePause(); return;
    case TKeyAction::Seek: APlayer.Seek(ACommand.Seconds); return;
    case TKeyAction::ToggleFullScreen: APlayer.SetFullScreen(!APlayer.is_full_screen()); return;
    case TKeyAction::LeaveFullScreen: APlayer.SetFullScreen(false); return;
    case TKeyAction::ToggleMute: APlayer.SetMute(!APlayer.Mute()); return;
    case TKeyAction::VolumeDown:
      APlayer.SetAudioVolume(std::max<int32_t>(0, APlayer.AudioVolume() - kVolumeStep));
      return;
    case TKeyAction::VolumeUp:
      APlayer.SetAudioVolume(std::min<int32_t>(kMaxAudioVolume, APlayer.AudioVolume() + kVolumeStep));
      return;
    case TKeyAction::Step: APlayer.StepToNextFrame(); return;
    case TKeyAction::SubDelay:
      // Rounded to the step, so that presses add up to round figures.
      APlayer.SetSubtitleDelay(std::round((APlayer.SubtitleDelay() + ACommand.Seconds) * 1000.0) / 1000.0);
      return;
    case TKeyAction::Speed: APlayer.SetPlaybackSpeed(SteppedSpeed(APlayer.PlaybackSpeed(), ACommand.Seconds)); return;
    case TKeyAction::Quit: APlayer.Stop(false); return;
  }
}

}  // namespace tw::play

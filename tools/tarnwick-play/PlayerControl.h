// Puts the command line to work on the player: the options become its properties before Open,
// the timed commands become its operations while it plays.
#pragma once
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "CommandLine.h"
#include "Commands.h"
#include "FFPlay/PlayerTypes.h"

namespace tw {
class TCustomPlayer;
class TDADodovu;
class TPictureControls;
}  // namespace tw

namespace tw::play {

// "psPlay", "psPause", ... as the program prints them.
const char* PlayStateName(TPlayState AState);

// The logger's level and log file. False with AError for a level the logger does not take.
bool ApplyLoggerOptions(const TCommandLine& ACmd, TDADodovu& ALogger, std::string& AError);

// The options that are properties of the player, set before Open. The forced format and the
// media-library options need the libraries loaded (LoadAVLib). False with AError naming the
// option at fault; what came before it stays applied.
bool ApplyPlayerOptions(const TCommandLine& ACmd, TCustomPlayer& APlayer, std::string& AError);

// After a successful Open: the player forgets the wanted streams when Open stops the previous
// playback, so a stream asked for that is not the open one is switched to here.
void ApplyStreamChoice(const TCommandLine& ACmd, TCustomPlayer& APlayer);

// Seconds to the player's microseconds, rounded to the nearest.
inline int64_t SecondsToMicroseconds(double ASeconds) { return static_cast<int64_t>(std::llround(ASeconds * 1e6)); }

// Writes the picture on screen (CurrentFrame) into the BMP file AFile; false with the reason
// logged when there is no picture or the file cannot be written.
bool SaveSnapshot(TCustomPlayer& APlayer, const std::string& AFile);

// The program's four picture values (brightness, contrast, hue, saturation), registered with the
// native filters for the whole run. The eq and hue commands write them; the filters read them on
// every frame.
TPictureControls& PictureControls();

// Whether the timed commands change the picture (eq or hue).
bool UsesPictureCommands(const TCommandLine& ACmd);

// The player's video filter description: --vf's text; when the commands change the picture,
// followed by ", nativeeq=B:C:ADDR:ADDR, nativehue=H:S:ADDR:ADDR" on PictureControls' cells.
// Nothing when there is neither.
std::optional<std::string> PlayerVideoFilters(const TCommandLine& ACmd);

// The eq and hue commands: the running picture's brightness and contrast, hue and saturation.
void SetPictureEq(TCustomPlayer& APlayer, int32_t ABrightness, int32_t AContrast);
void SetPictureHue(TCustomPlayer& APlayer, int32_t AHue, int32_t ASaturation);

// Carries out one timed command. A template so that its mapping can be checked against a stand-in
// with the player's operations; the program uses it with TCustomPlayer.
template <typename TPlayer>
void ApplyCommand(TPlayer& APlayer, const TTimedCommand& ACommand) {
  switch (ACommand.Id) {
    case TCommandId::Pause: APlayer.Pause(); return;
    case TCommandId::Resume: APlayer.Resume(); return;
    case TCommandId::Toggle: APlayer.TogglePause(); return;
    case TCommandId::Step: APlayer.StepToNextFrame(); return;
    // An absolute position in microseconds; a relative one as seconds (the double overload).
    case TCommandId::Seek: APlayer.Seek(SecondsToMicroseconds(ACommand.Seconds)); return;
    case TCommandId::SeekForward: APlayer.Seek(static_cast<double>(ACommand.Seconds)); return;
    case TCommandId::SeekBackward: APlayer.Seek(static_cast<double>(-ACommand.Seconds)); return;
    case TCommandId::Volume: APlayer.SetAudioVolume(static_cast<int32_t>(ACommand.Integer)); return;
    case TCommandId::Mute: APlayer.SetMute(ACommand.On); return;
    case TCommandId::AudioStream: APlayer.SetAudioStreamIndex(static_cast<int32_t>(ACommand.Integer)); return;
    case TCommandId::VideoStream: APlayer.SetVideoStreamIndex(static_cast<int32_t>(ACommand.Integer)); return;
    case TCommandId::SubtitleStream: APlayer.SetSubtitleStreamIndex(static_cast<int32_t>(ACommand.Integer)); return;
    case TCommandId::Aspect: APlayer.SetAspectRatio(static_cast<float>(ACommand.Number)); return;
    case TCommandId::Flip: APlayer.SetVerticalFlip(ACommand.On); return;
    case TCommandId::ShowMode: APlayer.SetShowMode(static_cast<TShowMode>(ACommand.Integer)); return;
    // The picture on screen, as a BMP file; a failure is logged.
    case TCommandId::Snapshot: SaveSnapshot(APlayer, ACommand.Word); return;
    // Only asks: the playback ends on its play thread and reports psStop.
    case TCommandId::Stop: APlayer.Stop(false); return;
    // The native filters read the new values on the next frame; the graph is not rebuilt.
    case TCommandId::Eq:
      SetPictureEq(APlayer, static_cast<int32_t>(ACommand.Integer), static_cast<int32_t>(ACommand.Integer2));
      return;
    case TCommandId::Hue:
      SetPictureHue(APlayer, static_cast<int32_t>(ACommand.Integer), static_cast<int32_t>(ACommand.Integer2));
      return;
    case TCommandId::SubDelay: APlayer.SetSubtitleDelay(ACommand.Seconds); return;
    // A file that cannot be read is logged by the player.
    case TCommandId::SubFile: APlayer.AddSubtitleFile(ACommand.Word); return;
    case TCommandId::Speed: APlayer.SetPlaybackSpeed(ACommand.Number); return;
  }
}

}  // namespace tw::play

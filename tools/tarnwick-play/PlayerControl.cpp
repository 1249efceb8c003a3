/*
 * Puts the parsed command line to work on a TCustomPlayer. The logger options and the player's
 * properties are applied before Open, and the stream choice is applied again after it. The eq and
 * hue commands go through one process-wide TPictureControls whose values the native filters read.
 * The filter description given to the player is --vf with the picture filters from
 * TPictureControls appended when those commands appear. A snapshot writes the player's current
 * frame to a file.
 */
#include "PlayerControl.h"

#include <exception>

#include "FFLog/FFLog.h"
#include "FFPlay/Player.h"
#include "FFUtils/BitmapFile.h"
#include "FFUtils/FormatConverter.h"
#include "filters/PictureControls.h"

namespace tw::play {

const char* PlayStateName(TPlayState AState) {
  switch (AState) {
    case psPlay: return "psPlay";
    case psPause: return "psPause";
    case psResume: return "psResume";
    case psStep: return "psStep";
    case psStop: return "psStop";
    case psEnd: return "psEnd";
  }
  // Reached only for a value outside the listed states.
  return "psUnknown";
}

bool ApplyLoggerOptions(const TCommandLine& ACmd, TDADodovu& ALogger, std::string& AError) {
  if (!ACmd.LogLevel.empty()) {
    // OptLogLevel reports a level it does not know by throwing; the exception's text is replaced
    // by a message that names the option.
    try {
      ALogger.OptLogLevel(ACmd.LogLevel);
    } catch (const std::exception&) {
      AError = "--log-level: the logger does not take " + ACmd.LogLevel;
      return false;
    }
  }
  if (!ACmd.LogFile.empty()) {
    ALogger.SetLogFile(ACmd.LogFile);
    ALogger.SetLogToFile(true);
  }
  return true;
}

bool ApplyPlayerOptions(const TCommandLine& ACmd, TCustomPlayer& APlayer, std::string& AError) {
  // The plain start setting: nothing plays yet, so there is nothing to seek.
  if (ACmd.StartTime) APlayer.Setstart_time(*ACmd.StartTime);
  if (ACmd.PlayTime) APlayer.SetPlayTime(*ACmd.PlayTime);
  if (ACmd.Repeat) APlayer.SetRepeatType(*ACmd.Repeat);
  if (ACmd.NoAudio) APlayer.SetDisableAudio(true);
  if (ACmd.NoVideo) APlayer.SetDisableVideo(true);
  if (ACmd.NoDisplay) APlayer.SetDisableDisplay(true);
  if (ACmd.AudioDriver) APlayer.SetAudioDriver(*ACmd.AudioDriver);
  if (ACmd.VideoDriver) APlayer.SetVideoDriver(*ACmd.VideoDriver);
  if (ACmd.VideoOutput) APlayer.SetVideoOutput(*ACmd.VideoOutput);
  if (ACmd.Volume) APlayer.SetAudioVolume(*ACmd.Volume);
  if (ACmd.Mute) APlayer.SetMute(true);
  if (ACmd.AudioStream) APlayer.Setwanted_audio_stream(*ACmd.AudioStream);
  if (ACmd.VideoStream) APlayer.Setwanted_video_stream(*ACmd.VideoStream);
  if (ACmd.SubtitleStream) APlayer.Setwanted_subtitle_stream(*ACmd.SubtitleStream);
  if (ACmd.SubDelay) APlayer.SetSubtitleDelay(*ACmd.SubDelay);
  if (ACmd.Speed) APlayer.SetPlaybackSpeed(*ACmd.Speed);
  if (ACmd.SubCharset) APlayer.SetSubtitleCharset(*ACmd.SubCharset);
  if (ACmd.NoSubAuto) APlayer.SetAutoSubtitleFiles(false);
  // Each subtitle file is added in command-line order.
  for (const std::string& file : ACmd.SubFiles) APlayer.AddSubtitleFile(file);
  if (ACmd.ReadTimeout) APlayer.SetReadTimeout(*ACmd.ReadTimeout);
  if (ACmd.Width) APlayer.SetScreenWidth(*ACmd.Width);
  if (ACmd.Height) APlayer.SetScreenHeight(*ACmd.Height);
  // PlayerVideoFilters puts the eq and hue filters into the graph from the start; a command line
  // with neither --vf nor picture commands sets no filters.
  if (const auto filters = PlayerVideoFilters(ACmd)) APlayer.SetVideoFilters(*filters);
  if (ACmd.Aspect) APlayer.SetAspectRatio(static_cast<float>(*ACmd.Aspect));
  if (ACmd.Flip) APlayer.SetVerticalFlip(true);
  if (ACmd.FullScreen) APlayer.Setis_full_screen(true);
  if (ACmd.ShowMode) APlayer.SetShowMode(*ACmd.ShowMode);
  if (ACmd.Background) APlayer.SetBackColor(*ACmd.Background);

  // The format and the library options come after the plain setters because they can fail;
  // everything set before a failure stays applied.
  if (ACmd.Format) {
    // Taken before the call, so that a message already left from earlier is not mistaken for this
    // setter's report.
    const std::string before = APlayer.LastErrMsg();
    try {
      APlayer.SetForceFormat(*ACmd.Format);
    } catch (const std::exception& e) {
      AError = std::string("--format: ") + e.what();
      return false;
    }
    // Without the libraries the setter only reports and keeps the old value. (The format's own
    // name may differ from the one given: "matroska" reads back as "matroska,webm".)
    if (APlayer.ForceFormat().empty()) {
      const std::string reason = APlayer.LastErrMsg();
      // Example: for --format foo with LastErrMsg unchanged, AError is "--format: cannot force
      // foo".
      AError = "--format: " + (reason != before && !reason.empty() ? reason : "cannot force " + *ACmd.Format);
      return false;
    }
  }
  for (const auto& [name, value] : ACmd.LibOptions) {
    // The first option the player rejects ends the loop; the options before it remain set.
    if (!APlayer.opt_default(name, value)) {
      AError = "--opt " + name + "=" + value + ": " + APlayer.LastErrMsg();
      return false;
    }
  }
  return true;
}

void ApplyStreamChoice(const TCommandLine& ACmd, TCustomPlayer& APlayer) {
  // A stream is switched only when it differs from the open one, so asking for the stream Open
  // chose anyway causes no switch.
  if (ACmd.AudioStream && APlayer.AudioStreamIndex() != *ACmd.AudioStream)
    APlayer.SetAudioStreamIndex(*ACmd.AudioStream);
  if (ACmd.VideoStream && APlayer.VideoStreamIndex() != *ACmd.VideoStream)
    APlayer.SetVideoStreamIndex(*ACmd.VideoStream);
  if (ACmd.SubtitleStream && APlayer.SubtitleStreamIndex() != *ACmd.SubtitleStream)
    APlayer.SetSubtitleStreamIndex(*ACmd.SubtitleStream);
}

TPictureControls& PictureControls() {
  // A function-local static: one instance for the whole run, built on first use. The filter
  // description points at its cells, so it must outlive every playback.
  static TPictureControls controls;
  return controls;
}

bool UsesPictureCommands(const TCommandLine& ACmd) {
  for (const TTimedCommand& command : ACmd.Commands)
    if (command.Id == TCommandId::Eq || command.Id == TCommandId::Hue) return true;
  return false;
}

std::optional<std::string> PlayerVideoFilters(const TCommandLine& ACmd) {
  // With no eq or hue command, the --vf text passes through unchanged, including when it is
  // absent.
  if (!UsesPictureCommands(ACmd)) return ACmd.VideoFilters;
  // With them, the picture filters are appended even without --vf, onto "".
  return PictureControls().AppendTo(ACmd.VideoFilters.value_or(""));
}

void SetPictureEq(TCustomPlayer& APlayer, int32_t ABrightness, int32_t AContrast) {
  PictureControls().SetEq(ABrightness, AContrast);
  // Logged at info level with the player as the sender.
  LogFmt(&APlayer, llInfo, "picture: brightness %d, contrast %d", ABrightness, AContrast);
}

void SetPictureHue(TCustomPlayer& APlayer, int32_t AHue, int32_t ASaturation) {
  PictureControls().SetHue(AHue, ASaturation);
  LogFmt(&APlayer, llInfo, "picture: hue %d, saturation %d", AHue, ASaturation);
}

bool SaveSnapshot(TCustomPlayer& APlayer, const std::string& AFile) {
  int64_t pts = -1;
  // CurrentFrame fills in pts; a value that stays negative means no frame has been shown.
  const TBitmap& bitmap = APlayer.CurrentFrame(pts);
  // Either an empty bitmap or a negative time counts as no picture.
  if (bitmap.Empty() || pts < 0) {
    LogFmt(&APlayer, llError, "snapshot %s: there is no picture on screen", AFile.c_str());
    return false;
  }
  std::string error;
  if (!SaveBitmapFile(bitmap, AFile, error)) {
    LogFmt(&APlayer, llError, "snapshot %s: %s", AFile.c_str(), error.c_str());
    return false;
  }
  // The size and time are logged only after the file was written.
  LogFmt(&APlayer, llInfo, "snapshot %s: %dx%d at %lld us", AFile.c_str(), bitmap.Width, bitmap.Height,
         static_cast<long long>(pts));
  return true;
}

}  // namespace tw::play

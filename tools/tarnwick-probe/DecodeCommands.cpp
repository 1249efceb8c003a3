// The frame-decoding mode of tarnwick-probe (--decode, with --channels and --rate).
#include "DecodeCommands.h"

#include <cctype>
#include <charconv>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdio>
#include <memory>

#include "FFDecode/Decoder.h"
#include "FFLoad/FFEntries.h"
#include "FFUtils/BitmapFile.h"
#include "Platform/MainThread.h"
#include "ProbeModes.h"

namespace tw::probe {

namespace {

// Moves two indexes inward past whitespace; the cast to unsigned char keeps std::isspace defined
// for bytes above 0x7F. An all-blank text gives an empty string.
std::string Trim(const std::string& AText) {
  size_t first = 0;
  size_t last = AText.size();
  while (first < last && std::isspace(static_cast<unsigned char>(AText[first]))) ++first;
  while (last > first && std::isspace(static_cast<unsigned char>(AText[last - 1]))) --last;
  return AText.substr(first, last - first);
}

// The first word of AText and the trimmed rest.
void SplitWord(const std::string& AText, std::string& AWord, std::string& ARest) {
  // The word ends at the first whitespace byte, or at the end when there is none, in which case
  // ARest is empty. For "audio 1.5 my clip.raw" AWord becomes "audio" and ARest "1.5 my clip.raw",
  // so a file name keeps its inner blanks.
  size_t end = 0;
  while (end < AText.size() && !std::isspace(static_cast<unsigned char>(AText[end]))) ++end;
  AWord = AText.substr(0, end);
  ARest = Trim(AText.substr(end));
}

// Seconds as microseconds; "." is the decimal separator whatever the locale.
bool ParseSeconds(const std::string& AText, int64_t& AMicroseconds) {
  double value = 0;
  const char* first = AText.data();
  const char* last = first + AText.size();
  const auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::fixed);
  // chars_format::fixed takes no exponent, std::from_chars takes no leading "+", and ptr != last
  // rejects trailing text. A leading "-" parses, so the sign is caught by value < 0. The 1e9 cap
  // keeps value * 1e6 well inside int64_t.
  if (AText.empty() || ec != std::errc() || ptr != last || !std::isfinite(value) || value < 0 || value > 1e9)
    return false;
  // Rounds to the nearest microsecond rather than truncating, so "1.5" gives 1500000 and "0.1"
  // gives 100000.
  AMicroseconds = std::llround(value * 1e6);
  return true;
}

// Parses into int64_t first, so the range check runs before narrowing. The cast cannot lose bits
// as long as AMin and AMax lie within int32_t, which holds for both callers here.
bool ParseInteger(const std::string& AText, int64_t AMin, int64_t AMax, int32_t& AValue) {
  int64_t value = 0;
  const char* first = AText.data();
  const char* last = first + AText.size();
  const auto [ptr, ec] = std::from_chars(first, last, value);
  if (AText.empty() || ec != std::errc() || ptr != last || value < AMin || value > AMax) return false;
  AValue = static_cast<int32_t>(value);
  return true;
}

// Falls back to "failed" when the decoder has no message, so a failure line never reads just
// "error ".
std::string ErrorLine(const TFFDecoder& ADecoder) {
  std::string text = ADecoder.LastErrMsg();
  if (text.empty()) text = "failed";
  return "error " + text;
}

// SEC seconds of sound into AFile: the line to print, empty after a failure (AError set).
std::string RunAudio(TFFDecoder& ADecoder, const TDecodeCommand& ACommand, std::string& AError) {
  const int32_t channels = ADecoder.DesireAudioChannels();
  // Two bytes per channel per sample frame, because the sound is written as interleaved signed
  // 16-bit samples.
  const int64_t frameBytes = static_cast<int64_t>(channels) * 2;
  // Adding 500000 before dividing rounds to the nearest sample: 1.5 s at 44100 Hz gives (1500000 *
  // 44100 + 500000) / 1000000 = 66150 samples, and 264600 bytes for 2 channels.
  const int64_t samples = (ACommand.Microseconds * ADecoder.DesireAudioSampleRate() + 500000) / 1000000;
  int64_t wanted = samples * frameBytes;

  // The time of the first byte: the block it lies in, plus what was handed out of it before.
  const int32_t ready = ADecoder.ReadAudio(nullptr, INT32_MAX);
  if (ready < 0) {
    AError = ErrorLine(ADecoder);
    return {};
  }
  const TWaveInfo& wave = ADecoder.WaveInfo();
  int64_t pts = wave.PTS;
  // Adds the time of the bytes already handed out of the block. With Size 17640, ready 8820 and
  // 176400 bytes per second, that is 8820 * 1000000 / 176400 = 50000 µs. The check skips an
  // unknown PTS and avoids dividing by zero.
  if (pts != AV_NOPTS_VALUE && wave.BytesPerSecond > 0)
    pts += (static_cast<int64_t>(wave.Size) - ready) * 1000000 / wave.BytesPerSecond;

  // The deleter closes the file on every early return below.
  std::unique_ptr<FILE, int (*)(FILE*)> out(std::fopen(ACommand.File.c_str(), "wb"), &std::fclose);
  if (!out) {
    AError = "error cannot write " + ACommand.File;
    return {};
  }
  std::vector<uint8_t> buffer(64 * 1024);
  int64_t written = 0;
  while (written < wanted) {
    // Never more than the 64 KiB buffer nor more than is still wanted, so the last read asks for
    // exactly the remainder.
    const auto chunk = static_cast<int32_t>(std::min<int64_t>(wanted - written, static_cast<int64_t>(buffer.size())));
    const int32_t got = ADecoder.ReadAudio(buffer.data(), chunk);
    // Sound that ends early stops the loop with written below wanted; the line then reports the
    // bytes actually written.
    if (got <= 0) break;  // the end of the sound
    if (std::fwrite(buffer.data(), 1, static_cast<size_t>(got), out.get()) != static_cast<size_t>(got)) {
      AError = "error cannot write " + ACommand.File;
      return {};
    }
    written += got;
  }
  // release() hands the file over so the deleter does not close it a second time. Checking fclose
  // catches write errors that only surface when buffered data is flushed.
  if (std::fclose(out.release()) != 0) {
    AError = "error cannot write " + ACommand.File;
    return {};
  }
  // Writing nothing counts as a failure, although the empty file stays on disk.
  if (written == 0) {
    AError = ErrorLine(ADecoder);
    return {};
  }
  char line[96];
  if (pts == AV_NOPTS_VALUE)
    std::snprintf(line, sizeof line, "audio pts=N/A bytes=%" PRId64, written);
  else
    std::snprintf(line, sizeof line, "audio pts=%" PRId64 " bytes=%" PRId64, pts, written);
  return line;
}

// On success the line describes the same current picture that was saved, so the output tells which
// frame the BMP holds.
std::string RunSnapshot(TFFDecoder& ADecoder, const TDecodeCommand& ACommand, std::string& AError) {
  TBitmap bitmap;
  if (!ADecoder.CopyToBitmap(bitmap)) {
    AError = ErrorLine(ADecoder);
    return {};
  }
  std::string error;
  if (!SaveBitmapFile(bitmap, ACommand.File, error)) {
    AError = "error " + error;
    return {};
  }
  return FrameLine(ADecoder.FrameInfo());
}

}  // namespace

// Previous contents of ACommands are dropped. On a failure, the commands parsed before the bad one
// remain in the list.
bool ParseDecodeCommands(const std::string& AText, std::vector<TDecodeCommand>& ACommands, std::string& AError) {
  ACommands.clear();
  size_t start = 0;
  // The <= bound lets the text after the last ';' be handled. Blank pieces are skipped, so
  // "next;;prev;" gives two commands.
  while (start <= AText.size()) {
    size_t end = AText.find(';', start);
    if (end == std::string::npos) end = AText.size();
    const std::string text = Trim(AText.substr(start, end - start));
    start = end + 1;
    if (text.empty()) continue;
    std::string word;
    std::string rest;
    SplitWord(text, word, rest);
    TDecodeCommand command;
    // The message quotes the trimmed command, so the user sees which piece of the list was
    // rejected.
    auto fail = [&](const std::string& AWhy) {
      AError = "\"" + text + "\": " + AWhy;
      return false;
    };
    if (word == "next" || word == "next-key" || word == "prev-key" || word == "prev") {
      if (!rest.empty()) return fail("takes no argument");
      command.Kind = word == "next" ? dcNext : word == "next-key" ? dcNextKey : word == "prev-key" ? dcPrevKey : dcPrev;
    } else if (word == "seek") {
      command.Kind = dcSeek;
      if (!ParseSeconds(rest, command.Microseconds)) return fail("expected SEC, seconds not below 0");
    } else if (word == "snapshot") {
      command.Kind = dcSnapshot;
      if (rest.empty()) return fail("expected FILE");
      command.File = rest;
    } else if (word == "audio") {
      command.Kind = dcAudio;
      std::string seconds;
      // The seconds are the first word after "audio", and the file name is everything after it.
      SplitWord(rest, seconds, command.File);
      if (!ParseSeconds(seconds, command.Microseconds)) return fail("expected SEC FILE, seconds not below 0");
      if (command.File.empty()) return fail("expected SEC FILE");
    } else {
      return fail("unknown command (seek, next, next-key, prev-key, prev, snapshot, audio)");
    }
    ACommands.push_back(command);
  }
  // Text that is empty or holds only blanks and semicolons is an error.
  if (ACommands.empty()) {
    AError = "no command";
    return false;
  }
  return true;
}

std::string FrameLine(const TFrameInfo& APicture) {
  // ff::av_get_picture_type_char is tested as a pointer before the call; when it is null, the type
  // prints as '?'.
  const char type = ff::av_get_picture_type_char ? ff::av_get_picture_type_char(APicture.PictureType) : '?';
  char line[128];
  if (APicture.PTS == AV_NOPTS_VALUE)
    std::snprintf(line, sizeof line, "frame pts=N/A key=%d type=%c pos=%" PRId64, APicture.IsKeyFrame ? 1 : 0, type,
                  APicture.Position);
  else
    std::snprintf(line, sizeof line, "frame pts=%" PRId64 " key=%d type=%c pos=%" PRId64, APicture.PTS,
                  APicture.IsKeyFrame ? 1 : 0, type, APicture.Position);
  return line;
}

// Every command yields exactly one line, and a failure does not stop the list.
int RunDecodeCommands(TFFDecoder& ADecoder, const std::vector<TDecodeCommand>& ACommands, std::string& AOut) {
  int failures = 0;
  for (const TDecodeCommand& command : ACommands) {
    std::string line;
    std::string error;
    bool ok = false;
    switch (command.Kind) {
      case dcSeek: ok = ADecoder.DecodeFrameAt(command.Microseconds); break;
      case dcNext: ok = ADecoder.Decode(-1); break;
      case dcNextKey: ok = ADecoder.DecodeNextKeyFrame(); break;
      case dcPrevKey: ok = ADecoder.DecodePreviousKeyFrame(); break;
      case dcPrev: ok = ADecoder.DecodePreviousFrame(); break;
      case dcSnapshot: line = RunSnapshot(ADecoder, command, error); break;
      case dcAudio: line = RunAudio(ADecoder, command, error); break;
    }
    // The moving commands only report success, so their line is built here from the decoder's
    // current frame or its last error.
    if (command.Kind != dcSnapshot && command.Kind != dcAudio) {
      if (ok)
        line = FrameLine(ADecoder.FrameInfo());
      else
        error = ErrorLine(ADecoder);
    }
    // An error replaces whatever line was built and is counted.
    if (!error.empty()) {
      ++failures;
      line = error;
    }
    AOut += line;
    AOut += '\n';
    // The decoder's log lines wait for the main thread; let them out beside their command.
    platform::ProcessMainThreadCalls();
  }
  return failures;
}

// ---------------------------------------------------------------------------------------------
// The mode

const TProbeMode& DecodeMode() {
  static const TProbeMode mode{
      {{"--decode", true}, {"--channels", true}, {"--rate", true}},
      "  --decode \"CMD; ...\"  decode with the frame decoder instead, one line per command:\n"
      "                       seek SEC, next, next-key, prev-key, prev, snapshot FILE (BMP),\n"
      "                       audio SEC FILE (raw interleaved signed 16-bit sound). Pictures\n"
      "                       print \"frame pts=US key=0|1 type=I|P|B pos=BYTES\", sound\n"
      "                       \"audio pts=US bytes=N\", failures \"error MESSAGE\"; exit status 1\n"
      "                       when a command failed\n"
      "  --channels N         channels of the sound for audio (1 to 8, default 2)\n"
      "  --rate HZ            sample rate of the sound for audio (8000 to 384000, default 44100)\n",
      [](const TProbeCommandLine& ACmd, std::string& AError) {
        // Without --decode, the result is true only when --channels or --rate was given alone,
        // with AError set; otherwise it is false. With --decode, the result is always true, and
        // AError stays empty only when everything parses and --json is absent.
        const auto commands = ACmd.ExtraValue("--decode");
        const auto channels = ACmd.ExtraValue("--channels");
        const auto rate = ACmd.ExtraValue("--rate");
        if (!commands) {
          if (channels || rate) AError = std::string(channels ? "--channels" : "--rate") + ": needs --decode";
          return !AError.empty();
        }
        std::vector<TDecodeCommand> parsed;
        std::string why;
        int32_t value = 0;
        if (!ParseDecodeCommands(*commands, parsed, why))
          AError = "--decode: " + why;
        else if (channels && !ParseInteger(*channels, 1, 8, value))
          AError = "--channels: expected 1 to 8, got " + *channels;
        else if (rate && !ParseInteger(*rate, 8000, 384000, value))
          AError = "--rate: expected 8000 to 384000, got " + *rate;
        // The --json conflict is reported only when no earlier error was found.
        if (ACmd.Json && AError.empty()) AError = "--decode: not with --json";
        return true;
      },
      [](const TProbeCommandLine& ACmd, TFFDecoder& ADecoder, std::string& AFailure) {
        std::vector<TDecodeCommand> commands;
        std::string why;
        // The commands, channels and rate are parsed again from the command line. A value that
        // fails ParseInteger leaves the decoder's setting unchanged.
        ParseDecodeCommands(ACmd.ExtraValue("--decode").value_or(""), commands, why);
        int32_t value = 0;
        if (const auto channels = ACmd.ExtraValue("--channels"); channels && ParseInteger(*channels, 1, 8, value))
          ADecoder.SetDesireAudioChannels(value);
        if (const auto rate = ACmd.ExtraValue("--rate"); rate && ParseInteger(*rate, 8000, 384000, value))
          ADecoder.SetDesireAudioSampleRate(value);
        std::string out;
        const int failures = RunDecodeCommands(ADecoder, commands, out);
        // All lines are gathered first and then written and flushed at once. The exit status is 1
        // with an "N of M" message when any command failed.
        std::fputs(out.c_str(), stdout);
        std::fflush(stdout);
        if (failures == 0) return 0;
        AFailure = "tarnwick-probe: " + std::to_string(failures) + " of " + std::to_string(commands.size()) +
                   " decode commands failed";
        return 1;
      }};
  return mode;
}

}  // namespace tw::probe

// tarnwick-probe --decode "CMD; CMD; ...": frame-by-frame commands run on the loaded file with
// the frame decoder, one output line per command.
//
//   seek SEC        seek, then decode forward to the picture shown at SEC seconds (the last one
//                   whose time is not after SEC)
//   next            the next picture
//   next-key        the next key frame
//   prev-key        the previous key frame
//   prev            the picture before the current one
//   snapshot FILE   the current picture as a BMP file
//   audio SEC FILE  SEC seconds of sound, raw interleaved signed 16-bit, into FILE
//
// A picture prints "frame pts=MICROSECONDS key=0|1 type=I|P|B|... pos=BYTES", sound
// "audio pts=MICROSECONDS bytes=N", a failure "error MESSAGE"; the list goes on after a failure.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tw {
class TFFDecoder;
struct TFrameInfo;
}  // namespace tw

namespace tw::probe {

enum TDecodeCommandKind { dcSeek, dcNext, dcNextKey, dcPrevKey, dcPrev, dcSnapshot, dcAudio };

struct TDecodeCommand {
  TDecodeCommandKind Kind = dcNext;
  int64_t Microseconds = 0;  // seek: the time; audio: the length
  std::string File;          // snapshot, audio
};

// Parses "CMD; CMD; ..." (blank commands are skipped). Seconds are decimal numbers with "." and
// are not negative; a file name is the rest of the command, blanks included. False with AError
// naming the command at fault.
bool ParseDecodeCommands(const std::string& AText, std::vector<TDecodeCommand>& ACommands, std::string& AError);

// "frame pts=... key=... type=... pos=..." for APicture ("pts=N/A" without a time).
std::string FrameLine(const TFrameInfo& APicture);

// Runs ACommands on ADecoder (a file loaded, the desired sound format set), writing one line per
// command to AOut. The number of commands that failed.
int RunDecodeCommands(TFFDecoder& ADecoder, const std::vector<TDecodeCommand>& ACommands, std::string& AOut);

}  // namespace tw::probe

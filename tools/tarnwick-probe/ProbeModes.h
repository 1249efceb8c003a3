// Modes of tarnwick-probe beside its text and --json output, each in a file of its own. A mode
// brings its options (parsed by ProbeCommandLine into TProbeCommandLine::Extra), its part of the
// help text and its run on the loaded file.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "ProbeCommandLine.h"

namespace tw {
class TFFDecoder;
}

namespace tw::probe {

struct TProbeMode {
  std::vector<TExtraOptionSpec> Options;
  std::string Usage;  // lines for the help text, each ending with "\n"
  // Whether the command line asks for this mode; AError set (and true answered) when its
  // options are wrong.
  std::function<bool(const TProbeCommandLine& ACmd, std::string& AError)> Wanted;
  // Runs the mode on the decoder after LoadFile succeeded; answers the exit status. Output goes
  // to standard output; AFailure gets the last line for standard error when it fails.
  std::function<int(const TProbeCommandLine& ACmd, TFFDecoder& ADecoder, std::string& AFailure)> Run;
};

// The frame-decoding mode (--decode), DecodeCommands.cpp.
const TProbeMode& DecodeMode();

}  // namespace tw::probe

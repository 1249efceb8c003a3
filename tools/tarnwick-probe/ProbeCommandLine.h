// The command line of tarnwick-probe: every option checked and converted, nothing applied.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tw::probe {

// An option of a further mode (ProbeModes.h): its value is kept as given, for the mode to check.
struct TExtraOptionSpec {
  std::string Name;  // "--name"
  bool TakesValue = false;
};

struct TProbeCommandLine {
  bool ShowHelp = false;
  bool ShowVersion = false;
  std::string LibDir;  // folder searched first for the media libraries
  bool LibDirGiven = false;
  std::string File;    // the input; required unless only help or the version is asked for
  bool Json = false;   // --json: the information records instead of the text
  std::optional<std::string> Format;                            // --format NAME
  std::vector<std::pair<std::string, std::string>> LibOptions;  // --opt NAME=VALUE, in order
  std::optional<int32_t> ReadTimeout;                           // --read-timeout MS
  std::string LogLevel;                                         // empty = not given
  // Options of further modes, in command-line order: (name, value), value "" for flags.
  std::vector<std::pair<std::string, std::string>> Extra;

  // The value of the last extra option AName, if given.
  std::optional<std::string> ExtraValue(const std::string& AName) const;
};

// Parses argv into ACmd, knowing the options AExtra beside its own. On a malformed command line
// answers false with AError starting with the option at fault ("--read-timeout: expected 0 or
// more, got x"). "--name=value" is the same as "--name value"; "--" ends the options.
bool ParseProbeCommandLine(int argc, const char* const* argv, const std::vector<TExtraOptionSpec>& AExtra,
                           TProbeCommandLine& ACmd, std::string& AError);

// The help text; AExtraUsage is the further modes' part (lines ending with "\n").
std::string ProbeUsageText(const std::string& AExtraUsage);

}  // namespace tw::probe

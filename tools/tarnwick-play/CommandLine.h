// The command line of tarnwick-play.
#pragma once
#include <string>
#include <vector>

namespace tw::play {

struct TCommandLine {
  bool ShowHelp = false;
  bool ShowVersion = false;
  std::string LibDir;      // folder searched first for the media libraries
  bool LibDirGiven = false;
  std::string LogLevel;    // quiet .. debug, or a number
  std::vector<std::string> Files;
};

// Parses argv. On a malformed command line returns false and sets AError.
bool ParseCommandLine(int argc, char** argv, TCommandLine& ACmd, std::string& AError);

std::string UsageText();

}  // namespace tw::play

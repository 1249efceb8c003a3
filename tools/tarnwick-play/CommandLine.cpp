#include "CommandLine.h"

namespace tw::play {

bool ParseCommandLine(int argc, char** argv, TCommandLine& ACmd, std::string& AError) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](std::string& AOut) {
      if (i + 1 >= argc) {
        AError = "option " + arg + " needs a value";
        return false;
      }
      AOut = argv[++i];
      return true;
    };
    if (arg == "--help" || arg == "-h") {
      ACmd.ShowHelp = true;
    } else if (arg == "--version") {
      ACmd.ShowVersion = true;
    } else if (arg == "--lib-dir") {
      if (!value(ACmd.LibDir)) return false;
      ACmd.LibDirGiven = true;
    } else if (arg == "--log-level") {
      if (!value(ACmd.LogLevel)) return false;
    } else if (arg.size() > 1 && arg[0] == '-' && arg != "-") {
      AError = "unknown option " + arg;
      return false;
    } else {
      ACmd.Files.push_back(arg);
    }
  }
  return true;
}

std::string UsageText() {
  return "Usage: tarnwick-play [options]\n"
         "\n"
         "Options:\n"
         "  --version          print the program's version and the loaded media libraries\n"
         "  --lib-dir DIR      load the media libraries from DIR first (default: LibAV beside\n"
         "                     the program), then through the system's search order\n"
         "  --log-level LEVEL  quiet, panic, fatal, error, warning, info, verbose or debug\n"
         "  --help             this text\n";
}

}  // namespace tw::play

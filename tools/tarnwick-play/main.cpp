// tarnwick-play: the command-line front end of the player components.
#include <cstdio>
#include <string>

#include "CommandLine.h"
#include "FFLoad/FFLoad.h"
#include "FFLog/FFLog.h"
#include "Platform/MainThread.h"
#include "Platform/Paths.h"

using namespace tw;

namespace {

constexpr const char* kProgramName = "tarnwick-play";

// Log lines go to standard error; the main loop of this program serves them.
void AttachLogger(TDADodovu& ALogger, const std::string& ALevel) {
  if (!ALevel.empty()) ALogger.OptLogLevel(ALevel);
  else ALogger.SetLogLevel(llWarning);
  ALogger.SetOnLog([](TObject*, int32_t, TLogLevel AMsgLevel, const std::string& AMsg) {
    std::fprintf(stderr, "[%s] %s\n", LogLevelName(AMsgLevel), AMsg.c_str());
  });
}

int PrintVersion() {
  std::printf("%s %s\n", kProgramName, TW_VERSION_STRING);
  bool ok = true;
  for (TLibrary lib : {avUtil, swResample, swScale, avCodec, avFormat, avFilter, avDevice}) {
    const std::string version = FFLoader().RuntimeVersion(lib);
    if (version.empty()) {
      ok = false;
      continue;
    }
    std::printf("%s %s (%s)\n", LibraryInfo(lib).BaseName, version.c_str(), FFLoader().LoadedPath(lib).c_str());
  }
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  play::TCommandLine cmd;
  std::string error;
  if (!play::ParseCommandLine(argc, argv, cmd, error)) {
    std::fprintf(stderr, "%s: %s\n%s", kProgramName, error.c_str(), play::UsageText().c_str());
    return 2;
  }
  if (cmd.ShowHelp) {
    std::fputs(play::UsageText().c_str(), stdout);
    return 0;
  }

  TDADodovu logger(nullptr);
  try {
    AttachLogger(logger, cmd.LogLevel);
  } catch (const std::exception&) {
    std::fprintf(stderr, "%s: invalid log level %s\n", kProgramName, cmd.LogLevel.c_str());
    return 2;
  }

  const std::string libDir = cmd.LibDirGiven ? cmd.LibDir : platform::ProgramFolder() + "LibAV";
  FFLoader().SetLibraryPath(libDir);
  if (!FFLoader().Load(kPlayerLibraries)) {
    std::fprintf(stderr, "%s: %s\n", kProgramName, FFLoader().LastErrMsg().c_str());
    return 1;
  }

  int rc = 0;
  if (cmd.ShowVersion) {
    rc = PrintVersion();
  } else if (!cmd.Files.empty()) {
    std::fprintf(stderr, "%s: playing files is not available in this version\n", kProgramName);
    rc = 2;
  } else {
    std::fputs(play::UsageText().c_str(), stderr);
    rc = 2;
  }
  platform::ProcessMainThreadCalls();
  FFLoader().Unload(kPlayerLibraries);
  return rc;
}

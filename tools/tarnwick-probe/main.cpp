// tarnwick-probe: opens a media file with the decoder component and prints what it finds: the
// information text, or with --json the information records. Further modes (ProbeModes.h) run on
// the loaded file instead.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "FFDecode/Decoder.h"
#include "FFLoad/FFLoad.h"
#include "FFLog/FFLog.h"
#include "JsonOutput.h"
#include "Platform/MainThread.h"
#include "Platform/Paths.h"
#include "ProbeCommandLine.h"
#include "ProbeModes.h"

using namespace tw;

namespace {

constexpr const char* kProgramName = "tarnwick-probe";

// The modes beside the information text and --json.
std::vector<const probe::TProbeMode*> Modes() { return {&probe::DecodeMode()}; }

// Collects every mode's options in the order Modes() lists them, so the parser knows them beside
// its own; options that two modes share are passed on as they are.
std::vector<probe::TExtraOptionSpec> ModeOptions() {
  std::vector<probe::TExtraOptionSpec> options;
  for (const probe::TProbeMode* mode : Modes()) options.insert(options.end(), mode->Options.begin(), mode->Options.end());
  return options;
}

// Joins the modes' help lines in the same order as ModeOptions; each part already ends with "\n".
std::string ModeUsage() {
  std::string usage;
  for (const probe::TProbeMode* mode : Modes()) usage += mode->Usage;
  return usage;
}

// Log lines go to standard error; the program serves them on its main thread.
void AttachLogger(TDADodovu& ALogger) {
  // The level starts at warning; main applies --log-level only after attaching.
  ALogger.SetLogLevel(llWarning);
  ALogger.SetOnLog([](TObject*, int32_t, TLogLevel AMsgLevel, const std::string& AMsg) {
    // Flushed at once so each log line reaches standard error before any later output.
    std::fprintf(stderr, "[%s] %s\n", LogLevelName(AMsgLevel), AMsg.c_str());
    std::fflush(stderr);
  });
}

// Loads the libraries only to report their versions; answers 1 if loading fails or any of the five
// reports an empty version, while still printing the others.
int ShowVersion(const std::string& ALibDir) {
  FFLoader().SetLibraryPath(ALibDir);
  if (!FFLoader().Load(kDecoderLibraries)) {
    std::fprintf(stderr, "%s: %s\n", kProgramName, FFLoader().LastErrMsg().c_str());
    return 1;
  }
  std::printf("%s %s\n", kProgramName, TW_VERSION_STRING);
  bool ok = true;
  for (TLibrary lib : {avUtil, swResample, swScale, avCodec, avFormat}) {
    const std::string version = FFLoader().RuntimeVersion(lib);
    if (version.empty()) {
      ok = false;
      continue;
    }
    std::printf("%s %s (%s)\n", LibraryInfo(lib).BaseName, version.c_str(), FFLoader().LoadedPath(lib).c_str());
  }
  // Serves the queued main-thread calls, such as log lines, before the libraries go away.
  platform::ProcessMainThreadCalls();
  FFLoader().Unload(kDecoderLibraries);
  return ok ? 0 : 1;
}

// Answers 1 when the libraries or the file fail to load and 2 for a rejected --opt; otherwise it
// answers the mode's status or 0. AFailure carries the line for standard error.
int Probe(const probe::TProbeCommandLine& ACmd, const probe::TProbeMode* AMode, const std::string& ALibDir,
          std::string& AFailure) {
  TFFDecoder decoder(nullptr);
  if (!decoder.LoadAVLib(ALibDir)) {
    AFailure = std::string(kProgramName) + ": " + decoder.LastErrMsg();
    return 1;
  }
  // Declared only after a successful LoadAVLib, so every later return closes the file, serves
  // pending main-thread calls and unloads the libraries, in that order.
  struct TUnload {
    TFFDecoder& Decoder;
    ~TUnload() {
      Decoder.CloseFile();
      platform::ProcessMainThreadCalls();
      Decoder.UnloadAVLib();
    }
  } unload{decoder};

  if (ACmd.ReadTimeout) decoder.SetReadTimeout(*ACmd.ReadTimeout);
  // Set in command-line order before LoadFile; the first rejected option stops the run.
  for (const auto& [name, value] : ACmd.LibOptions) {
    if (!decoder.opt_default(name, value)) {
      AFailure = std::string(kProgramName) + ": --opt " + name + "=" + value + ": " + decoder.LastErrMsg();
      return 2;
    }
  }
  // A missing --format is passed on as "".
  if (!decoder.LoadFile(ACmd.File, ACmd.Format.value_or(""))) {
    platform::ProcessMainThreadCalls();  // the log lines of the failed load
    AFailure = std::string(kProgramName) + ": " + decoder.LastErrMsg();
    return 1;
  }
  platform::ProcessMainThreadCalls();

  // A wanted mode replaces both the information text and the JSON output.
  if (AMode) return AMode->Run(ACmd, decoder, AFailure);
  if (ACmd.Json) {
    const auto info = decoder.MediaInfo();
    // When MediaInfo gives nothing, nothing is printed and the status stays 0.
    if (info) std::fputs(probe::MediaInfoJson(*info, decoder.ForceFormat()).c_str(), stdout);
  } else {
    std::fputs(decoder.FileInfoText().c_str(), stdout);
  }
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  probe::TProbeCommandLine cmd;
  std::string error;
  if (!probe::ParseProbeCommandLine(argc, argv, ModeOptions(), cmd, error)) {
    std::fprintf(stderr, "%s: %s\nRun %s --help for the options.\n", kProgramName, error.c_str(), kProgramName);
    return 2;
  }
  // Help is answered before anything else, including --version, and loads no libraries.
  if (cmd.ShowHelp) {
    std::fputs(probe::ProbeUsageText(ModeUsage()).c_str(), stdout);
    return 0;
  }
  const probe::TProbeMode* mode = nullptr;
  // The first mode whose Wanted answers true is used; any error a Wanted sets is reported below.
  for (const probe::TProbeMode* m : Modes()) {
    if (m->Wanted && m->Wanted(cmd, error)) {
      mode = m;
      break;
    }
  }
  if (!error.empty()) {
    std::fprintf(stderr, "%s: %s\nRun %s --help for the options.\n", kProgramName, error.c_str(), kProgramName);
    return 2;
  }

  // Created before any library loads so that their log lines reach standard error.
  TDADodovu logger(nullptr);
  AttachLogger(logger);
  if (!cmd.LogLevel.empty()) {
    try {
      DefaultLogger()->OptLogLevel(cmd.LogLevel);
    } catch (const std::exception&) {
      std::fprintf(stderr, "%s: --log-level: the logger does not take %s\n", kProgramName, cmd.LogLevel.c_str());
      return 2;
    }
  }

  // Without --lib-dir, "LibAV" under the program folder is used; a given but empty --lib-dir is
  // kept empty.
  const std::string libDir = cmd.LibDirGiven ? cmd.LibDir : platform::ProgramFolder() + "LibAV";
  std::string failure;
  int rc = 1;
  // An exception from loading or from a mode becomes a failure line with status 1.
  try {
    rc = cmd.ShowVersion ? ShowVersion(libDir) : Probe(cmd, mode, libDir, failure);
  } catch (const std::exception& e) {
    failure = std::string(kProgramName) + ": " + e.what();
    rc = 1;
  }
  platform::ProcessMainThreadCalls();
  // The reason of a failure is the last line: nothing the program logs comes after it.
  if (!failure.empty()) {
    // Detaching the handler keeps later log lines from following the failure line.
    logger.SetOnLog(nullptr);
    std::fprintf(stderr, "%s\n", failure.c_str());
  }
  return rc;
}

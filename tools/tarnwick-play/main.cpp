// tarnwick-play: the command-line front end of the player components. It plays one file in a
// window of the player's own, prints the player's state and position events on standard output
// and runs a timed list of commands from its main loop.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>

#include "CommandLine.h"
#include "Commands.h"
#include "FFLoad/FFLoad.h"
#include "FFLog/FFLog.h"
#include "FFPlay/Player.h"
#include "Platform/MainThread.h"
#include "Platform/Paths.h"
#include "PlayerControl.h"

using namespace tw;

namespace {

constexpr const char* kProgramName = "tarnwick-play";

// The longest the main loop sleeps between its checks of the signals and the command list.
constexpr int kMainLoopTickMs = 20;
// How long the program waits for the last psStop after the playback has been stopped.
constexpr int kFinalStateWaitMs = 3000;

// Set by the signal handler; the main loop turns it into a stop.
volatile std::sig_atomic_t gStopSignal = 0;

extern "C" void OnStopSignal(int ASignal) { gStopSignal = ASignal; }

void InstallSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  // A second signal while the playback winds down ends the program the ordinary way.
  action.sa_flags = SA_RESETHAND;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

// Log lines go to standard error; the main loop of this program serves them.
void AttachLogger(TDADodovu& ALogger) {
  ALogger.SetLogLevel(llWarning);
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

int ShowVersion(const std::string& ALibDir) {
  FFLoader().SetLibraryPath(ALibDir);
  if (!FFLoader().Load(kPlayerLibraries)) {
    std::fprintf(stderr, "%s: %s\n", kProgramName, FFLoader().LastErrMsg().c_str());
    return 1;
  }
  const int rc = PrintVersion();
  platform::ProcessMainThreadCalls();
  FFLoader().Unload(kPlayerLibraries);
  return rc;
}

// "stats shown=N early_drops=N late_drops=N av_mean_ms=X av_p95_ms=X av_max_ms=X"
void PrintStatistics(TCustomPlayer::TDisplayStatistics AStats) {
  double mean = 0;
  double p95 = 0;
  double max = 0;
  auto& d = AStats.AVDiffMs;
  if (!d.empty()) {
    std::sort(d.begin(), d.end());
    double sum = 0;
    for (float v : d) sum += v;
    mean = sum / static_cast<double>(d.size());
    p95 = d[std::min(d.size() - 1, static_cast<size_t>(std::ceil(0.95 * static_cast<double>(d.size()))) - 1)];
    max = d.back();
  }
  std::printf("stats shown=%d early_drops=%d late_drops=%d av_mean_ms=%.1f av_p95_ms=%.1f av_max_ms=%.1f\n",
              AStats.Shown, AStats.EarlyDrops, AStats.LateDrops, mean, p95, max);
  std::fflush(stdout);
}

// What the player's events have told the main loop. Written and read on the main thread only:
// the player delivers its events there.
struct TRunState {
  std::optional<std::chrono::steady_clock::time_point> PlayingSince;  // the first psPlay
  bool Ended = false;    // psEnd
  bool Stopped = false;  // psStop
};

int Play(const play::TCommandLine& ACmd, const std::string& ALibDir) {
  TRUDuzivu player(nullptr);
  if (!player.LoadAVLib(ALibDir)) {
    std::fprintf(stderr, "%s: %s\n", kProgramName, player.LastErrMsg().c_str());
    return 1;
  }
  std::string error;
  if (!play::ApplyPlayerOptions(ACmd, player, error)) {
    std::fprintf(stderr, "%s: %s\n", kProgramName, error.c_str());
    player.UnloadAVLib();
    return 2;
  }

  TRunState run;
  player.SetOnState([&run](TObject*, TPlayState AState) {
    std::printf("state %s\n", play::PlayStateName(AState));
    std::fflush(stdout);
    if (AState == psPlay && !run.PlayingSince) run.PlayingSince = std::chrono::steady_clock::now();
    if (AState == psEnd) run.Ended = true;
    if (AState == psStop) run.Stopped = true;
  });
  player.SetOnPosition([](TObject*, int64_t APTS) {
    std::printf("position %lld\n", static_cast<long long>(APTS));
    std::fflush(stdout);
  });

  InstallSignalHandlers();
  // A playback that ends by itself with a new error (a filter that cannot be built, say) ends
  // the program with that error.
  const std::string errorAtOpen = player.LastErrMsg();
  if (!player.Open(ACmd.File, static_cast<TWindowHandle>(ACmd.WindowId.value_or(0)), ACmd.Paused)) {
    std::fprintf(stderr, "%s: %s\n", kProgramName, player.LastErrMsg().c_str());
    player.SetOnState(nullptr);
    player.SetOnPosition(nullptr);
    platform::ProcessMainThreadCalls();
    player.UnloadAVLib();
    return 1;
  }
  play::ApplyStreamChoice(ACmd, player);

  bool stopRequested = false;

  play::TCommandScheduler scheduler(ACmd.Commands);
  while (!run.Stopped && !(run.Ended && !ACmd.KeepOpen)) {
    if (gStopSignal != 0) {
      stopRequested = true;
      LogFmt(nullptr, llInfo, "Stopping on signal %d.", static_cast<int>(gStopSignal));
      break;
    }
    int waitMs = kMainLoopTickMs;
    if (run.PlayingSince) {
      const double elapsed =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - *run.PlayingSince).count();
      bool stop = false;
      for (const play::TTimedCommand& command : scheduler.Due(elapsed)) {
        LogFmt(nullptr, llInfo, "Command at %.3f s: %s", elapsed, command.Text.c_str());
        play::ApplyCommand(player, command);
        if (command.Id == play::TCommandId::Stop) {
          stop = true;
          stopRequested = true;
          break;
        }
      }
      if (stop) break;
      if (const auto next = scheduler.NextTime()) {
        const double untilNext = std::ceil((*next - elapsed) * 1000.0);
        waitMs = static_cast<int>(std::clamp(untilNext, 1.0, static_cast<double>(kMainLoopTickMs)));
      }
    }
    platform::WaitAndProcessMainThreadCalls(waitMs);
  }

  // Whatever ended the loop, the playback ends here; its last psStop is still printed.
  player.Stop(true);
  platform::RunMainLoop([&run] { return run.Stopped; }, kFinalStateWaitMs);
  player.SetOnState(nullptr);
  player.SetOnPosition(nullptr);
  platform::ProcessMainThreadCalls();
  if (ACmd.Stats) PrintStatistics(player.DisplayStatistics());
  int rc = 0;
  if (!run.Ended && !stopRequested && player.LastErrMsg() != errorAtOpen && !player.LastErrMsg().empty()) {
    std::fprintf(stderr, "%s: %s\n", kProgramName, player.LastErrMsg().c_str());
    rc = 1;
  }
  player.UnloadAVLib();
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  play::TCommandLine cmd;
  std::string error;
  if (!play::ParseCommandLine(argc, argv, cmd, error)) {
    std::fprintf(stderr, "%s: %s\nRun %s --help for the options.\n", kProgramName, error.c_str(), kProgramName);
    return 2;
  }
  if (cmd.ShowHelp) {
    std::fputs(play::UsageText().c_str(), stdout);
    return 0;
  }

  TDADodovu logger(nullptr);
  AttachLogger(logger);
  if (!play::ApplyLoggerOptions(cmd, *DefaultLogger(), error)) {
    std::fprintf(stderr, "%s: %s\n", kProgramName, error.c_str());
    return 2;
  }

  const std::string libDir = cmd.LibDirGiven ? cmd.LibDir : platform::ProgramFolder() + "LibAV";
  const int rc = cmd.ShowVersion ? ShowVersion(libDir) : Play(cmd, libDir);
  platform::ProcessMainThreadCalls();
  return rc;
}

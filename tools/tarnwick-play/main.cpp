// tarnwick-play: the command-line front end of the player components. It plays one file in a
// window of the player's own, answers the keys pressed in that window, shows the playback's
// progress (a status line on a terminal, the player's state and position events otherwise) and
// runs a timed list of commands from its main loop.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <atomic>
#include <cerrno>
#include <optional>
#include <string>
#include <thread>

#include <semaphore.h>
#include <unistd.h>

#include "CommandLine.h"
#include "Commands.h"
#include "FFLoad/FFLoad.h"
#include "FFLog/FFLog.h"
#include "FFPlay/Player.h"
#include "Platform/MainThread.h"
#include "Platform/Paths.h"
#include "Failure.h"
#include "Keys.h"
#include "PlayerControl.h"
#include "RunState.h"
#include "Status.h"
#include "filters/vf_eq.h"
#include "filters/vf_hue.h"

using namespace tw;

namespace {

constexpr const char* kProgramName = "tarnwick-play";

// The main loop sleeps until a call for it arrives (the player's events, the log, a key), a
// timed command is due or a stop signal comes; this only bounds a wait.
constexpr int kMainLoopWaitMs = 1000;
// How long the program waits for the last psStop after the playback has been stopped.
constexpr int kFinalStateWaitMs = 3000;

// Set by the signal handler; the main loop turns it into a stop.
volatile std::sig_atomic_t gStopSignal = 0;
// The handler may only post the semaphore; a thread of its own wakes the main loop.
sem_t gStopPosted;

extern "C" void OnStopSignal(int ASignal) {
  gStopSignal = ASignal;
  sem_post(&gStopPosted);
}

// Wakes the main loop when a stop signal has come, for as long as it lives.
class TSignalWaker {
 public:
  TSignalWaker() {
    sem_init(&gStopPosted, 0, 0);
    FThread = std::thread([this] {
      for (;;) {
        while (sem_wait(&gStopPosted) != 0 && errno == EINTR) {
        }
        if (FQuit.load()) return;
        platform::PostToMainThread([] {});
      }
    });
  }
  ~TSignalWaker() {
    FQuit.store(true);
    sem_post(&gStopPosted);
    FThread.join();
    sem_destroy(&gStopPosted);
  }
  TSignalWaker(const TSignalWaker&) = delete;
  TSignalWaker& operator=(const TSignalWaker&) = delete;

 private:
  std::atomic<bool> FQuit{false};
  std::thread FThread;
};

void InstallSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  // A second signal while the playback winds down ends the program the ordinary way.
  action.sa_flags = SA_RESETHAND;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

// What the program writes for a person at a terminal, and what it keeps to explain a failure.
// Used on the main thread only: the logger and the player deliver there.
struct TConsole {
  std::optional<play::TStatusWriter> Status;  // standard output is a terminal, without --events
  play::TErrorTrail Trail;
};
TConsole gConsole;

// Log lines go to standard error, above the status line; the main loop of this program serves
// them.
void AttachLogger(TDADodovu& ALogger) {
  ALogger.SetLogLevel(llWarning);
  ALogger.SetOnLog([](TObject*, int32_t AThreadID, TLogLevel AMsgLevel, const std::string& AMsg) {
    gConsole.Trail.Note(AThreadID, AMsgLevel, AMsg);
    if (gConsole.Status) gConsole.Status->Hide();
    std::fprintf(stderr, "[%s] %s\n", LogLevelName(AMsgLevel), AMsg.c_str());
    std::fflush(stderr);
    if (gConsole.Status) gConsole.Status->Restore();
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

// The file's name as a person reads it in a line of text: its last path component.
std::string ShownName(const std::string& AFile) { return WindowTitleOf(AFile); }

// Plays ACmd.File. Returns the exit status; AFailure gets the last line for standard error when
// playing failed (main writes it after everything else).
int Play(const play::TCommandLine& ACmd, const std::string& ALibDir, std::string& AFailure) {
  TRUDuzivu player(nullptr);
  if (!player.LoadAVLib(ALibDir)) {
    AFailure = std::string(kProgramName) + ": " + player.LastErrMsg();
    return 1;
  }
  // The native filters: "nativeeq" and "nativehue" in --vf, and the eq and hue commands.
  if (RegisterNativeEq(true)) RegisterNativeHue(true);
  std::string error;
  if (!play::ApplyPlayerOptions(ACmd, player, error)) {
    AFailure = std::string(kProgramName) + ": " + error;
    player.UnloadAVLib();
    return 2;
  }

  const bool forPeople = !ACmd.Events && isatty(STDOUT_FILENO);
  if (forPeople) gConsole.Status.emplace(stdout);
  play::TStatus status;
  status.Volume = player.AudioVolume();
  status.Mute = player.Mute();
  int32_t frameWidth = -1;
  int32_t frameHeight = -1;
  auto showStatus = [&] {
    if (!gConsole.Status) return;
    status.Volume = player.AudioVolume();
    status.Mute = player.Mute();
    status.Speed = player.PlaybackSpeed();
    gConsole.Status->Show(play::StatusLine(status));
  };

  play::TRunState run;
  player.SetOnFileOpen([&](TObject*, int64_t ADuration, int32_t AFrameWidth, int32_t AFrameHeight, int32_t&,
                           int32_t&) {
    status.Duration = ADuration;
    frameWidth = AFrameWidth;
    frameHeight = AFrameHeight;
  });
  player.SetOnState([&](TObject*, TPlayState AState) {
    run.OnState(AState, std::chrono::steady_clock::now());
    if (gConsole.Status) {
      status.State = AState;
      gConsole.Status->Note(play::StateChangeText(AState, ShownName(ACmd.File)));
      showStatus();
    } else {
      std::printf("state %s\n", play::PlayStateName(AState));
      std::fflush(stdout);
    }
  });
  player.SetOnPosition([&](TObject*, int64_t APTS) {
    if (gConsole.Status) {
      status.Position = APTS;
      showStatus();
    } else {
      std::printf("position %lld\n", static_cast<long long>(APTS));
      std::fflush(stdout);
    }
  });

  // Keys and double clicks in the player's own window.
  bool stopRequested = false;
  auto applyKey = [&](const play::TKeyCommand& ACommand) {
    if (ACommand.Action == play::TKeyAction::None) return;
    play::ApplyKeyCommand(player, ACommand);
    if (ACommand.Action == play::TKeyAction::Quit) stopRequested = true;
    if (ACommand.Action == play::TKeyAction::Speed)
      LogFmt(nullptr, llInfo, "Speed %sx", play::SpeedText(player.PlaybackSpeed()).c_str());
    showStatus();
  };
  player.SetOnKeyDown([&](TObject*, int32_t AKey, uint32_t AModifiers, bool ARepeat) {
    applyKey(play::KeyCommand(AKey, AModifiers, ARepeat, player.is_full_screen()));
  });
  player.SetOnDblClick([&](TObject*, int32_t AButton, int32_t, int32_t) { applyKey(play::DblClickCommand(AButton)); });

  auto detach = [&] {
    player.SetOnState(nullptr);
    player.SetOnPosition(nullptr);
    player.SetOnFileOpen(nullptr);
    player.SetOnKeyDown(nullptr);
    player.SetOnDblClick(nullptr);
    platform::ProcessMainThreadCalls();
    if (gConsole.Status) gConsole.Status->Finish();
  };
  auto failure = [&] {
    play::TFailure f;
    f.File = ACmd.File;
    f.Error = player.LastErrMsg();
    f.Cause = gConsole.Trail.Cause(f.Error);
    f.Filters = play::PlayerVideoFilters(ACmd).value_or("");  // with the eq and hue commands' filters
    f.FrameWidth = frameWidth;
    f.FrameHeight = frameHeight;
    return play::FailureLine(f);
  };

  const TSignalWaker signalWaker;
  InstallSignalHandlers();
  // A playback that ends by itself with a new error (a filter that cannot be built, say) ends
  // the program with that error.
  const std::string errorAtOpen = player.LastErrMsg();
  gConsole.Trail.Mark();
  if (!player.Open(ACmd.File, static_cast<TWindowHandle>(ACmd.WindowId.value_or(0)), ACmd.Paused)) {
    platform::ProcessMainThreadCalls();  // the log lines of the failed open
    AFailure = failure();
    detach();
    player.UnloadAVLib();
    return 1;
  }
  play::ApplyStreamChoice(ACmd, player);

  play::TCommandScheduler scheduler(ACmd.Commands);
  while (!run.Finished(ACmd.KeepOpen) && !stopRequested) {
    if (gStopSignal != 0) {
      stopRequested = true;
      LogFmt(nullptr, llInfo, "Stopping on signal %d.", static_cast<int>(gStopSignal));
      break;
    }
    int waitMs = kMainLoopWaitMs;
    if (const auto elapsed = run.Elapsed(std::chrono::steady_clock::now())) {
      bool stop = false;
      for (const play::TTimedCommand& command : scheduler.Due(*elapsed)) {
        LogFmt(nullptr, llInfo, "Command at %.3f s: %s", *elapsed, command.Text.c_str());
        play::ApplyCommand(player, command);
        showStatus();
        if (command.Id == play::TCommandId::Stop) {
          stop = true;
          stopRequested = true;
          break;
        }
      }
      if (stop) break;
      if (const auto next = scheduler.NextTime()) {
        const double untilNext = std::ceil((*next - *elapsed) * 1000.0);
        waitMs = static_cast<int>(std::clamp(untilNext, 1.0, static_cast<double>(kMainLoopWaitMs)));
      }
    }
    platform::WaitAndProcessMainThreadCalls(waitMs);
  }

  // Whatever ended the loop, the playback ends here; its last psStop is still printed.
  player.Stop(true);
  platform::RunMainLoop([&run] { return run.Stopped(); }, kFinalStateWaitMs);
  detach();
  if (ACmd.Stats) PrintStatistics(player.DisplayStatistics());
  int rc = 0;
  if (!run.Ended() && !stopRequested && player.LastErrMsg() != errorAtOpen && !player.LastErrMsg().empty()) {
    AFailure = failure();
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
  std::string failure;
  const int rc = cmd.ShowVersion ? ShowVersion(libDir) : Play(cmd, libDir, failure);
  platform::ProcessMainThreadCalls();
  // The reason of a failure is the last line: nothing the program logs comes after it.
  if (!failure.empty()) {
    logger.SetOnLog(nullptr);
    std::fprintf(stderr, "%s\n", failure.c_str());
  }
  return rc;
}

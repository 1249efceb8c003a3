// Seek latency of the player: the time from a Seek request to the first decoded audio chunk after
// the target handed to the sound device. Plays FILE (sound only) to SDL's disk driver at the pace
// of a sound card, seeks back and forth between two positions and prints the figures.
//
//   seek-latency FILE [SEEKS]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "FFLoad/FFLoad.h"
#include "FFLog/FFLog.h"
#include "FFPlay/Player.h"
#include "Platform/MainThread.h"

using namespace tw;
using TClock = std::chrono::steady_clock;

namespace {

int64_t NowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(TClock::now().time_since_epoch()).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE [SEEKS]\n", argv[0]);
    return 2;
  }
  const int seeks = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
  setenv("SDL_DISKAUDIOFILE", "/dev/null", 0);

  TDADodovu logger(nullptr);
  logger.SetLogLevel(llError);
  TRUDuzivu player(nullptr);
  if (!player.LoadAVLib("")) {
    std::fprintf(stderr, "%s\n", player.LastErrMsg().c_str());
    return 1;
  }
  player.SetDisableVideo(true);
  player.SetDisableDisplay(true);
  player.SetAudioDriver(adDisk);
  player.SetAudioHook(true);

  // The request: its time and the window the first chunk after it must fall into.
  std::atomic<int64_t> requestedAt{0};
  std::atomic<int64_t> targetUs{-1};
  std::atomic<int64_t> answeredAt{0};
  player.SetOnAudioHook([&](TObject*, int64_t APTS, uint8_t*, int32_t, int32_t, int32_t) {
    const int64_t target = targetUs.load();
    if (target < 0 || answeredAt.load() != 0) return;
    if (APTS >= target - 100000 && APTS <= target + 500000) answeredAt = NowUs();
  });

  if (!player.Open(argv[1])) {
    std::fprintf(stderr, "%s\n", player.LastErrMsg().c_str());
    return 1;
  }
  platform::RunMainLoop([] { return false; }, 500);

  std::vector<double> ms;
  for (int i = 0; i < seeks; ++i) {
    const int64_t target = (i % 2 == 0 ? 6 : 2) * 1000000LL;
    answeredAt = 0;
    targetUs = target;
    requestedAt = NowUs();
    player.Seek(target, TSeekFlags{}, false);
    const bool answered = platform::RunMainLoop([&] { return answeredAt.load() != 0; }, 2000);
    targetUs = -1;
    if (!answered) {
      std::fprintf(stderr, "seek %d to %.1f s: no audio within 2 s\n", i, target / 1e6);
      continue;
    }
    ms.push_back((answeredAt - requestedAt) / 1000.0);
    platform::RunMainLoop([] { return false; }, 300);  // let it play a little
  }
  player.Stop(true);
  player.UnloadAVLib();
  if (ms.empty()) return 1;
  std::sort(ms.begin(), ms.end());
  const auto at = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<size_t>(q * ms.size()))]; };
  std::printf("seek latency over %zu seeks: median %.1f ms, p95 %.1f ms, max %.1f ms\n", ms.size(), at(0.5), at(0.95),
              ms.back());
  return 0;
}

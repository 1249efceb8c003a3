// Time to the first picture on screen: from the Open call to the first presented picture, and
// from a seek request to the first presented picture of the new position. Plays FILE in a
// window of the player's own (needs a display) with sound to SDL's disk driver, then prints the
// figures.
//
//   first-picture FILE [SEEKS] [OPENS]
//
// The open is repeated OPENS times (default 5), each on a fresh playback. The seeks (default 20)
// go to positions spread over the file, chosen off the key frames and alternately forward and
// backward, with about 300 ms of playback between them, and are made the way the main window's
// track bar makes them (Seek to a time, default flags: the playback goes on from the key frame
// at or before the target). Each is timed from the request to the presentation of the first
// picture of the new position: one that is not where the old run would be by then and not after
// the target's neighbourhood (target + 0.5 s). A picture presented before the request never
// counts. The times are the player's own presentation stamps
// (LastShownPicture), so the figures do not depend on how often this program looks.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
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

// How long a seek may take to show its target: longer than the key-frame distance of the clips
// (250 pictures) at real-time pace, since a seek may land on the key frame before the target.
constexpr int kSeekAnswerMs = 3000;

int64_t NowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(TClock::now().time_since_epoch()).count();
}

// Serves the main thread, looking at ADone about every millisecond, for up to ATimeoutMs.
template <typename TPredicate>
bool WaitFor(TPredicate ADone, int ATimeoutMs) {
  const int64_t deadline = NowUs() + int64_t{ATimeoutMs} * 1000;
  for (;;) {
    platform::ProcessMainThreadCalls();
    if (ADone()) return true;
    if (NowUs() >= deadline) return false;
    platform::WaitAndProcessMainThreadCalls(1);
  }
}

struct TFigures {
  double Median = 0;
  double P95 = 0;
  double Max = 0;
};

TFigures Summarise(std::vector<double> AMs) {
  std::sort(AMs.begin(), AMs.end());
  const auto at = [&](double q) { return AMs[std::min(AMs.size() - 1, static_cast<size_t>(q * AMs.size()))]; };
  return {at(0.5), at(0.95), AMs.back()};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE [SEEKS] [OPENS]\n", argv[0]);
    return 2;
  }
  const char* file = argv[1];
  const int seeks = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
  const int opens = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
  setenv("SDL_DISKAUDIOFILE", "/dev/null", 0);

  TDADodovu logger(nullptr);
  logger.SetLogLevel(llError);
  TRUDuzivu player(nullptr);
  if (!player.LoadAVLib("")) {
    std::fprintf(stderr, "%s\n", player.LastErrMsg().c_str());
    return 1;
  }
  player.SetAudioDriver(adDisk);
  player.SetScreenWidth(960);
  player.SetScreenHeight(540);
  std::atomic<int64_t> durationUs{0};
  player.SetOnFileOpen([&](TObject*, int64_t ADuration, int32_t, int32_t, int32_t&, int32_t&) {
    durationUs = ADuration;
  });

  // Open to the first picture. Each open starts a new playback; the last one stays for the seeks.
  std::vector<double> openMs;
  double firstPts = 0;
  for (int i = 0; i < opens; ++i) {
    const int64_t before = player.LastShownPicture().Count;
    const int64_t requestedAt = NowUs();
    if (!player.Open(file)) {
      std::fprintf(stderr, "%s\n", player.LastErrMsg().c_str());
      player.UnloadAVLib();
      return 1;
    }
    if (!WaitFor([&] { return player.LastShownPicture().Count != before; }, 5000)) {
      std::fprintf(stderr, "open %d: no picture within 5 s\n", i);
      player.Stop(true);
      player.UnloadAVLib();
      return 1;
    }
    const auto shown = player.LastShownPicture();
    openMs.push_back((shown.PresentedAtUs - requestedAt) / 1000.0);
    firstPts = shown.Pts;
    if (i + 1 < opens) {
      WaitFor([] { return false; }, 200);
      player.Stop(true);
      platform::ProcessMainThreadCalls();
    }
  }
  WaitFor([] { return false; }, 500);

  // The seeks: the first picture's time is the file's origin, as the targets are counted from its
  // start. Targets are spread over the file, a fixed odd offset off the frame and key-frame grid,
  // alternately in the second half (forward) and the first half (backward).
  const double duration = durationUs.load() > 0 ? durationUs.load() / 1e6 : 10.0;
  const int pairs = (seeks + 1) / 2;
  std::vector<double> seekMs;  // to the first picture of the new position
  int missed = 0;
  for (int i = 0; i < seeks; ++i) {
    const int k = i / 2;
    const double step = pairs > 1 ? 0.35 * k / (pairs - 1) : 0.0;
    const double fraction = (i % 2 == 0 ? 0.5 : 0.05) + step;
    const double target = std::min(fraction * duration + 0.123, duration - 1.5);
    const auto old = player.LastShownPicture();
    const int64_t requestedAt = NowUs();
    player.Seek(static_cast<int64_t>(target * 1e6), TSeekFlags{}, false);
    // LastShownPicture holds the newest picture; with pictures 17-40 ms apart a look every
    // millisecond sees each one.
    int64_t answeredAt = 0;
    int64_t seen = old.Count;
    const bool answered = WaitFor(
        [&] {
          const auto shown = player.LastShownPicture();
          if (shown.Count == seen) return false;
          seen = shown.Count;
          if (shown.PresentedAtUs < requestedAt) return false;
          const double oldRun = old.Pts + (shown.PresentedAtUs - old.PresentedAtUs) / 1e6;
          if (std::abs(shown.Pts - oldRun) <= 0.25 || shown.Pts - firstPts > target + 0.5) return false;
          answeredAt = shown.PresentedAtUs;
          return true;
        },
        kSeekAnswerMs);
    if (!answered) {
      std::fprintf(stderr, "seek %d to %.3f s: no picture of the new position within %d ms\n", i, target,
                   kSeekAnswerMs);
      ++missed;
      continue;
    }
    seekMs.push_back((answeredAt - requestedAt) / 1000.0);
    WaitFor([] { return false; }, 300);  // let it play a little
  }
  player.Stop(true);
  platform::ProcessMainThreadCalls();
  player.SetOnFileOpen(nullptr);
  player.UnloadAVLib();

  const TFigures open = Summarise(openMs);
  std::printf("open to first picture over %zu opens: median %.1f ms, p95 %.1f ms, max %.1f ms\n", openMs.size(),
              open.Median, open.P95, open.Max);
  if (seekMs.empty()) {
    std::printf("seek to first picture: no seek answered\n");
    return 1;
  }
  const TFigures seek = Summarise(seekMs);
  std::printf("seek to first picture of the new position over %zu seeks: median %.1f ms, p95 %.1f ms, max %.1f ms",
              seekMs.size(), seek.Median, seek.P95, seek.Max);
  if (missed > 0) std::printf(" (%d unanswered within %d ms)", missed, kSeekAnswerMs);
  std::printf("\n");
  return missed > 0 ? 1 : 0;
}

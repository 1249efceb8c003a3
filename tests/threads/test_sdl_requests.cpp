// The host reports resizes on its thread while the play thread applies them.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "FFPlay/Player.h"

using namespace tw;

namespace {

class TRequestPlayer : public TCustomPlayer {
 public:
  TRequestPlayer() : TCustomPlayer(nullptr) {}
  using TCustomPlayer::ApplyScreenRequests;
  using TCustomPlayer::TScreenEvent;
};

}  // namespace

TEST(ScreenRequests, ResizeIsNeverSeenHalfWritten) {
  TRequestPlayer p;
  std::atomic<bool> done{false};
  // Every size the host reports has a width of twice its height; a width from one report with
  // the height of another would break that.
  std::thread host([&] {
    for (int i = 1; i <= 20000; ++i) {
      p.ScreenResized(2 * i, i);
      if (i % 7 == 0) p.ScreenExposed();
    }
    done = true;
  });
  int applied = 0;
  int last = 0;
  while (true) {
    const bool finished = done.load();
    const auto r = p.ApplyScreenRequests();
    if (r == TRequestPlayer::TScreenEvent::Resized) {
      ++applied;
      ASSERT_EQ(p.ScreenWidth(), 2 * p.ScreenHeight());
      ASSERT_GT(p.ScreenHeight(), last);  // sizes arrive in order, each at most once
      last = p.ScreenHeight();
    }
    if (finished && r == TRequestPlayer::TScreenEvent::Ignore) break;
  }
  host.join();
  EXPECT_GT(applied, 0);
  EXPECT_EQ(last, 20000);  // the latest report is never lost
  EXPECT_EQ(p.ApplyScreenRequests(), TRequestPlayer::TScreenEvent::Ignore);
}

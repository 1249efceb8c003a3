// tarnwick-play's view of the playback from the player's state events, and the clock of its timed
// commands.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "RunState.h"

using namespace tw;
using namespace tw::play;

namespace {

using TClock = TRunState::TClock;

struct TDelivered {
  TPlayState State;
  int Ms;  // when it was delivered, from the test's zero
};

}  // namespace

// The commands' clock starts with the first state the program is told about. The player may fold
// psPlay into the psPause that follows it (opened paused, slow delivery): then psPause is first,
// and a clock that waited for psPlay never started, so "--paused --commands '0.3 stop'" ran on
// for ever.
TEST(RunState, TheCommandClockStartsAtTheFirstStateWhateverItIs) {
  struct TCase {
    const char* Name;
    std::vector<TDelivered> States;
    int StartMs;  // -1: not started
  } cases[] = {
      {"nothing yet", {}, -1},
      {"play", {{psPlay, 40}}, 40},
      {"play then pause", {{psPlay, 40}, {psPause, 90}}, 40},
      {"pause alone (play folded into it)", {{psPause, 70}}, 70},
      {"pause then resume", {{psPause, 70}, {psResume, 300}}, 70},
      {"step first", {{psStep, 25}, {psPause, 60}}, 25},
      {"end first", {{psEnd, 15}}, 15},
      {"stop first", {{psStop, 10}}, 10},
      {"a later play does not restart it", {{psPlay, 5}, {psPause, 50}, {psPlay, 400}}, 5},
  };
  const TClock::time_point zero = TClock::now();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TRunState run;
    for (const TDelivered& d : c.States) run.OnState(d.State, zero + std::chrono::milliseconds(d.Ms));
    const std::optional<double> elapsed = run.Elapsed(zero + std::chrono::milliseconds(1000));
    if (c.StartMs < 0) {
      EXPECT_FALSE(elapsed.has_value());
      EXPECT_FALSE(run.Started());
    } else {
      ASSERT_TRUE(elapsed.has_value());
      EXPECT_NEAR(*elapsed, (1000 - c.StartMs) / 1000.0, 1e-9);
    }
  }
}

TEST(RunState, FollowsPauseEndAndStop) {
  struct TCase {
    const char* Name;
    std::vector<TPlayState> States;
    bool Paused;
    bool Ended;
    bool Stopped;
    bool FinishedKeepOpen;
    bool Finished;
  } cases[] = {
      {"playing", {psPlay}, false, false, false, false, false},
      {"paused", {psPlay, psPause}, true, false, false, false, false},
      {"opened paused", {psPause}, true, false, false, false, false},
      {"resumed", {psPlay, psPause, psResume}, false, false, false, false, false},
      {"stepped", {psPause, psStep}, true, false, false, false, false},
      {"at the end", {psPlay, psEnd}, false, true, false, false, true},
      {"stopped", {psPlay, psStop}, false, false, true, true, true},
      {"stopped at the end", {psPlay, psEnd, psStop}, false, true, true, true, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TRunState run;
    for (TPlayState s : c.States) run.OnState(s, TClock::now());
    EXPECT_EQ(run.Paused(), c.Paused);
    EXPECT_EQ(run.Ended(), c.Ended);
    EXPECT_EQ(run.Stopped(), c.Stopped);
    EXPECT_EQ(run.Finished(true), c.FinishedKeepOpen);
    EXPECT_EQ(run.Finished(false), c.Finished);
    EXPECT_EQ(run.LastState(), c.States.back());
  }
}

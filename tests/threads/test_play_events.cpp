/*
 * Checks the play-event ring. Pushing an entry of the same kind as the newest one replaces it. Ten
 * entries that cannot fold leave the newest nine, from any starting index. The ring's event is set
 * exactly while entries are pending, or after a Wake until the next Pop. A consumer thread sees
 * positions in rising order, ending with the last. Drain and Describe turn a ring's contents into
 * a string, so whole sequences compare in one assertion.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "FFPlay/PlayEvent.h"
#include "FFPlay/PlayerTypes.h"

using namespace tw;
using namespace tw::platform;

namespace {

// Builders for the three entry kinds the tests push; a quit carries value 0.
TPlayEventItem Pos(int64_t AValue) { return {pekPosition, AValue}; }
TPlayEventItem State(TPlayState AValue) { return {pekState, AValue}; }
TPlayEventItem Quit() { return {pekQuit, 0}; }

// Pops until the ring answers pekNone, returning the entries oldest first.
std::vector<TPlayEventItem> Drain(TPlayEvent& ARing) {
  std::vector<TPlayEventItem> out;
  for (TPlayEventItem item = ARing.Pop(); item.Kind != pekNone; item = ARing.Pop()) out.push_back(item);
  return out;
}

// Renders each entry as (kind,value), so sequences compare as strings and a failure prints both of
// them.
std::string Describe(const std::vector<TPlayEventItem>& AItems) {
  std::string s;
  for (const auto& i : AItems)
    s.append("(").append(std::to_string(i.Kind)).append(",").append(std::to_string(i.Value)).append(")");
  return s;
}

}  // namespace

TEST(PlayEventRing, EntriesOfTheNewestKindFold) {
  struct TCase {
    const char* Name;
    std::vector<TPlayEventItem> Pushed;
    std::vector<TPlayEventItem> Popped;
  };
  // Push replaces the newest entry when it has the same kind, whatever the values. A different
  // kind is appended, and older entries of the same kind stay. Example: Play, Pos 5, Pos 6, Stop
  // keeps Play, Pos 6, Stop.
  const std::vector<TCase> cases = {
      {"positions fold into the latest", {Pos(1), Pos(2), Pos(3)}, {Pos(3)}},
      {"a state after a position is appended", {Pos(1), State(psPause)}, {Pos(1), State(psPause)}},
      {"pause then resume leaves the resume", {State(psPause), State(psResume)}, {State(psResume)}},
      {"only the newest entry folds", {Pos(1), State(psPause), Pos(2)}, {Pos(1), State(psPause), Pos(2)}},
      {"states fold across values", {State(psPlay), State(psEnd), State(psStop)}, {State(psStop)}},
      {"a quit after a state is kept", {State(psEnd), Quit()}, {State(psEnd), Quit()}},
      {"an older entry of the same kind stays", {State(psPlay), Pos(5), Pos(6), State(psStop)},
       {State(psPlay), Pos(6), State(psStop)}},
  };
  for (const auto& c : cases) {
    TPlayEvent ring;
    for (const auto& item : c.Pushed) ring.Push(item);
    EXPECT_EQ(Describe(Drain(ring)), Describe(c.Popped)) << c.Name;
  }
}

TEST(PlayEventRing, TenDistinctEntriesKeepTheNewestNine) {
  // Start at every slot, so the drop of the oldest is seen across the wrap of the indices too.
  for (int offset = 0; offset < TPlayEvent::kSlots; ++offset) {
    TPlayEvent ring;
    // Pushing and popping offset times moves the ring's indices to slot offset before the real
    // pushes begin.
    for (int i = 0; i < offset; ++i) {
      ring.Push(Pos(-1));
      ring.Pop();
    }
    std::vector<TPlayEventItem> pushed;
    for (int i = 0; i < 10; ++i) {
      // Alternate the kinds, so nothing folds.
      pushed.push_back(i % 2 ? State(static_cast<TPlayState>(i % 6)) : Pos(i));
      ring.Push(pushed.back());
    }
    // Ten entries that cannot fold leave nine: the first pushed, Pos(0), is the one dropped.
    EXPECT_EQ(ring.Count(), 9) << "offset " << offset;
    const std::vector<TPlayEventItem> expected(pushed.begin() + 1, pushed.end());
    EXPECT_EQ(Describe(Drain(ring)), Describe(expected)) << "offset " << offset;
  }
}

TEST(PlayEventRing, EventIsSignalledExactlyWhileEntriesArePending) {
  TPlayEvent ring;
  // A new ring's event is not set.
  EXPECT_FALSE(ring.Event().IsSet());
  ring.Push(Pos(1));
  ring.Push(State(psPause));
  EXPECT_TRUE(ring.Event().IsSet());
  ring.Pop();
  EXPECT_TRUE(ring.Event().IsSet()) << "one entry is still pending";
  ring.Pop();
  EXPECT_FALSE(ring.Event().IsSet()) << "the ring is empty";

  // A wake-up on an empty ring lasts until the waiter has looked once.
  ring.Wake();
  EXPECT_TRUE(ring.Event().IsSet());
  EXPECT_EQ(ring.Pop().Kind, pekNone);
  EXPECT_FALSE(ring.Event().IsSet()) << "an empty pop must reset the event, or the event thread spins";

  // Clearing drops everything and leaves nothing to wake for.
  ring.Push(Pos(1));
  ring.Push(State(psStop));
  // Clear resets the event as well as dropping the entries.
  ring.Clear();
  EXPECT_FALSE(ring.Event().IsSet());
  EXPECT_EQ(ring.Count(), 0);
  EXPECT_EQ(ring.Pop().Kind, pekNone);
  // The ring works on from the start after a clear.
  ring.Push(Quit());
  EXPECT_EQ(Describe(Drain(ring)), Describe({Quit()}));
}

TEST(PlayEventRing, AConcurrentConsumerSeesPositionsInOrderAndTheLastOne) {
  TPlayEvent ring;
  constexpr int kPositions = 20000;
  std::atomic<bool> done{false};
  std::vector<TPlayEventItem> seen;
  // Pops while entries exist and otherwise waits on the ring's event for up to 100 ms, so a missed
  // signal only delays it. A quit entry ends the loop.
  std::thread consumer([&] {
    for (;;) {
      const TPlayEventItem item = ring.Pop();
      if (item.Kind == pekQuit) break;
      if (item.Kind != pekNone) {
        seen.push_back(item);
        continue;
      }
      ring.Event().WaitFor(100);
    }
    done = true;
  });
  // Folding may skip positions while the consumer is busy, but never reorders them and never
  // loses the newest.
  std::thread positions([&] {
    // Positions 1 to 20000 are pushed as fast as possible, and consecutive ones fold whenever the
    // consumer lags.
    for (int i = 1; i <= kPositions; ++i) ring.Push(Pos(i));
  });
  positions.join();
  // Pushed only after every position. A quit is a different kind, so it cannot fold the last
  // position away.
  ring.Push(Quit());
  consumer.join();
  ASSERT_TRUE(done.load());
  ASSERT_FALSE(seen.empty());
  int64_t last = 0;
  for (const auto& item : seen) {
    ASSERT_EQ(item.Kind, pekPosition);
    EXPECT_GT(item.Value, last) << "positions arrive in order";
    last = item.Value;
  }
  EXPECT_EQ(last, kPositions) << "the final position is never folded away";
}

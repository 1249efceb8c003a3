/*
 * Drives the player's play thread and event thread against a fake SDL event queue. The tests check
 * which play states reach the OnState handler, how often and in what order. The fake queue is a
 * mutex-guarded deque behind the SDL entry table the player is given, with switches that make
 * pumping throw or peeking fail. Each test publishes a bare TVideoState as the playback and starts
 * threads. Eventually serves main-thread calls while waiting, because handlers raised in the main
 * thread run only there. TearDown posts the current playback's quit while its play thread runs,
 * then reaps the thread before destroying the player.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "FFLoad/FFEntries.h"
#include "FFLog/FFLog.h"
#include "FFPlay/PlayEvent.h"
#include "FFPlay/Player.h"
#include "FFPlay/VideoState.h"
#include "Platform/MainThread.h"
#include "Platform/Sync.h"
#include "Platform/Thread.h"
#include "SDL/SDLEntries.h"
#include "SDL/SDLEvents.h"

using namespace tw;
using namespace tw::platform;

namespace {

// SDL's event queue, as far as the play loop uses it.
namespace fakesdl {
// Guards gQueue: the play thread peeks while tests push from the main thread or from handlers.
std::mutex gLock;
std::deque<SDL_Event> gQueue;
// Counts every pump, so tests can wait for the play loop to go round a given number of times.
std::atomic<int> gPumps{0};
// Set by tests to make every pump throw, or (gFailPeep) every peek fail; Reset clears both.
std::atomic<bool> gThrowOnPump{false};
std::atomic<bool> gFailPeep{false};

void PumpEvents() {
  ++gPumps;
  if (gThrowOnPump) throw std::runtime_error("pump failed");
}

// Serves only SDL_GETEVENT. It removes and returns the first queued event whose type lies in
// [AMinType, AMaxType], leaving the others in place. It answers 1 with an event, 0 with none, and
// -1 while failure is switched on.
int PeepEvents(SDL_Event* AEvents, int ANumEvents, SDL_eventaction AAction, Uint32 AMinType, Uint32 AMaxType) {
  if (gFailPeep) return -1;
  if (AAction != SDL_GETEVENT || ANumEvents < 1) return 0;
  std::lock_guard<std::mutex> guard(gLock);
  for (auto it = gQueue.begin(); it != gQueue.end(); ++it) {
    if (it->type < AMinType || it->type > AMaxType) continue;
    *AEvents = *it;
    gQueue.erase(it);
    return 1;
  }
  return 0;
}

int PushEvent(SDL_Event* AEvent) {
  std::lock_guard<std::mutex> guard(gLock);
  gQueue.push_back(*AEvent);
  return 1;
}

// A fixed base for the player's registered event types, so every test gets the same numbers.
Uint32 RegisterEvents(int) { return SDL_USEREVENT + 100; }
const char* GetError() { return "no events"; }

size_t Pending() {
  std::lock_guard<std::mutex> guard(gLock);
  return gQueue.size();
}

void Reset() {
  std::lock_guard<std::mutex> guard(gLock);
  gQueue.clear();
  gThrowOnPump = false;
  gFailPeep = false;
}

// Fills only the five entries the play loop uses.
TSDLEntries Entries() {
  TSDLEntries e;
  e.SDL_PumpEvents = PumpEvents;
  e.SDL_PeepEvents = PeepEvents;
  e.SDL_PushEvent = PushEvent;
  e.SDL_RegisterEvents = RegisterEvents;
  e.SDL_GetError = GetError;
  return e;
}

void Push(Uint32 AType) {
  SDL_Event e{};
  e.type = AType;
  PushEvent(&e);
}

// A window-close event, which the play loop takes without ending.
void PushWindowClose() {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = SDL_WINDOWEVENT_CLOSE;
  PushEvent(&e);
}
}  // namespace fakesdl

// The player with its thread controls in reach, bound to the fake SDL.
class TThreadPlayer : public TCustomPlayer {
 public:
  // Has no owner. The SDL table is swapped for the fake one before any thread is started.
  TThreadPlayer() : TCustomPlayer(nullptr) { FSDL = fakesdl::Entries(); }

  using TCustomPlayer::ClearPlayEvents;
  using TCustomPlayer::EndPlayback;
  using TCustomPlayer::EventThreadRunning;
  using TCustomPlayer::HasPlayback;
  using TCustomPlayer::PlayEvents;
  using TCustomPlayer::PlayThreadRunning;
  using TCustomPlayer::ReapPlayThread;
  using TCustomPlayer::SetPlayState;
  using TCustomPlayer::StartEventThread;
  using TCustomPlayer::StartThreads;
  using TCustomPlayer::TerminateEventThread;

  // A playback with nothing open, enough for the threads and the pause switch.
  TVideoState* Publish() {
    // A playback with nothing open. The test keeps only the pointer, to address quit events, and
    // does not delete it.
    auto* is = new TVideoState();
    PublishPlayback(is);
    return is;
  }
};

// The states a handler saw, on whatever thread it ran.
class TStateLog {
 public:
  // Locked because the handler may run on the event thread while the test reads on its own thread.
  void Add(TPlayState AState) {
    std::lock_guard<std::mutex> guard(FLock);
    FStates.push_back(AState);
  }
  // Returns a copy made under the lock, so callers can inspect it while more states arrive.
  std::vector<TPlayState> States() const {
    std::lock_guard<std::mutex> guard(FLock);
    return FStates;
  }
  int Count(TPlayState AState) const {
    const auto s = States();
    return static_cast<int>(std::count(s.begin(), s.end(), AState));
  }
  bool Has(TPlayState AState) const { return Count(AState) > 0; }

 private:
  mutable std::mutex FLock;
  std::vector<TPlayState> FStates;
};

std::string Names(const std::vector<TPlayState>& AStates) {
  // Indexed by the state's numeric value.
  static const char* const kNames[] = {"Play", "Pause", "Resume", "Step", "Stop", "End"};
  std::string s;
  for (auto st : AStates) s += std::string(s.empty() ? "" : " ") + kNames[st];
  return s;
}

// What the ring holds, as raised states ("-" for a quit entry).
std::string Raised(TPlayEvent& ARing) {
  // Pops the ring empty. State entries become names, each quit entry appends one "-", and position
  // entries are skipped. So "" means nothing was queued and "-" a lone quit.
  std::vector<TPlayState> states;
  std::string quits;
  for (TPlayEventItem item = ARing.Pop(); item.Kind != pekNone; item = ARing.Pop()) {
    if (item.Kind == pekState) states.push_back(static_cast<TPlayState>(item.Value));
    if (item.Kind == pekQuit) quits += "-";
  }
  return Names(states) + quits;
}

class PlayerThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    fakesdl::Reset();
    const TSDLEntries sdl = fakesdl::Entries();
    // The fake's event types are registered before any player is made.
    ASSERT_TRUE(RegisterPlayerEvents(sdl));
    // Saves the clock entry, and substitutes a monotonic clock when the entry is null; TearDown
    // puts the saved value back.
    FSavedClock = ff::av_gettime_relative;
    if (!ff::av_gettime_relative) ff::av_gettime_relative = [] { return MonotonicMicroseconds(); };
    Player = std::make_unique<TThreadPlayer>();
  }

  void TearDown() override {
    if (Player) {
      // The loop ends only on its own playback's quit, so that quit is posted before the thread is
      // reaped.
      if (Player->PlayThreadRunning()) PushQuit(Current);
      Player->ReapPlayThread();
      Player.reset();
    }
    ff::av_gettime_relative = FSavedClock;
    fakesdl::Reset();
  }

  // What Stop does to end a playback: the player's quit event for it.
  static void PushQuit(TVideoState* APlayback) {
    ASSERT_TRUE(PushPlayerEvent(fakesdl::Entries(), TPlayerEvent::Quit, APlayback));
  }

  // Every state is logged. With AInMainThread true, the handler runs only while the test serves
  // the main thread through Eventually.
  void RecordStates(bool AInMainThread) {
    Player->SetTriggerEventInMainThread(AInMainThread);
    Player->SetOnState([this](TObject*, TPlayState AState) { Log.Add(AState); });
  }

  // Serves the main thread until APredicate holds (at most 5 s).
  static bool Eventually(const std::function<bool()>& APredicate) { return RunMainLoop(APredicate, 5000); }

  // Lets the play loop take at least a few more passes.
  static void LetTheLoopRun() {
    const int start = fakesdl::gPumps.load();
    // Counts from the pumps seen now, and returns after three more or after 2 s.
    RunMainLoop([&] { return fakesdl::gPumps.load() >= start + 3; }, 2000);
  }

  std::unique_ptr<TThreadPlayer> Player;
  TVideoState* Current = nullptr;
  TStateLog Log;
  decltype(ff::av_gettime_relative) FSavedClock = nullptr;
};

// Collects the default logger's lines, delivered on the logging thread.
class TLogCapture {
 public:
  TLogCapture() {
    // Saves the current handler and thread setting for the destructor to restore. Delivering off
    // the main thread lets lines arrive with no main loop served.
    FPrevious = DefaultLogger()->OnLog();
    FPreviousInMain = DefaultLogger()->TriggerEventInMainThread();
    DefaultLogger()->SetTriggerEventInMainThread(false);
    DefaultLogger()->SetOnLog([this](TObject* Sender, int32_t, TLogLevel ALevel, const std::string& AMsg) {
      std::lock_guard<std::mutex> guard(FLock);
      FLines.push_back({Sender, ALevel, AMsg});
    });
  }
  ~TLogCapture() {
    DefaultLogger()->SetOnLog(FPrevious);
    DefaultLogger()->SetTriggerEventInMainThread(FPreviousInMain);
  }
  // Matches sender, level and the full message exactly.
  bool Has(TObject* ASender, TLogLevel ALevel, const std::string& AMsg) const {
    std::lock_guard<std::mutex> guard(FLock);
    return std::any_of(FLines.begin(), FLines.end(), [&](const TLine& l) {
      return l.Sender == ASender && l.Level == ALevel && l.Msg == AMsg;
    });
  }

 private:
  struct TLine {
    TObject* Sender;
    TLogLevel Level;
    std::string Msg;
  };
  mutable std::mutex FLock;
  std::vector<TLine> FLines;
  TLogEvent FPrevious;
  bool FPreviousInMain = true;
};

}  // namespace

// ---- Raising states ----

TEST_F(PlayerThreads, SetPlayStateQueuesAStateOrWithoutHandlerAQuitForStop) {
  struct TCase {
    bool Handler;
    TPlayState State;
    const char* Queued;
  };
  const TCase cases[] = {
      {true, psPause, "Pause"},
      {true, psStop, "Stop"},
      {false, psPause, ""},
      {false, psEnd, ""},
      {false, psStop, "-"},
  };
  for (const auto& c : cases) {
    // An empty TPlayStateEvent means no handler is set.
    Player->SetOnState(c.Handler ? TPlayStateEvent([](TObject*, TPlayState) {}) : TPlayStateEvent());
    Player->SetPlayState(c.State);
    EXPECT_EQ(Player->PlayState(), c.State) << "set at once, on the caller's thread";
    // With a handler, each state is queued as itself. Without one, pause and end queue nothing and
    // only psStop queues a quit entry, shown as "-".
    EXPECT_EQ(Raised(Player->PlayEvents()), c.Queued) << Names({c.State}) << (c.Handler ? " with" : " without");
  }
}

TEST_F(PlayerThreads, PauseOperationsRaiseOnlyWhatTheyChange) {
  // A no-op handler, so the ring receives state entries.
  Player->SetOnState([](TObject*, TPlayState) {});
  // Nothing plays: nothing to pause, resume or step.
  Player->Pause();
  Player->Resume();
  Player->TogglePause();
  Player->StepToNextFrame();
  // With no playback published, none of the four operations changes anything and the ring stays
  // empty.
  EXPECT_EQ(Raised(Player->PlayEvents()), "");

  TVideoState* is = Player->Publish();
  struct TStep {
    const char* Op;
    std::function<void()> Run;
    const char* Raised;
    int Paused;
  };
  TThreadPlayer& p = *Player;
  // Each step runs one operation, then checks what it queued and the paused flag. The step from a
  // pause sets paused to 0 and leaves a step pending, so the next StepToNextFrame raises nothing.
  const std::vector<TStep> steps = {
      {"Resume while playing", [&] { p.Resume(); }, "", 0},
      {"Pause", [&] { p.Pause(); }, "Pause", 1},
      {"Pause while paused", [&] { p.Pause(); }, "", 1},
      {"TogglePause resumes", [&] { p.TogglePause(); }, "Resume", 0},
      {"TogglePause pauses", [&] { p.TogglePause(); }, "Pause", 1},
      {"StepToNextFrame while paused", [&] { p.StepToNextFrame(); }, "Step", 0},
      {"StepToNextFrame with a step pending", [&] { p.StepToNextFrame(); }, "", 0},
      {"Pause after the step", [&] { p.Pause(); }, "Pause", 1},
      {"Resume", [&] { p.Resume(); }, "Resume", 0},
  };
  for (const auto& s : steps) {
    s.Run();
    EXPECT_EQ(Raised(Player->PlayEvents()), s.Raised) << s.Op;
    EXPECT_EQ(is->paused.load(), s.Paused) << s.Op;
  }
  EXPECT_EQ(is->step.load(), 0) << "Pause and Resume cancel a pending step";
  // Drops the published playback; no threads were started here.
  Player->EndPlayback();
}

TEST_F(PlayerThreads, PauseThenResumeBeforeTheEventThreadLooksDeliversOnlyResume) {
  // The handler holds the event thread in its psPlay delivery while the application pauses and
  // resumes; the two changes fold in the ring.
  TEvent release(false);
  // Handlers run on the event thread, so the psPlay handler can hold it without the main thread
  // serving anything.
  Player->SetTriggerEventInMainThread(false);
  Player->SetOnState([&](TObject*, TPlayState AState) {
    Log.Add(AState);
    // Waits at most 5 s, so a broken hand-over fails rather than hanging.
    if (AState == psPlay) release.WaitFor(5000);
  });
  Current = Player->Publish();
  ASSERT_TRUE(Player->StartThreads());
  ASSERT_TRUE(Eventually([&] { return Log.Has(psPlay); }));
  Player->Pause();
  Player->Resume();
  // Lets the event thread go on to the single folded entry.
  release.Set();
  ASSERT_TRUE(Eventually([&] { return Log.Has(psResume); }));
  PushQuit(Current);
  ASSERT_TRUE(Eventually([&] { return Log.Has(psStop); }));
  // Pause never appears, because the two state entries folded into Resume.
  EXPECT_EQ(Names(Log.States()), "Play Resume Stop");
}

// ---- The event thread's end ----

TEST_F(PlayerThreads, PsStopIsDeliveredExactlyOnce) {
  struct TCase {
    const char* Name;
    std::function<void(TThreadPlayer&, const TStateLog&)> Run;
  };
  // Four ways the event thread ends. In each, psStop must be delivered once and last, whether it
  // came from SetPlayState or from termination.
  const std::vector<TCase> cases = {
      {"terminated while it waits", [](TThreadPlayer& p, const TStateLog&) { p.TerminateEventThread(); }},
      {"terminated with psStop just raised",
       [](TThreadPlayer& p, const TStateLog&) {
         p.SetPlayState(psStop);
         p.TerminateEventThread();
       }},
      {"psStop delivered, terminated after it ended",
       [](TThreadPlayer& p, const TStateLog&) {
         p.SetPlayState(psStop);
         EXPECT_TRUE(Eventually([&] { return !p.EventThreadRunning(); }));
         p.TerminateEventThread();
       }},
      {"terminated during another delivery",
       [](TThreadPlayer& p, const TStateLog& log) {
         p.SetPlayState(psPause);
         EXPECT_TRUE(Eventually([&] { return log.Has(psPause); }));
         p.SetPlayState(psEnd);
         p.TerminateEventThread();
       }},
  };
  // Every case runs with handlers on the main thread and on the event thread.
  for (bool inMain : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.Name) + (inMain ? " (main thread)" : " (event thread)"));
      Player = std::make_unique<TThreadPlayer>();
      TStateLog log;
      Player->SetTriggerEventInMainThread(inMain);
      Player->SetOnState([&](TObject*, TPlayState AState) { log.Add(AState); });
      // Only the event thread is started; no playback is published.
      Player->StartEventThread();
      c.Run(*Player, log);
      EXPECT_FALSE(Player->EventThreadRunning());
      const auto states = log.States();
      EXPECT_EQ(log.Count(psStop), 1) << Names(states);
      ASSERT_FALSE(states.empty());
      EXPECT_EQ(states.back(), psStop);
      Player.reset();  // the handler refers to this pass's log
    }
  }
}

TEST_F(PlayerThreads, WithoutAStateHandlerTheQuitEntryEndsTheEventThread) {
  std::atomic<int> positions{0};
  // Only a position handler is set, so with no OnState handler psStop travels as a quit entry.
  Player->SetOnPosition([&](TObject*, int64_t) { ++positions; });
  Current = Player->Publish();
  ASSERT_TRUE(Player->StartThreads());
  EXPECT_TRUE(Player->EventThreadRunning());
  PushQuit(Current);
  // Nobody terminates it: the play thread's psStop, as a quit entry, ends it.
  EXPECT_TRUE(Eventually([&] { return !Player->PlayThreadRunning() && !Player->EventThreadRunning(); }));
  // The play thread's end set psStop and removed the playback.
  EXPECT_EQ(Player->PlayState(), psStop);
  EXPECT_FALSE(Player->HasPlayback());
}

// ---- Handlers that call the player ----

TEST_F(PlayerThreads, HandlersMayCallThePlayerFromOnState) {
  for (bool inMain : {true, false}) {
    SCOPED_TRACE(inMain ? "handlers on the main thread" : "handlers on the event thread");
    Player = std::make_unique<TThreadPlayer>();
    TStateLog log;
    // Counts psPause deliveries: the first steps a frame, the second ends the playback.
    int pauses = 0;
    TThreadPlayer* p = Player.get();
    TVideoState* is = p->Publish();
    Current = is;
    p->SetTriggerEventInMainThread(inMain);
    // Trace: psPlay pauses, and the first psPause steps a frame. psStep toggles back to paused.
    // The second psPause posts the quit and reaps the play thread from inside the handler, after
    // which psStop arrives.
    p->SetOnState([&, p, is](TObject*, TPlayState AState) {
      log.Add(AState);
      switch (AState) {
        case psPlay: p->Pause(); break;
        case psStep: p->TogglePause(); break;
        case psPause:
          if (++pauses == 1) {
            p->StepToNextFrame();
          } else {
            // What Stop(true) does: end the playback and wait for the play thread.
            ASSERT_TRUE(PushPlayerEvent(fakesdl::Entries(), TPlayerEvent::Quit, is));
            p->ReapPlayThread();
            EXPECT_FALSE(p->HasPlayback());
          }
          break;
        default: break;
      }
    });
    ASSERT_TRUE(p->StartThreads());
    // Waits until psStop is delivered and the event thread has ended on its own.
    ASSERT_TRUE(Eventually([&] { return log.Has(psStop) && !p->EventThreadRunning(); }));
    EXPECT_EQ(Names(log.States()), "Play Pause Step Pause Stop");
    Player.reset();
  }
}

TEST_F(PlayerThreads, AnEventThreadEndedFromItsOwnHandlerHandsOverInOrder) {
  // The shape of an Open from OnState: the handler ends the event thread and starts the next.
  for (bool inMain : {true, false}) {
    SCOPED_TRACE(inMain ? "handlers on the main thread" : "handlers on the event thread");
    Player = std::make_unique<TThreadPlayer>();
    TStateLog log;
    TThreadPlayer* p = Player.get();
    p->SetTriggerEventInMainThread(inMain);
    // psPause terminates the running event thread from inside its own delivery, which delivers
    // psStop. It then raises psResume and starts a new event thread that delivers it. The final
    // TerminateEventThread yields the second Stop.
    p->SetOnState([&, p](TObject*, TPlayState AState) {
      log.Add(AState);
      if (AState == psPause) {
        p->TerminateEventThread();
        p->SetPlayState(psResume);
        p->StartEventThread();
      }
    });
    p->StartEventThread();
    p->SetPlayState(psPause);
    ASSERT_TRUE(Eventually([&] { return log.Has(psResume); }));
    p->TerminateEventThread();
    EXPECT_EQ(Names(log.States()), "Pause Stop Resume Stop");
    Player.reset();
  }
}

// ---- The play thread ----

TEST_F(PlayerThreads, PlayLoopEndsOnlyOnItsOwnQuitEvent) {
  RecordStates(true);
  Current = Player->Publish();
  ASSERT_TRUE(Player->StartThreads());
  EXPECT_TRUE(Eventually([&] { return Log.Has(psPlay); }));

  // A second playback, whose quit must not end this play loop.
  TVideoState other;
  struct TCase {
    const char* Name;
    std::function<void()> Push;
  };
  const std::vector<TCase> cases = {
      {"SDL's quit", [] { fakesdl::Push(SDL_QUIT); }},
      {"the adopted window closed", [] { fakesdl::PushWindowClose(); }},
      {"a key", [] { fakesdl::Push(SDL_KEYDOWN); }},
      {"a redraw of this playback",
       [&] { ASSERT_TRUE(PushPlayerEvent(fakesdl::Entries(), TPlayerEvent::Refresh, Current)); }},
  };
  // Each event is taken off the queue, leaving Pending at 0, while the play thread keeps running.
  for (const auto& c : cases) {
    c.Push();
    LetTheLoopRun();
    EXPECT_TRUE(Player->PlayThreadRunning()) << c.Name;
    EXPECT_EQ(fakesdl::Pending(), 0u) << c.Name << " is taken";
  }
  // Another playback's quit stays in the queue for its own play thread.
  ASSERT_TRUE(PushPlayerEvent(fakesdl::Entries(), TPlayerEvent::Quit, &other));
  LetTheLoopRun();
  EXPECT_TRUE(Player->PlayThreadRunning());
  // The foreign quit was not taken.
  EXPECT_EQ(fakesdl::Pending(), 1u);

  PushQuit(Current);
  EXPECT_TRUE(Eventually([&] { return !Player->PlayThreadRunning() && Log.Has(psStop); }));
  EXPECT_FALSE(Player->HasPlayback());
  EXPECT_EQ(Player->PlayState(), psStop);
  EXPECT_EQ(fakesdl::Pending(), 1u) << "the other playback's quit is still there";
  // psStop is delivered once, although the thread ended and the playback went away.
  EXPECT_EQ(Log.Count(psStop), 1);
}

TEST_F(PlayerThreads, PlayLoopEndsWhenSDLFailsOrThePlaybackIsGone) {
  struct TCase {
    const char* Name;
    std::function<void(TThreadPlayer&)> End;
  };
  const std::vector<TCase> cases = {
      {"SDL_PeepEvents fails", [](TThreadPlayer&) { fakesdl::gFailPeep = true; }},
      {"a forced teardown took the playback", [](TThreadPlayer& p) { p.EndPlayback(); }},
  };
  for (const auto& c : cases) {
    // Clears gFailPeep left by the previous case, along with any queued events.
    fakesdl::Reset();
    Player = std::make_unique<TThreadPlayer>();
    TStateLog log;
    Player->SetOnState([&](TObject*, TPlayState AState) { log.Add(AState); });
    Current = Player->Publish();
    ASSERT_TRUE(Player->StartThreads()) << c.Name;
    // Makes sure the loop is running before it is made to end.
    LetTheLoopRun();
    c.End(*Player);
    EXPECT_TRUE(Eventually([&] { return !Player->PlayThreadRunning() && log.Has(psStop); })) << c.Name;
    EXPECT_FALSE(Player->HasPlayback()) << c.Name;
    EXPECT_EQ(log.Count(psStop), 1) << c.Name;
    Player.reset();
  }
}

TEST_F(PlayerThreads, AnExceptionInTheLoopIsLoggedTearsDownAndStops) {
  // Installed before threads start, so the fatal line from the play thread is collected.
  TLogCapture logged;
  RecordStates(true);
  // The first pump throws, so the loop never completes a pass.
  fakesdl::gThrowOnPump = true;
  Current = Player->Publish();
  ASSERT_TRUE(Player->StartThreads());
  ASSERT_TRUE(Eventually([&] { return !Player->PlayThreadRunning() && Log.Has(psStop); }));
  // The exception's message is logged at fatal level, with the player as sender and the prefix
  // "PlayThread Exception: ".
  EXPECT_TRUE(logged.Has(Player.get(), llFatal, "PlayThread Exception: pump failed"));
  EXPECT_FALSE(Player->HasPlayback());
  EXPECT_EQ(Player->PlayState(), psStop);
  EXPECT_EQ(Log.Count(psStop), 1);
  EXPECT_EQ(Log.States().back(), psStop);
}

// ---- Destroy ----

TEST_F(PlayerThreads, DestroyEndsAnEventThreadThatWaitsForTheMainThread) {
  std::atomic<int> handled{0};
  Player->SetOnState([&](TObject*, TPlayState) { ++handled; });
  Player->StartEventThread();
  // Delivery goes through the main thread here, so the event thread posts a call and waits for it
  // while nothing serves it.
  Player->SetPlayState(psPause);
  // The event thread now waits in its delivery for the main thread, which does not serve it.
  const int64_t waitStart = MonotonicMicroseconds();
  while (PendingMainThreadCalls() == 0 && MonotonicMicroseconds() - waitStart < 5000000) SleepMs(1);
  // Exactly one main-thread call is pending: the event thread's delivery of psPause.
  ASSERT_EQ(PendingMainThreadCalls(), 1);

  const int64_t t0 = MonotonicMicroseconds();
  // The player is destroyed while the event thread still waits on that pending call.
  Player.reset();
  EXPECT_LT(MonotonicMicroseconds() - t0, 2000000) << "Destroy must serve the call it waits for";
  EXPECT_EQ(handled.load(), 0) << "nothing reaches the application once the player is being destroyed";
  EXPECT_EQ(PendingMainThreadCalls(), 0);
}

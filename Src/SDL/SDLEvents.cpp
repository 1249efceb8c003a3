/*
 * Keeps the first of the player's consecutive SDL user event types in one process-wide atomic.
 * RegisterPlayerEvents sets it once under a mutex, and ForgetPlayerEvents resets it under the same
 * mutex. The lookups read it without the lock and map each TPlayerEvent to first plus its enum
 * index. PushPlayerEvent builds a user event of that type for a playback.
 */
#include "SDL/SDLEvents.h"

#include <atomic>
#include <mutex>

#include "SDL/SDLEntries.h"

namespace tw {

namespace {

constexpr uint32_t kNoEvent = static_cast<uint32_t>(-1);

// The first of the kPlayerEventCount consecutive types; kNoEvent while not registered.
std::atomic<uint32_t> GFirstType{kNoEvent};
std::mutex GRegisterLock;

}  // namespace

bool RegisterPlayerEvents(const TSDLEntries& ASDL) {
  std::lock_guard<std::mutex> guard(GRegisterLock);
  // Already registered: SDL is not asked again, so repeated calls use up no further event numbers.
  if (GFirstType.load(std::memory_order_acquire) != kNoEvent) return true;
  if (!ASDL.SDL_RegisterEvents) return false;
  const Uint32 first = ASDL.SDL_RegisterEvents(kPlayerEventCount);
  // SDL_RegisterEvents answers (Uint32)-1 when too few numbers remain.
  if (first == kNoEvent) return false;
  GFirstType.store(first, std::memory_order_release);
  return true;
}

void ForgetPlayerEvents() {
  std::lock_guard<std::mutex> guard(GRegisterLock);
  GFirstType.store(kNoEvent, std::memory_order_release);
}

uint32_t PlayerEventType(TPlayerEvent AEvent) {
  const uint32_t first = GFirstType.load(std::memory_order_acquire);
  // Example: with first 32768, Refresh (index 2) gives 32770.
  return first == kNoEvent ? kNoEvent : first + static_cast<uint32_t>(AEvent);
}

uint32_t FirstPlayerEventType() { return GFirstType.load(std::memory_order_acquire); }

uint32_t LastPlayerEventType() {
  const uint32_t first = GFirstType.load(std::memory_order_acquire);
  return first == kNoEvent ? kNoEvent : first + kPlayerEventCount - 1;
}

std::optional<TPlayerEvent> PlayerEventOf(const SDL_Event& AEvent) {
  const uint32_t first = GFirstType.load(std::memory_order_acquire);
  // Half-open range first..first+2, so a type outside the block, or any type while unregistered,
  // gives nullopt.
  if (first == kNoEvent || AEvent.type < first || AEvent.type >= first + kPlayerEventCount) return std::nullopt;
  return static_cast<TPlayerEvent>(AEvent.type - first);
}

bool PushPlayerEvent(const TSDLEntries& ASDL, TPlayerEvent AEvent, void* APlayback) {
  const uint32_t type = PlayerEventType(AEvent);
  if (type == kNoEvent || !ASDL.SDL_PushEvent) return false;
  SDL_Event event{};
  event.type = type;
  event.user.type = type;
  event.user.code = static_cast<Sint32>(AEvent);
  event.user.data1 = APlayback;
  event.user.data2 = nullptr;
  // SDL_PushEvent answers 1 when queued, 0 when filtered and negative on error; only 1 counts.
  return ASDL.SDL_PushEvent(&event) == 1;
}

}  // namespace tw

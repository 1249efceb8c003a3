// The ring of pending notifications between the player's threads and the event thread, which
// hands them to the application. Entries of the same kind as the newest pending one replace it,
// so a slow handler sees the latest position and the latest state rather than a backlog.
#pragma once
#include <array>
#include <cstdint>
#include <mutex>

#include "Platform/Sync.h"

namespace tw {

// pekInput: input of the player's own window is queued for the host (the queue holds it all).
enum TPlayEventKind : int32_t { pekNone = 0, pekPosition = 1, pekState = 2, pekQuit = 3, pekInput = 4 };

struct TPlayEventItem {
  int32_t Kind = pekNone;
  // A position in microseconds from the input's start, or a TPlayState in the low 32 bits.
  int64_t Value = 0;
  constexpr bool operator==(const TPlayEventItem&) const = default;
};

class TPlayEvent {
 public:
  static constexpr int32_t kSlots = 10;  // one slot stays free: at most 9 entries are pending

  TPlayEvent() = default;
  TPlayEvent(const TPlayEvent&) = delete;
  TPlayEvent& operator=(const TPlayEvent&) = delete;

  // Appends AItem, or replaces the newest entry when that has the same kind. A full ring drops
  // its oldest entry. Signals Event.
  void Push(const TPlayEventItem& AItem);
  // Takes the oldest entry; Kind pekNone when the ring is empty. Event is reset whenever the
  // ring is found or left empty, so a waiter does not wake for nothing.
  TPlayEventItem Pop();
  // Drops every entry. The ring is empty afterwards and Event reset.
  void Clear();
  // Signals Event without adding anything, so that a waiter looks again (the next Pop of an
  // empty ring resets it).
  void Wake();

  // Signalled while entries are pending.
  platform::TEvent& Event() { return FEvent; }
  int32_t Count() const;

 private:
  static constexpr int32_t Next(int32_t AIndex) { return AIndex == kSlots - 1 ? 0 : AIndex + 1; }
  static constexpr int32_t Prev(int32_t AIndex) { return AIndex == 0 ? kSlots - 1 : AIndex - 1; }

  mutable std::mutex FLock;  // held only inside the operations above
  platform::TEvent FEvent{false};
  int32_t FHeader = 0;  // the oldest entry
  int32_t FTailer = 0;  // one past the newest; empty when equal to FHeader
  std::array<TPlayEventItem, kSlots> FEvents{};
};

}  // namespace tw

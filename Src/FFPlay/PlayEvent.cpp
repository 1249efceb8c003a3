/*
 * Guards a ring of kSlots entries with FLock: Push writes just before FTailer, Pop reads at
 * FHeader, and FEvent follows whether entries are pending.
 */
#include "FFPlay/PlayEvent.h"

namespace tw {

void TPlayEvent::Push(const TPlayEventItem& AItem) {
  std::lock_guard<std::mutex> guard(FLock);
  // A new slot is taken only when the ring is empty or the newest entry's kind differs; otherwise
  // that entry is overwritten.
  if (FHeader == FTailer || FEvents[static_cast<size_t>(Prev(FTailer))].Kind != AItem.Kind) {
    FTailer = Next(FTailer);
    if (FTailer == FHeader) {
      FEvents[static_cast<size_t>(FHeader)] = {};
      FHeader = Next(FHeader);
    }
  }
  FEvents[static_cast<size_t>(Prev(FTailer))] = AItem;
  FEvent.Set();
}

TPlayEventItem TPlayEvent::Pop() {
  std::lock_guard<std::mutex> guard(FLock);
  TPlayEventItem item;
  if (FHeader != FTailer) {
    item = FEvents[static_cast<size_t>(FHeader)];
    FEvents[static_cast<size_t>(FHeader)] = {};
    FHeader = Next(FHeader);
  }
  if (FHeader == FTailer) FEvent.Reset();
  return item;
}

void TPlayEvent::Clear() {
  std::lock_guard<std::mutex> guard(FLock);
  FHeader = 0;
  FTailer = 0;
  FEvents.fill({});
  FEvent.Reset();
}

void TPlayEvent::Wake() {
  std::lock_guard<std::mutex> guard(FLock);
  FEvent.Set();
}

int32_t TPlayEvent::Count() const {
  std::lock_guard<std::mutex> guard(FLock);
  // With FHeader 7 and FTailer 2: (2 - 7 + 10) % 10 = 5 pending.
  return (FTailer - FHeader + kSlots) % kSlots;
}

}  // namespace tw

/*
 * A process-wide map from cell address to registration under one mutex. Each registration takes a
 * fresh serial, so a reference from before an unregister and re-register at the same address is
 * refused; actions run under the lock, so unregistering waits for one in progress.
 */
#include "filters/ValueCells.h"

#include <mutex>
#include <unordered_map>

namespace tw {

namespace {

struct TCellRegistry {
  std::mutex Lock;
  // Keyed by the address as a number, so that a number from text is only ever compared.
  std::unordered_map<uintptr_t, TValueCellRef> Cells;
  uint64_t NextSerial = 1;
};

// Never destroyed: cells may be unregistered by static destructors of any order.
TCellRegistry& Registry() {
  static TCellRegistry* registry = new TCellRegistry();
  return *registry;
}

uintptr_t Key(const std::atomic<int32_t>* ACell) { return reinterpret_cast<uintptr_t>(ACell); }

}  // namespace

bool RegisterValueCell(std::atomic<int32_t>* ACell) {
  if (!ACell) return false;
  TCellRegistry& registry = Registry();
  std::lock_guard<std::mutex> guard(registry.Lock);
  // emplace leaves an existing entry alone and returns false for it; the serial is consumed either
  // way.
  return registry.Cells.emplace(Key(ACell), TValueCellRef{ACell, registry.NextSerial++}).second;
}

bool UnregisterValueCell(std::atomic<int32_t>* ACell) {
  TCellRegistry& registry = Registry();
  std::lock_guard<std::mutex> guard(registry.Lock);
  return registry.Cells.erase(Key(ACell)) != 0;
}

TValueCellRef FindValueCell(int64_t AAddress) {
  if (AAddress == 0) return {};
  TCellRegistry& registry = Registry();
  std::lock_guard<std::mutex> guard(registry.Lock);
  const auto it = registry.Cells.find(static_cast<uintptr_t>(AAddress));
  return it == registry.Cells.end() ? TValueCellRef{} : it->second;
}

bool UseValueCellWith(const TValueCellRef& ARef, void (*AAction)(std::atomic<int32_t>&, void*), void* AData) {
  if (!ARef) return false;
  TCellRegistry& registry = Registry();
  std::lock_guard<std::mutex> guard(registry.Lock);
  const auto it = registry.Cells.find(Key(ARef.Cell));
  if (it == registry.Cells.end() || it->second.Serial != ARef.Serial) return false;
  // Running the action under the lock is why it must not register or unregister: it would lock the
  // same mutex again.
  AAction(*it->second.Cell, AData);
  return true;
}

}  // namespace tw

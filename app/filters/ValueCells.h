// The value cells of the native filters. An argument of "nativeeq" or "nativehue" may name a
// 32-bit cell of the host program by its address, so that the host changes the running picture
// without rebuilding the filter graph. A number read from text is never taken as a pointer: the
// host registers its cells here, and an address in an argument is accepted only when it names a
// registered cell. A filter looks its cell up under the registry's lock on every frame, so once
// UnregisterValueCell has returned no filter touches that cell again (it goes on with the last
// value it read).
#pragma once
#include <atomic>
#include <cstdint>
#include <type_traits>

namespace tw {

// Makes ACell known to the native filters. False when it was registered already (it stays
// registered once; one UnregisterValueCell removes it) or ACell is null.
bool RegisterValueCell(std::atomic<int32_t>* ACell);
// Forgets ACell; when this returns, no filter reads or writes it any more. False when it was
// not registered.
bool UnregisterValueCell(std::atomic<int32_t>* ACell);

// One registration of a cell, as a filter holds it: a cell registered again at the same
// address after being unregistered is another registration.
struct TValueCellRef {
  std::atomic<int32_t>* Cell = nullptr;
  uint64_t Serial = 0;
  explicit operator bool() const { return Cell != nullptr; }
};

// The registration of the cell whose address is AAddress (the pointer's bits as an integer).
// An empty reference when no registered cell has that address.
TValueCellRef FindValueCell(int64_t AAddress);

// Runs AAction on the cell of ARef under the registry's lock, when that registration still
// stands; false (AAction not run) when the cell was unregistered. AAction must not register or
// unregister cells.
template <typename TAction>
bool UseValueCell(const TValueCellRef& ARef, TAction&& AAction);

// UseValueCell without the template: AAction(cell, AData).
bool UseValueCellWith(const TValueCellRef& ARef, void (*AAction)(std::atomic<int32_t>&, void*), void* AData);

template <typename TAction>
bool UseValueCell(const TValueCellRef& ARef, TAction&& AAction) {
  using TPlain = std::remove_reference_t<TAction>;
  return UseValueCellWith(
      ARef, [](std::atomic<int32_t>& ACell, void* AData) { (*static_cast<TPlain*>(AData))(ACell); },
      const_cast<void*>(static_cast<const void*>(&AAction)));
}

// The cell's address as the argument text carries it: the whole pointer as a signed integer.
inline long long ValueCellAddress(const std::atomic<int32_t>* ACell) {
  return static_cast<long long>(reinterpret_cast<intptr_t>(ACell));
}

}  // namespace tw

// The argument text of "nativeeq" and "nativehue": up to four fields separated by ":", value 1,
// value 2, the address of value 1's cell, the address of value 2's cell.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "filters/ValueCells.h"

namespace tw {

struct TAdjustArgs {
  std::optional<int32_t> Value1;  // a field that was given (not empty)
  std::optional<int32_t> Value2;
  TValueCellRef Cell1;  // empty: no address, or address 0
  TValueCellRef Cell2;
};

// The four fields of AText: split at the first three ":" (what follows the third stays in field
// 4, colons and all), each trimmed of blanks and control characters (bytes up to ' ') at both
// ends.
void SplitAdjustFields(std::string_view AText, std::string_view (&AFields)[4]);

// A signed 32-bit decimal integer ("-12", "+7", "30"), the whole text. False for anything else,
// a number out of range included.
bool ParseInt32Field(std::string_view AText, int32_t& AValue);
// The same for a signed 64-bit integer (an address field carries a whole pointer).
bool ParseInt64Field(std::string_view AText, int64_t& AValue);

// Parses AText into AArgs. Empty fields are skipped. False with AError (the conversion error's
// message, e.g. "'x' is not a valid integer value") for a field that is not an integer, or an
// address that names no registered value cell.
bool ParseAdjustArgs(std::string_view AText, TAdjustArgs& AArgs, std::string& AError);

}  // namespace tw

/*
 * Splits the text into four colon-separated fields, parses the first two as 32-bit decimals and
 * the last two as 64-bit addresses that must name registered value cells; the result reaches the
 * caller only when every field parses.
 */
#include "filters/NativeArgs.h"

#include <charconv>

namespace tw {

namespace {

std::string_view Trim(std::string_view AText) {
  while (!AText.empty() && static_cast<unsigned char>(AText.front()) <= ' ') AText.remove_prefix(1);
  while (!AText.empty() && static_cast<unsigned char>(AText.back()) <= ' ') AText.remove_suffix(1);
  return AText;
}

template <typename TInt>
bool ParseDecimal(std::string_view AText, TInt& AValue) {
  // from_chars takes a "-" but no "+"; a "+" before another sign is refused.
  if (!AText.empty() && AText.front() == '+') {
    AText.remove_prefix(1);
    // E.g. "+7" becomes "7", while "+" and "+-7" are refused.
    if (AText.empty() || AText.front() == '-') return false;
  }
  if (AText.empty()) return false;
  TInt value = 0;
  const char* last = AText.data() + AText.size();
  const auto [ptr, ec] = std::from_chars(AText.data(), last, value, 10);
  // Out-of-range numbers fail through ec, trailing text such as "12x" through ptr; AValue is left
  // unchanged on failure.
  if (ec != std::errc() || ptr != last) return false;
  AValue = value;
  return true;
}

std::string NotAnInteger(std::string_view AField) {
  return "'" + std::string(AField) + "' is not a valid integer value";
}

// An address field into ACell; false with AError.
bool ParseAddress(std::string_view AField, TValueCellRef& ACell, std::string& AError) {
  int64_t address = 0;
  if (!ParseInt64Field(AField, address)) {
    AError = NotAnInteger(AField);
    return false;
  }
  // Address 0 means no cell: true with ACell left empty.
  if (address == 0) return true;
  ACell = FindValueCell(address);
  if (!ACell) {
    AError = "'" + std::string(AField) + "' is not the address of a registered value";
    return false;
  }
  return true;
}

}  // namespace

void SplitAdjustFields(std::string_view AText, std::string_view (&AFields)[4]) {
  for (int i = 0; i < 3; ++i) {
    const size_t colon = AText.find(':');
    // Once no colon remains the rest is taken and AText emptied, so later fields are empty: "5:-3"
    // gives "5", "-3", "", "".
    if (colon == std::string_view::npos) {
      AFields[i] = Trim(AText);
      AText = {};
    } else {
      AFields[i] = Trim(AText.substr(0, colon));
      AText.remove_prefix(colon + 1);
    }
  }
  AFields[3] = Trim(AText);
}

bool ParseInt32Field(std::string_view AText, int32_t& AValue) { return ParseDecimal(AText, AValue); }
bool ParseInt64Field(std::string_view AText, int64_t& AValue) { return ParseDecimal(AText, AValue); }

bool ParseAdjustArgs(std::string_view AText, TAdjustArgs& AArgs, std::string& AError) {
  std::string_view fields[4];
  SplitAdjustFields(AText, fields);
  TAdjustArgs args;
  std::optional<int32_t>* values[2] = {&args.Value1, &args.Value2};
  for (int i = 0; i < 2; ++i) {
    if (fields[i].empty()) continue;
    int32_t value = 0;
    if (!ParseInt32Field(fields[i], value)) {
      AError = NotAnInteger(fields[i]);
      return false;
    }
    *values[i] = value;
  }
  if (!fields[2].empty() && !ParseAddress(fields[2], args.Cell1, AError)) return false;
  if (!fields[3].empty() && !ParseAddress(fields[3], args.Cell2, AError)) return false;
  // Filled in a local first, so AArgs stays untouched when any field fails.
  AArgs = args;
  return true;
}

}  // namespace tw

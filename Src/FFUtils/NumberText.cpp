/*
 * Formats doubles as fixed-point text through std::to_chars, which ignores the locale; nan and the
 * infinities are answered before the conversion.
 */
#include "FFUtils/NumberText.h"

#include <charconv>
#include <cmath>

namespace tw {

std::string FixedText(double AValue, int ADecimals) {
  if (std::isnan(AValue)) return "nan";
  if (std::isinf(AValue)) return AValue < 0 ? "-inf" : "inf";
  char buffer[400];
  const auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, AValue, std::chars_format::fixed, ADecimals < 0 ? 0 : ADecimals);
  if (ec != std::errc()) return "0";
  return std::string(buffer, end);
}

}  // namespace tw

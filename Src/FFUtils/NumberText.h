// Numbers as text with "." as the decimal separator, whatever the user's locale.
#pragma once
#include <string>

namespace tw {

// AValue with ADecimals digits after a "." (the locale is not consulted), e.g. 25.00, -0.040;
// "nan", "inf" and "-inf" for those values.
std::string FixedText(double AValue, int ADecimals);

}  // namespace tw

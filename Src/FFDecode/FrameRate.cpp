#include "FFDecode/FrameRate.h"

#include <charconv>
#include <cmath>

#include "FFLog/FFLog.h"

namespace tw {

namespace {

double Quotient(int64_t ANum, int64_t ADen) {
  return ADen == 0 ? 0.0 : static_cast<double>(ANum) / static_cast<double>(ADen);
}

}  // namespace

TFrameRateChoice ChooseFrameRate(int32_t AStreamIndex, AVRational AAverageRate, AVRational ACodecTimeBase,
                                 int32_t ATicksPerFrame, AVRational ARealRate) {
  TFrameRateChoice result;
  if (AAverageRate.num != 0 && AAverageRate.den != 0) {
    result.Rate = AAverageRate;
    return result;
  }
  const AVRational tb = ACodecTimeBase;
  if (tb.num != 0 && tb.num == ARealRate.den &&
      static_cast<int64_t>(tb.den) == static_cast<int64_t>(ATicksPerFrame) * ARealRate.num) {
    result.Rate = AVRational{tb.den, tb.num};
    return result;
  }
  result.Rate = ARealRate;
  result.Message = FormatMessage(
      "Seems stream %d codec frame rate differs from container frame rate: %s (%d/%d) -> %s (%d/%d)", AStreamIndex,
      FixedText(Quotient(tb.den, tb.num), 2).c_str(), tb.den, tb.num,
      FixedText(Quotient(ARealRate.num, ARealRate.den), 2).c_str(), ARealRate.num, ARealRate.den);
  return result;
}

int64_t FrameDurationOf(AVRational ARate) {
  if (ARate.num <= 0 || ARate.den <= 0) return 1000000 / 25;
  return static_cast<int64_t>(1000000) * ARate.den / ARate.num;
}

std::string FixedText(double AValue, int ADecimals) {
  if (!std::isfinite(AValue)) return std::isnan(AValue) ? "nan" : (AValue < 0 ? "-inf" : "inf");
  char buffer[400];
  const auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, AValue, std::chars_format::fixed, ADecimals < 0 ? 0 : ADecimals);
  if (ec != std::errc()) return "0";
  return std::string(buffer, end);
}

}  // namespace tw

/*
 * Picks a stream's frame rate in a fixed order: the average rate, then the library's guess, then
 * the rate derived from the codec time base, and finally 25 per second. It notes any disagreement
 * between the guess and the codec's rate. It also converts a rate into microseconds per picture.
 */
#include "FFDecode/FrameRate.h"

#include <cmath>
#include <cstdint>

#include "FFLog/FFLog.h"
#include "FFUtils/NumberText.h"

namespace tw {

namespace {

bool Positive(AVRational ARate) { return ARate.num > 0 && ARate.den > 0; }

// A zero denominator yields 0.0; the value only feeds the message text.
double Quotient(int64_t ANum, int64_t ADen) {
  return ADen == 0 ? 0.0 : static_cast<double>(ANum) / static_cast<double>(ADen);
}

}  // namespace

TFrameRateChoice ChooseFrameRate(int32_t AStreamIndex, AVRational AAverageRate, AVRational ACodecTimeBase,
                                 int32_t ATicksPerFrame, AVRational AGuessedRate) {
  TFrameRateChoice result;
  if (Positive(AAverageRate)) {
    result.Rate = AAverageRate;
    return result;
  }
  // One picture lasts ATicksPerFrame ticks of the codec's time base (two for H.264 and MPEG-2:
  // their time base is half a picture).
  AVRational codecRate{0, 0};
  const AVRational tb = ACodecTimeBase;
  // A non-positive tick count counts as 1. A time base of 1/50 with 2 ticks gives the unreduced
  // rate 50/2, which is 25 per second.
  const int64_t codecDen = static_cast<int64_t>(tb.num) * (ATicksPerFrame > 0 ? ATicksPerFrame : 1);
  // A product above INT32_MAX cannot be an int denominator, so codecRate stays 0/0 and counts as
  // unusable.
  if (tb.num > 0 && tb.den > 0 && codecDen <= INT32_MAX) codecRate = AVRational{tb.den, static_cast<int>(codecDen)};
  if (Positive(AGuessedRate)) {
    result.Rate = AGuessedRate;
    // Cross-multiplying compares the rates without reducing them: 50/2 against 25/1 gives 50 = 50,
    // so no message is set.
    if (Positive(codecRate) && static_cast<int64_t>(codecRate.num) * AGuessedRate.den !=
                                   static_cast<int64_t>(AGuessedRate.num) * codecRate.den)
      result.Message = FormatMessage(
          "Seems stream %d codec frame rate differs from container frame rate: %s (%d/%d) -> %s (%d/%d)",
          AStreamIndex, FixedText(Quotient(codecRate.num, codecRate.den), 2).c_str(), codecRate.num, codecRate.den,
          FixedText(Quotient(AGuessedRate.num, AGuessedRate.den), 2).c_str(), AGuessedRate.num, AGuessedRate.den);
    return result;
  }
  result.Rate = Positive(codecRate) ? codecRate : AVRational{25, 1};
  return result;
}

int64_t FrameDurationOf(AVRational ARate) {
  if (ARate.num <= 0 || ARate.den <= 0) return 1000000 / 25;
  // For 30000/1001, 1001000000 / 30000 truncates to 33366.
  return static_cast<int64_t>(1000000) * ARate.den / ARate.num;
}


}  // namespace tw

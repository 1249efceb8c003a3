#include "player/FilterText.h"

#include <cstring>

#include "Platform/Paths.h"
#include "filters/PictureControls.h"

namespace tw::app {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// One level of libavfilter's escaping: a backslash before each of ASpecials and before a blank
// at either end of the text, which the reader would otherwise trim.
std::string EscapeLevel(const std::string& AText, const char* ASpecials) {
  std::string out;
  out.reserve(AText.size() * 2);
  for (size_t i = 0; i < AText.size(); ++i) {
    const char c = AText[i];
    const bool edge = i == 0 || i + 1 == AText.size();
    if (std::strchr(ASpecials, c) || (edge && IsBlank(c))) out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

std::string EscapeFilterPath(const std::string& APath) {
  // Inside the filter's argument list ":" separates values and "=" ends a key ("/a=b/x.png"
  // would be read as the option "/a"); then the graph's own separators and labels.
  const std::string inFilter = EscapeLevel(APath, "\\':=");
  return EscapeLevel(inFilter, "\\'[],;");
}

std::string VideoFilterDescription(bool ANativeFilters, const TPictureControls& ACells, bool AWaterMark,
                                   const std::string& AProgramFolder) {
  std::string description = ANativeFilters ? ACells.FilterText() : std::string();
  if (!AWaterMark) return description;
  const std::string path =
      EscapeFilterPath(platform::IncludeTrailingPathDelimiter(AProgramFolder) + "watermark.png");
  if (!description.empty()) description = ", " + description;
  // The native filters stay at the tail of the chain that ends in [out]: they run after the
  // graph, on its output.
  return "movie=" + path + " [watermark]; [in] [watermark] overlay=main_w-overlay_w-10:10 " + description +
         " [out]";
}

}  // namespace tw::app

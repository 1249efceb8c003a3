#include "player/AppGlobals.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <system_error>

namespace tw::app {

std::string AppDataPath;
std::string WebSiteURL = kInternationalWebSite;
int64_t OpenedDuration = 0;
bool UpdateCheckBusy = false;
std::string LatestVersion;

namespace {

constexpr const char* kDataSubFolder = "Tarnwick/MediaPlayer/";

// A folder the data folder may be put in: named, and not the file system's root.
bool Usable(const std::string& AFolder) { return AFolder.find_first_not_of('/') != std::string::npos; }

std::string WithSlash(const std::string& AFolder) {
  return !AFolder.empty() && AFolder.back() == '/' ? AFolder : AFolder + "/";
}

// The last resort when the caller has no documents or home folder to offer (both empty, or only
// the root, as a home path is when $HOME is not set): the folder the program was started in, or
// the temporary folder when that is the root too. Either way a real, absolute folder.
std::string FallbackFolder() {
  std::error_code error;
  const std::filesystem::path current = std::filesystem::current_path(error);
  if (!error && Usable(current.string())) return current.string();
  const std::filesystem::path temp = std::filesystem::temp_directory_path(error);
  if (!error && Usable(temp.string())) return temp.string();
  return "/tmp";
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

}  // namespace

std::string DataFolderIn(const std::string& ADocuments, const std::string& AHome) {
  const std::string base = Usable(ADocuments) ? ADocuments : Usable(AHome) ? AHome : FallbackFolder();
  return WithSlash(base) + kDataSubFolder;
}

const TUpdateFormatSettings& UpdateFormatSettings() {
  static const TUpdateFormatSettings settings;
  return settings;
}

bool ParseVersionNumber(const std::string& AText, double& AValue) {
  size_t begin = 0, end = AText.size();
  while (begin < end && IsBlank(AText[begin])) ++begin;
  while (end > begin && IsBlank(AText[end - 1])) --end;
  bool negative = false;
  if (begin < end && (AText[begin] == '+' || AText[begin] == '-')) {
    negative = AText[begin] == '-';
    ++begin;  // from_chars takes no plus sign: the sign is applied below
  }
  if (begin == end) return false;
  // Only digits and the one decimal separator the update format settings name (from_chars
  // would also take "inf", "nan" and exponents, which no version number has). from_chars never
  // looks at the locale.
  const char decimal = UpdateFormatSettings().DecimalSeparator;
  bool digits = false, separator = false;
  for (size_t i = begin; i < end; ++i) {
    const char c = AText[i];
    if (c >= '0' && c <= '9') {
      digits = true;
    } else if (c == decimal && !separator) {
      separator = true;
    } else {
      return false;
    }
  }
  if (!digits) return false;
  double value = 0;
  const auto [ptr, ec] = std::from_chars(AText.data() + begin, AText.data() + end, value, std::chars_format::fixed);
  if (ec != std::errc() || ptr != AText.data() + end || !std::isfinite(value)) return false;
  AValue = negative ? -value : value;
  return true;
}

}  // namespace tw::app

// Values the whole application shares: the product name, the per-user data folder, the vendor's
// addresses, the duration of the opened file and the state of the update check. They are set
// and read on the user-interface thread only.
#pragma once
#include <cstdint>
#include <string>

namespace tw::app {

inline constexpr const char* kProductName = "Tarnwick Media Player";

// The vendor's addresses. The Chinese-language one is chosen for a Chinese user interface.
inline constexpr const char* kInternationalWebSite = "https://www.tarnwick.example/";
inline constexpr const char* kChineseWebSite = "https://cn.tarnwick.example/";

// The per-user data folder, ending with "/" (set at start-up; see DataFolderIn).
extern std::string AppDataPath;
// The vendor's address for this user (set when the main window is created).
extern std::string WebSiteURL;
// Duration of the opened file in microseconds (set by the file-open handler).
extern int64_t OpenedDuration;
// An update check is running: no second one starts (a user who asks meanwhile is answered by
// the running one).
extern bool UpdateCheckBusy;
// The version number the last update check found.
extern std::string LatestVersion;

// "Tarnwick/MediaPlayer/" under ADocuments; under AHome when there is no documents folder;
// never at the file system's root: a folder given as "/" counts as none, and without either the
// current folder is taken, or the temporary folder when the current one is the root. Each given
// folder may end with "/" or not.
std::string DataFolderIn(const std::string& ADocuments, const std::string& AHome);

// The number and date formats the update check reads version numbers with, whatever the
// user's locale: "," thousands, "." decimals, "-" in dates ("yyyy-mm-dd"), ":" in times
// ("hh:mm:ss").
struct TUpdateFormatSettings {
  char ThousandSeparator = ',';
  char DecimalSeparator = '.';
  char DateSeparator = '-';
  const char* ShortDateFormat = "yyyy-mm-dd";
  char TimeSeparator = ':';
  const char* ShortTimeFormat = "hh:mm:ss";
};
const TUpdateFormatSettings& UpdateFormatSettings();

// Reads a version number ("1.1", " 2.0 ") with the update format settings: false for a text
// that is not a number.
bool ParseVersionNumber(const std::string& AText, double& AValue);

}  // namespace tw::app

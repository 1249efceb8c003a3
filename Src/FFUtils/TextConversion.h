// Conversions between the components' UTF-8 text and the 8-bit character set of the process's
// locale (the set named by nl_langinfo(CODESET) after setlocale: ASCII in the C/POSIX locale,
// UTF-8 in a UTF-8 locale). Every call converts on its own descriptor; nothing is shared between
// threads.
#pragma once
#include <string>

namespace tw {

// The locale's character set name, e.g. "ANSI_X3.4-1968" or "UTF-8".
std::string AnsiCharset();

// AText (UTF-8) in the locale's character set. A character the set lacks, and a byte that does
// not start valid UTF-8, becomes one '?'.
std::string UTF8ToAnsi(const std::string& AText);

// AText (in the locale's character set) as UTF-8. A byte the set does not define becomes U+FFFD.
std::string AnsiToUTF8(const std::string& AText);

}  // namespace tw

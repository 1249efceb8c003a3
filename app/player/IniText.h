// Reading one value from the text of an INI file: sections in square brackets, lines of
// key=value. Section and key names are compared without regard to letter case.
#pragma once
#include <string>
#include <string_view>

namespace tw::app {

// The value of AKey in section ASection of AText, without the blanks around it; ADefault when the
// section or the key is not there. The first such key counts, also when the section comes more
// than once. Lines may end with LF or CR LF; a UTF-8 byte-order mark at the start is skipped;
// lines starting with ";" or "#" are comments.
std::string IniValue(std::string_view AText, std::string_view ASection, std::string_view AKey,
                     const std::string& ADefault);

}  // namespace tw::app

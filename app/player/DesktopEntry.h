// How the desktop knows the program: the name of its desktop entry, and the file arguments the
// desktop starts it with.
#pragma once
#include <QString>

namespace tw::app {

// The desktop entry's name without ".desktop" (set by the build, which installs the entry and the
// icon under this name). Windows carry it so that the desktop matches them to the entry.
inline constexpr const char* kDesktopEntryName = TW_DESKTOP_ENTRY_NAME;

// The file to open for a command-line argument: a "file:" URL (as a desktop may hand it) becomes
// its local path; a path, an existing file of any name, and any other URL stay as they are
// (FileOfArgumentBytes, for a name that has a QString).
QString FileOfArgument(const QString& AArgument);

}  // namespace tw::app

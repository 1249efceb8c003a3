// The desktop's shared list of recently used files (recently-used.xbel in the user's data
// folder), where file dialogs and launchers of other programs look. The player adds the files
// it opens when the desktop keeps such a list; it never starts one.
#pragma once
#include <QDateTime>
#include <string>

namespace tw::app {

// "$XDG_DATA_HOME/recently-used.xbel" (else "~/.local/share/recently-used.xbel").
std::string DesktopRecentFile();
// Notes that the player opened the local file APath (absolute, its bytes) at AWhen: the entry
// of the file is added or brought up to date, with the player among its applications. Nothing
// when the list does not exist or cannot be read as one; false when it could not be written.
bool AddToDesktopRecent(const std::string& APath, const QDateTime& AWhen = QDateTime::currentDateTimeUtc());

}  // namespace tw::app

// File names as the system has them: bytes. A name that is not valid UTF-8 (a file made under
// another character set) has no exact QString, so the names the window opens are kept as bytes
// from where they come (the command line, a dropped URL) to the player.
#pragma once
#include <QString>
#include <QUrl>
#include <string>

namespace tw::app {

// The bytes of the local file name AName, from Qt (a file dialog, a typed name). Qt lists only
// names it can decode, so these are the system's own.
std::string NativeFileName(const QString& AName);

// The bytes of the path of a local "file:" URL (percent escapes undone byte for byte); empty
// for a URL that is not local, names another host, or holds a zero byte ("%00"): that would name
// a different file than the one shown.
std::string LocalFileOfUrl(const QUrl& AUrl);

// How the window names AName (bytes) to the user: a file by its name without the folder, an
// address whole.
QString ShownName(const std::string& AName);

// The file to open for the command-line argument AArgument (its bytes): a "file:" URL, as a
// desktop may hand it, becomes its local path (nothing for one with "%00"); an existing file of
// any name, a path and any other URL stay as they are.
std::string FileOfArgumentBytes(const std::string& AArgument);

}  // namespace tw::app

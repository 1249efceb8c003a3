// Names of files as the format library and the system read them. The library takes the text
// before the first ':' of a name for the name of a protocol, so a local file may read as a URL
// ("2024-05-01T10:30.mp4", "http:clip.mp4"); and both read a name up to its first zero byte, so
// some names would open another file than the one they name.
#pragma once
#include <string>

namespace tw {

// Whether AName names a local file that the format library would take for a URL: AName starts
// with a scheme (letters, digits, '+', '-', '.', then ':') and exists in the file system, or its
// scheme names no protocol the library has and is not followed by "//". FileNameToURL hands such
// a name over as "./" + AName. False for names the library reads as files by itself (paths
// starting with '/' or "./", names without a scheme, "file:" URLs), for URLs of the library's
// protocols, for URLs of the form "scheme://..." of protocols it lacks, and for the program's own
// "unicode:utf8:" URLs; false too while the format library is not loaded.
bool LocalNameReadsAsURL(const std::string& AName);

// Why AName cannot be opened as it is, or "" when it can: it holds a zero byte (the library would
// read the name up to it: another file), or it is a "file:" URL with an escaped zero byte "%00"
// (a zero byte to a reader of URLs, three characters of the name to the library).
std::string InputNameFault(const std::string& AName);

// "" when AName holds no zero byte; otherwise the message refusing it: AName with each zero byte
// shown as "\0", then ": a file name cannot hold a zero byte".
std::string ZeroByteFault(const std::string& AName);

// The message for an open of AName that failed with the media-library error ACode: the fault of
// AName when it has one (with each zero byte shown as "\0"), otherwise ErrorText(AName, ACode).
std::string OpenFailureText(const std::string& AName, int ACode);

}  // namespace tw

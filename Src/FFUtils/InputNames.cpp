#include "FFUtils/InputNames.h"

#include <strings.h>
#include <sys/stat.h>

#include <cstring>

#include "FFLoad/FFEntries.h"
#include "FFUtils/ErrorText.h"
#include "FFUtils/UnicodeProtocol.h"

namespace tw {

namespace {

// The characters of a URL scheme as the format library reads them.
bool IsSchemeChar(char C) {
  return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9') || C == '+' || C == '-' ||
         C == '.';
}

// The length of the scheme AName starts with ("http" for "http://host"), or 0 when the name does
// not start with one.
size_t SchemeLength(const std::string& AName) {
  size_t n = 0;
  while (n < AName.size() && IsSchemeChar(AName[n])) ++n;
  return n > 0 && n < AName.size() && AName[n] == ':' ? n : 0;
}

// Whether something of the name AName is in the file system (a dangling link counts too).
bool ExistsLocally(const std::string& AName) {
  struct stat info {};
  return ::lstat(AName.c_str(), &info) == 0;
}

constexpr char kZeroByte[] = "a file name cannot hold a zero byte";

// AName with each zero byte shown as "\0".
std::string ShownName(const std::string& AName) {
  std::string shown;
  for (const char c : AName) {
    if (c == '\0')
      shown += "\\0";
    else
      shown += c;
  }
  return shown;
}

bool StartsWithNoCase(const std::string& AText, const char* APrefix) {
  const size_t n = std::strlen(APrefix);
  return AText.size() >= n && ::strncasecmp(AText.c_str(), APrefix, n) == 0;
}

}  // namespace

bool LocalNameReadsAsURL(const std::string& AName) {
  if (!ff::avio_find_protocol_name || AName.find('\0') != std::string::npos) return false;
  const size_t scheme = SchemeLength(AName);
  if (scheme == 0) return false;
  // What the library would open the name with: its file protocol reads it as a file already.
  const char* protocol = ff::avio_find_protocol_name(AName.c_str());
  if (protocol && std::strcmp(protocol, "file") == 0) return false;
  if (ExistsLocally(AName)) return true;
  if (IsUnicodeURL(AName)) return false;
  // "scheme://" is a URL even of a protocol this library lacks: it is better told so than that
  // no such file exists.
  if (!protocol) return AName.compare(scheme, 3, "://") != 0;
  return false;
}

std::string InputNameFault(const std::string& AName) {
  if (AName.find('\0') != std::string::npos) return kZeroByte;
  if (StartsWithNoCase(AName, "file:") && AName.find("%00") != std::string::npos)
    return "a file URL cannot hold a zero byte (%00)";
  return {};
}

std::string ZeroByteFault(const std::string& AName) {
  if (AName.find('\0') == std::string::npos) return {};
  return ShownName(AName) + ": " + kZeroByte;
}

std::string OpenFailureText(const std::string& AName, int ACode) {
  const std::string fault = InputNameFault(AName);
  if (fault.empty()) return ErrorText(AName, ACode);
  return ShownName(AName) + ": " + fault;
}

}  // namespace tw

/*
 * Scans the text once, line by line, keeping track of whether the current section matches. It
 * returns the first matching key's value, trimmed, or the default.
 */
#include "player/IniText.h"

#include <cctype>

namespace tw::app {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view Trimmed(std::string_view AText) {
  while (!AText.empty() && IsBlank(AText.front())) AText.remove_prefix(1);
  while (!AText.empty() && IsBlank(AText.back())) AText.remove_suffix(1);
  return AText;
}

bool SameName(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (size_t i = 0; i < A.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(A[i])) != std::tolower(static_cast<unsigned char>(B[i])))
      return false;
  return true;
}

}  // namespace

std::string IniValue(std::string_view AText, std::string_view ASection, std::string_view AKey,
                     const std::string& ADefault) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (AText.substr(0, kByteOrderMark.size()) == kByteOrderMark) AText.remove_prefix(kByteOrderMark.size());
  const std::string_view section = Trimmed(ASection), key = Trimmed(AKey);
  bool inSection = false;
  while (!AText.empty()) {
    const size_t end = AText.find('\n');
    const std::string_view line = Trimmed(AText.substr(0, end));
    // A last line without a newline uses up the rest of the text.
    AText.remove_prefix(end == std::string_view::npos ? AText.size() : end + 1);
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[') {
      const size_t close = line.find(']');
      // A header without "]" closes the current section without opening a new one. Text after "]"
      // is ignored.
      inSection = close != std::string_view::npos && SameName(Trimmed(line.substr(1, close - 1)), section);
      continue;
    }
    if (!inSection) continue;
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    // The key ends at the first "=", so "a = b=c" gives "b=c".
    if (SameName(Trimmed(line.substr(0, equals)), key)) return std::string(Trimmed(line.substr(equals + 1)));
  }
  return ADefault;
}

}  // namespace tw::app

/*
 * Turns raw subtitle bytes into UTF-8 by choosing a source encoding in a fixed order: byte order
 * mark, the caller's charset, already-valid UTF-8, then the uchardet guess. Convert runs iconv and
 * marks each unconvertible spot with U+FFFD. SequenceLength drives both IsValidUtf8 and ValidUtf8,
 * so the check and the repair agree on what counts as UTF-8.
 */
#include "FFUtils/TextEncoding.h"

#include <iconv.h>

#include <cerrno>
#include <algorithm>
#include <cstdint>
#include <vector>

#include <uchardet/uchardet.h>

namespace tw {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The length of the UTF-8 sequence at the start of AText, 0 when it is not one.
size_t SequenceLength(std::string_view AText) {
  const auto b = [&](size_t i) { return static_cast<uint8_t>(AText[i]); };
  const auto cont = [&](size_t i) { return i < AText.size() && (b(i) & 0xC0) == 0x80; };
  // AText must be non-empty, because the lead byte is read unchecked; cont bounds-checks the later
  // bytes.
  const uint8_t c = b(0);
  if (c < 0x80) return 1;
  // Lead bytes 0x80 to 0xC1 (stray continuations and overlong two-byte leads) and 0xF5 to 0xFF
  // fall through to the final 0.
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    if (c == 0xE0 && b(1) < 0xA0) return 0;   // overlong
    if (c == 0xED && b(1) >= 0xA0) return 0;  // surrogates
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    if (c == 0xF0 && b(1) < 0x90) return 0;  // overlong
    if (c == 0xF4 && b(1) >= 0x90) return 0;  // past U+10FFFF
    return 4;
  }
  return 0;
}

// Converts ABytes from AFrom with iconv; false when iconv does not know AFrom. AUnit: the bytes
// skipped past an invalid sequence (2 for UTF-16).
bool Convert(std::string_view ABytes, const char* AFrom, size_t AUnit, std::string& AOut) {
  iconv_t cd = iconv_open("UTF-8", AFrom);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  AOut.clear();
  AOut.reserve(ABytes.size() + ABytes.size() / 2);
  std::vector<char> buffer(16384);
  char* in = const_cast<char*>(ABytes.data());
  size_t inLeft = ABytes.size();
  // Empty input returns true with an empty AOut.
  while (inLeft > 0) {
    char* out = buffer.data();
    size_t outLeft = buffer.size();
    const size_t done = iconv(cd, &in, &inLeft, &out, &outLeft);
    AOut.append(buffer.data(), buffer.size() - outLeft);
    // A result other than -1 means all input was consumed.
    if (done != static_cast<size_t>(-1)) break;
    // E2BIG only means the buffer filled. Its contents were appended above, so the loop simply
    // continues.
    if (errno == E2BIG) continue;
    // An invalid or cut sequence: marked, and the text goes on after it.
    AOut.append(kReplacement);
    // Capping at inLeft keeps in within ABytes. With 5 bytes of UTF-16, the odd last byte is
    // skipped by 1, not 2.
    const size_t skip = std::min(AUnit, inLeft);
    in += skip;
    inLeft -= skip;
    // Resets iconv's shift state before resuming after the skipped bytes.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  iconv_close(cd);
  return true;
}

std::string Detect(std::string_view ABytes) {
  uchardet_t detector = uchardet_new();
  // A detector that cannot be created gives an empty name, which the caller treats as no guess.
  if (!detector) return {};
  std::string charset;
  if (uchardet_handle_data(detector, ABytes.data(), ABytes.size()) == 0) {
    uchardet_data_end(detector);
    if (const char* name = uchardet_get_charset(detector)) charset = name;
  }
  uchardet_delete(detector);
  return charset;
}

}  // namespace

bool IsValidUtf8(std::string_view AText) {
  for (size_t i = 0; i < AText.size();) {
    const size_t n = SequenceLength(AText.substr(i));
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string ValidUtf8(std::string_view AText) {
  std::string out;
  out.reserve(AText.size());
  for (size_t i = 0; i < AText.size();) {
    const size_t n = SequenceLength(AText.substr(i));
    if (n == 0) {
      out.append(kReplacement);
      // Advancing a single byte means a cut sequence gives one U+FFFD per byte: "\xE2\x82" becomes
      // two replacements.
      ++i;
    } else {
      out.append(AText.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::string SubtitleTextToUtf8(std::string_view ABytes, const std::string& ACharset, std::string& AEncoding,
                               std::string& AWarning) {
  AWarning.clear();
  const auto startsWith = [&](std::string_view APrefix) { return ABytes.substr(0, APrefix.size()) == APrefix; };
  std::string out;
  if (startsWith("\xEF\xBB\xBF")) {
    AEncoding = "UTF-8";
    // The BOM is dropped and the remainder is only repaired, not converted.
    return ValidUtf8(ABytes.substr(3));
  }
  if (startsWith("\xFF\xFE") || startsWith("\xFE\xFF")) {
    AEncoding = startsWith("\xFF\xFE") ? "UTF-16LE" : "UTF-16BE";
    // If iconv does not know the UTF-16 name, the later steps run on the whole bytes, BOM
    // included.
    if (Convert(ABytes.substr(2), AEncoding.c_str(), 2, out)) return out;
  }
  if (!ACharset.empty()) {
    AEncoding = ACharset;
    if (Convert(ABytes, ACharset.c_str(), 1, out)) return ValidUtf8(out);
    // An unknown charset falls through to the UTF-8 check and detection, keeping this warning.
    AWarning = "unknown character set \"" + ACharset + "\"";
  }
  if (IsValidUtf8(ABytes)) {
    AEncoding = "UTF-8";
    return std::string(ABytes);
  }
  std::string detected = Detect(ABytes);
  // Bytes that reach here failed the UTF-8 check, so an ASCII or UTF-8 guess, or no guess, is
  // replaced by Windows-1252.
  if (detected.empty() || detected == "ASCII" || detected == "UTF-8") detected = "WINDOWS-1252";
  AEncoding = detected;
  if (Convert(ABytes, detected.c_str(), 1, out)) return ValidUtf8(out);
  // When iconv does not know the detected name, the bytes are kept as UTF-8 with invalid sequences
  // replaced.
  AEncoding = "UTF-8";
  return ValidUtf8(ABytes);
}

}  // namespace tw

#include "FFUtils/TextConversion.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <cstddef>

namespace tw {

namespace {

constexpr char kReplacementUTF8[] = "\xEF\xBF\xBD";  // U+FFFD

// The length of the valid UTF-8 character at AText[APos], or 1 when the bytes there are not one.
size_t UTF8CharLength(const std::string& AText, size_t APos) {
  const auto lead = static_cast<unsigned char>(AText[APos]);
  size_t n;
  if (lead >= 0xC2 && lead <= 0xDF)
    n = 2;
  else if (lead >= 0xE0 && lead <= 0xEF)
    n = 3;
  else if (lead >= 0xF0 && lead <= 0xF4)
    n = 4;
  else
    return 1;
  if (APos + n > AText.size()) return 1;
  for (size_t i = 1; i < n; ++i) {
    const auto c = static_cast<unsigned char>(AText[APos + i]);
    if (c < 0x80 || c > 0xBF) return 1;
  }
  return n;
}

// One iconv descriptor for the length of a conversion.
class TConverter {
 public:
  TConverter(const char* ATo, const char* AFrom) : FHandle(::iconv_open(ATo, AFrom)) {}
  ~TConverter() {
    if (FHandle != Invalid()) ::iconv_close(FHandle);
  }
  TConverter(const TConverter&) = delete;
  TConverter& operator=(const TConverter&) = delete;

  bool Valid() const { return FHandle != Invalid(); }

  // Converts AText. At a sequence that cannot be converted, ASkip tells how many input bytes to
  // pass over, and AReplacement goes to the output in their place.
  template <typename TSkip>
  std::string Convert(const std::string& AText, const char* AReplacement, TSkip ASkip) {
    std::string out;
    out.reserve(AText.size() + 16);
    char buf[1024];
    size_t pos = 0;
    while (pos < AText.size()) {
      char* in = const_cast<char*>(AText.data()) + pos;
      size_t inLeft = AText.size() - pos;
      char* o = buf;
      size_t oLeft = sizeof buf;
      const size_t r = ::iconv(FHandle, &in, &inLeft, &o, &oLeft);
      const int err = errno;
      out.append(buf, static_cast<size_t>(o - buf));
      pos = AText.size() - inLeft;
      if (r != static_cast<size_t>(-1)) break;
      if (err == E2BIG) continue;
      out += AReplacement;
      // EINVAL: the text ends inside a character, which the one replacement stands for.
      if (err == EINVAL) break;
      // EILSEQ: a sequence that is not valid, or a character the target lacks.
      pos += ASkip(AText, pos);
      ::iconv(FHandle, nullptr, nullptr, nullptr, nullptr);
    }
    // Return a stateful encoding to its initial shift state.
    char* o = buf;
    size_t oLeft = sizeof buf;
    ::iconv(FHandle, nullptr, nullptr, &o, &oLeft);
    out.append(buf, static_cast<size_t>(o - buf));
    return out;
  }

 private:
  static iconv_t Invalid() { return reinterpret_cast<iconv_t>(-1); }
  iconv_t FHandle;
};

}  // namespace

std::string AnsiCharset() {
  const char* cs = ::nl_langinfo(CODESET);
  return (cs && *cs) ? cs : "ANSI_X3.4-1968";
}

// A locale whose set iconv does not know converts as plain ASCII.
std::string UTF8ToAnsi(const std::string& AText) {
  const std::string charset = AnsiCharset();
  TConverter cv(charset.c_str(), "UTF-8");
  if (cv.Valid()) return cv.Convert(AText, "?", UTF8CharLength);
  TConverter ascii("ASCII", "UTF-8");
  return ascii.Valid() ? ascii.Convert(AText, "?", UTF8CharLength) : AText;
}

std::string AnsiToUTF8(const std::string& AText) {
  const auto skipByte = [](const std::string&, size_t) -> size_t { return 1; };
  const std::string charset = AnsiCharset();
  TConverter cv("UTF-8", charset.c_str());
  if (cv.Valid()) return cv.Convert(AText, kReplacementUTF8, skipByte);
  TConverter ascii("UTF-8", "ASCII");
  return ascii.Valid() ? ascii.Convert(AText, kReplacementUTF8, skipByte) : AText;
}

}  // namespace tw

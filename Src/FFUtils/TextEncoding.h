// The text of subtitle files, which come in every encoding, as the UTF-8 the decoders and the
// renderer read.
#pragma once
#include <string>
#include <string_view>

namespace tw {

// ABytes as UTF-8. A UTF-8 or UTF-16 byte order mark decides the encoding; else ACharset when
// it is given (a name iconv knows, such as "CP1251"); else UTF-8 when the bytes are valid UTF-8;
// else what the detector names, or Windows-1252 when it names nothing. Bytes that are not valid
// in the encoding become U+FFFD and the text after them is kept. AEncoding gets the encoding
// read; AWarning a note for the log when ACharset was unknown (the text is then read as UTF-8,
// or detected), else it is emptied.
std::string SubtitleTextToUtf8(std::string_view ABytes, const std::string& ACharset, std::string& AEncoding,
                               std::string& AWarning);

bool IsValidUtf8(std::string_view AText);
// AText with every sequence that is not UTF-8 (overlong forms, surrogates and values past
// U+10FFFF included) replaced by U+FFFD.
std::string ValidUtf8(std::string_view AText);

}  // namespace tw

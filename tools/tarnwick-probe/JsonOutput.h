// The information records of tarnwick-probe --json.
#pragma once
#include <string>

#include "FFDecode/StreamInfo.h"

namespace tw::probe {

// A JSON document (one object, pretty-printed, ending with a line feed) with "file" (names,
// size, counts, first indexes, times, bit rate and the tagged fields), "programs" and "streams"
// (one object per stream with its index, kind and the record of its kind). Unknown times are
// null; texts that are not valid UTF-8 get U+FFFD for the bad bytes.
std::string MediaInfoJson(const TMediaInfo& AInfo, const std::string& AForceFormat);

// AText as a JSON string literal, quotes included.
std::string JsonString(const std::string& AText);

}  // namespace tw::probe

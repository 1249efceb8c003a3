// Messages for the media libraries' error codes.
#pragma once
#include <string>

namespace tw {

// The message of a media-library error code (a negative AVERROR value), with APrefix and ": "
// before it when APrefix is not empty, e.g. "clip.mp4: No such file or directory". Codes the
// program's own table does not know are described by the utility library when it is bound and
// knows them, else as "Error number %d occurred".
std::string ErrorText(const std::string& APrefix, int ACode);

}  // namespace tw

// The playback state of one open input, shared by the threads of that playback.
#pragma once

namespace tw {

struct TVideoState;

}  // namespace tw

// The consumers of the video and subtitle packet queues. Until the decoding threads exist, an
// open video or subtitle stream has its decoder and its started queue but nothing takes packets
// from it: the input thread fills the queue up to its limits and then waits.
#include "FFPlay/Player.h"

namespace tw {

void TCustomPlayer::StartVideoThread(TVideoState&) {}

void TCustomPlayer::StartSubtitleThread(TVideoState&) {}

}  // namespace tw

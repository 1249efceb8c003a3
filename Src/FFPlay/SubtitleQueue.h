// The play thread's side of the subtitle queue (TVideoState::subpq): retiring subtitles whose
// time is over, emptying the queue when the stream goes away, and blending the subtitle on
// screen into a picture. The subtitle thread (SubtitleThread.cpp) fills the queue.
#pragma once
#include "FFPlay/VideoState.h"

namespace tw {

// Releases the decoded subtitle of AEntry; the entry is empty afterwards.
void FreeSubtitleEntry(TSubtitleQueueEntry& AEntry);

// Refresh, once the video clock has moved to the picture about to be shown. After a stream
// change (subtitle_stream_changed) every queued subtitle is freed and the flag cleared.
// Otherwise the subtitle at the head is freed when its end has passed, or when the next one's
// start has passed; at most one a call.
void RetireSubtitles(TVideoState& is);

// Frees every queued subtitle and starts the queue afresh, clearing subtitle_stream_changed.
// For the close of the subtitle stream, after its thread has ended.
void ClearSubtitleQueue(TVideoState& is);

// Draws the subtitle at the head of the queue into AEntry's picture when the picture's time lies
// in the subtitle's display interval, making the picture the entry's own first. 0 when done or
// nothing was due, a negative AVERROR when the picture could not be made writable.
int BlendDueSubtitle(TVideoState& is, TPictureQueueEntry& AEntry);

}  // namespace tw

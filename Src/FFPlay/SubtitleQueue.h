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
// Otherwise the subtitles read before the last seek or flush (an older serial of subtitleq) are
// all freed, and then, one after the other, the subtitle at the head while its end has passed or
// the next one's start has passed.
void RetireSubtitles(TVideoState& is);

// The input thread, once subtitleq has begun a new generation (a seek or flush): wakes the
// subtitle thread if it waits for room in the queue, so that it drops the packet of the old
// position it holds and makes room for the new one.
void WakeSubtitleThread(TVideoState& is);

// Frees every queued subtitle and starts the queue afresh, clearing subtitle_stream_changed.
// For the close of the subtitle stream, after its thread has ended.
void ClearSubtitleQueue(TVideoState& is);

// Draws the subtitle at the head of the queue into AEntry's picture when it was read after the
// last seek or flush and the picture's time lies in the subtitle's display interval, making the
// picture the entry's own first. 0 when done or nothing was due, a negative AVERROR when the
// picture could not be made writable.
int BlendDueSubtitle(TVideoState& is, TPictureQueueEntry& AEntry);

}  // namespace tw

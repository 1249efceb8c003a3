// Small operations on decoded frames shared by the video thread and the display.
#pragma once

struct AVFrame;

namespace tw {

// Makes AFrame's pictures the frame's own, writable, with rows top to bottom (positive line
// sizes): a frame that shares its buffers, or one turned upside down by FlipFrame, is copied
// into a new buffer first. 0 on success, a negative AVERROR otherwise (the frame is unchanged).
int MakeFrameWritable(AVFrame* AFrame);

// Turns a planar picture upside down without copying: each plane starts at its last row and
// its line size is negated.
void FlipFrame(AVFrame* AFrame);

}  // namespace tw

/*
 * Frame helpers: one gives a frame its own writable, upright buffers, and one flips a frame's
 * planes in place.
 */
#include "FFPlay/FrameUtils.h"

#include <cstddef>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include "FFLoad/FFEntries.h"

namespace tw {

int MakeFrameWritable(AVFrame* AFrame) {
  // A null frame or one with no picture gives EINVAL.
  if (!AFrame || !AFrame->data[0]) return AVERROR(EINVAL);
  bool upright = true;
  // Planes are counted up to the first null data pointer; a negative line size marks a flipped
  // plane.
  for (int p = 0; p < AV_NUM_DATA_POINTERS && AFrame->data[p]; ++p)
    if (AFrame->linesize[p] < 0) upright = false;
  if (upright && ff::av_frame_is_writable(AFrame)) return 0;

  AVFrame* copy = ff::av_frame_alloc();
  if (!copy) return AVERROR(ENOMEM);
  copy->format = AFrame->format;
  copy->width = AFrame->width;
  copy->height = AFrame->height;
  // av_frame_copy follows the source's line sizes, so the new buffer receives the rows top to
  // bottom.
  int ret = ff::av_frame_get_buffer(copy, 0);
  if (ret >= 0) ret = ff::av_frame_copy(copy, AFrame);
  if (ret >= 0) ret = ff::av_frame_copy_props(copy, AFrame);
  if (ret < 0) {
    ff::av_frame_free(&copy);
    return ret;
  }
  // Only on success are the old references dropped and the copy's moved in; the emptied copy is
  // then freed.
  ff::av_frame_unref(AFrame);
  ff::av_frame_move_ref(AFrame, copy);
  ff::av_frame_free(&copy);
  return 0;
}

void FlipFrame(AVFrame* AFrame) {
  if (!AFrame || !AFrame->data[0] || AFrame->height <= 0) return;
  const AVPixFmtDescriptor* desc = ff::av_pix_fmt_desc_get(static_cast<AVPixelFormat>(AFrame->format));
  const int vsub = desc ? desc->log2_chroma_h : 0;
  for (int p = 0; p < AV_NUM_DATA_POINTERS && AFrame->data[p]; ++p) {
    const bool chroma = desc && (p == 1 || p == 2) && !(desc->flags & AV_PIX_FMT_FLAG_RGB);
    // Chroma rows are rounded up: for height 5 and vsub 1, -5 >> 1 is -3, giving 3 rows.
    const int rows = chroma ? -((-AFrame->height) >> vsub) : AFrame->height;
    AFrame->data[p] += static_cast<ptrdiff_t>(rows - 1) * AFrame->linesize[p];
    AFrame->linesize[p] = -AFrame->linesize[p];
  }
}

}  // namespace tw

// The frame decoder's deinterlacer: the top field is kept and the rows of the bottom field are
// interpolated from the rows above and below them (the last row, having none below, repeats
// the row above). It reads the picture's planes and writes a picture of the same format and size.
#pragma once
#include <cstdint>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "FFUtils/FormatConverter.h"

struct AVPixFmtDescriptor;

namespace tw {

// True when ADescriptor describes a format the deinterlacer handles: one byte per sample in
// each plane (planar 8-bit YUV, with or without alpha, and 8-bit grey); palette, packed,
// bitstream and hardware formats are refused.
bool CanDeinterlace(const AVPixFmtDescriptor* ADescriptor);

// Deinterlaces ASource (AWidth x AHeight of the format ADescriptor) into ADest, whose planes the
// caller laid out for the same format and size. False, with nothing written, for a format
// CanDeinterlace refuses or a size that is not positive.
bool DeinterlacePicture(const AVPixFmtDescriptor* ADescriptor, const TAVPicture& ASource, TAVPicture& ADest,
                        int32_t AWidth, int32_t AHeight);

}  // namespace tw

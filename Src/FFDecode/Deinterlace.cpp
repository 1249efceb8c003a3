/*
 * Decides whether a pixel format can be deinterlaced here, then rebuilds each plane row by row:
 * even rows are copied and odd rows are averaged from their neighbours. A format qualifies only
 * when every component is an 8-bit sample with a step of one and sits alone in its own plane.
 * DeinterlacePicture checks the format, the size and every plane pointer before it writes
 * anything. It then sizes each plane from the format's chroma shifts and hands it to
 * DeinterlacePlane.
 */
#include "FFDecode/Deinterlace.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace tw {

namespace {

// The number of planes of a format whose components each fill a plane of their own.
int PlaneCount(const AVPixFmtDescriptor* ADescriptor) {
  int planes = 0;
  // The plane count is the highest plane index plus one, so YUV420P with components on planes 0, 1
  // and 2 gives 3.
  for (int c = 0; c < ADescriptor->nb_components; ++c) planes = std::max(planes, ADescriptor->comp[c].plane + 1);
  return planes;
}

void DeinterlacePlane(const uint8_t* ASource, int ASourceLine, uint8_t* ADest, int ADestLine, int AWidth, int ARows) {
  for (int y = 0; y < ARows; ++y) {
    uint8_t* out = ADest + static_cast<ptrdiff_t>(y) * ADestLine;
    const uint8_t* row = ASource + static_cast<ptrdiff_t>(y) * ASourceLine;
    // Even rows form the kept field and are copied unchanged.
    if (y % 2 == 0) {
      std::memcpy(out, row, static_cast<size_t>(AWidth));
      continue;
    }
    // An odd y is at least 1, so a row above always exists.
    const uint8_t* above = row - ASourceLine;
    // With an even row count the last row is odd and has nothing below, so for ARows 4 row 3
    // copies row 2.
    if (y + 1 >= ARows) {
      std::memcpy(out, above, static_cast<size_t>(AWidth));
      continue;
    }
    const uint8_t* below = row + ASourceLine;
    // The average rounds half up: (10 + 13 + 1) >> 1 gives 12.
    for (int x = 0; x < AWidth; ++x) out[x] = static_cast<uint8_t>((above[x] + below[x] + 1) >> 1);
  }
}

}  // namespace

bool CanDeinterlace(const AVPixFmtDescriptor* ADescriptor) {
  if (!ADescriptor || ADescriptor->nb_components < 1) return false;
  if (ADescriptor->flags & (AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_PAL |
                            AV_PIX_FMT_FLAG_BAYER | AV_PIX_FMT_FLAG_FLOAT))
    return false;
  bool planeUsed[4] = {};
  for (int c = 0; c < ADescriptor->nb_components; ++c) {
    const AVComponentDescriptor& comp = ADescriptor->comp[c];
    if (comp.depth != 8 || comp.step != 1 || comp.shift != 0 || comp.offset != 0) return false;
    // The range check keeps planeUsed in bounds. Refusing a second component on the same plane
    // guarantees each plane holds one component's bytes.
    if (comp.plane < 0 || comp.plane > 3 || planeUsed[comp.plane]) return false;
    planeUsed[comp.plane] = true;
  }
  return true;
}

bool DeinterlacePicture(const AVPixFmtDescriptor* ADescriptor, const TAVPicture& ASource, TAVPicture& ADest,
                        int32_t AWidth, int32_t AHeight) {
  if (!CanDeinterlace(ADescriptor) || AWidth <= 0 || AHeight <= 0) return false;
  const int planes = PlaneCount(ADescriptor);
  // All pointers are checked before any plane is touched, so a false result leaves ADest
  // unwritten.
  for (int p = 0; p < planes; ++p)
    if (!ASource.data[p] || !ADest.data[p]) return false;
  for (int p = 0; p < planes; ++p) {
    // Planes 1 and 2 are chroma and are subsampled. Plane 0 (luma or grey) and plane 3 (alpha)
    // keep the full size.
    const bool chroma = p == 1 || p == 2;
    const int shiftW = chroma ? ADescriptor->log2_chroma_w : 0;
    const int shiftH = chroma ? ADescriptor->log2_chroma_h : 0;
    // Chroma sizes round up, as the media libraries lay them out (-(-n >> s)).
    const int width = -((-AWidth) >> shiftW);
    const int rows = -((-AHeight) >> shiftH);
    DeinterlacePlane(ASource.data[p], ASource.linesize[p], ADest.data[p], ADest.linesize[p], width, rows);
  }
  return true;
}

}  // namespace tw

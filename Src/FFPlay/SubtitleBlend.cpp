#include "FFPlay/SubtitleBlend.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <limits>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace tw {

namespace {

constexpr int kMaxColors = 256;

// A rectangle's palette split into its four components. Indices the rectangle does not define
// stay transparent (alpha 0 leaves the picture as it is).
struct TPaletteTable {
  uint8_t A[kMaxColors];
  uint8_t Y[kMaxColors];
  uint8_t U[kMaxColors];
  uint8_t V[kMaxColors];
  // A | U << 10 | V << 20: four of them add up without one field running into the next.
  uint32_t AUV[kMaxColors];
};

void LoadPalette(const AVSubtitleRect& ARect, TPaletteTable& ATable) {
  std::memset(&ATable, 0, sizeof ATable);
  const int colors = std::clamp(ARect.nb_colors, 0, kMaxColors);
  for (int i = 0; i < colors; ++i) {
    uint32_t entry;
    std::memcpy(&entry, ARect.data[1] + static_cast<size_t>(i) * 4, sizeof entry);
    ATable.A[i] = static_cast<uint8_t>(entry >> 24);
    ATable.Y[i] = static_cast<uint8_t>(entry >> 16);
    ATable.U[i] = static_cast<uint8_t>(entry >> 8);
    ATable.V[i] = static_cast<uint8_t>(entry);
  }
  for (int i = 0; i < kMaxColors; ++i)
    ATable.AUV[i] = uint32_t{ATable.A[i]} | uint32_t{ATable.U[i]} << 10 | uint32_t{ATable.V[i]} << 20;
}

// Palette indices, one byte a pixel, to be drawn with their top left corner at (X, Y).
struct TIndexedBitmap {
  const uint8_t* Pixels = nullptr;
  ptrdiff_t Pitch = 0;
  int X = 0;
  int Y = 0;
  int W = 0;
  int H = 0;
};

inline uint8_t MixLuma(int AY, int AValue, int AAlpha) {
  return static_cast<uint8_t>((AY * (255 - AAlpha) + AValue * AAlpha) / 255);
}

// A chroma sample over 2^S covered pixels whose alphas add up to AAlphaSum and whose palette
// U and V add up to AUSum and AVSum. (With A = 0 the sample comes back unchanged.)
template <int S>
inline void MixChroma(uint8_t& AU, uint8_t& AV, int AAlphaSum, int AUSum, int AVSum) {
  const int a = AAlphaSum >> 2;
  AU = static_cast<uint8_t>(((AU << S) * (255 - a) + AUSum * a) / (255 << S));
  AV = static_cast<uint8_t>(((AV << S) * (255 - a) + AVSum * a) / (255 << S));
}

// MixChroma with the sums packed as TPaletteTable::AUV.
template <int S>
inline void MixChromaPacked(uint8_t& AU, uint8_t& AV, uint32_t ASums) {
  MixChroma<S>(AU, AV, static_cast<int>(ASums & 1023), static_cast<int>((ASums >> 10) & 1023),
               static_cast<int>(ASums >> 20));
}

// Blends ACount values in a row under one colour of alpha AAlpha and value AValue: the luma
// rule for pixels of that colour, and the chroma rule for samples whose four pixels all have it
// (A is then the colour's alpha, and the sums are four times its value, which cancels out).
inline void MixRun(uint8_t* ADst, int ACount, int AAlpha, int AValue) {
  if (AAlpha == 0) return;
  if (AAlpha == 255) {
    std::memset(ADst, AValue, static_cast<size_t>(ACount));
    return;
  }
  const auto keep = static_cast<uint16_t>(255 - AAlpha);
  const auto add = static_cast<uint16_t>(AValue * AAlpha);
  for (int k = 0; k < ACount; ++k) {
    // t / 255 for t up to 255 * 255, in 16 bits.
    const auto t = static_cast<uint16_t>(ADst[k] * keep + add);
    ADst[k] = static_cast<uint8_t>((t + 1 + (t >> 8)) >> 8);
  }
}

// The luma rule as a table: Y[Row[index] + value] is what a pixel of that index makes of the
// value under it. Transparent colours share row 0, which gives every value back.
struct TLumaTable {
  explicit TLumaTable(const TPaletteTable& T) {
    int rows = 1;
    for (int i = 0; i < kMaxColors; ++i) Row[i] = T.A[i] ? 256 * rows++ : 0;
    Y.resize(static_cast<size_t>(rows) * 256);
    for (int v = 0; v < 256; ++v) Y[static_cast<size_t>(v)] = static_cast<uint8_t>(v);
    for (int i = 0; i < kMaxColors; ++i)
      if (Row[i])
        for (int v = 0; v < 256; ++v) Y[static_cast<size_t>(Row[i] + v)] = MixLuma(v, T.Y[i], T.A[i]);
  }
  uint8_t operator()(int AIndex, int AValue) const { return Y[static_cast<size_t>(Row[AIndex] + AValue)]; }
  int Row[kMaxColors];
  std::vector<uint8_t> Y;
};

inline uint64_t Load8(const uint8_t* AAt) {
  uint64_t word;
  std::memcpy(&word, AAt, sizeof word);
  return word;
}

inline uint64_t Repeat8(int AValue) { return 0x0101010101010101ull * static_cast<uint8_t>(AValue); }

// Where the run of bytes equal to AValue that starts at ARow[ABegin] ends, at most at AEnd.
// Compares eight bytes at a time.
inline int RunEnd(const uint8_t* ARow, int ABegin, int AEnd, int AValue) {
  const uint64_t pattern = Repeat8(AValue);
  int i = ABegin;
  for (; i + 8 <= AEnd; i += 8) {
    if (const uint64_t diff = Load8(ARow + i) ^ pattern) {
      const int bits = std::endian::native == std::endian::little ? std::countr_zero(diff) : std::countl_zero(diff);
      return i + bits / 8;
    }
  }
  while (i < AEnd && ARow[i] == AValue) ++i;
  return i;
}

// Subtitles are mostly runs of one colour (the transparent surroundings above all), which are
// blended a run at a time; the rest goes pixel by pixel, without branches on the content.
void BlendIndexed(const TYuvPlanes& APicture, const TIndexedBitmap& ABitmap, const TPaletteTable& T, int AWidth,
                  int AHeight) {
  if (!APicture.Y || !APicture.U || !APicture.V || AWidth <= 0 || AHeight <= 0) return;
  const int dstw = std::clamp(ABitmap.W, 0, AWidth);
  const int dsth = std::clamp(ABitmap.H, 0, AHeight);
  if (dstw == 0 || dsth == 0) return;
  const int dstx = ABitmap.X < 0 ? 0 : std::min(ABitmap.X, AWidth - dstw);
  const int dsty = ABitmap.Y < 0 ? 0 : std::min(ABitmap.Y, AHeight - dsth);

  // Stores go through uint8_t pointers, which may alias anything: what the loops read again and
  // again is held in locals whose address nobody takes.
  const TLumaTable luma(T);
  const uint8_t* const lumaTable = luma.Y.data();
  const int* const lumaRow = luma.Row;
  const uint8_t* const alpha = T.A;
  const uint8_t* const paletteY = T.Y;
  const uint8_t* const paletteU = T.U;
  const uint8_t* const paletteV = T.V;
  const uint32_t* const auv = T.AUV;
  const ptrdiff_t srcPitch = ABitmap.Pitch;
  for (int j = 0; j < dsth; ++j) {
    const uint8_t* const src = ABitmap.Pixels + j * srcPitch;
    uint8_t* const dst = APicture.Y + static_cast<ptrdiff_t>(dsty + j) * APicture.YPitch + dstx;
    int i = 0;
    while (i + 8 <= dstw) {
      const int index = src[i];
      if (Load8(src + i) == Repeat8(index)) {
        const int end = RunEnd(src, i + 8, dstw, index);
        MixRun(dst + i, end - i, alpha[index], paletteY[index]);
        i = end;
        continue;
      }
      for (const int stop = i + 8; i < stop; ++i) dst[i] = lumaTable[lumaRow[src[i]] + dst[i]];
    }
    for (; i < dstw; ++i) dst[i] = lumaTable[lumaRow[src[i]] + dst[i]];
  }

  // Chroma, one row of samples at a time: each row covers one or two lines of the rectangle
  // (one at an odd first line or a last single line); within it a first odd column and a last
  // single column cover one column, the others two. s0 and s1 point at the source pixels of
  // the row's lines (the same line twice for a single one), moved so that s0[x] is that of
  // picture column x; u and v at the row's samples, so that u[x / 2] is that of column x.
  const int x1 = dstx + dstw;
  const int y1 = dsty + dsth;
  const int evenEnd = x1 & ~1;
  for (int cy = dsty >> 1; cy <= (y1 - 1) >> 1; ++cy) {
    const int top = std::max(2 * cy, dsty);
    const bool twoRows = 2 * cy >= dsty && 2 * cy + 1 < y1;
    const uint8_t* const row0 = ABitmap.Pixels + (top - dsty) * srcPitch;
    const uint8_t* const row1 = twoRows ? row0 + srcPitch : row0;
    uint8_t* const u = APicture.U + static_cast<ptrdiff_t>(cy) * APicture.UPitch;
    uint8_t* const v = APicture.V + static_cast<ptrdiff_t>(cy) * APicture.VPitch;
    int x = dstx;
    int i = 0;  // x - dstx
    if (x & 1) {
      if (twoRows)
        MixChromaPacked<1>(u[x >> 1], v[x >> 1], auv[row0[i]] + auv[row1[i]]);
      else
        MixChromaPacked<0>(u[x >> 1], v[x >> 1], auv[row0[i]]);
      ++x;
      ++i;
    }
    if (twoRows) {
      while (x < evenEnd) {
        // Runs of samples whose four pixels have one colour go at once.
        if (x + 8 <= x1) {
          const int index = row0[i];
          const uint64_t word = Load8(row0 + i);
          if (word == Repeat8(index) && Load8(row1 + i) == word) {
            int run = RunEnd(row0, i + 8, dstw, index) - i;
            run = RunEnd(row1, i + 8, i + run, index) - i;
            const int samples = run / 2;
            MixRun(u + (x >> 1), samples, alpha[index], paletteU[index]);
            MixRun(v + (x >> 1), samples, alpha[index], paletteV[index]);
            x += 2 * samples;
            i += 2 * samples;
            continue;
          }
        }
        const int stop = std::min(x + 8, evenEnd);
        for (; x < stop; x += 2, i += 2)
          MixChromaPacked<2>(u[x >> 1], v[x >> 1], auv[row0[i]] + auv[row0[i + 1]] + auv[row1[i]] + auv[row1[i + 1]]);
      }
    } else {
      for (; x < evenEnd; x += 2, i += 2) MixChromaPacked<1>(u[x >> 1], v[x >> 1], auv[row0[i]] + auv[row0[i + 1]]);
    }
    if (x < x1) {
      if (twoRows)
        MixChromaPacked<1>(u[x >> 1], v[x >> 1], auv[row0[i]] + auv[row1[i]]);
      else
        MixChromaPacked<0>(u[x >> 1], v[x >> 1], auv[row0[i]]);
    }
  }
}

// Floor division for a positive divisor.
int64_t FloorDiv(int64_t ANum, int64_t ADen) {
  const int64_t q = ANum / ADen;
  return (ANum % ADen != 0 && ANum < 0) ? q - 1 : q;
}

}  // namespace

uint32_t RgbaToYuva(uint32_t AArgb) {
  const int r = static_cast<int>((AArgb >> 16) & 0xFF);
  const int g = static_cast<int>((AArgb >> 8) & 0xFF);
  const int b = static_cast<int>(AArgb & 0xFF);
  const int y = (263 * r + 517 * g + 101 * b + 16896) >> 10;
  const int u = ((-152 * r - 298 * g + 450 * b + 511) >> 10) + 128;
  const int v = ((450 * r - 377 * g - 74 * b + 511) >> 10) + 128;
  return (AArgb & 0xFF000000u) | (static_cast<uint32_t>(y) << 16) | (static_cast<uint32_t>(u) << 8) |
         static_cast<uint32_t>(v);
}

void ConvertSubtitlePalettes(AVSubtitle& ASubtitle) {
  if (!ASubtitle.rects) return;
  for (unsigned r = 0; r < ASubtitle.num_rects; ++r) {
    AVSubtitleRect* rect = ASubtitle.rects[r];
    if (!rect || rect->type != SUBTITLE_BITMAP || !rect->data[1]) continue;
    const int colors = std::clamp(rect->nb_colors, 0, kMaxColors);
    for (int i = 0; i < colors; ++i) {
      uint8_t* at = rect->data[1] + static_cast<size_t>(i) * 4;
      uint32_t entry;
      std::memcpy(&entry, at, sizeof entry);
      entry = RgbaToYuva(entry);
      std::memcpy(at, &entry, sizeof entry);
    }
  }
}

bool IsDrawableRect(const AVSubtitleRect& ARect) {
  return ARect.type == SUBTITLE_BITMAP && ARect.data[0] && ARect.data[1] && ARect.w > 0 && ARect.h > 0 &&
         ARect.linesize[0] >= ARect.w;
}

void MixSubtitleRect(const TYuvPlanes& APicture, const AVSubtitleRect& ARect, int AWidth, int AHeight) {
  if (!IsDrawableRect(ARect)) return;
  TPaletteTable table;
  LoadPalette(ARect, table);
  const TIndexedBitmap bitmap{ARect.data[0], ARect.linesize[0], ARect.x, ARect.y, ARect.w, ARect.h};
  BlendIndexed(APicture, bitmap, table, AWidth, AHeight);
}

void MixSubtitleRectOnCanvas(const TYuvPlanes& APicture, const AVSubtitleRect& ARect, int AWidth, int AHeight,
                             int ACanvasWidth, int ACanvasHeight) {
  if (!IsDrawableRect(ARect) || AWidth <= 0 || AHeight <= 0) return;
  if (ACanvasWidth <= 0 || ACanvasHeight <= 0 || (ACanvasWidth == AWidth && ACanvasHeight == AHeight)) {
    MixSubtitleRect(APicture, ARect, AWidth, AHeight);
    return;
  }
  // The rectangle's edges on the picture; at least one pixel remains of it.
  const int64_t x0 = FloorDiv(int64_t{ARect.x} * AWidth, ACanvasWidth);
  const int64_t y0 = FloorDiv(int64_t{ARect.y} * AHeight, ACanvasHeight);
  const int64_t w = std::max<int64_t>(1, FloorDiv((int64_t{ARect.x} + ARect.w) * AWidth, ACanvasWidth) - x0);
  const int64_t h = std::max<int64_t>(1, FloorDiv((int64_t{ARect.y} + ARect.h) * AHeight, ACanvasHeight) - y0);
  // The blend never reads more than the picture's width and height of a bitmap.
  const int cols = static_cast<int>(std::min<int64_t>(w, AWidth));
  const int rows = static_cast<int>(std::min<int64_t>(h, AHeight));
  std::vector<int> fromColumn(static_cast<size_t>(cols));
  for (int i = 0; i < cols; ++i)
    fromColumn[static_cast<size_t>(i)] =
        static_cast<int>(std::min<int64_t>((2 * int64_t{i} + 1) * ARect.w / (2 * w), ARect.w - 1));
  std::vector<uint8_t> scaled(static_cast<size_t>(cols) * static_cast<size_t>(rows));
  for (int j = 0; j < rows; ++j) {
    const int64_t fromRow = std::min<int64_t>((2 * int64_t{j} + 1) * ARect.h / (2 * h), ARect.h - 1);
    const uint8_t* src = ARect.data[0] + fromRow * ARect.linesize[0];
    uint8_t* dst = scaled.data() + static_cast<size_t>(j) * static_cast<size_t>(cols);
    for (int i = 0; i < cols; ++i) dst[i] = src[fromColumn[static_cast<size_t>(i)]];
  }
  TPaletteTable table;
  LoadPalette(ARect, table);
  // x0 and y0 beyond the int range land outside the picture anyway; the blend clamps them.
  const auto place = [](int64_t v) {
    return static_cast<int>(std::clamp<int64_t>(v, -1, std::numeric_limits<int>::max()));
  };
  const TIndexedBitmap bitmap{scaled.data(), cols, place(x0), place(y0), cols, rows};
  BlendIndexed(APicture, bitmap, table, AWidth, AHeight);
}

}  // namespace tw

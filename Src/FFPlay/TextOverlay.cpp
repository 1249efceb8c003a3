/*
 * Turns libass's list of glyph images into one straight-alpha ARGB bitmap, then lays that bitmap
 * over a YUV 4:2:0 picture. ComposeTextImages makes two passes over the list. The first finds the
 * box that all visible images share inside the area; the second sizes the pixel buffer to that box
 * and blends each image into it, in list order, with Over. BlendTextOnYuv420 only reads the
 * result, so a composed overlay can be blended into any number of pictures.
 */
#include "FFPlay/TextOverlay.h"

#include <algorithm>
#include <climits>
#include <cstddef>

namespace tw {

namespace {

// a * b / 255, rounded.
inline uint32_t Mul255(uint32_t a, uint32_t b) {
  // Rounds a*b/255 without dividing. For a=b=255, t=65153 and (65153+254)>>8 gives 255; for 128
  // and 255, t=32768 and (32768+128)>>8 gives 128. Inputs stay within 0..255, so t cannot
  // overflow.
  const uint32_t t = a * b + 128;
  return (t + (t >> 8)) >> 8;
}

// Source (colour, alpha) over a straight ARGB pixel.
inline uint32_t Over(uint32_t ADst, uint32_t r, uint32_t g, uint32_t b, uint32_t sa) {
  const uint32_t da = ADst >> 24;
  // An empty pixel below, or an opaque source, leaves nothing of the old colour, so the source is
  // written as it is.
  if (da == 0 || sa == 255) return sa << 24 | r << 16 | g << 8 | b;
  // keep is the old pixel's alpha scaled by the source's transparency. Over an opaque pixel with
  // sa=128, keep = Mul255(255,127) = 127 and oa = 255. Each channel is then the average of the two
  // colours weighted by sa and keep, rounded.
  const uint32_t keep = Mul255(da, 255 - sa);  // what shows of the pixel below
  const uint32_t oa = sa + keep;
  const auto mix = [&](uint32_t s, uint32_t d) { return (s * sa + d * keep + oa / 2) / oa; };
  return oa << 24 | mix(r, (ADst >> 16) & 0xFF) << 16 | mix(g, (ADst >> 8) & 0xFF) << 8 | mix(b, ADst & 0xFF);
}

// Starts inverted, so the first image's edges replace it through min and max. If no image counts,
// it stays inverted and the test after the first loop returns an empty overlay.
struct TBox {
  int x0 = INT_MAX;
  int y0 = INT_MAX;
  int x1 = INT_MIN;
  int y1 = INT_MIN;
};

}  // namespace

void ComposeTextImages(const ASS_Image* AImages, int AAreaWidth, int AAreaHeight, TTextOverlay& AOverlay) {
  // The generation is bumped even when the result comes out empty, so anything caching the old
  // pixels sees a change.
  ++AOverlay.Generation;
  AOverlay.X = AOverlay.Y = AOverlay.Width = AOverlay.Height = 0;
  AOverlay.Pixels.clear();
  // The box of every image, cut to the area.
  TBox box;
  for (const ASS_Image* img = AImages; img; img = img->next) {
    if (img->w <= 0 || img->h <= 0 || !img->bitmap) continue;
    const int x0 = std::max(img->dst_x, 0);
    const int y0 = std::max(img->dst_y, 0);
    // The sums are taken in 64 bits so that dst_x + w cannot overflow int before it is cut to the
    // area.
    const int x1 = std::min<long long>(static_cast<long long>(img->dst_x) + img->w, AAreaWidth);
    const int y1 = std::min<long long>(static_cast<long long>(img->dst_y) + img->h, AAreaHeight);
    if (x0 >= x1 || y0 >= y1) continue;
    box.x0 = std::min(box.x0, x0);
    box.y0 = std::min(box.y0, y0);
    box.x1 = std::max(box.x1, x1);
    box.y1 = std::max(box.y1, y1);
  }
  if (box.x0 >= box.x1 || box.y0 >= box.y1) return;
  AOverlay.X = box.x0;
  AOverlay.Y = box.y0;
  AOverlay.Width = box.x1 - box.x0;
  AOverlay.Height = box.y1 - box.y0;
  // Every pixel starts as fully transparent 0, which Over treats as "nothing below".
  AOverlay.Pixels.assign(static_cast<size_t>(AOverlay.Width) * static_cast<size_t>(AOverlay.Height), 0u);
  for (const ASS_Image* img = AImages; img; img = img->next) {
    if (img->w <= 0 || img->h <= 0 || !img->bitmap) continue;
    const uint32_t r = img->color >> 24;
    const uint32_t g = (img->color >> 16) & 0xFF;
    const uint32_t b = (img->color >> 8) & 0xFF;
    // An image whose colour is fully transparent adds nothing and is skipped.
    const uint32_t opacity = 255 - (img->color & 0xFF);  // libass gives transparency
    if (opacity == 0) continue;
    // The box is the union of the clipped images, so cutting to the box here cuts each image to
    // the area as well.
    const int x0 = std::max(img->dst_x, box.x0);
    const int y0 = std::max(img->dst_y, box.y0);
    const int x1 = static_cast<int>(std::min<long long>(static_cast<long long>(img->dst_x) + img->w, box.x1));
    const int y1 = static_cast<int>(std::min<long long>(static_cast<long long>(img->dst_y) + img->h, box.y1));
    for (int y = y0; y < y1; ++y) {
      // Both row pointers are shifted back by their origin so that src[x] and dst[x] can be
      // indexed with the same absolute x.
      const unsigned char* src = img->bitmap + static_cast<ptrdiff_t>(y - img->dst_y) * img->stride - img->dst_x;
      uint32_t* dst = AOverlay.Pixels.data() + static_cast<size_t>(y - box.y0) * AOverlay.Width - box.x0;
      for (int x = x0; x < x1; ++x) {
        // The glyph's coverage byte times the colour's opacity gives this pixel's source alpha; a
        // zero leaves the pixel untouched.
        const uint32_t a = Mul255(src[x], opacity);
        if (a != 0) dst[x] = Over(dst[x], r, g, b, a);
      }
    }
  }
}

void BlendTextOnYuv420(const TTextOverlay& AOverlay, uint8_t* const AData[3], const int ALineSize[3], int AWidth,
                       int AHeight) {
  if (AOverlay.Empty()) return;
  // The overlay's X and Y are read as picture coordinates, cut here to the picture.
  const int x0 = std::max(AOverlay.X, 0);
  const int y0 = std::max(AOverlay.Y, 0);
  const int x1 = std::min(AOverlay.X + AOverlay.Width, AWidth);
  const int y1 = std::min(AOverlay.Y + AOverlay.Height, AHeight);
  if (x0 >= x1 || y0 >= y1) return;
  const auto pixel = [&](int x, int y) {
    return AOverlay.Pixels[static_cast<size_t>(y - AOverlay.Y) * AOverlay.Width + static_cast<size_t>(x - AOverlay.X)];
  };
  // BT.601, limited range, in 1/256 steps.
  const auto lumaOf = [](uint32_t p) {
    const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
    // For white (255,255,255), (220*255+128)>>8 = 219, plus 16 gives 235, the top of limited
    // range; black gives 16.
    return ((66 * r + 129 * g + 25 * b + 128) >> 8) + 16;
  };
  for (int y = y0; y < y1; ++y) {
    uint8_t* row = AData[0] + static_cast<ptrdiff_t>(y) * ALineSize[0];
    for (int x = x0; x < x1; ++x) {
      const uint32_t p = pixel(x, y);
      const uint32_t a = p >> 24;
      if (a == 0) continue;
      row[x] = static_cast<uint8_t>((lumaOf(p) * a + row[x] * (255 - a) + 127) / 255);
    }
  }
  // Each chroma sample covers two by two pixels: it takes their mean colour by their mean alpha.
  for (int cy = y0 / 2; cy <= (y1 - 1) / 2; ++cy) {
    uint8_t* u = AData[1] + static_cast<ptrdiff_t>(cy) * ALineSize[1];
    uint8_t* v = AData[2] + static_cast<ptrdiff_t>(cy) * ALineSize[2];
    for (int cx = x0 / 2; cx <= (x1 - 1) / 2; ++cx) {
      int alpha = 0;
      int su = 0;
      int sv = 0;
      for (int dy = 0; dy < 2; ++dy) {
        for (int dx = 0; dx < 2; ++dx) {
          const int x = cx * 2 + dx;
          const int y = cy * 2 + dy;
          if (x < x0 || x >= x1 || y < y0 || y >= y1) continue;
          const uint32_t p = pixel(x, y);
          const int a = static_cast<int>(p >> 24);
          if (a == 0) continue;
          const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
          alpha += a;
          su += a * (((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
          sv += a * (((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
        }
      }
      if (alpha == 0) continue;
      // The divisor is always four full alphas, so a sample only partly covered keeps part of its
      // old chroma. With four opaque pixels, alpha is 1020 and the result is the mean of their U
      // and V. With one opaque pixel, only a quarter is replaced.
      const int total = 4 * 255;
      u[cx] = static_cast<uint8_t>((su + u[cx] * (total - alpha) + total / 2) / total);
      v[cx] = static_cast<uint8_t>((sv + v[cx] * (total - alpha) + total / 2) / total);
    }
  }
}

}  // namespace tw

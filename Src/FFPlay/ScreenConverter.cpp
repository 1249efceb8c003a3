// Converts decoded pictures into the pixels of a window.
#include "FFPlay/ScreenConverter.h"

#include <array>
#include <cstring>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "FFLoad/FFEntries.h"
#include "FFPlay/PlaneHalving.h"

namespace tw {

namespace {

// The cheapest scaling filter that does not drop lines outright.
constexpr int kScaleFlags = SWS_FAST_BILINEAR;
// What the converters' whole blocks need: rows of a whole number of 16 pixels, starting on 64
// bytes (the widest vector registers).
constexpr int kBlockPixels = 16;
constexpr uintptr_t kBlockAlign = 64;

// The colour matrix and range of a YUV picture as one number; -1 for other pictures.
int ColorKeyOf(const AVFrame* AFrame) {
  const AVPixFmtDescriptor* desc = ff::av_pix_fmt_desc_get(static_cast<AVPixelFormat>(AFrame->format));
  if (!desc || (desc->flags & AV_PIX_FMT_FLAG_RGB) || desc->nb_components < 3) return -1;
  const bool full = AFrame->color_range == AVCOL_RANGE_JPEG || AFrame->format == AV_PIX_FMT_YUVJ420P ||
                    AFrame->format == AV_PIX_FMT_YUVJ422P || AFrame->format == AV_PIX_FMT_YUVJ444P;
  return static_cast<int>(AFrame->colorspace) * 2 + (full ? 1 : 0);
}

// Makes AFrame a YUV 4:2:0 picture of AWidth x AHeight with its own buffer, keeping the buffer
// it has when the size is the same.
bool EnsurePicture(AVFrame*& AFrame, int AWidth, int AHeight) {
  if (!AFrame) AFrame = ff::av_frame_alloc();
  if (!AFrame) return false;
  if (AFrame->width == AWidth && AFrame->height == AHeight && AFrame->data[0]) return true;
  ff::av_frame_unref(AFrame);
  AFrame->format = AV_PIX_FMT_YUV420P;
  AFrame->width = AWidth;
  AFrame->height = AHeight;
  if (ff::av_frame_get_buffer(AFrame, 0) >= 0) return true;
  ff::av_frame_unref(AFrame);
  return false;
}

// The planes of a picture to be converted, and their size.
struct TPlanes {
  const uint8_t* const* Data;
  const int* Linesize;
  int Width, Height;
};

}  // namespace

void TScreenConverter::Reset() {
  if (FResize) ff::sws_freeContext(FResize);
  if (FToRGB) ff::sws_freeContext(FToRGB);
  FResize = nullptr;
  FToRGB = nullptr;
  if (FScaled) ff::av_frame_free(&FScaled);
  if (FHalved) ff::av_frame_free(&FHalved);
  FColor = -1;
  FToRGBShape = {};
  FPadded = {};
}

bool TScreenConverter::Convert(const AVFrame* APicture, AVPixelFormat ADstFormat, uint8_t* ADst, int ADstPitch,
                               int AWidth, int AHeight) {
  if (!APicture || !APicture->data[0] || APicture->width <= 0 || APicture->height <= 0 || AWidth <= 0 ||
      AHeight <= 0 || !ADst)
    return false;
  const auto format = static_cast<AVPixelFormat>(APicture->format);
  const bool resize =
      format == AV_PIX_FMT_YUV420P && (APicture->width != AWidth || APicture->height != AHeight);

  // The picture to convert to RGB: the decoded one, or its copy at the shown size.
  TPlanes source{APicture->data, APicture->linesize, APicture->width, APicture->height};
  // Halved into a buffer of its own, then again in place while still twice the size or more.
  while (resize && source.Width >= 2 * AWidth && source.Height >= 2 * AHeight) {
    if (!EnsurePicture(FHalved, APicture->width / 2, APicture->height / 2)) return false;
    for (int plane = 0; plane < 3; ++plane) {
      const int shift = plane == 0 ? 0 : 1;  // the chroma planes: half the size, rounded up
      HalvePlane(source.Data[plane], source.Linesize[plane], (source.Width + shift) >> shift,
                 (source.Height + shift) >> shift, FHalved->data[plane], FHalved->linesize[plane],
                 (source.Width / 2 + shift) >> shift, (source.Height / 2 + shift) >> shift);
    }
    source = {FHalved->data, FHalved->linesize, source.Width / 2, source.Height / 2};
  }
  if (resize && (source.Width != AWidth || source.Height != AHeight)) {
    if (!EnsurePicture(FScaled, AWidth, AHeight)) return false;
    FResize = ff::sws_getCachedContext(FResize, source.Width, source.Height, format, AWidth, AHeight,
                                       AV_PIX_FMT_YUV420P, kScaleFlags, nullptr, nullptr, nullptr);
    if (!FResize) return false;
    if (ff::sws_scale(FResize, source.Data, source.Linesize, 0, source.Height, FScaled->data, FScaled->linesize) <=
        0)
      return false;
    source = {FScaled->data, FScaled->linesize, AWidth, AHeight};
  }

  SwsContext* toRGB =
      ff::sws_getCachedContext(FToRGB, source.Width, source.Height, format, AWidth, AHeight, ADstFormat,
                               kScaleFlags, nullptr, nullptr, nullptr);
  if (!toRGB) {
    FToRGB = nullptr;  // freed by sws_getCachedContext
    return false;
  }
  // A new context starts with the default colours. sws_getCachedContext may make it at the
  // address of the one it freed, so a changed shape counts as a new context too.
  const std::array<int, 6> shape{source.Width, source.Height, format, AWidth, AHeight, ADstFormat};
  if (toRGB != FToRGB || shape != FToRGBShape) FColor = -1;
  FToRGB = toRGB;
  FToRGBShape = shape;
  // The picture's own colours: its matrix (BT.709 for most HD material) and range.
  const int color = ColorKeyOf(APicture);
  if (color >= 0 && color != FColor) {
    ff::sws_setColorspaceDetails(FToRGB, ff::sws_getCoefficients(static_cast<int>(APicture->colorspace)), color & 1,
                                 ff::sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    FColor = color;
  }
  // The converters write whole blocks of pixels: a row that is not a whole number of blocks, or
  // that does not start on a block's alignment, would get pixels beyond its end (or miss its
  // last ones). Such rows are converted into a padded buffer and copied.
  const int rowBytes = ff::av_image_get_linesize(ADstFormat, AWidth, 0);
  if (rowBytes <= 0) return false;
  const bool direct = AWidth % kBlockPixels == 0 && reinterpret_cast<uintptr_t>(ADst) % kBlockAlign == 0 &&
                      ADstPitch % kBlockAlign == 0 && ADstPitch >= rowBytes;
  if (direct) {
    uint8_t* dst[4] = {ADst, nullptr, nullptr, nullptr};
    const int dstPitch[4] = {ADstPitch, 0, 0, 0};
    return ff::sws_scale(FToRGB, source.Data, source.Linesize, 0, source.Height, dst, dstPitch) > 0;
  }
  const int paddedPitch = FFALIGN(ff::av_image_get_linesize(ADstFormat, FFALIGN(AWidth, kBlockPixels), 0), 64) + 64;
  const size_t need = static_cast<size_t>(paddedPitch) * static_cast<size_t>(AHeight + 1);
  if (FPadded.size() < need) FPadded.assign(need + kBlockAlign, 0);
  uint8_t* padded = FPadded.data();
  padded += (kBlockAlign - reinterpret_cast<uintptr_t>(padded) % kBlockAlign) % kBlockAlign;
  uint8_t* dst[4] = {padded, nullptr, nullptr, nullptr};
  const int dstPitch[4] = {paddedPitch, 0, 0, 0};
  if (ff::sws_scale(FToRGB, source.Data, source.Linesize, 0, source.Height, dst, dstPitch) <= 0) return false;
  for (int y = 0; y < AHeight; ++y)
    std::memcpy(ADst + static_cast<ptrdiff_t>(y) * ADstPitch, padded + static_cast<ptrdiff_t>(y) * paddedPitch,
                static_cast<size_t>(rowBytes));
  return true;
}

}  // namespace tw

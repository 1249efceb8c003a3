// Converts decoded pictures into the pixels of a window: scaled to the size they are shown at and
// turned into the window's RGB layout, in as few passes over memory as the sizes allow.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

struct SwsContext;

namespace tw {

class TScreenConverter {
 public:
  TScreenConverter() = default;
  TScreenConverter(const TScreenConverter&) = delete;
  TScreenConverter& operator=(const TScreenConverter&) = delete;
  ~TScreenConverter() { Reset(); }

  // Writes APicture, scaled to AWidth x AHeight, as ADstFormat (a packed RGB layout) at ADst, whose
  // lines are ADstPitch bytes apart. The picture's colour matrix and range are honoured. Line
  // sizes may be negative (a flipped picture). False, with nothing written, when the libraries
  // cannot convert it.
  bool Convert(const AVFrame* APicture, AVPixelFormat ADstFormat, uint8_t* ADst, int ADstPitch, int AWidth,
               int AHeight);
  // Lets go of the scalers and the intermediate picture.
  void Reset();

 private:
  // Scaling YUV 4:2:0 to the shown size first and converting that to RGB unscaled costs less
  // than one scaling conversion (the unscaled conversion has a fast path of its own). A picture
  // shown at half its size or less is first halved, as often as it takes, by averaging 2x2
  // blocks: several times cheaper than the scaler over the full picture, and an area filter
  // (no aliasing) where one is most needed. What is left, if anything, the scaler does.
  AVFrame* FHalved = nullptr;
  SwsContext* FResize = nullptr;
  SwsContext* FToRGB = nullptr;
  AVFrame* FScaled = nullptr;
  int FColor = -1;  // the colour setting FToRGB has
  // What FToRGB converts: source width, height and format, shown width, height and format.
  std::array<int, 6> FToRGBShape{};
  std::vector<uint8_t> FPadded;  // rows the converter may write beyond
};

}  // namespace tw

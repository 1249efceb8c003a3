// The player's enumerations, small records and event types.
#pragma once
#include <cstdint>
#include <functional>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "FFBase/Component.h"

namespace tw {

struct TBitmap;
struct TAVPicture;

enum TPlayState : uint8_t { psPlay, psPause, psResume, psStep, psStop, psEnd };

// What happens when the play-time limit is reached.
enum TRepeatType : uint8_t { rtNone, rtStop, rtLoop, rtPause, rtRewind };

// What the output area shows for an audio-only input (or with video): nothing, the picture,
// the sound wave or the spectrum.
enum TShowMode : uint8_t { smNone, smVideo, smWaves, smRDFT };

// Output volume, 0 (silent) to 128 (full).
using TAudioVolume = uint8_t;
constexpr TAudioVolume kMaxAudioVolume = 128;

// The clock the others follow.
enum class Tav_sync_type : uint8_t { AV_SYNC_AUDIO_MASTER, AV_SYNC_VIDEO_MASTER, AV_SYNC_EXTERNAL_CLOCK };

// SDL's audio and video drivers; the default ones let SDL choose.
enum TAudioDriver : uint8_t { adDefault, adPulseAudio, adALSA, adDisk, adDummy };
enum TVideoDriver : uint8_t { vdDefault, vdX11 };
// How pictures reach the window. voSurface: converted and scaled once, on the play thread,
// straight into the window's own pixels (the cheapest path without a GPU; SDL's OpenGL and
// renderer paths are kept out). voRenderer: through an SDL renderer of SDL's own choice, which
// uses a GPU where there is one.
enum TVideoOutput : uint8_t { voSurface, voRenderer };

// A native window (an X11 window id); 0 = none.
using TWindowHandle = uintptr_t;

struct TRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  constexpr bool operator==(const TRect&) const = default;
  constexpr int32_t Width() const { return right - left; }
  constexpr int32_t Height() const { return bottom - top; }
  constexpr bool Empty() const { return right <= left || bottom <= top; }
};

// The position record sent to the video window after the host moved it.
struct TWindowPos {
  TWindowHandle hwnd = 0;
  TWindowHandle hwndInsertAfter = 0;
  int32_t x = 0;
  int32_t y = 0;
  int32_t cx = 0;
  int32_t cy = 0;
  uint32_t flags = 0;
};
constexpr uint32_t SWP_NOSIZE = 0x0001;
constexpr uint32_t SWP_NOMOVE = 0x0002;
constexpr uint32_t SWP_NOZORDER = 0x0004;

// AScreenWidth and AScreenHeight refer to the player's requested output size: the handler may
// read and change them.
using TFileOpenEvent = std::function<void(TObject* Sender, int64_t ADuration, int32_t AFrameWidth,
                                          int32_t AFrameHeight, int32_t& AScreenWidth, int32_t& AScreenHeight)>;
using TPositionEvent = std::function<void(TObject* Sender, int64_t APTS)>;
using TPlayStateEvent = std::function<void(TObject* Sender, TPlayState APlayState)>;

// Hooks, called on the media threads. Positions are microseconds from the start of the input.
// The video hook's bitmap is plain pixel memory (TBitmap: Pixels, RowBytes() per row, the byte
// layout of its PixelFormat), so a host may wrap it in an image of its own toolkit and draw on
// it; leaving AUpdate true puts the drawing on screen. The frame hook's planes may be written in
// place (YUV 4:2:0, each plane with its line size).
using TVideoHookEvent = std::function<void(TObject* Sender, TBitmap* ABitmap, int64_t APTS, bool& AUpdate)>;
using TFrameHookEvent = std::function<void(TObject* Sender, TAVPicture* APicture, AVPixelFormat APixFmt,
                                           int32_t AWidth, int32_t AHeight, int64_t APTS)>;
using TAudioHookEvent = std::function<void(TObject* Sender, int64_t APTS, uint8_t* ASample, int32_t ASize,
                                           int32_t ASampleRate, int32_t AChannels)>;

}  // namespace tw

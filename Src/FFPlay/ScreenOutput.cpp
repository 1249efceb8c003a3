// How a picture reaches the window, on the play thread. Without a GPU the cheapest way is the
// window's own pixels: the picture is converted and scaled once, by libswscale, straight into the
// window's surface, and only the rectangle it covers is sent to the X server (the background
// around it only when the geometry changes). SDL's renderer stays as the other way, for machines
// where it runs on a GPU; it also draws the sound's displays (into the surface, on that path).
#include <algorithm>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "FFLoad/FFEntries.h"
#include "FFLog/FFLog.h"
#include "FFPlay/Player.h"

namespace tw {

namespace {

// The FFmpeg layout of an SDL surface's pixels; AV_PIX_FMT_NONE for one the scaler cannot write.
AVPixelFormat ScalerFormatOf(uint32_t ASDLFormat) {
  switch (ASDLFormat) {
    case SDL_PIXELFORMAT_RGB888:  // 32-bit XRGB, native order
      return AV_PIX_FMT_0RGB32;
    case SDL_PIXELFORMAT_ARGB8888:
      return AV_PIX_FMT_RGB32;
    case SDL_PIXELFORMAT_BGR888:  // 32-bit XBGR
      return AV_PIX_FMT_0BGR32;
    case SDL_PIXELFORMAT_ABGR8888:
      return AV_PIX_FMT_BGR32;
    case SDL_PIXELFORMAT_RGB24:
      return AV_PIX_FMT_RGB24;
    case SDL_PIXELFORMAT_BGR24:
      return AV_PIX_FMT_BGR24;
    case SDL_PIXELFORMAT_RGB565:
      return AV_PIX_FMT_RGB565;
    case SDL_PIXELFORMAT_RGB555:
      return AV_PIX_FMT_RGB555;
    default:
      return AV_PIX_FMT_NONE;
  }
}

SDL_Rect Intersect(const SDL_Rect& A, const SDL_Rect& B) {
  const int x0 = std::max(A.x, B.x);
  const int y0 = std::max(A.y, B.y);
  const int x1 = std::min(A.x + A.w, B.x + B.w);
  const int y1 = std::min(A.y + A.h, B.y + B.h);
  return SDL_Rect{x0, y0, std::max(x1 - x0, 0), std::max(y1 - y0, 0)};
}

bool SameRect(const SDL_Rect& A, const SDL_Rect& B) { return A.x == B.x && A.y == B.y && A.w == B.w && A.h == B.h; }

}  // namespace

SDL_Surface* TCustomPlayer::ScreenSurface() {
  if (!FSurfaceOutput || !FSDLWindow) return nullptr;
  SDL_Surface* surface = nullptr;
  {
    std::lock_guard<platform::TCriticalSection> guard(FUpdateRectLock);
    surface = FSDL.SDL_GetWindowSurface(FSDLWindow);
  }
  if (!surface || ScalerFormatOf(surface->format->format) == AV_PIX_FMT_NONE) {
    // Without a surface we can write, SDL's renderer draws: said once, for the whole playback.
    if (surface)
      LogFmt(this, llWarning, "the window's pixel format 0x%08x is not supported: drawing through SDL's renderer",
             static_cast<unsigned>(surface->format->format));
    else
      LogFmt(this, llWarning, "no window surface (%s): drawing through SDL's renderer", FSDL.SDL_GetError());
    ReleaseScreenOutput();
    FSurfaceOutput = false;
    return nullptr;
  }
  if (surface != FScreenSurface || surface->w != FScreenSurfaceWidth || surface->h != FScreenSurfaceHeight) {
    // A new surface (the window was resized): what drew into the old one goes with it.
    if (FVisTexture) FSDL.SDL_DestroyTexture(FVisTexture);
    if (FTextTexture) FSDL.SDL_DestroyTexture(FTextTexture);
    FVisTexture = nullptr;
    FTextTexture = nullptr;
    FVisTextureWidth = FVisTextureHeight = 0;
    FTextTextureWidth = FTextTextureHeight = 0;
    if (FSDLRenderer) FSDL.SDL_DestroyRenderer(FSDLRenderer);
    FSDLRenderer = nullptr;
    FScreenSurface = surface;
    FScreenSurfaceWidth = surface->w;
    FScreenSurfaceHeight = surface->h;
    FBordersValid = false;
  }
  return surface;
}

SDL_Renderer* TCustomPlayer::ScreenRenderer() {
  if (!FSDLWindow) return FSDLRenderer;
  if (FSurfaceOutput) {
    if (SDL_Surface* surface = ScreenSurface()) {
      if (!FSDLRenderer) {
        FSDLRenderer = FSDL.SDL_CreateSoftwareRenderer(surface);
        if (!FSDLRenderer) ReportError(FormatMessage("Could not create a renderer: %s", FSDL.SDL_GetError()), false);
      }
      return FSDLRenderer;
    }
  }
  if (FSDLRenderer) return FSDLRenderer;
  std::lock_guard<platform::TCriticalSection> guard(FUpdateRectLock);
  FSDLRenderer = FSDL.SDL_CreateRenderer(FSDLWindow, -1, 0);
  if (!FSDLRenderer) {
    LogMsg(this, llWarning, FormatMessage("no accelerated renderer: %s", FSDL.SDL_GetError()));
    FSDLRenderer = FSDL.SDL_CreateRenderer(FSDLWindow, -1, SDL_RENDERER_SOFTWARE);
  }
  if (!FSDLRenderer) {
    ReportError(FormatMessage("Could not create a renderer: %s", FSDL.SDL_GetError()), false);
  } else {
    SDL_RendererInfo info{};
    if (FSDL.SDL_GetRendererInfo(FSDLRenderer, &info) == 0 && info.name)
      LogMsg(this, llDebug, FormatMessage("using renderer: %s", info.name));
  }
  return FSDLRenderer;
}

void TCustomPlayer::PresentScreen() {
  std::lock_guard<platform::TCriticalSection> guard(FUpdateRectLock);
  if (FSurfaceOutput && FScreenSurface && FSDLWindow) {
    FSDL.SDL_UpdateWindowSurface(FSDLWindow);
  } else if (FSDLRenderer) {
    FSDL.SDL_RenderPresent(FSDLRenderer);
  }
}

void TCustomPlayer::ReleaseScreenOutput() {
  std::lock_guard<platform::TCriticalSection> guard(FUpdateRectLock);
  if (FVideoTexture) FSDL.SDL_DestroyTexture(FVideoTexture);
  if (FVisTexture) FSDL.SDL_DestroyTexture(FVisTexture);
  if (FTextTexture) FSDL.SDL_DestroyTexture(FTextTexture);
  FVideoTexture = nullptr;
  FVisTexture = nullptr;
  FTextTexture = nullptr;
  FTextTextureWidth = FTextTextureHeight = 0;
  FVideoTextureWidth = FVideoTextureHeight = 0;
  FVisTextureWidth = FVisTextureHeight = 0;
  if (FSDLRenderer) FSDL.SDL_DestroyRenderer(FSDLRenderer);
  FSDLRenderer = nullptr;
  // The window's surface is SDL's: it goes with the window or the next resize.
  FScreenSurface = nullptr;
  FScreenSurfaceWidth = FScreenSurfaceHeight = 0;
  FBordersValid = false;
  FScreenConverter.Reset();
}

bool TCustomPlayer::PresentPicture(TVideoState& is, const AVFrame* AFrame, bool AUpload, const SDL_Rect& ARect,
                                   const TTextOverlay* AText) {
  if (FSurfaceOutput) {
    if (!AFrame) return false;
    if (PresentOnSurface(is, AFrame, ARect, AText)) return true;
    if (FSurfaceOutput) return false;
    // The surface failed for good: the renderer takes over from this picture on.
    AUpload = true;
  }
  if (AUpload && !UploadPicture(AFrame)) return false;
  if (!FVideoTexture) return false;
  SDL_Renderer* renderer = ScreenRenderer();
  if (!renderer) return false;
  std::lock_guard<platform::TCriticalSection> guard(FUpdateRectLock);
  FSDL.SDL_SetRenderDrawColor(renderer, FBackColorR, FBackColorG, FBackColorB, 255);
  FSDL.SDL_RenderClear(renderer);
  FSDL.SDL_RenderCopy(renderer, FVideoTexture, nullptr, &ARect);
  if (AText) DrawTextWithRenderer(renderer, *AText, ARect);
  FSDL.SDL_RenderPresent(renderer);
  return true;
}

bool TCustomPlayer::PresentOnSurface(TVideoState& is, const AVFrame* AFrame, const SDL_Rect& ARect,
                                     const TTextOverlay* AText) {
  SDL_Surface* surface = ScreenSurface();
  if (!surface || !AFrame->data[0] || AFrame->width <= 0 || AFrame->height <= 0) return false;
  const SDL_Rect whole{0, 0, surface->w, surface->h};
  const SDL_Rect area = Intersect(SDL_Rect{is.xleft, is.ytop, is.width, is.height}, whole);
  const SDL_Rect rect = Intersect(ARect, area);
  if (rect.w <= 0 || rect.h <= 0) return true;  // nothing of the picture fits: nothing to do

  const AVPixelFormat dstFormat = ScalerFormatOf(surface->format->format);
  std::lock_guard<platform::TCriticalSection> guard(FUpdateRectLock);
  const bool borders = !FBordersValid || !SameRect(FBordersArea, area) || !SameRect(FBordersRect, rect);
  if (borders) {
    // The bands of the area around the picture, in the background colour.
    const uint32_t background = FSDL.SDL_MapRGB(surface->format, FBackColorR, FBackColorG, FBackColorB);
    const SDL_Rect bands[4] = {
        {area.x, area.y, area.w, rect.y - area.y},
        {area.x, rect.y + rect.h, area.w, area.y + area.h - rect.y - rect.h},
        {area.x, rect.y, rect.x - area.x, rect.h},
        {rect.x + rect.w, rect.y, area.x + area.w - rect.x - rect.w, rect.h},
    };
    SDL_Rect fill[4];
    int n = 0;
    for (const SDL_Rect& b : bands)
      if (b.w > 0 && b.h > 0) fill[n++] = b;
    if (n > 0) FSDL.SDL_FillRects(surface, fill, n, background);
  }
  const bool locked = SDL_MUSTLOCK(surface) != 0;
  if (locked && FSDL.SDL_LockSurface(surface) != 0) return false;
  const int bytes = surface->format->BytesPerPixel;
  uint8_t* dst[1] = {static_cast<uint8_t*>(surface->pixels) + static_cast<ptrdiff_t>(rect.y) * surface->pitch +
                     static_cast<ptrdiff_t>(rect.x) * bytes};
  const bool converted = FScreenConverter.Convert(AFrame, dstFormat, dst[0], surface->pitch, rect.w, rect.h);
  if (converted && AText) DrawTextOnSurface(surface, *AText, ARect);
  if (locked) FSDL.SDL_UnlockSurface(surface);
  if (!converted) {
    // Said once: from here on SDL's renderer shows the pictures.
    LogFmt(this, llWarning, "cannot convert a %dx%d %s picture for the window: drawing through SDL's renderer",
           AFrame->width, AFrame->height, ff::av_get_pix_fmt_name(static_cast<AVPixelFormat>(AFrame->format)));
    ReleaseScreenOutput();
    FSurfaceOutput = false;
    return false;
  }
  // Only what changed goes to the X server.
  if (borders) {
    FSDL.SDL_UpdateWindowSurface(FSDLWindow);
    FBordersValid = true;
    FBordersArea = area;
    FBordersRect = rect;
  } else {
    FSDL.SDL_UpdateWindowSurfaceRects(FSDLWindow, &rect, 1);
  }
  return true;
}

bool TCustomPlayer::UploadPicture(const AVFrame* AFrame) {
  SDL_Renderer* renderer = ScreenRenderer();
  if (!renderer || !AFrame || AFrame->width <= 0 || AFrame->height <= 0) return false;
  if (!FVideoTexture || FVideoTextureWidth != AFrame->width || FVideoTextureHeight != AFrame->height) {
    if (FVideoTexture) FSDL.SDL_DestroyTexture(FVideoTexture);
    FVideoTexture = FSDL.SDL_CreateTexture(renderer, SDL_PIXELFORMAT_IYUV, SDL_TEXTUREACCESS_STREAMING,
                                           AFrame->width, AFrame->height);
    if (!FVideoTexture) {
      // Nothing could ever be shown: said once, and the playback ends (the play loop tears it
      // down when it takes the quit event; this runs inside its refresh).
      TVideoState* is = FVideoState.load(std::memory_order_acquire);
      if (is && !is->texture_failed.exchange(1)) {
        const std::string message = FormatMessage("SDL_CreateYUVOverlay() error: %s", FSDL.SDL_GetError());
        LogMsg(this, llFatal, message);
        SetLastErrMsg(message);
        PushPlayerEvent(TPlayerEvent::Quit);
      }
      return false;
    }
    FVideoTextureWidth = AFrame->width;
    FVideoTextureHeight = AFrame->height;
  }
  void* pixels = nullptr;
  int pitch = 0;
  if (FSDL.SDL_LockTexture(FVideoTexture, nullptr, &pixels, &pitch) != 0 || !pixels) return false;
  // The locked texture holds Y, then U, then V; the chroma planes have half the pitch. Copied
  // row by row: a flipped picture has negative line sizes.
  auto* dst = static_cast<uint8_t*>(pixels);
  const int height = AFrame->height;
  for (int plane = 0; plane < 3; ++plane) {
    const int rows = plane == 0 ? height : height / 2;
    const int bytes = plane == 0 ? AFrame->width : AFrame->width / 2;
    const int dstPitch = plane == 0 ? pitch : (pitch + 1) / 2;
    const uint8_t* src = AFrame->data[plane];
    const int srcPitch = AFrame->linesize[plane];
    for (int y = 0; y < rows; ++y) {
      std::memcpy(dst + static_cast<ptrdiff_t>(y) * dstPitch, src + static_cast<ptrdiff_t>(y) * srcPitch,
                  static_cast<size_t>(bytes));
    }
    dst += static_cast<ptrdiff_t>(rows) * dstPitch;
  }
  FSDL.SDL_UnlockTexture(FVideoTexture);
  return true;
}

}  // namespace tw

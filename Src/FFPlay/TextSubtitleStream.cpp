// Text subtitles in a playback: the track of a text stream set up when the stream opens (its
// header, the fonts attached to the file), and its text drawn over the picture on screen at the
// size it is shown, or into a picture for a capture.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "FFLoad/FFEntries.h"
#include "FFLog/FFLog.h"
#include "FFPlay/FrameUtils.h"
#include "FFPlay/Player.h"
#include "FFPlay/TextSubtitles.h"

namespace tw {

namespace {

// Compares ASuffix with the end of AText, folding ASCII capitals in AText to lower case only.
// ASuffix must therefore be given in lower case.
bool EndsWith(const std::string& AText, const char* ASuffix) {
  const size_t n = std::strlen(ASuffix);
  if (AText.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    const char c = AText[AText.size() - n + i];
    if ((c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c) != ASuffix[i]) return false;
  }
  return true;
}

// An attachment that holds a font, by its type or its name.
bool IsFontAttachment(const AVStream& AStream, std::string& AName) {
  const AVDictionaryEntry* name = ff::av_dict_get(AStream.metadata, "filename", nullptr, 0);
  const AVDictionaryEntry* mime = ff::av_dict_get(AStream.metadata, "mimetype", nullptr, 0);
  // AName is set even when the stream turns out not to be a font, with a fixed name when the file
  // gives none.
  AName = name && name->value ? name->value : "attached font";
  const std::string type = mime && mime->value ? mime->value : "";
  // A stream counts as a font when its MIME type mentions font, opentype or truetype, or when its
  // name ends in .ttf, .otf or .ttc in any case.
  return type.find("font") != std::string::npos || type.find("opentype") != std::string::npos ||
         type.find("truetype") != std::string::npos || EndsWith(AName, ".ttf") || EndsWith(AName, ".otf") ||
         EndsWith(AName, ".ttc");
}

}  // namespace

// Builds the text track for a newly opened stream. The header is copied with its given size, as it
// need not end in a NUL.
void TCustomPlayer::StartTextSubtitles(TVideoState& is, const AVCodecContext* AContext) {
  std::string header;
  if (AContext->subtitle_header && AContext->subtitle_header_size > 0)
    header.assign(reinterpret_cast<const char*>(AContext->subtitle_header),
                  static_cast<size_t>(AContext->subtitle_header_size));
  std::string error;
  std::shared_ptr<TTextSubtitles> text = TTextSubtitles::Create(
      FFLoader().LibraryPath(), header, [this](TLogLevel ALevel, const std::string& AMsg) { LogMsg(this, ALevel, AMsg); }, error);
  if (!text) {
    // The exchange lets only the first failure be logged, however many streams fail.
    if (!FTextOffReported.exchange(true))
      LogMsg(this, llWarning, "text subtitles are off: " + error);
    return;
  }
  // Uses is.attached_fonts as FindAttachedFonts left it, so that must run first. The fonts are
  // added before the track is published, so readers of is.text_subs never see it without them.
  for (const TVideoState::TAttachedFont& font : is.attached_fonts)
    text->AddFont(font.Name, font.Data->data(), font.Data->size());
  std::lock_guard<std::mutex> guard(is.text_subs_lock);
  is.text_subs = std::move(text);
}

// Clears the previous list first, so calling this again for a new file leaves no stale fonts.
void TCustomPlayer::FindAttachedFonts(TVideoState& is) {
  is.attached_fonts.clear();
  const AVFormatContext* ic = is.ic;
  if (!ic) return;
  for (unsigned i = 0; i < ic->nb_streams; ++i) {
    const AVStream* st = ic->streams[i];
    std::string name;
    // Only attachment streams with a non-empty payload are considered. The payload is copied into
    // a shared const buffer, which StartTextSubtitles later hands to libass.
    if (st && st->codecpar && st->codecpar->codec_type == AVMEDIA_TYPE_ATTACHMENT && st->codecpar->extradata &&
        st->codecpar->extradata_size > 0 && IsFontAttachment(*st, name))
      is.attached_fonts.push_back(TVideoState::TAttachedFont{
          name, std::make_shared<const std::vector<uint8_t>>(
                    st->codecpar->extradata, st->codecpar->extradata + st->codecpar->extradata_size)});
  }
}

void TCustomPlayer::TextArrivedFor(TVideoState& is, const AVSubtitle& ASub, double APts) {
  // Until one picture has been shown there is nothing to redraw over; the first picture picks the
  // text up when it is drawn.
  if (FShownCount.load(std::memory_order_acquire) == 0) return;  // no picture yet: the first one draws it
  // The shown picture's time, moved onto the subtitle's clock by taking off the delay.
  const double shown = FShownPts.load(std::memory_order_relaxed) - SubtitleDelay();
  const double start = APts + ASub.start_display_time / 1000.0;
  // This uses the same end rule as TTextSubtitles::AddDecoded. With APts 10 s, a start of 500 ms
  // and an end of 2500 ms, the window is [10.5, 12.5). With no usable end, it lasts kOpenEventMs
  // from the start.
  const double end = ASub.end_display_time > ASub.start_display_time && ASub.end_display_time != UINT32_MAX
                         ? APts + ASub.end_display_time / 1000.0
                         : start + TTextSubtitles::kOpenEventMs / 1000.0;
  if (shown < start || shown >= end) return;
  // Only text that belongs on the picture already shown asks for a redraw; later text is drawn
  // with its own picture.
  is.force_refresh = 1;
  WakePlayThread();
}

void TCustomPlayer::SetSubtitleDelay(double ASeconds) {
  if (!std::isfinite(ASeconds)) return;
  // A NaN or infinite delay is ignored outright; any other value is clamped to ±kMaxSubtitleDelay.
  ASeconds = std::fmax(-kMaxSubtitleDelay, std::fmin(kMaxSubtitleDelay, ASeconds));
  // exchange hands back the old delay, so a redraw is requested only when the value really
  // changes.
  if (FSubtitleDelay.exchange(ASeconds) != ASeconds) RequestRedraw(false);
}

const TTextOverlay* TCustomPlayer::TextOverlayFor(TTextSubtitles* AText, double APts, const SDL_Rect& ARect,
                                                  int APictureWidth, int APictureHeight) {
  if (!AText || !std::isfinite(APts)) return nullptr;
  // Picture time minus the delay, in whole milliseconds. A pts of 12.3456 s with a 0.5 s delay
  // gives 11845.6, rounded to 11846.
  const double ms = std::round((APts - SubtitleDelay()) * 1000.0);
  // The rect's size is the frame libass draws at, and the picture's own size is its storage size.
  // The returned pointer refers to AText's own overlay, which its next Render rewrites.
  const TTextOverlay& overlay = AText->Render(static_cast<int64_t>(ms), ARect.w, ARect.h, APictureWidth, APictureHeight);
  return overlay.Empty() ? nullptr : &overlay;
}

void TCustomPlayer::DrawTextOnSurface(SDL_Surface* ASurface, const TTextOverlay& AText, const SDL_Rect& ARect) {
  const SDL_PixelFormat* f = ASurface->format;
  const int bytes = f->BytesPerPixel;
  // Only 2, 3 and 4 byte pixels are handled; other surfaces are left as they are.
  if (bytes < 2 || bytes > 4) return;
  const int x0 = std::max(ARect.x + AText.X, 0);
  const int y0 = std::max(ARect.y + AText.Y, 0);
  // The overlay sits at the rect's origin plus its own offset, and is cut to the overlay, the rect
  // and the surface.
  const int x1 = std::min({ARect.x + AText.X + AText.Width, ARect.x + ARect.w, ASurface->w});
  const int y1 = std::min({ARect.y + AText.Y + AText.Height, ARect.y + ARect.h, ASurface->h});
  // Bits outside the three colour masks, such as alpha or padding, are carried over unchanged into
  // the written pixel.
  const uint32_t colourBits = f->Rmask | f->Gmask | f->Bmask;
  const auto channel = [](uint32_t APixel, uint32_t AMask, uint8_t AShift, uint8_t ALoss) {
    // Widens a channel to 8 bits. For a 5-bit red with loss 3, a field of 31 becomes 248.
    return ((APixel & AMask) >> AShift) << ALoss;
  };
  const auto blend = [](uint32_t AOver, uint32_t ABelow, uint32_t AAlpha) {
    return (AOver * AAlpha + ABelow * (255 - AAlpha) + 127) / 255;
  };
  for (int y = y0; y < y1; ++y) {
    auto* row = static_cast<uint8_t*>(ASurface->pixels) + static_cast<ptrdiff_t>(y) * ASurface->pitch;
    // Shifted back by the overlay's screen x, so src[x] is indexed with the surface's x.
    const uint32_t* src = AText.Pixels.data() + static_cast<size_t>(y - ARect.y - AText.Y) * AText.Width -
                          (ARect.x + AText.X);
    for (int x = x0; x < x1; ++x) {
      const uint32_t p = src[x];
      const uint32_t a = p >> 24;
      if (a == 0) continue;
      uint8_t* at = row + static_cast<ptrdiff_t>(x) * bytes;
      uint32_t below = 0;
      std::memcpy(&below, at, static_cast<size_t>(bytes));  // little-endian: the pixel's value
      const uint32_t r = blend((p >> 16) & 0xFF, channel(below, f->Rmask, f->Rshift, f->Rloss), a);
      const uint32_t g = blend((p >> 8) & 0xFF, channel(below, f->Gmask, f->Gshift, f->Gloss), a);
      const uint32_t b = blend(p & 0xFF, channel(below, f->Bmask, f->Bshift, f->Bloss), a);
      // Each blended channel is narrowed by its loss again and put back under its mask.
      const uint32_t out = (below & ~colourBits) | (((r >> f->Rloss) << f->Rshift) & f->Rmask) |
                           (((g >> f->Gloss) << f->Gshift) & f->Gmask) | (((b >> f->Bloss) << f->Bshift) & f->Bmask);
      std::memcpy(at, &out, static_cast<size_t>(bytes));
    }
  }
}

void TCustomPlayer::DrawTextWithRenderer(SDL_Renderer* ARenderer, const TTextOverlay& AText, const SDL_Rect& ARect) {
  // The texture is made anew whenever the overlay's size differs from it. A failed creation leaves
  // the sizes at 0, so the next call tries again.
  if (!FTextTexture || FTextTextureWidth != AText.Width || FTextTextureHeight != AText.Height) {
    if (FTextTexture) FSDL.SDL_DestroyTexture(FTextTexture);
    FTextTexture = FSDL.SDL_CreateTexture(ARenderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                          AText.Width, AText.Height);
    FTextTextureWidth = FTextTexture ? AText.Width : 0;
    FTextTextureHeight = FTextTexture ? AText.Height : 0;
    // Zeroing the cached generation makes the new texture get filled. A composed overlay's
    // generation is at least 1, because ComposeTextImages bumps it.
    FTextTextureGeneration = 0;
    if (!FTextTexture) return;
    FSDL.SDL_SetTextureBlendMode(FTextTexture, SDL_BLENDMODE_BLEND);
  }
  // Sent to the renderer only when the text changed.
  if (FTextTextureGeneration != AText.Generation) {
    // On a failed upload the cached generation is kept, so the next call tries the upload again,
    // and nothing is drawn this time.
    if (FSDL.SDL_UpdateTexture(FTextTexture, nullptr, AText.Pixels.data(), AText.Width * 4) != 0) return;
    FTextTextureGeneration = AText.Generation;
  }
  const SDL_Rect dst{ARect.x + AText.X, ARect.y + AText.Y, AText.Width, AText.Height};
  FSDL.SDL_RenderCopy(ARenderer, FTextTexture, nullptr, &dst);
}

AVFrame* TCustomPlayer::FrameWithText(TVideoState& is, const AVFrame* AFrame, double APts) {
  const std::shared_ptr<TTextSubtitles> text = is.TextSubtitles();
  // Only planar YUV 4:2:0 frames are written into. A null return means the caller keeps the frame
  // as it is.
  if (!text || !AFrame || AFrame->format != AV_PIX_FMT_YUV420P || !std::isfinite(APts)) return nullptr;
  TTextOverlay overlay;
  const double ms = std::round((APts - SubtitleDelay()) * 1000.0);
  // Rendered at the frame's own size, which serves as both frame and storage size. The result goes
  // into a local overlay, so the overlay shown on screen is not overwritten.
  text->RenderInto(static_cast<int64_t>(ms), AFrame->width, AFrame->height, overlay);
  if (overlay.Empty()) return nullptr;
  // The text goes into a clone made writable, never into AFrame. If either step fails the clone is
  // freed and null returned.
  AVFrame* copy = ff::av_frame_clone(AFrame);
  if (!copy) return nullptr;
  if (MakeFrameWritable(copy) < 0) {
    ff::av_frame_free(&copy);
    return nullptr;
  }
  BlendTextOnYuv420(overlay, copy->data, copy->linesize, copy->width, copy->height);
  // The caller owns the returned frame and must free it.
  return copy;
}

}  // namespace tw

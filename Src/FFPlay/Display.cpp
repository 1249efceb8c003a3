// The video refresh and the display of a playback, on the play thread: which picture is due,
// dropping late ones, moving the video clock, and drawing the picture or the sound's wave form
// or spectrum into the output window.
#include "FFPlay/Display.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

extern "C" {
#include <libavutil/tx.h>
#include <libavformat/avformat.h>
}

#include "FFLoad/FFEntries.h"
#include "FFLog/FFLog.h"
#include "FFPlay/Clock.h"
#include "FFPlay/Player.h"
#include "FFPlay/SubtitleQueue.h"
#include "FFPlay/TextSubtitles.h"

namespace tw {

namespace {

// The sentinel that frame_last_pts and frame_last_dropped_pts are compared against: a picture time
// equal to it means there is none.
constexpr double kNoPts = static_cast<double>(AV_NOPTS_VALUE);

// Bars of the wave display reach this share of half a channel's row.
constexpr int kWaveScaleNum = 9;
// With kWaveScaleNum this gives scale = h * 9 / 20, and the later >> 15 turns a full 16-bit sample
// into just under half a row. For example, h = 200 gives scale 90, and 32767 * 90 >> 15 = 89
// pixels.
constexpr int kWaveScaleDen = 20;
// How many ring entries the wave display searches back for its trigger point. The search steps by
// the channel count, so it tests 1000 / channels positions.
constexpr int kTriggerSpan = 1000;

// The transform's output per channel: nb + 1 complex values, rounded up so that the second
// channel's output starts as aligned as the first's (the transforms use vector instructions).
size_t OutputStride(int nb) { return (static_cast<size_t>(nb) + 1 + 7) / 8 * 8; }

}  // namespace

// Besides the allowed range, 0 and -1 pass as special values. FitPictureRect derives the ratio
// from the picture when it is given a non-positive value, and DrawPicture turns a negative setting
// into the area's own ratio.
bool IsDisplayAspect(double AValue) {
  return AValue == 0.0 || AValue == -1.0 || (AValue >= kMinDisplayAspect && AValue <= kMaxDisplayAspect);
}

// Returns the largest rectangle of the wanted aspect that fits the area, centred in it, with even
// sides and at least 1x1. For example, a 1920x1080 area and a 720x576 picture with a sample aspect
// of 16:15 give aspect 1.333, so w = 1440, h = 1080, x = 240 and y = 0.
SDL_Rect FitPictureRect(int ALeft, int ATop, int AAreaWidth, int AAreaHeight, int APictureWidth, int APictureHeight,
                        AVRational ASar, float AAspect) {
  double aspect = AAspect;
  // The negated test also catches NaN, so a NaN aspect falls back to the picture's own ratio.
  if (!(aspect > 0.0) || !std::isfinite(aspect)) {
    // A ratio counts only when both its terms are positive.
    double sar = ASar.num > 0 && ASar.den > 0 ? static_cast<double>(ASar.num) / ASar.den : 1.0;
    if (sar <= 0.0) sar = 1.0;
    // A picture of zero height cannot give a ratio, so it is treated as square.
    aspect = APictureHeight > 0 ? sar * APictureWidth / APictureHeight : 1.0;
  }
  float a = static_cast<float>(aspect);
  // Narrowing to float can turn a huge double into infinity. That case falls back to 1 as well.
  if (!(a > 0.0f) || !std::isfinite(a)) a = 1.0f;
  // The products are clamped before they become integers: a ratio far from 1 (a stream's sample
  // aspect ratio can be anything) makes them larger than any integer type.
  const int64_t areaW = std::max(AAreaWidth, 0);
  const int64_t areaH = std::max(AAreaHeight, 0);
  // Caps w before the cast to int64. Any value this large exceeds areaW, so the width branch below
  // then clamps it to the area.
  constexpr double kBeyondAnyArea = 4.0 * INT_MAX;
  int64_t h = areaH;
  // Masking with ~1 rounds the width down to an even number.
  int64_t w = static_cast<int64_t>(std::min(std::floor(static_cast<double>(h) * a), kBeyondAnyArea)) & ~int64_t{1};
  // The picture is too wide for the area, so the width becomes the limit. The height is recomputed
  // and clamped to areaH, because float rounding could push it one pixel past the area.
  if (w > areaW) {
    w = areaW;
    h = static_cast<int64_t>(std::min(std::floor(static_cast<double>(w) / a), static_cast<double>(areaH))) &
        ~int64_t{1};
  }
  const int64_t x = (areaW - w) / 2;
  const int64_t y = (areaH - h) / 2;
  // The minimum of 1 keeps the rectangle non-empty even when the area has no size.
  return SDL_Rect{static_cast<int>(ALeft + x), static_cast<int>(ATop + y), static_cast<int>(std::max<int64_t>(w, 1)),
                  static_cast<int>(std::max<int64_t>(h, 1))};
}

// ---------------------------------------------------------------------------------------------
// The picture queue, play thread side

void TCustomPlayer::AdvancePicture(TVideoState& is) {
  // Runs under pictq_mutex because the read index and the size are shared with the queue's writer.
  // The notify wakes any waiter on pictq_cond now that a slot has been freed.
  std::lock_guard<std::mutex> lock(is.pictq_mutex);
  TPictureQueueEntry& e = is.pictq[static_cast<size_t>(is.pictq_rindex)];
  if (e.frame) ff::av_frame_unref(e.frame);
  is.pictq_rindex = (is.pictq_rindex + 1) % static_cast<int32_t>(kPictureQueueSize);
  --is.pictq_size;
  is.pictq_cond.notify_all();
}

// ---------------------------------------------------------------------------------------------
// The refresh

void TCustomPlayer::RefreshPictures(TVideoState& is, double& ARemaining) {
  // Once a seek has completed during this refresh, every queued picture except the last is dropped
  // (see the late-drop test below), so only the newest one is shown.
  bool seekFlag = is.seek_done != 0;
  // Cleared when a late picture is dropped. UpdatePosition is then skipped for the whole refresh,
  // even if a later picture is shown.
  bool notify = true;
  const bool display = !Fdisplay_disable;

  // The external clock's speed is tuned only for a real-time input, while the clock runs and is
  // the master.
  if (!is.paused && MasterClockKind(is) == Tav_sync_type::AV_SYNC_EXTERNAL_CLOCK && is.realtime) AdjustExternalClockSpeed(is);

  // The wave or spectrum is redrawn at most once every Frdftspeed seconds unless a refresh is
  // forced.
  if (display && is.show_mode != SHOW_MODE_VIDEO && is.audio_stream >= 0) {
    const double t = ClockTimeSeconds();
    const double speed = Frdftspeed;
    if (is.force_refresh || is.last_vis_time + speed < t) {
      DrawOutput(is, nullptr);
      is.last_vis_time = t;
    }
    // ARemaining is the caller's wait before the next refresh. Every path here only ever lowers
    // it.
    ARemaining = std::min(ARemaining, is.last_vis_time + speed - t);
  }

  if (is.video_stream >= 0) {
    // Only the first picture handled after a forced refresh counts as a redisplay. Any picture
    // leaving the queue clears the flag.
    bool redisplay = is.force_refresh != 0;
    // A forced redraw shows the picture on screen again at once.
    if (redisplay && display && is.show_mode == SHOW_MODE_VIDEO) DrawOutput(is, nullptr);
    for (;;) {
      if (is.seek_done) seekFlag = true;
      int32_t size;
      {
        std::lock_guard<std::mutex> lock(is.pictq_mutex);
        size = is.pictq_size;
        // With the queue empty, the video clock is moved to the newest picture the decoding side
        // dropped, provided it lies after the last picture set. It is set under pictq_mutex, as
        // the refresh below sets it.
        if (size == 0) {
          // The clock follows pictures dropped early.
          const double dropped = is.frame_last_dropped_pts;
          if (dropped != kNoPts && dropped > is.frame_last_pts) {
            SetVideoClock(is, dropped, is.frame_last_dropped_pos, 0);
            is.frame_last_dropped_pts = kNoPts;
          }
        }
      }
      if (size == 0) break;

      TPictureQueueEntry& e = is.pictq[static_cast<size_t>(is.pictq_rindex)];
      // A seek_paused of exactly 1 marks the picture stale, so it is discarded below. Other
      // nonzero values let it through, so it can be shown while paused.
      if (is.seek_paused == 1) e.serial = -1;
      // A serial that differs from the queue's belongs to data from before the last flush. The
      // picture is discarded without touching the clock.
      if (e.serial != is.videoq.serial()) {
        AdvancePicture(is);
        redisplay = false;
        continue;
      }
      // While paused only the first picture after an open or a seek is shown; a forced refresh
      // has redrawn the picture on screen already.
      if (is.paused && !is.seek_paused && !is.open_paused) break;

      if (!is.paused) {
        const double last = is.frame_last_pts;
        const double d = e.pts - last;
        // Only a positive gap below max_frame_duration becomes the new duration. After a timestamp
        // jump the previous duration is kept.
        if (last != kNoPts && d > 0 && d < is.max_frame_duration) is.frame_last_duration = d;
        // Pictures come as much faster or slower as the playback's speed.
        const double speed = is.speed;
        // Media time is turned into wall time: a 0.04 s picture at speed 2 waits 0.02 s.
        const double delay = CorrectedFrameDelay(is, is.frame_last_duration) / speed;
        const double t = ClockTimeSeconds();
        const double timer = is.frame_timer;
        // The picture is not due yet, so the refresh returns without showing it. Any forced redraw
        // has already happened above.
        if (t < timer + delay) {
          ARemaining = std::min(ARemaining, timer + delay - t);
          is.force_refresh = 0;
          return;  // not due yet
        }
        if (delay > 0) {
          // If more than one delay has passed, the timer jumps by whole delays instead of one, so
          // a stall does not cause a burst of catch-up. For example, timer 10.0, delay 0.04 and t
          // = 10.13 give n = 3 and a new timer of 10.12. A delay of 0 or less leaves the timer
          // unchanged.
          const double n = std::floor((t - timer) / delay);
          is.frame_timer = n > 1 ? timer + n * delay : timer + delay;
        }
        {
          std::lock_guard<std::mutex> lock(is.pictq_mutex);
          SetVideoClock(is, e.pts, e.pos, e.serial);
        }

        // Late: the next picture is due already.
        if (size > 1 && is.step == 0) {
          const TPictureQueueEntry& next =
              is.pictq[static_cast<size_t>((is.pictq_rindex + 1) % static_cast<int32_t>(kPictureQueueSize))];
          // The next picture's gap, converted to wall time at the current speed.
          const double duration = (next.pts - e.pts) / speed;
          const int32_t framedrop = Fframedrop;
          // A positive Fframedrop always allows dropping, a negative one only when video is not
          // the master, and 0 never does, except for a forced redisplay.
          const bool mayDrop = redisplay || framedrop > 0 ||
                               (framedrop != 0 && MasterClockKind(is) != Tav_sync_type::AV_SYNC_VIDEO_MASTER);
          // The picture is dropped when even the next one's due time has passed. A device input is
          // never dropped for lateness, only after a seek.
          if (seekFlag || (mayDrop && t > is.frame_timer + duration && !is.IsDevice)) {
            // A picture dropped during a forced redisplay is not counted as late.
            if (!redisplay) ++is.frame_drops_late;
            LogFmt(this, llDebug, "late picture dropped: pts %.3f, %.1f ms after its time", e.pts,
                   (t - is.frame_timer - duration) * 1000.0);
            AdvancePicture(is);
            redisplay = false;
            notify = false;
            continue;
          }
        }
      } else {
        // Paused, so only the first picture after an open or seek gets here. The clock is set to
        // it without any timing.
        std::lock_guard<std::mutex> lock(is.pictq_mutex);
        SetVideoClock(is, e.pts, e.pos, e.serial);
      }

      // Subtitles whose time is over leave with the clock at this picture.
      RetireSubtitles(is);

      // Display.
      const bool openedPaused = is.open_paused && is.paused;
      is.seek_paused = 0;
      is.open_paused = 0;
      // Drawing must come before AdvancePicture, because DrawPicture takes its own reference to
      // the frame before the queue entry is unreferenced.
      if (display && is.show_mode == SHOW_MODE_VIDEO) DrawOutput(is, &e);
      AdvancePicture(is);
      // The exchange makes sure psPause is reported only once per open.
      if (openedPaused && !is.open_paused_reported.exchange(1)) SetPlayState(psPause);
      // In step mode the playback pauses again after each picture shown.
      if (is.step && !is.paused && !is.force_refresh) SwitchPause(&is);
      break;
    }
  }

  if (notify) UpdatePosition();
  is.force_refresh = 0;
}

// ---------------------------------------------------------------------------------------------
// Drawing

void TCustomPlayer::DrawOutput(TVideoState& is, TPictureQueueEntry* AEntry) {
  // A null entry means a redraw of whatever is already on screen.
  if (!OpenVideoSurface(is, AEntry, false)) return;
  if (is.audio_stream >= 0 && is.show_mode != SHOW_MODE_VIDEO)
    DrawAudioVisual(is);
  else if (is.video_stream >= 0)
    DrawPicture(is, AEntry);
}

bool TCustomPlayer::OpenVideoSurface(TVideoState& is, const TPictureQueueEntry* AEntry, bool AForce) {
  if (!FSDLWindow) return false;
  if (AEntry && AEntry->width > 0) {
    // The picture's natural size is its display width at its own height. For example, 720x576 with
    // a sample aspect of 16:15 gives 768x576.
    const SDL_Rect natural = FitPictureRect(0, 0, INT_MAX, AEntry->height, AEntry->width, AEntry->height,
                                            AEntry->sample_aspect_ratio, 0.0f);
    Fdefault_width = natural.w & ~1;
    Fdefault_height = natural.h & ~1;
  }
  const bool fullScreen = Fis_full_screen;
  int w;
  int h;
  // Sizes are chosen in order: the full-screen size, then the window size, then the picture's
  // natural size.
  if (fullScreen && Ffs_screen_width > 0) {
    w = Ffs_screen_width;
    h = Ffs_screen_height;
  } else if (!fullScreen && Fscreen_width > 0) {
    w = Fscreen_width;
    h = Fscreen_height;
  } else {
    w = Fdefault_width;
    h = Fdefault_height;
  }
  // The surface is reused only when the mode, the requested size and the drawing area all match
  // what was last recorded.
  if (FSurfaceOpen && !AForce && FSurfaceFullScreen == fullScreen && w == FSurfaceWidth && h == FSurfaceHeight &&
      is.width == FSurfaceWidth && is.height == FSurfaceHeight)
    return true;

  {
    // The window calls run under FUpdateRectLock, the lock the drawing code holds as well.
    std::lock_guard<platform::TCriticalSection> guard(FUpdateRectLock);
    if (!FSDLForeignWindow) {
      // A window of our own takes the chosen size; a host's window keeps the host's.
      if (FSDL.SDL_SetWindowFullscreen)
        FSDL.SDL_SetWindowFullscreen(FSDLWindow, fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
      if (!fullScreen) FSDL.SDL_SetWindowSize(FSDLWindow, w, h);
      FSDL.SDL_ShowWindow(FSDLWindow);
    }
  }
  SDL_Renderer* renderer = ScreenRenderer();
  if (!renderer) {
    ReportError("SDL: could not set video mode.", false);
    return false;
  }
  int ow = 0;
  int oh = 0;
  // The renderer's real output size becomes the drawing area. The requested size is used if that
  // query fails.
  if (FSDL.SDL_GetRendererOutputSize(renderer, &ow, &oh) != 0 || ow <= 0 || oh <= 0) {
    ow = w;
    oh = h;
  }
  is.width = ow;
  is.height = oh;
  FSurfaceOpen = true;
  FSurfaceFullScreen = fullScreen;
  FSurfaceWidth = w;
  FSurfaceHeight = h;
  // Marks the borders and the whole picture for a redraw at the next refresh.
  FBordersValid = false;
  is.no_background = 0;
  is.force_refresh = 1;
  return true;
}

void TCustomPlayer::PaintBackground(TVideoState& is) {
  if (!OpenVideoSurface(is, nullptr, false)) return;
  SDL_Renderer* renderer = ScreenRenderer();
  if (!renderer) return;
  std::lock_guard<platform::TCriticalSection> guard(FUpdateRectLock);
  FSDL.SDL_SetRenderDrawColor(renderer, FBackColorR, FBackColorG, FBackColorB, 255);
  FSDL.SDL_RenderClear(renderer);
  PresentScreen();
  FBordersValid = false;
  // Records that the background has just been painted.
  is.no_background = 1;
}

void TCustomPlayer::DrawPicture(TVideoState& is, TPictureQueueEntry* AEntry) {
  const AVFrame* picture;
  AVRational sar;
  // A fresh picture comes from the queue; anything else redraws the one on screen.
  const bool fresh = AEntry && AEntry->frame;
  if (fresh) {
    // The subtitle goes into the picture itself, once, so that redraws and CurrentFrame show it.
    if (const int ret = BlendDueSubtitle(is, *AEntry); ret < 0)
      LogFmt(this, llWarning, "subtitle not shown: the picture could not be copied (%d)", ret);
    picture = AEntry->frame;
    sar = AEntry->sample_aspect_ratio;
  } else {
    // A redraw: the picture on screen (only this thread replaces it).
    picture = is.shown_frame && is.shown_frame->data[0] ? is.shown_frame : nullptr;
    sar = is.shown_sar;
  }
  int pictureW = picture ? picture->width : FVideoTextureWidth;
  int pictureH = picture ? picture->height : FVideoTextureHeight;
  // There is nothing to draw: no picture and no texture size.
  if (pictureW <= 0 || pictureH <= 0) return;
  const int areaW = is.width;
  const int areaH = is.height;
  float aspect = FAspectRatio;
  // A negative setting fills the area's own ratio. An area without size gives 0, so FitPictureRect
  // then derives the ratio from the picture.
  if (aspect < 0) aspect = areaW > 0 && areaH > 0 ? static_cast<float>(areaW) / static_cast<float>(areaH) : 0.0f;
  const SDL_Rect rect = FitPictureRect(is.xleft, is.ytop, areaW, areaH, pictureW, pictureH, sar, aspect);
  // Known before the picture can be seen: a host that sees it and asks where it is gets its place.
  SetDisplayRect(rect);
  // Text subtitles are drawn at the size the picture is shown, over it.
  const std::shared_ptr<TTextSubtitles> text = is.TextSubtitles();
  const TTextOverlay* overlay =
      text ? TextOverlayFor(text.get(), fresh ? AEntry->pts : is.shown_pts, rect, pictureW, pictureH) : nullptr;
  // If presenting fails, the recorded rectangle and the kept picture stay as they were.
  if (!PresentPicture(is, picture, fresh, rect, overlay)) return;
  is.last_display_rect = rect;
  if (!fresh) return;

  // The picture on screen is kept apart from the queue (for redraws and CurrentFrame).
  {
    std::lock_guard<std::mutex> guard(is.shown_lock);
    // The kept frame is allocated once and reused. If allocation fails, the time and the sample
    // aspect are still updated.
    if (!is.shown_frame) is.shown_frame = ff::av_frame_alloc();
    if (is.shown_frame) {
      ff::av_frame_unref(is.shown_frame);
      ff::av_frame_ref(is.shown_frame, AEntry->frame);
    }
    is.shown_pts = AEntry->pts;
    is.shown_sar = AEntry->sample_aspect_ratio;
  }
  ++is.frames_shown;
  is.audio_hold_until_us.store(0, std::memory_order_release);  // the sound may start
  // Absolute A/V differences in milliseconds are collected only when video is not the master
  // clock.
  if (MasterClockKind(is) != Tav_sync_type::AV_SYNC_VIDEO_MASTER) {
    const double diff = AEntry->pts - MasterClockNow(is);
    if (std::isfinite(diff)) {
      std::lock_guard<std::mutex> guard(is.av_diff_lock);
      is.av_diff_ms.push_back(static_cast<float>(std::fabs(diff) * 1000.0));
    }
  }
  // The count is incremented last, with release order, so a reader that acquires the new count
  // also sees the time and pts stored before it.
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  FShownAtUs.store(std::chrono::duration_cast<std::chrono::microseconds>(now).count(), std::memory_order_relaxed);
  FShownPts.store(AEntry->pts, std::memory_order_relaxed);
  FShownCount.fetch_add(1, std::memory_order_release);
}

void TCustomPlayer::SetDisplayRect(const SDL_Rect& ARect) {
  // Converts position and size into edges, so right and bottom lie one past the rectangle.
  const TRect r{ARect.x, ARect.y, ARect.x + ARect.w, ARect.y + ARect.h};
  std::lock_guard<platform::TCriticalSection> guard(FDisplayRectLock);
  if (FDisplayRect.left == r.left && FDisplayRect.top == r.top && FDisplayRect.right == r.right &&
      FDisplayRect.bottom == r.bottom)
    return;
  FDisplayRect = r;
}

// ---------------------------------------------------------------------------------------------
// The sound's wave form and spectrum

void TCustomPlayer::DrawAudioVisual(TVideoState& is) {
  SDL_Renderer* renderer = ScreenRenderer();
  const int width = is.width;
  const int height = is.height;
  if (!renderer || width <= 0 || height <= 0) return;
  // bits is the smallest power of two covering twice the height, and nb, which is at least height,
  // is the transform's bin count. For example, height 300 gives bits 10 and nb 512, so every row
  // has a bin.
  int bits = 1;
  while ((1 << bits) < 2 * height) ++bits;
  const int nb = 1 << (bits - 1);
  // At least 1, because the sample counts below are divided by the channel count.
  const int channels = std::max<int>(is.audio_tgt.channels, 1);
  const TVideoShowMode mode = is.show_mode;

  int start;
  if (!is.paused) {
    const int dataUsed = mode == SHOW_MODE_WAVES ? width : 2 * nb;
    // The start is an estimate of the sample being heard now. Bytes still in the write buffer are
    // divided by 2 * channels, then the time since the last callback is subtracted, converted to
    // samples. For example, 8192 bytes of stereo give 2048, and 10 ms at 48000 Hz subtract 480.
    int64_t delay = is.audio_write_buf_size / (2 * channels);
    const int64_t callbackTime = Faudio_callback_time;
    if (callbackTime != 0)
      delay -= (ClockTimeMicroseconds() - callbackTime) * is.audio_tgt.freq / 1000000;
    delay += 2 * dataUsed;
    delay = std::max<int64_t>(delay, dataUsed);
    const int64_t index = is.sample_array_index - delay * channels;
    // The double modulo wraps a negative index back into the ring.
    start = static_cast<int>(((index % kSampleArraySize) + kSampleArraySize) % kSampleArraySize);
    if (mode == SHOW_MODE_WAVES) {
      std::lock_guard<std::mutex> guard(is.sample_array_lock);
      const auto& s = is.sample_array;
      auto at = [&s](int64_t i) {
        return s[static_cast<size_t>(((i % kSampleArraySize) + kSampleArraySize) % kSampleArraySize)];
      };
      int64_t best = INT32_MIN;
      // Searches back for a point where the samples 4 and 5 frames ahead differ in sign and the
      // fall across 9 frames is steepest, so that successive wave pictures line up.
      for (int j = 0; j < kTriggerSpan; j += channels) {
        const int64_t i = start - j;
        const int a = at(i);
        const int b = at(i + 4 * channels);
        const int c = at(i + 5 * channels);
        const int d = at(i + 9 * channels);
        const int64_t score = a - d;
        if ((b < 0) != (c < 0) && score > best) {
          best = score;
          start = static_cast<int>(((i % kSampleArraySize) + kSampleArraySize) % kSampleArraySize);
        }
      }
    }
    // Kept so that a redraw while paused shows the same stretch of samples.
    is.last_i_start = start;
  } else {
    start = is.last_i_start;
  }

  std::lock_guard<platform::TCriticalSection> guard(FUpdateRectLock);
  const int left = is.xleft;
  const int top = is.ytop;
  if (mode == SHOW_MODE_WAVES) {
    FSDL.SDL_SetRenderDrawColor(renderer, FBackColorR, FBackColorG, FBackColorB, 255);
    FSDL.SDL_RenderClear(renderer);
    FSDL.SDL_SetRenderDrawColor(renderer, FWaveColorR, FWaveColorG, FWaveColorB, 255);
    // Each channel gets an equal band of rows, drawn around the band's centre line y0.
    const int h = height / channels;
    const int scale = h * kWaveScaleNum / kWaveScaleDen;
    {
      std::lock_guard<std::mutex> samples(is.sample_array_lock);
      for (int ch = 0; ch < channels; ++ch) {
        const int y0 = top + ch * h + h / 2;
        int i = (start + ch) % kSampleArraySize;
        for (int x = 0; x < width; ++x) {
          const int v = (is.sample_array[static_cast<size_t>(i)] * scale) >> 15;
          if (v >= 0)
            FSDL.SDL_RenderDrawLine(renderer, left + x, y0, left + x, y0 + v);
          else
            FSDL.SDL_RenderDrawLine(renderer, left + x, y0 + v, left + x, y0);
          i += channels;
          if (i >= kSampleArraySize) i -= kSampleArraySize;
        }
      }
    }
    // Thin lines separate the channels' bands.
    for (int ch = 1; ch < channels; ++ch)
      FSDL.SDL_RenderDrawLine(renderer, left, top + ch * h, left + width - 1, top + ch * h);
    PresentScreen();
    FBordersValid = false;
    return;
  }

  // The spectrum scrolls one column per frame through a texture of the area's size.
  if (!FVisTexture || FVisTextureWidth != width || FVisTextureHeight != height) {
    if (FVisTexture) FSDL.SDL_DestroyTexture(FVisTexture);
    FVisTexture = FSDL.SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
    FVisTextureWidth = width;
    FVisTextureHeight = height;
    is.no_background = 0;
    is.xpos = 0;
  }
  if (!FVisTexture) return;
  const uint32_t background = 0xFF000000u | (uint32_t{FBackColorR} << 16) | (uint32_t{FBackColorG} << 8) | FBackColorB;
  if (!is.no_background) {
    std::vector<uint32_t> fill(static_cast<size_t>(width) * static_cast<size_t>(height), background);
    FSDL.SDL_UpdateTexture(FVisTexture, nullptr, fill.data(), width * 4);
    is.no_background = 1;
  }
  const int nbDisplayChannels = std::min(channels, 2);
  // The transform is rebuilt only when bits changes. It takes 2 * nb real inputs per channel, so
  // data holds 4 * nb floats for two channels, and out holds two aligned strides. If init fails,
  // the spectrum is skipped until the size changes.
  if (is.rdft_bits != bits) {
    if (is.rdft) ff::av_tx_uninit(&is.rdft);
    if (is.rdft_data) ff::av_freep(&is.rdft_data);
    if (is.rdft_out) ff::av_freep(&is.rdft_out);
    is.rdft_fn = nullptr;
    const float scale = 1.0f;
    if (ff::av_tx_init(&is.rdft, &is.rdft_fn, AV_TX_FLOAT_RDFT, 0, 2 * nb, &scale, 0) < 0) is.rdft = nullptr;
    is.rdft_bits = bits;
    is.rdft_data = static_cast<float*>(ff::av_malloc(4 * static_cast<size_t>(nb) * sizeof(float)));
    is.rdft_out = static_cast<AVComplexFloat*>(ff::av_malloc(2 * OutputStride(nb) * sizeof(AVComplexFloat)));
  }
  if (!is.rdft || !is.rdft_fn || !is.rdft_data || !is.rdft_out) return;
  float* data[2] = {is.rdft_data, is.rdft_data + 2 * nb};
  AVComplexFloat* out[2] = {is.rdft_out, is.rdft_out + OutputStride(nb)};
  {
    std::lock_guard<std::mutex> samples(is.sample_array_lock);
    for (int ch = 0; ch < nbDisplayChannels; ++ch) {
      // The input is read round the ring, as the wave display reads it.
      int i = (start + ch) % kSampleArraySize;
      for (int x = 0; x < 2 * nb; ++x) {
        // A parabolic weight, 1 - w * w with w running from -1 towards 1, tapers both ends of the
        // input to zero.
        const double w = static_cast<double>(x - nb) / nb;
        data[ch][x] = static_cast<float>(is.sample_array[static_cast<size_t>(i)] * (1.0 - w * w));
        i += channels;
        if (i >= kSampleArraySize) i -= kSampleArraySize;
      }
      is.rdft_fn(is.rdft, out[ch], data[ch], sizeof(float));
    }
  }
  std::vector<uint32_t> column(static_cast<size_t>(height));
  // The double square root of the magnitude divided by sqrt(nb) compresses the range, and the
  // result is capped at 255.
  const double norm = std::sqrt(static_cast<double>(nb));
  for (int y = 0; y < height; ++y) {
    auto magnitude = [&](const AVComplexFloat* d) {
      const double re = d[y].re;
      const double im = d[y].im;
      return std::min(255.0, std::round(std::sqrt(std::sqrt(re * re + im * im) / norm)));
    };
    const auto a = static_cast<uint32_t>(magnitude(out[0]));
    const auto b = nbDisplayChannels > 1 ? static_cast<uint32_t>(magnitude(out[1])) : a;
    // Rows are filled from the bottom, so low frequencies sit low. Red is the first channel, green
    // the second and blue their mean; mono uses the same value for both.
    column[static_cast<size_t>(height - 1 - y)] = 0xFF000000u | (a << 16) | (b << 8) | ((a + b) / 2);
  }
  // Only the column at xpos is written each frame.
  const SDL_Rect col{is.xpos, 0, 1, height};
  FSDL.SDL_UpdateTexture(FVisTexture, &col, column.data(), 4);
  // The column moves on only while playing and wraps at the right edge. The whole texture is
  // copied each time, so the spectrum scrolls as a wrapping cursor rather than by shifting.
  if (!is.paused && ++is.xpos >= width) is.xpos = 0;
  const SDL_Rect area{left, top, width, height};
  FSDL.SDL_RenderCopy(renderer, FVisTexture, nullptr, &area);
  PresentScreen();
  FBordersValid = false;
}

}  // namespace tw

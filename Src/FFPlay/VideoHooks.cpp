// What the video thread does to a filtered picture before it queues it: the native filters, the
// vertical flip, and the application's video and frame hooks.
#include <exception>
#include <string>

extern "C" {
#include <libavutil/frame.h>
}

#include "FFLoad/FFEntries.h"
#include "FFLog/FFLog.h"
#include "FFPlay/FrameUtils.h"
#include "FFPlay/NativeFilters.h"
#include "FFPlay/PlaybackMath.h"
#include "FFPlay/Player.h"
#include "FFUtils/ErrorText.h"
#include "FFUtils/FormatConverter.h"

namespace tw {

namespace {

std::string CurrentExceptionText() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

}  // namespace

int64_t TCustomPlayer::HookPts(const TVideoState& is, double APts) {
  const int64_t pts = RoundToInt64(APts * AV_TIME_BASE);
  if (pts == AV_NOPTS_VALUE) return pts;
  return SaturatingSub(pts, is.StartTime.load());
}

int TCustomPlayer::PreparePicture(TVideoState& is, TNativeFilterChain& ANatives, AVFrame* AFrame, double APts) {
  int ret = ANatives.Run(AFrame);
  if (ret < 0) {
    LogMsg(this, llError, ErrorText("native video filter failed", ret));
    return ret;
  }
  // Turned upside down without a copy: the rows are read bottom first from here on, by the
  // hooks, the screen and CurrentFrame alike.
  if (FVerticalFlip.load()) FlipFrame(AFrame);
  CallVideoHook(is, AFrame, APts);
  CallFrameHook(is, AFrame, APts);
  return 0;
}

bool TCustomPlayer::CallVideoHook(TVideoState& is, AVFrame* AFrame, double APts) {
  if (!FVideoHook.load()) return false;
  // The call holds the handler alive, and a caller replacing it waits until it has returned.
  const THookGate::TCall call(FVideoHookGate);
  const TVideoHookEvent handler = OnVideoHook();
  if (!handler) return false;

  std::lock_guard<std::mutex> converterLock(FHookConverterLock);
  FHookConverterOwner.store(std::this_thread::get_id());
  struct TOwnerReset {
    std::atomic<std::thread::id>& Owner;
    ~TOwnerReset() { Owner.store(std::thread::id{}); }
  } ownerReset{FHookConverterOwner};

  TFormatConverter& converter = *FHookConverter;
  const int width = AFrame->width;
  const int height = AFrame->height;
  TAVPicture source = PictureOfFrame(*AFrame);
  if (!converter.PictureToRGB(&source, static_cast<AVPixelFormat>(AFrame->format), width, height, true)) {
    LogMsg(this, llError, converter.LastErrMsg());
    return false;
  }
  bool update = true;
  try {
    handler(this, &converter.Bitmap(), HookPts(is, APts), update);
  } catch (...) {
    LogMsg(this, llError, "Error occurs OnVideoHook: " + CurrentExceptionText());
    return false;
  }
  if (!update) return false;  // the picture stays as it was decoded

  // The drawing replaces the picture: into a buffer of the picture's own, since the decoder may
  // still refer to the one it came in.
  const int ret = MakeFrameWritable(AFrame);
  if (ret < 0) {
    LogMsg(this, llError, ErrorText("video hook: no writable picture", ret));
    return false;
  }
  TAVPicture target = PictureOfFrame(*AFrame);
  if (!converter.BitmapToRGB() ||
      !converter.RGBToPicture(&target, static_cast<AVPixelFormat>(AFrame->format), width, height)) {
    LogMsg(this, llError, converter.LastErrMsg());
    return false;
  }
  return true;
}

void TCustomPlayer::CallFrameHook(TVideoState& is, AVFrame* AFrame, double APts) {
  if (!FFrameHook.load()) return;
  const THookGate::TCall call(FFrameHookGate);
  const TFrameHookEvent handler = OnFrameHook();
  if (!handler) return;
  const int ret = MakeFrameWritable(AFrame);
  if (ret < 0) {
    LogMsg(this, llError, ErrorText("frame hook: no writable picture", ret));
    return;
  }
  TAVPicture picture = PictureOfFrame(*AFrame);
  try {
    handler(this, &picture, static_cast<AVPixelFormat>(AFrame->format), AFrame->width, AFrame->height,
            HookPts(is, APts));
  } catch (...) {
    LogMsg(this, llError, "Error occurs OnFrameHook: " + CurrentExceptionText());
  }
}

}  // namespace tw

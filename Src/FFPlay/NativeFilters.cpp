/*
 * Wraps a decoded AVFrame for native filters, keeps a process-wide table of filter factories by
 * name, and runs a chain of filters over each frame. A TNativeFrame decides once whether its
 * planes may be written in place; if not, the first OutPlane call allocates a separate frame.
 * Filters read through InPlane and write through OutPlane. Finish then copies the untouched planes
 * and moves the result into the caller's AVFrame. One mutex guards the registry.
 */
#include "FFPlay/NativeFilters.h"

#include <map>
#include <mutex>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include "FFLoad/FFEntries.h"

namespace tw {

namespace {

struct TRegistry {
  std::mutex Lock;
  std::map<std::string, TNativeFilterFactory> Factories;
};

// A function-local static is built on its first call, so it exists even when registration runs
// during static initialization elsewhere.
TRegistry& Registry() {
  static TRegistry registry;
  return registry;
}

// Ceiling of AValue divided by 2^AShift: for 5 and shift 1, -5 >> 1 is -3, negated 3.
int CeilShift(int AValue, int AShift) { return -((-AValue) >> AShift); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// The frame

TNativeFrame::TNativeFrame(AVFrame* AFrame) : FFrame(AFrame) {
  const AVPixFmtDescriptor* desc =
      AFrame ? ff::av_pix_fmt_desc_get(static_cast<AVPixelFormat>(AFrame->format)) : nullptr;
  // Only planar non-RGB formats with pixel data get planes; otherwise FPlanes stays 0 and Run
  // rejects the frame.
  if (!desc || !(desc->flags & AV_PIX_FMT_FLAG_PLANAR) || (desc->flags & AV_PIX_FMT_FLAG_RGB) || !AFrame->data[0])
    return;
  // Counts the leading non-null data pointers, at most four.
  for (int p = 0; p < 4 && AFrame->data[p]; ++p) FPlanes = p + 1;
  FHSub = desc->log2_chroma_w;
  FVSub = desc->log2_chroma_h;
  bool upright = true;
  for (int p = 0; p < FPlanes; ++p)
    if (AFrame->linesize[p] < 0) upright = false;
  // A frame turned upside down is written into a buffer of its own: its rows may be shared.
  FInPlace = upright && ff::av_frame_is_writable(AFrame);
}

TNativeFrame::~TNativeFrame() {
  if (FOutput) ff::av_frame_free(&FOutput);
}

int TNativeFrame::Format() const { return FFrame->format; }
int TNativeFrame::Width() const { return FFrame->width; }
int TNativeFrame::Height() const { return FFrame->height; }

int TNativeFrame::PlaneWidth(int APlane) const {
  // Planes 1 and 2 are chroma and subsampled; plane 0 and alpha plane 3 keep full size.
  return APlane == 1 || APlane == 2 ? CeilShift(FFrame->width, FHSub) : FFrame->width;
}

int TNativeFrame::PlaneHeight(int APlane) const {
  return APlane == 1 || APlane == 2 ? CeilShift(FFrame->height, FVSub) : FFrame->height;
}

const uint8_t* TNativeFrame::InPlane(int APlane) const {
  if (APlane < 0 || APlane >= FPlanes) return nullptr;
  return FOutput && FWritten[APlane] ? FOutput->data[APlane] : FFrame->data[APlane];
}

int TNativeFrame::InStride(int APlane) const {
  if (APlane < 0 || APlane >= FPlanes) return 0;
  return FOutput && FWritten[APlane] ? FOutput->linesize[APlane] : FFrame->linesize[APlane];
}

bool TNativeFrame::MakeOutput() {
  // FFailed latches, so a failed allocation is not retried and Finish reports ENOMEM.
  if (FInPlace || FOutput) return true;
  if (FFailed) return false;
  FOutput = ff::av_frame_alloc();
  if (FOutput) {
    FOutput->format = FFrame->format;
    FOutput->width = FFrame->width;
    FOutput->height = FFrame->height;
    if (ff::av_frame_get_buffer(FOutput, 0) < 0) ff::av_frame_free(&FOutput);
  }
  FFailed = !FOutput;
  return FOutput != nullptr;
}

uint8_t* TNativeFrame::OutPlane(int APlane) {
  if (APlane < 0 || APlane >= FPlanes || !MakeOutput()) return nullptr;
  FWritten[APlane] = true;
  // FWritten is also set in place; Finish ignores it there because FOutput stays null.
  return FInPlace ? FFrame->data[APlane] : FOutput->data[APlane];
}

int TNativeFrame::OutStride(int APlane) const {
  if (APlane < 0 || APlane >= FPlanes) return 0;
  // The stride matches the OutPlane pointer only after OutPlane was called, since before that it
  // reports the input's stride.
  return FInPlace || !FOutput ? FFrame->linesize[APlane] : FOutput->linesize[APlane];
}

int TNativeFrame::Finish() {
  if (FFailed) return AVERROR(ENOMEM);
  // In place, or when nothing was written, the caller's frame already holds the result.
  if (!FOutput) return 0;
  for (int p = 0; p < FPlanes; ++p) {
    if (FWritten[p]) continue;
    ff::av_image_copy_plane(FOutput->data[p], FOutput->linesize[p], FFrame->data[p], FFrame->linesize[p],
                            PlaneWidth(p), PlaneHeight(p));
  }
  // Props must be copied before the unref, which clears FFrame's own; move_ref then leaves FOutput
  // empty for freeing.
  const int ret = ff::av_frame_copy_props(FOutput, FFrame);
  if (ret < 0) return ret;
  ff::av_frame_unref(FFrame);
  ff::av_frame_move_ref(FFrame, FOutput);
  ff::av_frame_free(&FOutput);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// The registry

bool RegisterNativeFilter(const std::string& AName, TNativeFilterFactory AFactory) {
  if (AName.empty() || !AFactory) return false;
  TRegistry& registry = Registry();
  std::lock_guard<std::mutex> guard(registry.Lock);
  // emplace never overwrites, and .second is false for a duplicate name.
  return registry.Factories.emplace(AName, std::move(AFactory)).second;
}

bool IsNativeFilter(const std::string& AName) {
  TRegistry& registry = Registry();
  std::lock_guard<std::mutex> guard(registry.Lock);
  return registry.Factories.count(AName) != 0;
}

std::unique_ptr<TNativeFilter> CreateNativeFilter(const std::string& AName, const std::string& AArgs, bool AHasArgs) {
  TNativeFilterFactory factory;
  {
    TRegistry& registry = Registry();
    std::lock_guard<std::mutex> guard(registry.Lock);
    const auto it = registry.Factories.find(AName);
    if (it == registry.Factories.end()) return nullptr;
    // The factory is copied so it runs outside the lock.
    factory = it->second;
  }
  return factory(AArgs, AHasArgs);
}

// ---------------------------------------------------------------------------------------------
// The chain

int TNativeFilterChain::Run(AVFrame* AFrame) {
  if (FFilters.empty()) return 0;
  TNativeFrame frame(AFrame);
  if (frame.PlaneCount() == 0) return AVERROR(EINVAL);
  for (const auto& filter : FFilters) {
    const int ret = filter->FilterFrame(frame);
    if (ret < 0) return ret;
  }
  // On an earlier return, the destructor frees any separate buffer; in-place writes already
  // changed AFrame.
  return frame.Finish();
}

}  // namespace tw

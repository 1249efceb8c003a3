/*
 * Init parses the argument text once, fixing the starting values and whether frames are processed.
 * FrameValues then runs per frame and takes each value through ReadValue: from the host's cell
 * while its registration stands, otherwise from the instance's own store. The value is clamped to
 * -100..100 and the limit written back. Log goes through av_vlog with the instance state as
 * context.
 */
#include "filters/NativeAdjust.h"

#include <atomic>
#include <cstdarg>

#include "FFLoad/FFEntries.h"
#include "filters/NativeArgs.h"

namespace tw {

namespace {

constexpr int32_t kMinValue = -100;
constexpr int32_t kMaxValue = 100;

bool OutOfRange(int32_t AValue) { return AValue < kMinValue || AValue > kMaxValue; }
// Only called for a value already out of range, so anything not below -100 is above 100: 150 gives
// 100, -250 gives -100.
int32_t LimitOf(int32_t AValue) { return AValue < kMinValue ? kMinValue : kMaxValue; }

}  // namespace

AVClass MakeAdjustClass(const char* AName) {
  AVClass cls{};
  cls.class_name = AName;
  // The context's first member is an AVClass pointer; its class_name is the item name, "?" when
  // that pointer is null.
  cls.item_name = [](void* AContext) -> const char* {
    const AVClass* own = *static_cast<const AVClass* const*>(AContext);
    return own ? own->class_name : "?";
  };
  cls.version = LIBAVUTIL_VERSION_INT;
  return cls;
}

TNativeAdjust::TNativeAdjust(const TAdjustKind& AKind) : FKind(AKind) { FContext.av_class = AKind.Class; }

bool TNativeAdjust::SupportedFormat(int AFormat) {
  switch (AFormat) {
    case AV_PIX_FMT_YUV444P:
    case AV_PIX_FMT_YUV422P:
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUV411P:
    case AV_PIX_FMT_YUV410P:
    case AV_PIX_FMT_YUV440P:
    case AV_PIX_FMT_YUVA420P: return true;
    default: return false;
  }
}

void TNativeAdjust::Log(int ALevel, const char* AFormat, ...) {
  if (!ff::av_vlog) return;
  va_list args;
  va_start(args, AFormat);
  ff::av_vlog(&FContext, ALevel, AFormat, args);
  va_end(args);
}

bool TNativeAdjust::Init(const std::string& AArgs, bool /*AHasArgs*/) {
  // Absent arguments and an empty text both leave every field empty.
  TAdjustArgs args;
  std::string error;
  if (!ParseAdjustArgs(AArgs, args, error)) {
    Log(AV_LOG_ERROR, "failed to parsing parameters: %s\n", error.c_str());
    return false;
  }
  FContext.Value1 = {args.Value1.value_or(0), args.Cell1};
  FContext.Value2 = {args.Value2.value_or(0), args.Cell2};
  const int32_t value1 = ReadValue(FContext.Value1, FKind.Name1, nullptr);
  const int32_t value2 = ReadValue(FContext.Value2, FKind.Name2, nullptr);
  FContext.Last1 = value1;
  FContext.Last2 = value2;
  Log(AV_LOG_DEBUG, "%s:%d, %s:%d\n", FKind.Name1, value1, FKind.Name2, value2);
  // With a cell, frames are processed even when both values start at 0, since the host may change
  // them; "0:0" alone gives false.
  FContext.Process = value1 != 0 || value2 != 0 || FContext.Value1.Cell || FContext.Value2.Cell;
  return true;
}

int32_t TNativeAdjust::ReadValue(TAdjustValue& AValue, const char* AName, int32_t* ALast) {
  bool clamped = false;
  int32_t old = 0;
  int32_t value = 0;
  bool fromCell = false;
  if (AValue.Cell) {
    fromCell = UseValueCell(AValue.Cell, [&](std::atomic<int32_t>& ACell) {
      value = ACell.load(std::memory_order_relaxed);
      if (OutOfRange(value)) {
        clamped = true;
        old = value;
        value = LimitOf(value);
        // Only the value that was read is replaced: a newer one from the host stays.
        int32_t expected = old;
        ACell.compare_exchange_strong(expected, value, std::memory_order_relaxed);
      }
    });
    // A cell the host has let go of is not touched again; its last value stays in use.
    if (fromCell)
      AValue.Store = value;
    else
      AValue.Cell = {};
  }
  // Reached with no cell, or when the cell's registration is gone and the store holds the last
  // value read from it.
  if (!fromCell) {
    value = AValue.Store;
    if (OutOfRange(value)) {
      clamped = true;
      old = value;
      value = LimitOf(value);
      AValue.Store = value;
    }
  }
  if (clamped) {
    Log(AV_LOG_ERROR, "Invalid %s value %d, force to %d\n", AName, old, value);
    // Setting the last logged value to the limit keeps FrameValues from also logging a debug line
    // for the clamp; e.g. a cell holding 150 logs only the error line and yields 100.
    if (ALast) *ALast = value;
  }
  return value;
}

void TNativeAdjust::FrameValues(int32_t& AValue1, int32_t& AValue2) {
  AValue1 = ReadValue(FContext.Value1, FKind.Name1, &FContext.Last1);
  AValue2 = ReadValue(FContext.Value2, FKind.Name2, &FContext.Last2);
  if (AValue1 != FContext.Last1 || AValue2 != FContext.Last2) {
    Log(AV_LOG_DEBUG, "%s:%d, %s:%d\n", FKind.Name1, AValue1, FKind.Name2, AValue2);
    FContext.Last1 = AValue1;
    FContext.Last2 = AValue2;
  }
}

}  // namespace tw

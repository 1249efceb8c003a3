// What "nativeeq" and "nativehue" share: an instance holds two values (brightness and contrast,
// or hue and saturation), each in its own store or in a registered value cell of the host, reads
// them afresh on every frame, limits them to -100..100 and logs as the filter's instance.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "FFPlay/NativeFilters.h"
#include "filters/ValueCells.h"

extern "C" {
#include <libavutil/log.h>
}

namespace tw {

// The names of one filter and its two values.
struct TAdjustKind {
  const AVClass* Class;  // class_name is the filter's name
  const char* Name1;     // "brightness" / "hue"
  const char* Name2;     // "contrast" / "saturation"
};


// One value of an instance: its own store, or a registered cell of the host.
struct TAdjustValue {
  int32_t Store = 0;
  TValueCellRef Cell;  // empty: the store is in use
};

// The state of an instance (NativeEqContext and NativeHueContext). Its first member
// is the logging class, so a pointer to it is a logging context for av_log.
struct TAdjustContext {
  const AVClass* av_class = nullptr;
  TAdjustValue Value1;  // brightness / hue
  TAdjustValue Value2;  // contrast / saturation
  int32_t Last1 = 0;    // the values of the last log line
  int32_t Last2 = 0;
  bool Process = false;  // false: both values 0 in the own stores; frames pass unchanged
};

class TNativeAdjust : public TNativeFilter {
 public:
  explicit TNativeAdjust(const TAdjustKind& AKind);

  // Parses the argument text, limits the values in use and logs them. False, with the
  // parse-failure line logged, when the text is refused.
  bool Init(const std::string& AArgs, bool AHasArgs);

  // The two values for this frame, read afresh: limited to -100..100 (a value out of range is
  // written back as the limit and logged), and logged at debug level when they changed.
  void FrameValues(int32_t& AValue1, int32_t& AValue2);

  // Whether the frame routine may change frames at all.
  bool Process() const { return FContext.Process; }
  const TAdjustContext& Context() const { return FContext; }
  void* LogContext() { return &FContext; }

  // The formats both filters take: 8-bit planar YUV 4:4:4, 4:2:2, 4:2:0, 4:1:1, 4:1:0, 4:4:0
  // and 4:2:0 with alpha.
  static bool SupportedFormat(int AFormat);

 protected:
  // av_log with the instance as the context; nothing when the library is not loaded.
  void Log(int ALevel, const char* AFormat, ...) __attribute__((format(printf, 3, 4)));

 private:
  // The value in use: read through the cell (or the store), limited. ALast, when given, gets
  // the limit when the value was out of range.
  int32_t ReadValue(TAdjustValue& AValue, const char* AName, int32_t* ALast);

  TAdjustContext FContext;
  TAdjustKind FKind;
};

// The logging class of a filter: class_name AName (a literal), item_name that name, the
// version of the library's headers.
AVClass MakeAdjustClass(const char* AName);

}  // namespace tw

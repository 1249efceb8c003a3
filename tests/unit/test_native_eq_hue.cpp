// The native filters "nativeeq" and "nativehue" as the player runs them: made by name from their
// argument text, run through a native filter chain on frames made here, logging as the filter
// instance.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "FFLoad/FFEntries.h"
#include "FFLoad/FFLoad.h"
#include "FFLog/FFLog.h"
#include "FFPlay/NativeFilters.h"
#include "filters/PictureControls.h"
#include "filters/ValueCells.h"
#include "filters/vf_eq.h"
#include "filters/vf_hue.h"

using namespace tw;

namespace {

// ---------------------------------------------------------------------------------------------
// Log lines of the media libraries' logging, with the context's class name and the level.

struct TLine {
  // Filled from the AVClass pointer at the start of a logging context. The tests compare it with
  // the filter name, because the filters log as their own instance.
  std::string Context;  // class name of the context, "" for none
  int Level;
  std::string Text;
  // The defaulted equality lets EXPECT_EQ compare whole vectors of lines, and the operator<< below
  // prints them when a comparison fails.
  bool operator==(const TLine&) const = default;
};

// Printed form is "[context level] text", used by gtest in failure messages.
std::ostream& operator<<(std::ostream& AOut, const TLine& ALine) {
  return AOut << "[" << ALine.Context << " " << ALine.Level << "] " << ALine.Text;
}

// Guards gLines and the vector it points to against CaptureLine and TLogCapture::Take running at
// the same time.
std::mutex gLinesLock;
// Points at the buffer of the live TLogCapture, or is null when there is none, in which case
// CaptureLine drops the line.
std::vector<TLine>* gLines = nullptr;

// Has the av_log callback shape. It formats the message, takes the class name from the context and
// stores the line under the lock.
void CaptureLine(void* AContext, int ALevel, const char* AFormat, va_list AArgs) {
  char text[1024];
  // Text longer than 1023 characters is cut off by vsnprintf rather than overflowing the buffer.
  std::vsnprintf(text, sizeof text, AFormat, AArgs);
  std::string context;
  if (AContext) {
    // A logging context starts with a pointer to its AVClass. A null context or a class without a
    // name leaves the context as "".
    const AVClass* cls = *static_cast<const AVClass* const*>(AContext);
    if (cls && cls->class_name) context = cls->class_name;
  }
  // The lock is taken only for the push, so formatting runs outside it.
  std::lock_guard<std::mutex> guard(gLinesLock);
  // Only the low byte of the level is kept, so stored levels compare directly with values such as
  // 16 and 48.
  if (gLines) gLines->push_back({context, ALevel & 0xff, text});
}

// Captures the library's log lines while it lives.
class TLogCapture {
 public:
  // Sets the target buffer before installing the callback, so no captured line is dropped by
  // finding gLines still null.
  TLogCapture() {
    std::lock_guard<std::mutex> guard(gLinesLock);
    gLines = &FLines;
    ff::av_log_set_callback(CaptureLine);
  }
  // Puts AVLogCallback back first and clears the pointer after. A CaptureLine call that is still
  // in flight then finds null instead of a destroyed vector.
  ~TLogCapture() {
    ff::av_log_set_callback(AVLogCallback);
    std::lock_guard<std::mutex> guard(gLinesLock);
    gLines = nullptr;
  }
  // The lines so far, then forgets them.
  std::vector<TLine> Take() {
    // Swapping under the lock empties FLines, so each line is returned by exactly one call.
    std::lock_guard<std::mutex> guard(gLinesLock);
    std::vector<TLine> lines;
    lines.swap(FLines);
    return lines;
  }
  // The lines at level 16 (error) so far, then forgets all.
  std::vector<TLine> TakeErrors() {
    // Take clears every line, so lines below error level are discarded here as well.
    std::vector<TLine> errors;
    for (auto& l : Take())
      if (l.Level == AV_LOG_ERROR) errors.push_back(l);
    return errors;
  }

 private:
  std::vector<TLine> FLines;
};

// ---------------------------------------------------------------------------------------------
// Frames made here.

struct TFrameDeleter {
  // av_frame_free takes a pointer to the pointer, so the deleter passes the address of its copy.
  void operator()(AVFrame* AFrame) const { ff::av_frame_free(&AFrame); }
};
using TFramePtr = std::unique_ptr<AVFrame, TFrameDeleter>;

// Among kFormats only YUVA420P has four planes, the fourth being alpha. The other formats used
// here are three-plane YUV.
int PlaneCount(AVPixelFormat AFormat) { return AFormat == AV_PIX_FMT_YUVA420P ? 4 : 3; }

int PlaneWidth(const AVFrame* AFrame, int APlane) {
  const AVPixFmtDescriptor* d = ff::av_pix_fmt_desc_get(static_cast<AVPixelFormat>(AFrame->format));
  // Rounds the chroma width up. For example, width 71 with log2_chroma_w 2 gives -(-71 >> 2) =
  // -(-18) = 18, whereas 71 >> 2 would be 17. Planes 0 and 3 keep the full width.
  return APlane == 1 || APlane == 2 ? -((-AFrame->width) >> d->log2_chroma_w) : AFrame->width;
}
int PlaneHeight(const AVFrame* AFrame, int APlane) {
  const AVPixFmtDescriptor* d = ff::av_pix_fmt_desc_get(static_cast<AVPixelFormat>(AFrame->format));
  // Works the same way for height. For example, 13 with log2_chroma_h 1 gives -(-13 >> 1) = 7.
  return APlane == 1 || APlane == 2 ? -((-AFrame->height) >> d->log2_chroma_h) : AFrame->height;
}

// A frame whose samples take many values, among them the extremes.
TFramePtr MakeFrame(AVPixelFormat AFormat, int AWidth, int AHeight) {
  // The fill depends only on position and plane, so two calls with the same arguments give equal
  // samples. The tests use the second frame as the untouched reference.
  TFramePtr frame(ff::av_frame_alloc());
  frame->format = AFormat;
  frame->width = AWidth;
  frame->height = AHeight;
  // EXPECT rather than ASSERT, because gtest's ASSERT only works in functions returning void. Rows
  // may be padded, so samples are addressed through linesize.
  EXPECT_EQ(ff::av_frame_get_buffer(frame.get(), 0), 0);
  for (int p = 0; p < PlaneCount(AFormat); ++p)
    for (int y = 0; y < PlaneHeight(frame.get(), p); ++y)
      for (int x = 0; x < PlaneWidth(frame.get(), p); ++x)
        frame->data[p][y * frame->linesize[p] + x] = static_cast<uint8_t>(x * 37 + y * 101 + p * 53);
  return frame;
}

// The samples of a plane, row after row, without padding.
std::vector<uint8_t> Plane(const AVFrame* AFrame, int APlane) {
  // Drops the row padding, so frames whose linesizes differ still compare equal sample by sample.
  std::vector<uint8_t> bytes;
  for (int y = 0; y < PlaneHeight(AFrame, APlane); ++y) {
    const uint8_t* row = AFrame->data[APlane] + y * AFrame->linesize[APlane];
    bytes.insert(bytes.end(), row, row + PlaneWidth(AFrame, APlane));
  }
  return bytes;
}

// What eq_process and hue_process make of a frame's planes.
std::vector<uint8_t> Equalised(const AVFrame* AFrame, int ABrightness, int AContrast) {
  // Runs eq_process in place on a packed copy of the luma plane, using the width as linesize, to
  // give the expected result for given brightness and contrast.
  std::vector<uint8_t> plane = Plane(AFrame, 0);
  eq_process(plane.data(), AFrame->width, plane.data(), AFrame->width, AFrame->width, AFrame->height, ABrightness,
             AContrast);
  return plane;
}
// Runs hue_process in place on packed copies of U and V, with the chroma width as linesize, and
// returns the expected chroma planes through AU and AV.
void HueTurned(const AVFrame* AFrame, int AHue, int ASaturation, std::vector<uint8_t>& AU, std::vector<uint8_t>& AV) {
  AU = Plane(AFrame, 1);
  AV = Plane(AFrame, 2);
  const int w = PlaneWidth(AFrame, 1);
  hue_process(AU.data(), AV.data(), w, w, AU.data(), AV.data(), w, w, w, PlaneHeight(AFrame, 1), AHue, ASaturation);
}

// Planar 8-bit YUV formats with every chroma subsampling tried here, plus one with an alpha plane.
constexpr AVPixelFormat kFormats[] = {AV_PIX_FMT_YUV444P, AV_PIX_FMT_YUV422P, AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV411P,
                                      AV_PIX_FMT_YUV410P, AV_PIX_FMT_YUV440P, AV_PIX_FMT_YUVA420P};

// Odd sizes, so that the chroma sizes round up; wide enough for the vector loops.
constexpr int kWidth = 71;
// With 13 rows, a vertical subsampling of 1 gives 7 chroma rows, so the last chroma row covers a
// single luma row.
constexpr int kHeight = 13;

const char* FormatName(AVPixelFormat AFormat) { return ff::av_get_pix_fmt_name(AFormat); }

class NativeEqHue : public ::testing::Test {
 protected:
  // Loads the libraries and registers both filters once for the whole suite.
  static void SetUpTestSuite() {
    ASSERT_TRUE(FFLoader().Load(kPlayerLibraries)) << FFLoader().LastErrMsg();
    ASSERT_TRUE(RegisterNativeEq(true));
    ASSERT_TRUE(RegisterNativeHue(true));
  }
  // Unloads the libraries once the suite's last test has run.
  static void TearDownTestSuite() { FFLoader().Unload(kPlayerLibraries); }

  // A chain of the filters named with their arguments; fails the test when one is refused.
  static TNativeFilterChain Chain(std::initializer_list<std::pair<const char*, const char*>> AFilters) {
    // Null args becomes empty text with false as the third argument, while "" passes empty text
    // with true, so "no arguments" stays distinct from "empty arguments". A refused filter is left
    // out of the chain.
    TNativeFilterChain chain;
    for (const auto& [name, args] : AFilters) {
      auto filter = CreateNativeFilter(name, args ? args : "", args != nullptr);
      EXPECT_TRUE(filter) << name << "=" << (args ? args : "(none)");
      if (filter) chain.Add(std::move(filter));
    }
    return chain;
  }

  // Each test gets a fresh fixture, so capture runs from the start of the test to its end.
  TLogCapture Log;
};

// Decimal text of the cell's address value, which is the form in which the filters' third and
// fourth fields name a cell.
std::string Address(const std::atomic<int32_t>* ACell) { return std::to_string(ValueCellAddress(ACell)); }

}  // namespace

// Frames pass unchanged, bit for bit, when the filters have nothing to do.
TEST_F(NativeEqHue, NeutralFiltersPassFramesThroughUnchanged) {
  // Covers no arguments, empty text, explicit zeros and four zero fields padded with spaces. Every
  // case must leave the frame unchanged.
  const struct {
    const char* name;
    const char* args;  // nullptr: no arguments
  } cases[] = {{"nativeeq", nullptr}, {"nativeeq", ""}, {"nativeeq", "0:0"}, {"nativeeq", " 0 : 0 : 0 : 0 "},
               {"nativehue", nullptr}, {"nativehue", "0:0"}, {"nativehue", "0"}};
  for (AVPixelFormat format : kFormats) {
    for (const auto& c : cases) {
      TFramePtr frame = MakeFrame(format, kWidth, kHeight);
      TFramePtr original = MakeFrame(format, kWidth, kHeight);
      TNativeFilterChain chain = Chain({{c.name, c.args}});
      // Run returns 0 when every filter in the chain succeeds.
      ASSERT_EQ(chain.Run(frame.get()), 0);
      for (int p = 0; p < PlaneCount(format); ++p)
        EXPECT_EQ(Plane(frame.get(), p), Plane(original.get(), p))
            << c.name << "=" << (c.args ? c.args : "(none)") << " " << FormatName(format) << " plane " << p;
    }
  }
  // Across every format and case, nothing is logged at error level.
  EXPECT_EQ(Log.TakeErrors(), std::vector<TLine>{});
}

// Each filter changes its own planes by its routine and leaves the others (alpha included).
TEST_F(NativeEqHue, EachFilterChangesItsOwnPlanes) {
  // brightness, contrast, hue_ and saturation repeat the values in the argument texts, and are the
  // values the expected planes are computed with.
  const struct {
    const char* eq;   // nullptr: not in the chain
    const char* hue;
    int brightness, contrast, hue_, saturation;
  } cases[] = {
      {"20", nullptr, 20, 0, 0, 0},
      {"-30:45", nullptr, -30, 45, 0, 0},
      {nullptr, "40:-20", 0, 0, 40, -20},
      {nullptr, "-100", 0, 0, -100, 0},
      {"20:30", "40:-20", 20, 30, 40, -20},
      {"0:0", "0:-100", 0, 0, 0, -100},
  };
  for (AVPixelFormat format : kFormats) {
    for (const auto& c : cases) {
      const std::string what = std::string(FormatName(format)) + " nativeeq=" + (c.eq ? c.eq : "-") +
                               " nativehue=" + (c.hue ? c.hue : "-");
      TFramePtr frame = MakeFrame(format, kWidth, kHeight);
      TFramePtr original = MakeFrame(format, kWidth, kHeight);
      // Built directly, so that a null eq or hue text leaves that filter out of the chain.
      TNativeFilterChain chain;
      if (c.eq) chain.Add(CreateNativeFilter("nativeeq", c.eq, true));
      if (c.hue) chain.Add(CreateNativeFilter("nativehue", c.hue, true));
      ASSERT_EQ(chain.Run(frame.get()), 0) << what;
      // Expected luma comes from Equalised only when a value is non-zero. Otherwise the plane must
      // equal the untouched copy.
      const bool eqActive = c.brightness != 0 || c.contrast != 0;
      EXPECT_EQ(Plane(frame.get(), 0), eqActive ? Equalised(original.get(), c.brightness, c.contrast)
                                                : Plane(original.get(), 0))
          << what;
      // u and v start as untouched copies, and HueTurned replaces them only when hue or saturation
      // is non-zero.
      std::vector<uint8_t> u = Plane(original.get(), 1), v = Plane(original.get(), 2);
      if (c.hue_ != 0 || c.saturation != 0) HueTurned(original.get(), c.hue_, c.saturation, u, v);
      EXPECT_EQ(Plane(frame.get(), 1), u) << what;
      EXPECT_EQ(Plane(frame.get(), 2), v) << what;
      // Only YUVA420P has a fourth plane, and neither filter may change it.
      if (PlaneCount(format) == 4) {
        EXPECT_EQ(Plane(frame.get(), 3), Plane(original.get(), 3)) << what << " alpha";
      }
    }
  }
}

// nativeeq=20 raises the luma by 50, limited to 255.
TEST_F(NativeEqHue, BrightnessTwentyRaisesLumaByFifty) {
  TFramePtr frame = MakeFrame(AV_PIX_FMT_YUV420P, kWidth, kHeight);
  TFramePtr original = MakeFrame(AV_PIX_FMT_YUV420P, kWidth, kHeight);
  TNativeFilterChain chain = Chain({{"nativeeq", "20"}});
  ASSERT_EQ(chain.Run(frame.get()), 0);
  const auto before = Plane(original.get(), 0);
  const auto after = Plane(frame.get(), 0);
  // Proves that the frame holds samples where the limit applies, so the std::min branch really is
  // exercised.
  bool sawLimit = false;
  for (size_t i = 0; i < before.size(); ++i) {
    // The sum is taken in int. For example, 230 becomes min(280, 255) = 255, and 100 becomes 150.
    ASSERT_EQ(after[i], std::min(before[i] + 50, 255)) << "sample " << i;
    sawLimit |= before[i] + 50 > 255;
  }
  EXPECT_TRUE(sawLimit);
  // Brightness alone leaves both chroma planes as they were.
  EXPECT_EQ(Plane(frame.get(), 1), Plane(original.get(), 1));
  EXPECT_EQ(Plane(frame.get(), 2), Plane(original.get(), 2));
}

// A frame whose buffer is shared is not written: the result goes into a buffer of its own.
TEST_F(NativeEqHue, ASharedFrameIsLeftAlone) {
  TFramePtr frame = MakeFrame(AV_PIX_FMT_YUVA420P, kWidth, kHeight);
  TFramePtr original = MakeFrame(AV_PIX_FMT_YUVA420P, kWidth, kHeight);
  // A second reference to the same buffers, so neither frame owns them alone.
  TFramePtr shared(ff::av_frame_alloc());
  ASSERT_EQ(ff::av_frame_ref(shared.get(), frame.get()), 0);
  TNativeFilterChain chain = Chain({{"nativeeq", "20:30"}, {"nativehue", "40:-20"}});
  ASSERT_EQ(chain.Run(shared.get()), 0);
  // The other reference must still hold the original samples in all four planes, which means the
  // chain wrote to a buffer of its own.
  for (int p = 0; p < 4; ++p) EXPECT_EQ(Plane(frame.get(), p), Plane(original.get(), p)) << "plane " << p;
  // The shared frame now refers to the new buffer, which holds the filtered result.
  EXPECT_EQ(Plane(shared.get(), 0), Equalised(original.get(), 20, 30));
  std::vector<uint8_t> u, v;
  HueTurned(original.get(), 40, -20, u, v);
  EXPECT_EQ(Plane(shared.get(), 1), u);
  EXPECT_EQ(Plane(shared.get(), 2), v);
  // Alpha is carried into the new buffer unchanged.
  EXPECT_EQ(Plane(shared.get(), 3), Plane(original.get(), 3));
}

// Init logs the values in use at debug level, and a value out of range as an error with the
// limit it is forced to.
TEST_F(NativeEqHue, InitLimitsAndLogsTheValues) {
  // An error line comes for each clamped value, in field order, followed by one debug line with
  // the values in use. For example, 150 is logged as forced to 100.
  const struct {
    const char* name;
    const char* args;
    std::vector<TLine> lines;
  } cases[] = {
      {"nativeeq", "20", {{"nativeeq", 48, "brightness:20, contrast:0\n"}}},
      {"nativeeq",
       "150:0",
       {{"nativeeq", 16, "Invalid brightness value 150, force to 100\n"},
        {"nativeeq", 48, "brightness:100, contrast:0\n"}}},
      {"nativeeq",
       "-101:-2147483648",
       {{"nativeeq", 16, "Invalid brightness value -101, force to -100\n"},
        {"nativeeq", 16, "Invalid contrast value -2147483648, force to -100\n"},
        {"nativeeq", 48, "brightness:-100, contrast:-100\n"}}},
      {"nativehue", "40:-20", {{"nativehue", 48, "hue:40, saturation:-20\n"}}},
      {"nativehue",
       "0:300",
       {{"nativehue", 16, "Invalid saturation value 300, force to 100\n"},
        {"nativehue", 48, "hue:0, saturation:100\n"}}},
      {"nativehue",
       "-200",
       {{"nativehue", 16, "Invalid hue value -200, force to -100\n"}, {"nativehue", 48, "hue:-100, saturation:0\n"}}},
  };
  for (const auto& c : cases) {
    // Drops lines from the previous case, so each comparison sees only this creation.
    Log.Take();
    // Clamping does not make init fail, so creation still succeeds.
    EXPECT_TRUE(CreateNativeFilter(c.name, c.args, true)) << c.name << "=" << c.args;
    EXPECT_EQ(Log.Take(), c.lines) << c.name << "=" << c.args;
  }
  // 150:0 works with 100: every sample white.
  TFramePtr frame = MakeFrame(AV_PIX_FMT_YUV420P, kWidth, kHeight);
  // Brightness 150 is forced to 100. The check below expects every luma sample to be 255 at that
  // value.
  TNativeFilterChain chain = Chain({{"nativeeq", "150:0"}});
  ASSERT_EQ(chain.Run(frame.get()), 0);
  EXPECT_EQ(Plane(frame.get(), 0), std::vector<uint8_t>(kWidth * kHeight, 255));
}

// An argument text that is not understood makes init fail with the parse-failure line.
TEST_F(NativeEqHue, ABadArgumentTextIsRefused) {
  // cell is registered and its address counts. stranger is never registered, so its address is
  // refused.
  std::atomic<int32_t> cell{0};
  ASSERT_TRUE(RegisterValueCell(&cell));
  const std::string registered = Address(&cell);
  std::atomic<int32_t> stranger{0};
  const std::string unregistered = Address(&stranger);
  // Fields must be plain decimal integers within 32 bits: "0x10", "1.5", "+-3" and 2147483648 are
  // refused. The third and fourth fields must also be the address of a registered cell, so -8 and
  // 12345 are refused.
  const struct {
    std::string args;
    std::string message;
  } cases[] = {
      {"0:x", "'x' is not a valid integer value"},
      {"x", "'x' is not a valid integer value"},
      {"1.5", "'1.5' is not a valid integer value"},
      {"20 30", "'20 30' is not a valid integer value"},
      {"2147483648", "'2147483648' is not a valid integer value"},
      {"0x10", "'0x10' is not a valid integer value"},
      {"+-3", "'+-3' is not a valid integer value"},
      {"0:0:" + unregistered, "'" + unregistered + "' is not the address of a registered value"},
      {"0:0:0:" + unregistered, "'" + unregistered + "' is not the address of a registered value"},
      {"0:0:12345", "'12345' is not the address of a registered value"},
      {"0:0:-8", "'-8' is not the address of a registered value"},
      {"0:0:abc", "'abc' is not a valid integer value"},
      // A fifth field stays in the fourth.
      {"0:0:0:" + registered + ":5", "'" + registered + ":5' is not a valid integer value"},
      {"1:2:0:4:5", "'4:5' is not a valid integer value"},
  };
  // Both filters share the parsing and give the same messages, each under its own name.
  for (const char* name : {"nativeeq", "nativehue"}) {
    for (const auto& c : cases) {
      Log.Take();
      EXPECT_FALSE(CreateNativeFilter(name, c.args, true)) << name << "=" << c.args;
      // Exactly one line is logged at level 16, naming the filter, with the message for the field
      // that failed.
      EXPECT_EQ(Log.Take(), (std::vector<TLine>{{name, 16, "failed to parsing parameters: " + c.message + "\n"}}))
          << name << "=" << c.args;
    }
  }
  // Unregisters before the local cell goes out of scope, so no registration outlives it.
  EXPECT_TRUE(UnregisterValueCell(&cell));
}

// Fields are trimmed and empty ones skipped; +7 is 7.
TEST_F(NativeEqHue, FieldsAreTrimmedAndEmptyOnesSkipped) {
  // An empty field keeps its position and default of 0, so ":30" sets contrast. Zero or empty
  // address fields name no cell.
  const struct {
    const char* args;
    const char* debugLine;
  } cases[] = {
      {" \t20\n", "brightness:20, contrast:0\n"},
      {":30", "brightness:0, contrast:30\n"},
      {" : -30 ", "brightness:0, contrast:-30\n"},
      {"+7:-0", "brightness:7, contrast:0\n"},
      {"5:6::", "brightness:5, contrast:6\n"},
      {"5:6: 0 : 0", "brightness:5, contrast:6\n"},
  };
  for (const auto& c : cases) {
    Log.Take();
    // Each case must log only its single debug line.
    EXPECT_TRUE(CreateNativeFilter("nativeeq", c.args, true)) << c.args;
    EXPECT_EQ(Log.Take(), (std::vector<TLine>{{"nativeeq", 48, c.debugLine}})) << c.args;
  }
}

// With addresses, the values are read through the host's cells on every frame. A value out of
// range is written back as the limit and logged; once the cell is unregistered the filter
// leaves it alone and keeps the last value.
TEST_F(NativeEqHue, ValuesComeFromRegisteredCellsOnEveryFrame) {
  // Holds four atomic cells that are registered while the object lives.
  TPictureControls controls;
  // Initial values 0:0, then the addresses of the brightness and contrast cells.
  const std::string eqArgs = "0:0:" + Address(&controls.Brightness) + ":" + Address(&controls.Contrast);
  const std::string hueArgs = "0:0:" + Address(&controls.Hue) + ":" + Address(&controls.Saturation);
  TNativeFilterChain chain = Chain({{"nativeeq", eqArgs.c_str()}, {"nativehue", hueArgs.c_str()}});
  // Init logs each filter's starting values once.
  EXPECT_EQ(Log.Take(), (std::vector<TLine>{{"nativeeq", 48, "brightness:0, contrast:0\n"},
                                            {"nativehue", 48, "hue:0, saturation:0\n"}}));

  // Each step writes the cells before a frame. The used fields are the values expected back in the
  // cells and applied to the frame. A debug line appears only when a filter's values differ from
  // its last ones.
  const struct {
    const char* what;
    int32_t brightness, contrast, hue, saturation;  // written before the frame
    int32_t usedBrightness, usedContrast, usedHue, usedSaturation;
    std::vector<TLine> lines;
  } steps[] = {
      {"all 0: unchanged", 0, 0, 0, 0, 0, 0, 0, 0, {}},
      {"brightness 30", 30, 0, 0, 0, 30, 0, 0, 0, {{"nativeeq", 48, "brightness:30, contrast:0\n"}}},
      {"the same again: no line", 30, 0, 0, 0, 30, 0, 0, 0, {}},
      {"hue and saturation", 30, 0, 40, -20, 30, 0, 40, -20, {{"nativehue", 48, "hue:40, saturation:-20\n"}}},
      {"brightness 300 is forced to 100",
       300,
       0,
       40,
       -20,
       100,
       0,
       40,
       -20,
       // The clamp makes 100 the last value: no debug line for it.
       {{"nativeeq", 16, "Invalid brightness value 300, force to 100\n"}}},
      {"contrast and saturation out of range",
       100,
       -150,
       40,
       1000,
       100,
       -100,
       40,
       100,
       {{"nativeeq", 16, "Invalid contrast value -150, force to -100\n"},
        {"nativehue", 16, "Invalid saturation value 1000, force to 100\n"}}},
      {"a change after a clamp", 100, -100, 40, 90, 100, -100, 40, 90, {{"nativehue", 48, "hue:40, saturation:90\n"}}},
      {"back to 0", 0, 0, 0, 0, 0, 0, 0, 0,
       {{"nativeeq", 48, "brightness:0, contrast:0\n"}, {"nativehue", 48, "hue:0, saturation:0\n"}}},
  };
  for (const auto& s : steps) {
    // Written before Run, which is where the filters read the cells.
    controls.Brightness = s.brightness;
    controls.Contrast = s.contrast;
    controls.Hue = s.hue;
    controls.Saturation = s.saturation;
    TFramePtr frame = MakeFrame(AV_PIX_FMT_YUV420P, kWidth, kHeight);
    TFramePtr original = MakeFrame(AV_PIX_FMT_YUV420P, kWidth, kHeight);
    ASSERT_EQ(chain.Run(frame.get()), 0) << s.what;
    EXPECT_EQ(Log.Take(), s.lines) << s.what;
    // The host sees the limits.
    EXPECT_EQ(controls.Brightness.load(), s.usedBrightness) << s.what;
    EXPECT_EQ(controls.Contrast.load(), s.usedContrast) << s.what;
    EXPECT_EQ(controls.Hue.load(), s.usedHue) << s.what;
    EXPECT_EQ(controls.Saturation.load(), s.usedSaturation) << s.what;
    // The expected planes come from the values actually used, after clamping.
    const bool eqActive = s.usedBrightness != 0 || s.usedContrast != 0;
    EXPECT_EQ(Plane(frame.get(), 0), eqActive ? Equalised(original.get(), s.usedBrightness, s.usedContrast)
                                              : Plane(original.get(), 0))
        << s.what;
    std::vector<uint8_t> u = Plane(original.get(), 1), v = Plane(original.get(), 2);
    if (s.usedHue != 0 || s.usedSaturation != 0) HueTurned(original.get(), s.usedHue, s.usedSaturation, u, v);
    EXPECT_EQ(Plane(frame.get(), 1), u) << s.what;
    EXPECT_EQ(Plane(frame.get(), 2), v) << s.what;
  }

  // Unregistered: the cells are not read or written again; the last values stay in use.
  controls.SetEq(30, 0);
  TFramePtr frame = MakeFrame(AV_PIX_FMT_YUV420P, kWidth, kHeight);
  ASSERT_EQ(chain.Run(frame.get()), 0);
  Log.Take();
  // From here on the filter no longer reads or writes this cell.
  ASSERT_TRUE(UnregisterValueCell(&controls.Brightness));
  controls.Brightness = 500;
  frame = MakeFrame(AV_PIX_FMT_YUV420P, kWidth, kHeight);
  TFramePtr original = MakeFrame(AV_PIX_FMT_YUV420P, kWidth, kHeight);
  ASSERT_EQ(chain.Run(frame.get()), 0);
  // 500 is neither clamped nor written back, and nothing is logged.
  EXPECT_EQ(controls.Brightness.load(), 500);
  EXPECT_EQ(Log.Take(), std::vector<TLine>{});
  // The frame still uses brightness 30, the last value read.
  EXPECT_EQ(Plane(frame.get(), 0), Equalised(original.get(), 30, 0));
  // A cell registered anew at the same address is another registration: still left alone.
  ASSERT_TRUE(RegisterValueCell(&controls.Brightness));
  frame = MakeFrame(AV_PIX_FMT_YUV420P, kWidth, kHeight);
  ASSERT_EQ(chain.Run(frame.get()), 0);
  EXPECT_EQ(controls.Brightness.load(), 500);
  // original from the earlier run still serves here, because MakeFrame gives the same samples on
  // every call.
  EXPECT_EQ(Plane(frame.get(), 0), Equalised(original.get(), 30, 0));
}

// The clamp replaces only the value it read (compare-exchange); the frame uses the limit.
TEST_F(NativeEqHue, AClampWritesBackThroughTheRegisteredCell) {
  // Out of range before the filter exists, so init itself does the clamp.
  std::atomic<int32_t> cell{-300};
  ASSERT_TRUE(RegisterValueCell(&cell));
  Log.Take();
  // The third field 0 means no hue cell, and the fourth names the saturation cell.
  const std::string args = "0:0:0:" + Address(&cell);
  auto filter = CreateNativeFilter("nativehue", args, true);
  ASSERT_TRUE(filter);
  // Init has replaced -300 in the cell with the limit -100.
  EXPECT_EQ(cell.load(), -100);
  EXPECT_EQ(Log.Take(), (std::vector<TLine>{{"nativehue", 16, "Invalid saturation value -300, force to -100\n"},
                                            {"nativehue", 48, "hue:0, saturation:-100\n"}}));
  TNativeFilterChain chain;
  chain.Add(std::move(filter));
  TFramePtr frame = MakeFrame(AV_PIX_FMT_YUV444P, kWidth, kHeight);
  ASSERT_EQ(chain.Run(frame.get()), 0);
  // In YUV444P the chroma plane is full size. Saturation -100 turns every U sample to 128.
  EXPECT_EQ(Plane(frame.get(), 1), std::vector<uint8_t>(kWidth * kHeight, 128));  // grey
  EXPECT_TRUE(UnregisterValueCell(&cell));
  // The second unregister finds nothing and returns false.
  EXPECT_FALSE(UnregisterValueCell(&cell));
}

// Registering again adds nothing and does no harm.
TEST_F(NativeEqHue, RegisteringTwiceIsHarmless) {
  // Registering again still reports success, whatever the second argument.
  EXPECT_TRUE(RegisterNativeEq(true));
  EXPECT_TRUE(RegisterNativeHue(false));
  EXPECT_TRUE(IsNativeFilter("nativeeq"));
  EXPECT_TRUE(IsNativeFilter("nativehue"));
  // A factory under a name already taken is refused. The run below shows the existing nativeeq is
  // still the one used.
  EXPECT_FALSE(RegisterNativeFilter("nativeeq", [](const std::string&, bool) { return nullptr; }));
  TFramePtr frame = MakeFrame(AV_PIX_FMT_YUV420P, kWidth, kHeight);
  TFramePtr original = MakeFrame(AV_PIX_FMT_YUV420P, kWidth, kHeight);
  TNativeFilterChain chain = Chain({{"nativeeq", "20"}});
  ASSERT_EQ(chain.Run(frame.get()), 0);
  EXPECT_EQ(Plane(frame.get(), 0), Equalised(original.get(), 20, 0));
}

// A frame of another format is refused with an error code.
TEST_F(NativeEqHue, OtherFormatsAreRefused) {
  // Ten-bit, semi-planar, grey and YUVJ420P frames are all refused by both filters.
  for (const char* name : {"nativeeq", "nativehue"}) {
    for (AVPixelFormat format : {AV_PIX_FMT_YUV420P10LE, AV_PIX_FMT_NV12, AV_PIX_FMT_GRAY8, AV_PIX_FMT_YUVJ420P}) {
      // Only the format is checked, so the buffer's contents are never filled.
      TFramePtr frame(ff::av_frame_alloc());
      frame->format = format;
      frame->width = 16;
      frame->height = 8;
      ASSERT_EQ(ff::av_frame_get_buffer(frame.get(), 0), 0);
      TNativeFilterChain chain = Chain({{name, "20:20"}});
      EXPECT_LT(chain.Run(frame.get()), 0) << name << " " << FormatName(format);
    }
  }
}

TEST(PictureControls, FilterTextNamesTheValuesAndTheCells) {
  // The filter text holds each value followed by the decimal address of its cell.
  TPictureControls controls;
  controls.SetEq(20, -30);
  controls.SetHue(40, 5);
  const std::string eq = "nativeeq=20:-30:" + Address(&controls.Brightness) + ":" + Address(&controls.Contrast);
  const std::string hue = "nativehue=40:5:" + Address(&controls.Hue) + ":" + Address(&controls.Saturation);
  // The two filters are joined with ", ".
  EXPECT_EQ(controls.FilterText(), eq + ", " + hue);
  // Appending to empty text gives just the filter text, with no leading separator.
  EXPECT_EQ(controls.AppendTo(""), eq + ", " + hue);
  EXPECT_EQ(controls.AppendTo("scale=320:240"), "scale=320:240, " + eq + ", " + hue);
  // Registered while the object lives.
  EXPECT_TRUE(FindValueCell(ValueCellAddress(&controls.Saturation)));
  EXPECT_FALSE(RegisterValueCell(&controls.Hue));
}

// The destructor unregisters the cells, so their addresses are no longer found.
TEST(PictureControls, CellsAreUnregisteredWithTheObject) {
  long long address = 0;
  {
    TPictureControls controls;
    address = ValueCellAddress(&controls.Contrast);
    EXPECT_TRUE(FindValueCell(address));
  }
  EXPECT_FALSE(FindValueCell(address));
}

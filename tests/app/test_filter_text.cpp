// The video filter description of the main window: its text, how the engine splits it, and
// libavfilter opening the watermark from a folder whose name is full of the graph's special
// characters.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QImage>
#include <QString>

#include "FFLoad/FFEntries.h"
#include "FFLoad/FFLoad.h"
#include "FFPlay/FilterDescription.h"
#include "FFPlay/NativeFilters.h"
#include "FFPlay/VideoFilters.h"
#include "filters/PictureControls.h"
#include "filters/ValueCells.h"
#include "filters/vf_eq.h"
#include "filters/vf_hue.h"
#include "player/FilterText.h"

namespace tw::app {
namespace {

const std::string kOverlay = " [watermark]; [in] [watermark] overlay=main_w-overlay_w-10:10 ";

std::string Address(const std::atomic<int32_t>& ACell) { return std::to_string(ValueCellAddress(&ACell)); }

TEST(FilterText, NativeFiltersAndWatermark) {
  TPictureControls cells;
  cells.SetEq(11, -22);
  cells.SetHue(33, -44);
  // The values, then their cells' addresses: brightness, contrast, then hue, saturation.
  const std::string natives = "nativeeq=11:-22:" + Address(cells.Brightness) + ":" + Address(cells.Contrast) +
                              ", nativehue=33:-44:" + Address(cells.Hue) + ":" + Address(cells.Saturation);
  const struct {
    bool native, watermark;
    const char* folder;
    std::string expected;
  } cases[] = {
      {false, false, "/opt/tw/", ""},
      {true, false, "/opt/tw/", natives},
      {false, true, "/opt/tw/", "movie=/opt/tw/watermark.png" + kOverlay + " [out]"},
      {true, true, "/opt/tw/", "movie=/opt/tw/watermark.png" + kOverlay + ", " + natives + " [out]"},
      {false, true, "/opt/tw", "movie=/opt/tw/watermark.png" + kOverlay + " [out]"},
      {false, true, "/opt/a:b,c/", "movie=/opt/a\\\\:b\\,c/watermark.png" + kOverlay + " [out]"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(VideoFilterDescription(c.native, cells, c.watermark, c.folder), c.expected)
        << c.native << c.watermark << " " << c.folder;
}

TEST(FilterText, EscapesForTheArgumentListAndTheGraph) {
  const struct {
    const char* path;
    const char* expected;
  } cases[] = {
      {"/opt/tw/watermark.png", "/opt/tw/watermark.png"},
      // Each special character of the argument list gets a backslash, and the graph level then
      // doubles that backslash.
      {"/a:b", "/a\\\\:b"},
      {"/a'b", "/a\\\\\\'b"},
      {"/a\\b", "/a\\\\\\\\b"},
      {"/a=b", "/a\\\\=b"},  // "=" would end an option's name
      {"/a,b;c[d]e", "/a\\,b\\;c\\[d\\]e"},
      {"/a b", "/a b"},
      {" a ", "\\\\ a\\\\\\ "},     // blanks at the ends are kept at both levels
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeFilterPath(c.path), c.expected) << c.path;
}

bool IsNative(const std::string& AName) { return AName == "nativeeq" || AName == "nativehue"; }

// A folder for a watermark, named with every character the graph syntax gives a meaning to.
class Watermark : public ::testing::Test {
 protected:
  void SetUp() override {
    Folder = testing::TempDir() + "tw=wm a:b,c'd[e]f;g\\h-" + std::to_string(getpid()) + "/";
    std::filesystem::create_directories(Folder);
  }
  void TearDown() override { std::filesystem::remove_all(Folder); }
  std::string Folder;
};

// The engine takes the native filters off the end of the "[out]" chain and leaves the movie
// source with its escaped path for libavfilter.
TEST_F(Watermark, NativeFiltersSplitOffTheEndOfTheChain) {
  TPictureControls cells;
  cells.SetEq(5, 6);
  const std::string description = VideoFilterDescription(true, cells, true, Folder);
  TSplitDescription split;
  std::string error;
  ASSERT_TRUE(SplitNativeFilters(description, IsNative, split, error)) << error;
  EXPECT_EQ(split.Graph, "movie=" + EscapeFilterPath(Folder + "watermark.png") + kOverlay + "[out]");
  ASSERT_EQ(split.Natives.size(), 2u);
  EXPECT_EQ(split.Natives[0].Name, "nativeeq");
  EXPECT_EQ(split.Natives[0].Args, "5:6:" + Address(cells.Brightness) + ":" + Address(cells.Contrast));
  EXPECT_EQ(split.Natives[1].Name, "nativehue");
  EXPECT_EQ(split.Natives[1].Args, "0:0:" + Address(cells.Hue) + ":" + Address(cells.Saturation));
}

struct TFrameFree {
  void operator()(AVFrame* AFrame) const { ff::av_frame_free(&AFrame); }
};
using TFramePtr = std::unique_ptr<AVFrame, TFrameFree>;

struct TGraphFree {
  void operator()(AVFilterGraph* AGraph) const { ff::avfilter_graph_free(&AGraph); }
};

// The whole description through the engine's filter graph: libavfilter opens the watermark
// from that folder and lays it 10 pixels from the right and top edges; the native equaliser
// then raises every sample by 50 through its cells.
TEST_F(Watermark, LibavfilterOpensItAndTheNativeFiltersRun) {
  ASSERT_TRUE(FFLoader().Load(kPlayerLibraries)) << FFLoader().LastErrMsg();
  ASSERT_TRUE(RegisterNativeEq(true));
  ASSERT_TRUE(RegisterNativeHue(true));
  QImage mark(8, 8, QImage::Format_RGB32);
  mark.fill(Qt::white);
  ASSERT_TRUE(mark.save(QString::fromStdString(Folder + "watermark.png"), "PNG"));

  TPictureControls cells;
  cells.SetEq(20, 0);
  TVideoFilterSettings settings;
  settings.Filters = VideoFilterDescription(true, cells, true, Folder);

  constexpr int kWidth = 64, kHeight = 48, kGrey = 60;
  TFramePtr frame(ff::av_frame_alloc());
  ASSERT_TRUE(frame);
  frame->width = kWidth;
  frame->height = kHeight;
  frame->format = AV_PIX_FMT_YUV420P;
  frame->pts = 0;
  ASSERT_GE(ff::av_frame_get_buffer(frame.get(), 0), 0);
  for (int y = 0; y < kHeight; ++y) std::memset(frame->data[0] + y * frame->linesize[0], kGrey, kWidth);
  for (int p = 1; p < 3; ++p)
    for (int y = 0; y < kHeight / 2; ++y) std::memset(frame->data[p] + y * frame->linesize[p], 128, kWidth / 2);

  AVStream stream{};
  stream.time_base = AVRational{1, 25};
  std::unique_ptr<AVFilterGraph, TGraphFree> graph(ff::avfilter_graph_alloc());
  ASSERT_TRUE(graph);
  AVFilterContext* source = nullptr;
  AVFilterContext* sink = nullptr;
  TNativeFilterChain natives;
  ASSERT_GE(ConfigureVideoFilters(graph.get(), settings, frame.get(), &stream, nullptr, source, sink, natives), 0)
      << settings.Filters;
  EXPECT_FALSE(natives.Empty());

  ASSERT_GE(ff::av_buffersrc_add_frame(source, frame.get()), 0);
  ASSERT_GE(ff::av_buffersrc_add_frame(source, nullptr), 0);  // the end: the graph lets the frame out
  TFramePtr out(ff::av_frame_alloc());
  ASSERT_GE(ff::av_buffersink_get_frame(sink, out.get()), 0);
  ASSERT_EQ(natives.Run(out.get()), 0);
  ASSERT_EQ(out->width, kWidth);
  ASSERT_EQ(out->height, kHeight);

  const auto luma = [&](int x, int y) { return static_cast<int>(out->data[0][y * out->linesize[0] + x]); };
  const int markLeft = kWidth - 10 - 8, markTop = 10;
  for (int y = markTop; y < markTop + 8; ++y)
    for (int x = markLeft; x < markLeft + 8; ++x) EXPECT_EQ(luma(x, y), 255) << "watermark at " << x << "," << y;
  const std::pair<int, int> around[] = {{markLeft - 1, markTop}, {markLeft + 8, markTop + 7}, {markLeft, markTop - 1},
                                        {markLeft + 7, markTop + 8}, {0, 0}, {kWidth - 1, kHeight - 1}};
  for (const auto& [x, y] : around) EXPECT_EQ(luma(x, y), kGrey + 50) << "picture at " << x << "," << y;
}

}  // namespace
}  // namespace tw::app

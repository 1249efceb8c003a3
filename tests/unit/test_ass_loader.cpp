// libass, the renderer of text subtitles, loaded at run time: found, bound and version-checked,
// refused with its reason when missing, and able to render a line in its interval only, in the
// colour and at the place its script gives, with the system's fonts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <string>

#include "Ass/AssLoader.h"

namespace tw {
namespace {

constexpr const char* kScript =
    "[Script Info]\n"
    "ScriptType: v4.00+\n"
    "PlayResX: 320\n"
    "PlayResY: 240\n"
    "\n"
    "[V4+ Styles]\n"
    "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, "
    "Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, "
    "MarginR, MarginV, Encoding\n"
    "Style: Default,DejaVu Sans,24,&H00FFFFFF,&H00FFFFFF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,0,0,2,10,10,"
    "10,1\n"
    "\n"
    "[Events]\n"
    "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
    "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,{\\pos(80,60)\\an5\\c&H0000FF&}Red\n";

// The rendered images of one moment: how many pixels they cover, their bounding box, and
// whether all of them are opaque red.
struct TRendered {
  long Covered = 0;
  int Left = 1 << 30, Top = 1 << 30, Right = -1, Bottom = -1;
  bool AllRed = true;
};

TRendered RenderAt(const TAssEntries& AAss, ASS_Renderer* ARenderer, ASS_Track* ATrack, long long AMs) {
  TRendered r;
  int changed = 0;
  for (const ASS_Image* img = AAss.ass_render_frame(ARenderer, ATrack, AMs, &changed); img; img = img->next) {
    if (img->w <= 0 || img->h <= 0) continue;
    r.AllRed = r.AllRed && img->color == 0xFF000000u;  // RGBA, alpha 0 for opaque
    for (int y = 0; y < img->h; ++y)
      for (int x = 0; x < img->w; ++x)
        if (img->bitmap[y * img->stride + x] > 128) {
          ++r.Covered;
          r.Left = std::min(r.Left, img->dst_x + x);
          r.Right = std::max(r.Right, img->dst_x + x);
          r.Top = std::min(r.Top, img->dst_y + y);
          r.Bottom = std::max(r.Bottom, img->dst_y + y);
        }
  }
  return r;
}

TEST(AssLoader, RendersALineInItsIntervalInItsColourAndPlace) {
  ASSERT_TRUE(AssLoader().Load()) << AssLoader().LastErrMsg();
  EXPECT_GE(AssLoader().Version(), kMinAssVersion);
  const TAssEntries& ass = AssLoader().Entries();
  ASS_Library* library = ass.ass_library_init();
  ASSERT_NE(library, nullptr);
  ass.ass_set_message_cb(library, [](int, const char*, va_list, void*) {}, nullptr);
  ASS_Renderer* renderer = ass.ass_renderer_init(library);
  ASSERT_NE(renderer, nullptr);
  ass.ass_set_frame_size(renderer, 320, 240);
  ass.ass_set_fonts(renderer, nullptr, "sans-serif", ASS_FONTPROVIDER_AUTODETECT, nullptr, 1);
  std::string script = kScript;
  ASS_Track* track = ass.ass_read_memory(library, script.data(), script.size(), nullptr);
  ASSERT_NE(track, nullptr);

  const struct {
    long long ms;
    bool shown;
  } moments[] = {{500, false}, {999, false}, {1000, true}, {1500, true}, {1999, true}, {2000, false}, {2500, false}};
  for (const auto& m : moments) {
    SCOPED_TRACE(m.ms);
    const TRendered r = RenderAt(ass, renderer, track, m.ms);
    if (!m.shown) {
      EXPECT_EQ(r.Covered, 0);
      continue;
    }
    EXPECT_GT(r.Covered, 50);
    EXPECT_TRUE(r.AllRed);
    // Centred on (80, 60).
    EXPECT_NEAR((r.Left + r.Right) / 2.0, 80, 6);
    EXPECT_NEAR((r.Top + r.Bottom) / 2.0, 60, 6);
  }
  ass.ass_free_track(track);
  ass.ass_renderer_done(renderer);
  ass.ass_library_done(library);
}

TEST(AssLoader, AMissingLibraryIsRefusedWithItsReason) {
  TAssLoader loader;
  EXPECT_FALSE(loader.Load("/nonexistent-folder", "libass-not-installed.so.9"));
  EXPECT_FALSE(loader.Loaded());
  EXPECT_EQ(loader.Version(), 0);
  EXPECT_EQ(loader.Entries().ass_library_init, nullptr);
  EXPECT_EQ(loader.LastErrMsg().rfind("Load library libass-not-installed.so.9 error: ", 0), 0u) << loader.LastErrMsg();
  // The process's loader is another: it loads the system's library all the same.
  EXPECT_TRUE(AssLoader().Load()) << AssLoader().LastErrMsg();
}

}  // namespace
}  // namespace tw

// The stream lists of the main window: items, selection and whether they can be used.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/StreamLists.h"

namespace tw::app {
namespace {

using K = TStreamKind;
using TItems = std::vector<std::string>;

// One table row: the stream kinds in file order (a stream's position here is the number its item
// shows), the active video, audio and subtitle stream, and the three lists expected back.
struct TListCase {
  const char* name;
  std::vector<TStreamKind> kinds;
  int32_t video, audio, subtitle;  // active streams, -1 for none
  TStreamList expectVideo, expectAudio, expectSubtitle;
};

// Compares items, enablement and selection as separate expectations, so a failure names the case
// and the list and reports every field that differs.
void ExpectList(const TStreamList& AActual, const TStreamList& AExpected, const char* ACase, const char* AList) {
  EXPECT_EQ(AActual.Items, AExpected.Items) << ACase << ": " << AList;
  EXPECT_EQ(AActual.Enabled, AExpected.Enabled) << ACase << ": " << AList;
  EXPECT_EQ(AActual.Selected, AExpected.Selected) << ACase << ": " << AList;
}

// In the first case, audio stream 2 is the second of the audio items Audio#1..#3, so the expected
// selection is 1. A single item, or several with nothing active as in the two-video case, gives a
// disabled list. The "Subtitle#-1" item (no subtitle) leads the subtitle list only when a video is
// active, so "subtitles without video" expects neither that item nor an enabled list.
TEST(StreamLists, ItemsSelectionAndUse) {
  const TListCase cases[] = {
      {"one video and three audio streams",
       {K::Video, K::Audio, K::Audio, K::Audio}, 0, 2, -1,
       {TItems{"Video#0"}, false, 0},
       {TItems{"Audio#1", "Audio#2", "Audio#3"}, true, 1},
       {TItems{}, false, -1}},
      {"subtitles without video",
       {K::Audio, K::Subtitle, K::Subtitle}, -1, 0, 1,
       {TItems{}, false, -1},
       {TItems{"Audio#0"}, false, 0},
       {TItems{"Subtitle#1", "Subtitle#2"}, false, -1}},
      {"video and a subtitle stream, none active",
       {K::Video, K::Audio, K::Subtitle}, 0, 1, -1,
       {TItems{"Video#0"}, false, 0},
       {TItems{"Audio#1"}, false, 0},
       {TItems{"Subtitle#-1", "Subtitle#2"}, true, 0}},
      {"an active subtitle stream",
       {K::Video, K::Subtitle, K::Audio, K::Subtitle}, 0, 2, 3,
       {TItems{"Video#0"}, false, 0},
       {TItems{"Audio#2"}, false, 0},
       {TItems{"Subtitle#-1", "Subtitle#1", "Subtitle#3"}, true, 2}},
      {"two video streams, none shown",
       {K::Video, K::Video, K::Audio, K::Subtitle}, -1, 2, -1,
       {TItems{"Video#0", "Video#1"}, false, -1},
       {TItems{"Audio#2"}, false, 0},
       {TItems{"Subtitle#3"}, false, -1}},
      {"other streams take no item but keep their numbers",
       {K::Other, K::Video, K::Other, K::Audio, K::Audio, K::Video}, 5, 4, -1,
       {TItems{"Video#1", "Video#5"}, true, 1},
       {TItems{"Audio#3", "Audio#4"}, true, 1},
       {TItems{}, false, -1}},
      {"two audio streams, none playing",
       {K::Audio, K::Audio}, -1, -1, -1,
       {TItems{}, false, -1},
       {TItems{"Audio#0", "Audio#1"}, false, -1},
       {TItems{}, false, -1}},
      {"no streams", {}, -1, -1, -1, {}, {}, {}},
  };
  for (const auto& c : cases) {
    // Each case builds the three lists from scratch. No state is kept between cases.
    const TStreamLists lists = BuildStreamLists(c.kinds, c.video, c.audio, c.subtitle);
    ExpectList(lists.Video, c.expectVideo, c.name, "video");
    ExpectList(lists.Audio, c.expectAudio, c.name, "audio");
    ExpectList(lists.Subtitle, c.expectSubtitle, c.name, "subtitle");

    // Each item names its own stream again when chosen ("Subtitle#-1": none).
    for (const TStreamList* list : {&lists.Video, &lists.Audio, &lists.Subtitle})
      for (const std::string& item : list->Items) {
        // -2 is neither a stream number nor the -1 of "none", so a successful parse that left the
        // value unwritten would fail the checks below.
        int32_t index = -2;
        ASSERT_TRUE(StreamIndexOfItem(item, index)) << c.name << ": " << item;
        if (index >= 0) {
          ASSERT_LT(static_cast<size_t>(index), c.kinds.size()) << item;
          // Which list this is, found by comparing its address with the three members, gives the
          // kind the parsed stream must have in the case's kinds.
          const TStreamKind kind = list == &lists.Video ? K::Video : list == &lists.Audio ? K::Audio : K::Subtitle;
          EXPECT_EQ(c.kinds[static_cast<size_t>(index)], kind) << c.name << ": " << item;
        } else {
          EXPECT_EQ(item, "Subtitle#-1") << c.name;
        }
      }
  }
}

// Subtitle files follow the file's own subtitle streams under their stream indices, name and all;
// the item of the one shown is selected, and each item gives its index back.
TEST(StreamLists, SubtitleFilesAreItemsOfTheirOwn) {
  using TFiles = std::vector<TSubtitleFileItem>;
  // Audio is left out of these rows: the build below passes -1 for audio, and only the subtitle
  // list is compared.
  const struct {
    const char* name;
    std::vector<TStreamKind> kinds;
    int32_t video, subtitle;
    TFiles files;
    TStreamList expect;
  } cases[] = {
      {"a file beside a video without subtitle streams, shown",
       {K::Video, K::Audio}, 0, 2,
       TFiles{{2, "film.en.srt"}},
       {TItems{"Subtitle#-1", "Subtitle#2: film.en.srt"}, true, 1}},
      {"two files after a stream of the file, the stream shown",
       {K::Video, K::Subtitle, K::Audio}, 0, 1,
       TFiles{{3, "a.srt"}, {4, "b.ass"}},
       {TItems{"Subtitle#-1", "Subtitle#1", "Subtitle#3: a.srt", "Subtitle#4: b.ass"}, true, 1}},
      {"the second file shown",
       {K::Video, K::Subtitle, K::Audio}, 0, 4,
       TFiles{{3, "a.srt"}, {4, "b.ass"}},
       {TItems{"Subtitle#-1", "Subtitle#1", "Subtitle#3: a.srt", "Subtitle#4: b.ass"}, true, 3}},
      {"files, none shown",
       {K::Video}, 0, -1,
       TFiles{{1, "film.vtt"}},
       {TItems{"Subtitle#-1", "Subtitle#1: film.vtt"}, true, 0}},
      // A name that holds the item's own marks does not change the index read back.
      {"names with numbers, colons and hashes",
       {K::Video}, 0, 2,
       TFiles{{1, "#7: 12.srt"}, {2, "Subtitle#9.srt"}},
       {TItems{"Subtitle#-1", "Subtitle#1: #7: 12.srt", "Subtitle#2: Subtitle#9.srt"}, true, 2}},
      {"a file without a name",
       {K::Video}, 0, 1,
       TFiles{{1, ""}},
       {TItems{"Subtitle#-1", "Subtitle#1"}, true, 1}},
      {"no picture",
       {K::Audio}, -1, -1,
       TFiles{{1, "song.srt"}},
       {TItems{"Subtitle#1: song.srt"}, false, -1}},
  };
  // In "the second file shown", subtitle 4 is the fourth item after "Subtitle#-1", Subtitle#1 and
  // Subtitle#3, so the expected selection is 3.
  for (const auto& c : cases) {
    // The subtitle files passed here are appended as items of their own after the file's own
    // subtitle streams.
    const TStreamLists lists = BuildStreamLists(c.kinds, c.video, -1, c.subtitle, c.files);
    ExpectList(lists.Subtitle, c.expect, c.name, "subtitle");
    std::vector<int32_t> indices;
    for (const std::string& item : lists.Subtitle.Items) {
      int32_t index = -2;
      ASSERT_TRUE(StreamIndexOfItem(item, index)) << c.name << ": " << item;
      indices.push_back(index);
    }
    // The expected order of parsed indices is -1 first (present only when the list is enabled),
    // then the file's subtitle streams in file order, then the files in the order given. For "two
    // files after a stream of the file" this gives -1, 1, 3, 4.
    std::vector<int32_t> expected;
    if (lists.Subtitle.Enabled) expected.push_back(-1);
    for (size_t i = 0; i < c.kinds.size(); ++i)
      if (c.kinds[i] == K::Subtitle) expected.push_back(static_cast<int32_t>(i));
    for (const TSubtitleFileItem& file : c.files) expected.push_back(file.StreamIndex);
    EXPECT_EQ(indices, expected) << c.name;
  }
}

// These cases expect the following: a valid item is optional text, one '#', and then a signed
// number that fits int32_t, optionally followed by ": " and a name that is never parsed. "a#b#3"
// fails because it has a second '#'. "Video#99999999999" fails because the number overflows.
TEST(StreamLists, IndexOfAnItem) {
  const struct {
    const char* text;
    bool ok;
    int32_t index;
  } cases[] = {
      {"Video#2", true, 2},      {"Audio#12", true, 12},  {"Subtitle#-1", true, -1}, {"#7", true, 7},
      {"Video", false, 0},       {"", false, 0},          {"Video#", false, 0},      {"Video#x", false, 0},
      {"Video#2x", false, 0},    {"a#b#3", false, 0},     {"Video# 2", false, 0},    {"Video#99999999999", false, 0},
      // A name after ": ".
      {"Subtitle#3: film.srt", true, 3}, {"Subtitle#12: #4: x", true, 12}, {"Subtitle#3: ", true, 3},
      {"Subtitle#3:film.srt", false, 0}, {"Subtitle#3 film.srt", false, 0}, {"Subtitle#3:", false, 0},
      {"Subtitle#: 3", false, 0},
  };
  for (const auto& c : cases) {
    // -99 is a sentinel. On failure it must come back unchanged, which shows that
    // StreamIndexOfItem writes the index only on success.
    int32_t index = -99;
    EXPECT_EQ(StreamIndexOfItem(c.text, index), c.ok) << "'" << c.text << "'";
    EXPECT_EQ(index, c.ok ? c.index : -99) << "'" << c.text << "'";
  }
}

}  // namespace
}  // namespace tw::app

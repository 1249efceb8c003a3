// What one text event may ask of the renderer: sizes held to what a screen shows, length cut.
#include <gtest/gtest.h>

#include <string>

#include "FFPlay/TextSubtitles.h"

using namespace tw;

TEST(TextEvents, SizesBeyondTheScreenAreHeldToItsLimits) {
  const struct {
    const char* In;
    const char* Out;
  } cases[] = {
      {"0,0,Default,,0,0,0,,plain text", "0,0,Default,,0,0,0,,plain text"},
      {"0,0,Default,,0,0,0,,{\\fs20}fits", "0,0,Default,,0,0,0,,{\\fs20}fits"},
      {"0,0,Default,,0,0,0,,{\\fs100000}big", "0,0,Default,,0,0,0,,{\\fs240}big"},
      {"0,0,Default,,0,0,0,,{\\fscx100000\\fscy-5000}wide", "0,0,Default,,0,0,0,,{\\fscx400\\fscy-400}wide"},
      {"0,0,Default,,0,0,0,,{\\bord10000\\xshad99.5\\blur1e9}b", "0,0,Default,,0,0,0,,{\\bord30\\xshad30\\blur50}b"},
      // Inside an animation too, and nothing outside the braces.
      {"0,0,Default,,0,0,0,,{\\t(0,500,\\fs9999)}\\fs9999", "0,0,Default,,0,0,0,,{\\t(0,500,\\fs240)}\\fs9999"},
      // Names that only start like a limited one, and tags without a number, are left.
      {"0,0,Default,,0,0,0,,{\\fsp900\\fn Sans\\fs}x", "0,0,Default,,0,0,0,,{\\fsp900\\fn Sans\\fs}x"},
      {"0,0,Default,,0,0,0,,{\\fs", "0,0,Default,,0,0,0,,{\\fs"},
  };
  for (const auto& c : cases) EXPECT_EQ(TameTextEvent(c.In, 240), c.Out) << c.In;
}

TEST(TextEvents, LongEventsAreCutWithoutSplittingACharacter) {
  const std::string prefix = "0,0,Default,,0,0,0,,";
  std::string line = prefix + std::string(kMaxEventBytes - prefix.size() - 1, 'a') + "\xC3\xA9" + "tail";
  const std::string cut = TameTextEvent(line, 288);
  EXPECT_EQ(cut.size(), kMaxEventBytes - 1) << "the two bytes of the last character go together";
  EXPECT_EQ(TameTextEvent(std::string(3 * kMaxEventBytes, 'x'), 288).size(), kMaxEventBytes);
}

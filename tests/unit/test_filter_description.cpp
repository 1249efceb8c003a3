// Taking the native filters out of a filter description: what libavfilter gets, what runs after
// it, and where native filters are refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FFPlay/FilterDescription.h"

namespace tw {
namespace {

// The splitter asks this of each filter name. Only these two names count as native here, so
// NameWithId shows that the name is asked without its @ id.
bool IsNative(const std::string& AName) { return AName == "nativeeq" || AName == "nativehue"; }

struct TSplitCase {
  const char* Name;
  std::string Description;
  std::string Graph;                  // what libavfilter gets
  // A native filter's arguments must reach it with any quotes removed and any escapes resolved.
  std::vector<std::string> Natives;   // "name(args)" or "name" without arguments
};

// HasArgs tells a filter written without '=' from one with arguments, so the expected lists can
// tell "nativeeq" from "nativeeq(20)".
std::string Describe(const TNativeEntry& AEntry) {
  return AEntry.HasArgs ? AEntry.Name + "(" + AEntry.Args + ")" : AEntry.Name;
}

class SplitNative : public ::testing::TestWithParam<TSplitCase> {};

// A native filter is taken only from the end of the chain that produces the output. Everything
// else, labels and scaler flags included, stays in the text for libavfilter. A chain that held
// nothing but natives between labels becomes null, so the graph still joins its labels.
TEST_P(SplitNative, LeavesTheGraphAndRunsTheTail) {
  const TSplitCase& c = GetParam();
  TSplitDescription split;
  std::string error;
  ASSERT_TRUE(SplitNativeFilters(c.Description, IsNative, split, error)) << error;
  EXPECT_EQ(split.Graph, c.Graph);
  std::vector<std::string> natives;
  for (const auto& entry : split.Natives) natives.push_back(Describe(entry));
  EXPECT_EQ(natives, c.Natives);
}

// Two chains, the second fed by the first one's label, so only the tail of the second chain can
// hold natives.
const char* kWatermark = "movie=/opt/tw/watermark.png [watermark]; [in] [watermark] overlay=main_w-overlay_w-10:10";

// With natives removed, the separator before them goes too and the output label is put straight
// after the remaining text. With no natives at all, the description is left exactly as written,
// down to its spacing.
INSTANTIATE_TEST_SUITE_P(
    Descriptions, SplitNative,
    ::testing::Values(
        TSplitCase{"Empty", "", "", {}},
        TSplitCase{"NoNativeUnchanged", "hflip, scale=320:240", "hflip, scale=320:240", {}},
        TSplitCase{"BrokenSyntaxIsLibavfiltersToJudge", "hflip,,[", "hflip,,[", {}},
        TSplitCase{"OnlyNative", "nativeeq=20", "", {"nativeeq(20)"}},
        TSplitCase{"NoArguments", "nativeeq", "", {"nativeeq"}},
        TSplitCase{"WindowsPair", "nativeeq=1:2:0:0, nativehue=3:4:0:0", "", {"nativeeq(1:2:0:0)", "nativehue(3:4:0:0)"}},
        TSplitCase{"AfterLibraryFilters", "hflip,nativeeq=20", "hflip", {"nativeeq(20)"}},
        TSplitCase{"NameWithId", "nativehue@h1=5:5", "", {"nativehue(5:5)"}},
        TSplitCase{"QuotedAndEscapedArguments", "nativeeq='1 : 2' , nativehue=3\\:4", "", {"nativeeq(1 : 2)", "nativehue(3:4)"}},
        TSplitCase{"ScalerFlagsKept", "sws_flags=bicubic; hflip, nativeeq=7", "sws_flags=bicubic; hflip", {"nativeeq(7)"}},
        TSplitCase{"WatermarkWithNatives",
                   std::string(kWatermark) + ", nativeeq=1:2:3:4, nativehue=5:6:7:8 [out]",
                   std::string(kWatermark) + "[out]", {"nativeeq(1:2:3:4)", "nativehue(5:6:7:8)"}},
        TSplitCase{"WatermarkWithoutNatives", std::string(kWatermark) + "  [out]", std::string(kWatermark) + "  [out]", {}},
        TSplitCase{"AfterSeveralChainsEndingUnlabelled", "split[a][b];[a][b]hstack, nativeeq=4",
                   "split[a][b];[a][b]hstack", {"nativeeq(4)"}},
        TSplitCase{"LabelledChainOfNativesOnly", "[in] nativeeq=3 [out]", "[in]null[out]", {"nativeeq(3)"}}),
    [](const ::testing::TestParamInfo<TSplitCase>& AInfo) { return std::string(AInfo.param.Name); });

struct TRefusedCase {
  const char* Name;
  std::string Description;
};

class SplitNativeRefused : public ::testing::TestWithParam<TRefusedCase> {};

// Every refused description puts a native filter where the graph would have to go on after it:
// before a library filter, under a label of its own that feeds more filters, at the end of a chain
// other than the last, or in more than one chain. The error must mention "native" so the user
// learns why.
TEST_P(SplitNativeRefused, SaysWhy) {
  TSplitDescription split;
  std::string error;
  EXPECT_FALSE(SplitNativeFilters(GetParam().Description, IsNative, split, error));
  EXPECT_NE(error.find("native"), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Descriptions, SplitNativeRefused,
    ::testing::Values(TRefusedCase{"BeforeALibraryFilter", "nativeeq=20,hflip"},
                      TRefusedCase{"InTheMiddle", "hflip,nativeeq=20,vflip"},
                      TRefusedCase{"WithItsOwnOutputLabel", "hflip,nativeeq=20[x];[x]null[out]"},
                      TRefusedCase{"InAChainThatDoesNotFeedTheOutput", "[in]nativeeq=1[x];[x]hflip[out]"},
                      TRefusedCase{"EndingAnUnlabelledChainBeforeTheLast", "[in]hflip,nativeeq=1;color,null[out]"},
                      TRefusedCase{"InTwoChains", "[in]split[a][b];[a]nativeeq[c];[b]nativehue[d]"}),
    [](const ::testing::TestParamInfo<TRefusedCase>& AInfo) { return std::string(AInfo.param.Name); });

}  // namespace
}  // namespace tw

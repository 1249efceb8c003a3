// tarnwick-play's last line when playing fails: the file and the most specific reason the log
// gave.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Failure.h"

using namespace tw;
using namespace tw::play;

namespace {

// One line as the log delivers it; the thread matters because the trail ties a failure to the
// lines its own thread logged.
struct TLogged {
  int32_t Thread;
  TLogLevel Level;
  const char* Msg;
};

// Lines are noted in the given order, which the trail depends on: a cause is looked for among the
// lines that came before the failure.
TErrorTrail Trail(const std::vector<TLogged>& ALines) {
  TErrorTrail trail;
  for (const TLogged& l : ALines) trail.Note(l.Thread, l.Level, l.Msg);
  return trail;
}

// A failure text that appears among the logged lines in some cases, so Cause can find where the
// failure was logged; the cases also pass it as the stored failure.
constexpr const char* kFilterError =
    "configure_video_filters() failed: Invalid argument / Invalid data found when processing input";

}  // namespace

// When the failure text was noted, the cause is the first line of the unbroken run of errors its
// thread logged just before it: lines of other threads do not break the run, but a warning on the
// same thread does. When the failure was never noted, the cause is the first error line of any
// thread. Either way a leading bracketed context is dropped, and no error gives an empty cause.
TEST(FailureLine, TheCauseIsTheFirstErrorItsThreadLoggedBeforeTheFailure) {
  struct TCase {
    const char* Name;
    std::vector<TLogged> Lines;
    const char* Failure;
    const char* Cause;
  } cases[] = {
      {"a library's reason, its context taken off",
       {{7, llError, "[Parsed_crop_0 @ 0x7fb86400ec00]Invalid too big or non positive size for width '400'"},
        {7, llError, "[Parsed_crop_0 @ 0x7fb86400ec00]Failed to configure input pad on Parsed_crop_0"},
        {7, llError, kFilterError},
        {7, llError, "Error: get_video_frame() return -1"}},
       kFilterError,
       "Invalid too big or non positive size for width '400'"},
      {"other threads' lines in between",
       {{7, llError, "No such filter: 'nosuchfilter'"}, {3, llWarning, "audio underrun"}, {7, llError, kFilterError}},
       kFilterError,
       "No such filter: 'nosuchfilter'"},
      {"an earlier burst on the same thread is not the cause",
       {{7, llError, "[h264 @ 0x1]error while decoding MB 3 4"},
        {7, llWarning, "Video frame changed"},
        {7, llError, kFilterError}},
       kFilterError,
       ""},
      {"the failure logged with nothing before it", {{7, llError, kFilterError}}, kFilterError, ""},
      // The player stored the failure without logging it (an open that failed): the first error
      // line of the operation.
      {"not logged: the first error line",
       {{9, llWarning, "probing"}, {9, llError, "[mov,mp4,m4a,3gp,3g2,mj2 @ 0x7f43b8000bc0]moov atom not found"},
        {4, llError, "later"}},
       "x.mp4: Invalid data found when processing input",
       "moov atom not found"},
      {"nothing logged", {}, "x.mp4: No such file or directory", ""},
      {"only warnings", {{9, llWarning, "deprecated pixel format"}}, "x.mp4: No such file or directory", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case builds a fresh trail, so no case sees the lines of another.
    EXPECT_EQ(Trail(c.Lines).Cause(c.Failure), c.Cause);
  }
}

// Mark starts a new operation: the lines noted before it stop counting, even for the fallback of a
// failure that was never noted.
TEST(FailureLine, MarkForgetsTheLinesBeforeIt) {
  TErrorTrail trail = Trail({{9, llError, "an error of the previous operation"}});
  trail.Mark();
  // This failure text was never noted, so the fallback applies, and it finds no error after the
  // mark.
  EXPECT_EQ(trail.Cause("x.mp4: failed"), "");
  trail.Note(9, llError, "this one");
  EXPECT_EQ(trail.Cause("x.mp4: failed"), "this one");
}

// The program's name comes first. The file is put before the message unless the message already
// starts with it, and a cause follows in parentheses. The filter failure is reworded to name the
// filter description in quotes and the picture size, where -1 stands for an unknown size, with the
// cause after a colon, or the stored failure when there is no cause.
TEST(FailureLine, NamesTheFileAndTheReason) {
  struct TCase {
    const char* Name;
    // Braced as the file, the stored failure, the cause, the filter description, then the picture
    // width and height.
    TFailure Failure;
    const char* Line;
  } cases[] = {
      {"the player named the file already",
       {"media/none.wav", "media/none.wav: No such file or directory", "", "", -1, -1},
       "tarnwick-play: media/none.wav: No such file or directory"},
      {"with a cause",
       {"t.mp4", "t.mp4: Invalid data found when processing input", "moov atom not found", "", -1, -1},
       "tarnwick-play: t.mp4: Invalid data found when processing input (moov atom not found)"},
      {"a reason without the file",
       {"colors.mp4", "Could not create a renderer: no display", "", "", 160, 120},
       "tarnwick-play: colors.mp4: Could not create a renderer: no display"},
      {"filters: the filters, the picture size and the cause",
       {"colors.mp4", kFilterError, "No such filter: 'nosuchfilter'", "nosuchfilter=1", 160, 120},
       "tarnwick-play: colors.mp4: the video filters \"nosuchfilter=1\" cannot take 160x120 pictures: "
       "No such filter: 'nosuchfilter'"},
      {"filters without a cause or a known size",
       {"colors.mp4", kFilterError, "", "", -1, -1},
       "tarnwick-play: colors.mp4: the video filters cannot take the pictures: configure_video_filters() failed: "
       "Invalid argument / Invalid data found when processing input"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(FailureLine(c.Failure), c.Line);
  }
}

// A file's chapters in the window: the Chapters menu (one item a chapter, "title  (h:mm:ss)" or
// the time alone; choosing one goes there; disabled when the file has none), the marks on the
// seek bar at their starts, and the moves to the previous and next chapter.
#pragma once
#include <QObject>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QMenu;

namespace tw {
class TCustomDecoder;
}

namespace tw::app {

class TTrackBar;

// One chapter, in microseconds from the start of the playback.
struct TChapter {
  int64_t Start = 0;
  std::string Title;  // UTF-8, may be empty
};

// The chapters of ADecoder's input, from the start of its playback (the container's start time
// taken off); none without a decoder or an input.
std::vector<TChapter> ChaptersOf(const TCustomDecoder* ADecoder);

// How far into a chapter "previous" still goes back to its own start.
constexpr int64_t kChapterRestartWindow = 2000000;

// Where "next" goes from APosition: the first chapter starting after it; none past the last.
std::optional<int64_t> NextChapterStart(const std::vector<TChapter>& AChapters, int64_t APosition);
// Where "previous" goes from APosition: the start of the chapter it is in when more than
// kChapterRestartWindow into it, else the start of the chapter before that one (the current
// chapter's own start when it is the first); none before the first chapter.
std::optional<int64_t> PreviousChapterStart(const std::vector<TChapter>& AChapters, int64_t APosition);

constexpr int64_t kKeyFrameSlack = 10000000;

class TChapterMenu : public QObject {
  Q_OBJECT
 public:
  // Fills AMenu (the window's) and marks ABar.
  TChapterMenu(QMenu* AMenu, TTrackBar* ABar);

  // The chapters of the file that plays now (sorted by start here), ADuration microseconds
  // long; an empty list for none or no file.
  void SetChapters(std::vector<TChapter> AChapters, int64_t ADuration);
  const std::vector<TChapter>& Chapters() const { return FChapters; }
  // Puts the marks again where the chapters lie on the bar (after its range changed).
  void UpdateMarks();
  // Goes to the next or the previous chapter from APosition (see NextChapterStart and
  // PreviousChapterStart) through ChapterChosen; false when there is none to go to. A seek lands
  // on the key frame at or before a chapter's start: a position up to kKeyFrameSlack before the
  // start last gone to counts as that start, so that the next press moves on from there.
  bool GoNext(int64_t APosition);
  bool GoPrevious(int64_t APosition);

 signals:
  // The user chose the chapter starting at AStart.
  void ChapterChosen(qint64 AStart);

 private:
  QMenu* FMenu;
  TTrackBar* FBar;
  // The position APosition stands for: the start last gone to when it lies just before it.
  int64_t EffectivePosition(int64_t APosition) const;
  bool Go(std::optional<int64_t> ATarget);

  std::vector<TChapter> FChapters;
  int64_t FDuration = 0;
  std::optional<int64_t> FLastTarget;
};

}  // namespace tw::app

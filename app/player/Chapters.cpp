/*
 * Turns a decoder's chapter list into starts relative to playback, and picks next and previous
 * targets from a list sorted by start. TChapterMenu owns the sorted list given to SetChapters.
 * Menu items, GoNext and GoPrevious all end in Go, which remembers the target and emits
 * ChapterChosen. UpdateMarks must run again whenever the bar's range changes.
 */
#include "player/Chapters.h"

#include <QAction>
#include <QMenu>

#include <algorithm>
#include <memory>

#include "FFDecode/CustomDecoder.h"
#include "player/TimeText.h"
#include "player/TrackBar.h"

namespace tw::app {

std::vector<TChapter> ChaptersOf(const TCustomDecoder* ADecoder) {
  std::vector<TChapter> chapters;
  const std::shared_ptr<const TMediaInfo> info = ADecoder ? ADecoder->MediaInfo() : nullptr;
  if (!info) return chapters;
  // Example: a start time of 1,000,000 and a chapter at 500,000 give max(-500,000, 0) = 0.
  const int64_t start = info->File.StartTime == AV_NOPTS_VALUE ? 0 : info->File.StartTime;
  for (const TChapterInfo& chapter : info->Chapters)
    chapters.push_back(TChapter{std::max<int64_t>(chapter.Start - start, 0), chapter.Title});
  return chapters;
}

std::optional<int64_t> NextChapterStart(const std::vector<TChapter>& AChapters, int64_t APosition) {
  // Takes the first match in list order, so the list must be sorted by start.
  for (const TChapter& chapter : AChapters)
    if (chapter.Start > APosition) return chapter.Start;
  return std::nullopt;
}

std::optional<int64_t> PreviousChapterStart(const std::vector<TChapter>& AChapters, int64_t APosition) {
  // The chapter the position is in: the last one starting at or before it.
  int current = -1;
  for (size_t i = 0; i < AChapters.size(); ++i)
    if (AChapters[i].Start <= APosition) current = static_cast<int>(i);
  if (current < 0) return std::nullopt;
  // Example with chapters at 0 and 60,000,000: from 61,000,000 (one second in) it goes back to 0,
  // and from 63,000,000 it goes to 60,000,000.
  if (APosition - AChapters[static_cast<size_t>(current)].Start > kChapterRestartWindow || current == 0)
    return AChapters[static_cast<size_t>(current)].Start;
  return AChapters[static_cast<size_t>(current - 1)].Start;
}

TChapterMenu::TChapterMenu(QMenu* AMenu, TTrackBar* ABar) : QObject(AMenu), FMenu(AMenu), FBar(ABar) {
  FMenu->setEnabled(false);
}

void TChapterMenu::SetChapters(std::vector<TChapter> AChapters, int64_t ADuration) {
  // stable_sort keeps chapters with equal starts in the decoder's order; the remembered target
  // belongs to the old list, so it is dropped.
  std::stable_sort(AChapters.begin(), AChapters.end(),
                   [](const TChapter& A, const TChapter& B) { return A.Start < B.Start; });
  FChapters = std::move(AChapters);
  FDuration = ADuration;
  FLastTarget.reset();
  FMenu->clear();
  const bool hours = true;
  int number = 0;
  for (const TChapter& chapter : FChapters) {
    const QString time = ClockText(chapter.Start, hours);
    const QString title = QString::fromStdString(chapter.Title).trimmed();
    QAction* action = FMenu->addAction(title.isEmpty() ? time : title + QStringLiteral("  (") + time + QLatin1Char(')'));
    action->setObjectName(QStringLiteral("PMChapter%1").arg(++number));
    const int64_t start = chapter.Start;
    // The start is captured by value, so the action no longer depends on FChapters.
    connect(action, &QAction::triggered, this, [this, start] { Go(start); });
  }
  FMenu->setEnabled(!FChapters.empty());
  UpdateMarks();
}

int64_t TChapterMenu::EffectivePosition(int64_t APosition) const {
  // Example: after a jump to 60,000,000 the seek reports 55,000,000. The gap of 5,000,000 is
  // within the slack, so 60,000,000 is used and the next press moves past that chapter.
  if (FLastTarget && APosition < *FLastTarget && *FLastTarget - APosition <= kKeyFrameSlack) return *FLastTarget;
  return APosition;
}

bool TChapterMenu::Go(std::optional<int64_t> ATarget) {
  if (!ATarget) return false;
  FLastTarget = ATarget;
  emit ChapterChosen(*ATarget);
  return true;
}

bool TChapterMenu::GoNext(int64_t APosition) { return Go(NextChapterStart(FChapters, EffectivePosition(APosition))); }

bool TChapterMenu::GoPrevious(int64_t APosition) {
  return Go(PreviousChapterStart(FChapters, EffectivePosition(APosition)));
}

void TChapterMenu::UpdateMarks() {
  std::vector<int> marks;
  const int64_t maximum = FBar->maximum();
  if (FDuration > 0 && maximum > 0)
    for (const TChapter& chapter : FChapters) {
      // A chapter at the very start marks nothing the thumb does not show already.
      if (chapter.Start <= 0 || chapter.Start >= FDuration) continue;
      // Example: bar maximum 1000, duration 100,000,000 and a chapter at 25,000,000 give a mark at
      // 250; multiplying before dividing keeps the precision.
      marks.push_back(static_cast<int>(maximum * chapter.Start / FDuration));
    }
  FBar->SetMarks(std::move(marks));
}

}  // namespace tw::app

/*
 * Keeps the Audio and Subtitles menus as mirrors of two combo boxes. Model changes in either list
 * collapse into one deferred Rebuild, and opening a menu always rebuilds it. A change of the
 * current index only moves the check marks. Fill recreates each action and its exclusive group
 * from the list texts, naming each through ItemName. A triggered action sets the list's index and
 * emits its activated signal, so the window reacts as it does to a choice in the list. TrackName
 * and StreamTrackName turn a decoder's stream record into a readable name.
 */
#include "player/TrackMenus.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QLocale>
#include <QMenu>
#include <QTimer>

#include <memory>

#include "FFDecode/CustomDecoder.h"
#include "player/StreamLists.h"

namespace tw::app {

namespace {

QString LanguageName(const std::string& ACode) {
  const QString code = QString::fromStdString(ACode).trimmed();
  if (code.isEmpty()) return {};
  // With AnyLanguageCode both two- and three-letter codes are recognised, so "en" and "eng" both
  // give English. A code that is not recognised is shown as written.
  const QLocale::Language language = QLocale::codeToLanguage(code, QLocale::AnyLanguageCode);
  if (language == QLocale::AnyLanguage || language == QLocale::C) return code;
  return QLocale::languageToString(language);
}

}  // namespace

QString TrackName(const std::string& ALanguage, const std::string& ATitle, const QString& ACodec) {
  const QString title = QString::fromStdString(ATitle).trimmed();
  const QString language = LanguageName(ALanguage);
  // For example, the title "Commentary" with the code "de" gives "Commentary (German)".
  if (!title.isEmpty() && !language.isEmpty()) return title + QStringLiteral(" (") + language + QLatin1Char(')');
  if (!title.isEmpty()) return title;
  if (!language.isEmpty()) return language;
  return ACodec;
}

QString StreamTrackName(const TCustomDecoder* ADecoder, int32_t AStreamIndex) {
  const std::shared_ptr<const TMediaInfo> info = ADecoder ? ADecoder->MediaInfo() : nullptr;
  // A null decoder, missing media info, or a negative or too-large index all give an empty name.
  if (!info || AStreamIndex < 0 || static_cast<size_t>(AStreamIndex) >= info->Streams.size()) return {};
  const TMediaInfo::TStream& stream = info->Streams[static_cast<size_t>(AStreamIndex)];
  switch (stream.Kind) {
    case AVMEDIA_TYPE_AUDIO: {
      QString codec = QString::fromStdString(stream.Audio.CodecName);
      // An audio stream with the codec name "aac", 2 channels at 48000 Hz, and no title or
      // language is named "aac, 2 ch, 48000 Hz".
      if (stream.Audio.Channels > 0) codec += QStringLiteral(", %1 ch").arg(stream.Audio.Channels);
      if (stream.Audio.SampleRate > 0) codec += QStringLiteral(", %1 Hz").arg(stream.Audio.SampleRate);
      return TrackName(stream.Audio.Language, stream.Audio.Title, codec);
    }
    case AVMEDIA_TYPE_SUBTITLE:
      return TrackName(stream.Subtitle.Language, stream.Subtitle.Title, QString::fromStdString(stream.Subtitle.CodecName));
    case AVMEDIA_TYPE_VIDEO:
      return TrackName(stream.Video.Language, stream.Video.Title, QString::fromStdString(stream.Video.CodecName));
    default: return {};
  }
}

TTrackMenus::TTrackMenus(QMenu* AAudioMenu, QMenu* ASubtitleMenu, QComboBox* AAudioList, QComboBox* ASubtitleList,
                         TNameOf ANameOf)
    : QObject(AAudioMenu),
      FAudioMenu(AAudioMenu),
      FSubtitleMenu(ASubtitleMenu),
      FAudioList(AAudioList),
      FSubtitleList(ASubtitleList),
      FNameOf(std::move(ANameOf)) {
  for (QComboBox* list : {FAudioList, FSubtitleList}) {
    // The window refills a list with its signals blocked, but not its model's: any change to the
    // items (or to the enabled state) builds the menus again once the change is done.
    QAbstractItemModel* model = list->model();
    connect(model, &QAbstractItemModel::rowsInserted, this, &TTrackMenus::ScheduleRebuild);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &TTrackMenus::ScheduleRebuild);
    connect(model, &QAbstractItemModel::modelReset, this, &TTrackMenus::ScheduleRebuild);
    connect(model, &QAbstractItemModel::dataChanged, this, &TTrackMenus::ScheduleRebuild);
  }
  // A new current index only moves the checks. UpdateChecks queues a rebuild instead when the
  // counts differ.
  connect(FAudioList, &QComboBox::currentIndexChanged, this, [this] { UpdateChecks(FAudioMenu, FAudioList); });
  connect(FSubtitleList, &QComboBox::currentIndexChanged, this, [this] { UpdateChecks(FSubtitleMenu, FSubtitleList); });
  // A selection made with the lists' signals blocked is caught when a menu opens.
  connect(FAudioMenu, &QMenu::aboutToShow, this, &TTrackMenus::Rebuild);
  connect(FSubtitleMenu, &QMenu::aboutToShow, this, &TTrackMenus::Rebuild);
  // The menus are built once right away, so they are filled before the first change arrives.
  Rebuild();
}

void TTrackMenus::ScheduleRebuild() {
  // The several model signals from one refill of a list produce a single rebuild, which runs once
  // control returns to the event loop.
  if (FRebuildPending) return;
  FRebuildPending = true;
  QTimer::singleShot(0, this, [this] { Rebuild(); });
}

void TTrackMenus::Rebuild() {
  // The flag is cleared here, so a direct Rebuild such as the one on menu open also ends the
  // pending state. A timer that is already queued still fires.
  FRebuildPending = false;
  Fill(FAudioMenu, FAudioGroup, FAudioList, "PMAudio");
  Fill(FSubtitleMenu, FSubtitleGroup, FSubtitleList, "PMSubtitle");
}

QString TTrackMenus::ItemName(const QString& AItem) const {
  int32_t index = 0;
  if (!StreamIndexOfItem(AItem.toStdString(), index)) return AItem;
  // A negative index is the "Subtitle#-1" entry.
  if (index < 0) return QStringLiteral("None");
  // A subtitle file: its name follows the number.
  const qsizetype colon = AItem.indexOf(QStringLiteral(": "));
  // For example, "Subtitle#3: film.srt" is shown as "film.srt".
  if (colon >= 0) return AItem.mid(colon + 2);
  const QString name = FNameOf ? FNameOf(index) : QString();
  // Numbered items without a file name ask FNameOf. An empty answer, or no function at all, keeps
  // the list text such as "Audio#1".
  return name.isEmpty() ? AItem : name;
}

void TTrackMenus::Fill(QMenu* AMenu, QActionGroup*& AGroup, QComboBox* AList, const char* APrefix) {
  AMenu->clear();
  // clear() removes the menu's actions but not the group, which is a child of the menu, so the
  // group is deleted here. On the first call AGroup is null, and deleting a null pointer does
  // nothing.
  delete AGroup;
  AGroup = new QActionGroup(AMenu);
  AGroup->setExclusive(true);
  for (int i = 0; i < AList->count(); ++i) {
    const QString item = AList->itemText(i);
    int32_t index = 0;
    const bool numbered = StreamIndexOfItem(item.toStdString(), index);
    QAction* action = AMenu->addAction(ItemName(item));
    // Object names take the stream index, as in "PMAudio1", or "None" for the negative entry, as
    // in "PMSubtitleNone". Text without a number gets "0", since index keeps its initial value.
    action->setObjectName(QString::fromLatin1(APrefix) + (numbered && index < 0 ? QStringLiteral("None") : QString::number(index)));
    action->setCheckable(true);
    action->setChecked(i == AList->currentIndex());
    action->setActionGroup(AGroup);
    // Chosen as in the list: the window's handler of the list switches the stream.
    connect(action, &QAction::triggered, this, [AList, i] {
      // The action keeps the row i it was made for. This test covers a list that shrank before a
      // queued rebuild replaced the action.
      if (i >= AList->count()) return;
      AList->setCurrentIndex(i);
      // setCurrentIndex does not emit activated, which QComboBox sends only for user choices.
      // Emitting it here runs the window's handler as for a choice in the list.
      emit AList->activated(i);
    });
  }
  // An empty or disabled list disables its menu.
  AMenu->setEnabled(AList->isEnabled() && AList->count() > 0);
}

void TTrackMenus::UpdateChecks(QMenu* AMenu, QComboBox* AList) {
  const QList<QAction*> actions = AMenu->actions();
  // When the number of actions differs from the number of rows, the rows no longer line up with
  // the actions, so a rebuild is queued instead of moving the checks.
  if (actions.size() != AList->count()) return ScheduleRebuild();
  for (int i = 0; i < actions.size(); ++i) actions[i]->setChecked(i == AList->currentIndex());
}

}  // namespace tw::app

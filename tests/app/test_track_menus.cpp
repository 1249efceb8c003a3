// The Audio and Subtitles menus: the streams by language and title (else codec), the current one
// checked; choosing in a menu switches the stream as the View panel's lists do and moves the list,
// and choosing in the list moves the menu's check; subtitle files loaded by the window are listed.
#include <gtest/gtest.h>

#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QUrl>

#include "PlayerWindowFixture.h"
#include "player/TrackMenus.h"

namespace tw::test {
namespace {

TEST(TrackNames, LanguageAndTitleElseTheCodec) {
  struct TCase {
    const char* Language;
    const char* Title;
    const char* Expected;
  };
  const TCase cases[] = {
      {"eng", "Commentary", "Commentary (English)"},
      {"deu", "", "German"},
      {"fr", "", "French"},
      {"", "Director's cut", "Director's cut"},
      {"xx-unknown", "", "xx-unknown"},  // no language by that code: as written
      {"", "", "codec line"},
      {"  ", " ", "codec line"},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(app::TrackName(c.Language, c.Title, QStringLiteral("codec line")), QString::fromUtf8(c.Expected))
        << c.Language << "/" << c.Title;
}

class TrackMenus : public PlayerWindowTest {
 public:
  QMenu* Menu(const char* AName) const { return Child<QMenu>(AName); }
  // "text*" for the checked item.
  static QStringList Items(QMenu* AMenu) {
    QStringList items;
    for (QAction* action : AMenu->actions()) items << action->text() + (action->isChecked() ? QStringLiteral("*") : QString());
    return items;
  }
  static QStringList Texts(QMenu* AMenu) {
    QStringList texts;
    for (QAction* action : AMenu->actions()) texts << action->text();
    return texts;
  }
  static int Checked(QMenu* AMenu) {
    const QList<QAction*> actions = AMenu->actions();
    for (int i = 0; i < actions.size(); ++i)
      if (actions[i]->isChecked()) return i;
    return -1;
  }
};

TEST_F(TrackMenus, ListTheStreamsAndSwitchBothWays) {
  QMenu* audio = Menu("PMAudioTracks");
  QMenu* subtitles = Menu("PMSubtitleTracks");
  QComboBox* audioList = Combo("cboAudio");
  QComboBox* subtitleList = Combo("cboSubtitle");
  // Nothing open: empty and disabled.
  EXPECT_TRUE(audio->actions().isEmpty());
  EXPECT_FALSE(audio->isEnabled());
  EXPECT_FALSE(subtitles->isEnabled());

  ASSERT_NO_FATAL_FAILURE(OpenAndPlay("window-tracks.mkv"));
  ASSERT_TRUE(WaitUntil([&] { return audio->actions().size() == 3 && subtitles->actions().size() == 3; }, 3000))
      << Texts(audio).join(QStringLiteral(" | ")).toStdString();
  const QStringList audioTexts = Texts(audio);
  EXPECT_EQ(audioTexts[0], QStringLiteral("Main (English)"));
  EXPECT_EQ(audioTexts[1], QStringLiteral("German"));
  // Neither language nor title: the codec, channels and rate.
  EXPECT_TRUE(audioTexts[2].startsWith(QStringLiteral("flac"))) << audioTexts[2].toStdString();
  EXPECT_TRUE(audioTexts[2].endsWith(QStringLiteral("1 ch, 48000 Hz"))) << audioTexts[2].toStdString();
  EXPECT_EQ(Texts(subtitles), (QStringList{QStringLiteral("None"), QStringLiteral("Full (English)"), QStringLiteral("French")}));
  EXPECT_TRUE(audio->isEnabled());
  EXPECT_TRUE(subtitles->isEnabled());
  EXPECT_EQ(Checked(audio), audioList->currentIndex());
  EXPECT_EQ(Checked(subtitles), subtitleList->currentIndex());
  EXPECT_EQ(Player().AudioStreamIndex(), 1);

  // From the menu: the player's stream, the list and the check.
  Action("PMAudio3")->trigger();
  EXPECT_TRUE(WaitUntil([&] { return Player().AudioStreamIndex() == 3; }, 5000)) << Player().AudioStreamIndex();
  EXPECT_EQ(audioList->currentText(), QStringLiteral("Audio#3"));
  EXPECT_EQ(Checked(audio), 2);
  Action("PMSubtitle5")->trigger();
  EXPECT_TRUE(WaitUntil([&] { return Player().SubtitleStreamIndex() == 5; }, 5000)) << Player().SubtitleStreamIndex();
  EXPECT_EQ(subtitleList->currentText(), QStringLiteral("Subtitle#5"));
  EXPECT_EQ(Checked(subtitles), 2);
  Action("PMSubtitleNone")->trigger();
  EXPECT_TRUE(WaitUntil([&] { return Player().SubtitleStreamIndex() < 0; }, 5000)) << Player().SubtitleStreamIndex();
  EXPECT_EQ(subtitleList->currentText(), QStringLiteral("Subtitle#-1"));
  EXPECT_EQ(Checked(subtitles), 0);

  // From the list: the player's stream and the menu's check.
  Choose(audioList, audioList->findText(QStringLiteral("Audio#2")));
  EXPECT_TRUE(WaitUntil([&] { return Player().AudioStreamIndex() == 2; }, 5000));
  EXPECT_EQ(Checked(audio), 1);
  EXPECT_EQ(Items(audio)[1], QStringLiteral("German*"));
  Choose(subtitleList, subtitleList->findText(QStringLiteral("Subtitle#4")));
  EXPECT_TRUE(WaitUntil([&] { return Player().SubtitleStreamIndex() == 4; }, 5000));
  EXPECT_EQ(Checked(subtitles), 1);
}

TEST_F(TrackMenus, SubtitleFilesOfTheWindowAreListedToo) {
  QMenu* subtitles = Menu("PMSubtitleTracks");
  ASSERT_NO_FATAL_FAILURE(OpenAndPlay("text-none.mkv"));
  EXPECT_FALSE(subtitles->isEnabled()) << "no subtitles to choose";
  // Dropped on the window as a file manager does: added to the playback and shown.
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(MediaFile("text.srt")))});
  const QPoint where(Window->width() / 2, Window->height() / 2);
  QDragEnterEvent enter(where, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(Window.get(), &enter);
  QDropEvent drop(QPointF(where), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(Window.get(), &drop);
  ASSERT_TRUE(WaitUntil([&] { return subtitles->actions().size() == 2; }, 5000))
      << Texts(subtitles).join(QStringLiteral(" | ")).toStdString();
  EXPECT_EQ(Items(subtitles), (QStringList{QStringLiteral("None"), QStringLiteral("text.srt*")}));
  EXPECT_TRUE(subtitles->isEnabled());
  Action("PMSubtitleNone")->trigger();
  EXPECT_TRUE(WaitUntil([&] { return Player().SubtitleStreamIndex() < 0; }, 5000));
  Action("PMSubtitle1")->trigger();
  EXPECT_TRUE(WaitUntil([&] { return Player().SubtitleStreamIndex() == 1; }, 5000));
  EXPECT_EQ(Combo("cboSubtitle")->currentText(), QStringLiteral("Subtitle#1: text.srt"));
}

}  // namespace
}  // namespace tw::test

// Subtitle files and the subtitle delay through the main window: files found beside a video and
// files loaded or dropped appear in the subtitle list and are chosen like streams; the z and x
// keys move the subtitles in time, in the window and in the control box, whose delay field
// follows them.
#include <gtest/gtest.h>

#include <QDir>
#include <QDoubleSpinBox>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QLocale>
#include <QMimeData>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QUrl>

#include <string>
#include <vector>

#include "PlayerWindowFixture.h"

namespace tw::test {
namespace {

using WindowSubtitles = PlayerWindowTest;

// Pixels of white text on the dark blue test picture.
int WhitePixels(const QImage& AImage) {
  const QImage img = AImage.convertToFormat(QImage::Format_RGB32);
  int count = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (qGray(img.pixel(x, y)) > 200) ++count;
  return count;
}

// The items of a list, one after another: "Subtitle#-1 | Subtitle#1: film.srt".
std::string Items(const QComboBox* ACombo) {
  QStringList items;
  for (int i = 0; i < ACombo->count(); ++i) items << ACombo->itemText(i);
  return items.join(QStringLiteral(" | ")).toStdString();
}

// Answers the next "Load Subtitles" dialog with AFile and keeps what it offered.
class TSubtitleDialogAnswer : public QObject {
 public:
  explicit TSubtitleDialogAnswer(const QString& AFile) {
    connect(&FTimer, &QTimer::timeout, this, [this, AFile] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!dialog || dialog->objectName() != QLatin1String("SubtitleDialog1")) return;
      FTimer.stop();
      Shown = true;
      Folder = dialog->directory().absolutePath();
      Filters = dialog->nameFilters();
      // Typed into the name field, as a user does: choosing it in the list would wait for the
      // dialog to have read the folder.
      if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        name->setText(AFile);
      else
        dialog->selectFile(AFile);
      QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);  // as its Open button does
      // A dialog that refused the name would still be open.
      if (dialog->isVisible()) dialog->reject();
    });
    FTimer.start(20);
  }
  bool Shown = false;
  QString Folder;
  QStringList Filters;

 private:
  QTimer FTimer;
};

std::vector<std::string> SubtitleFileNames(TRUDuzivu& APlayer) {
  std::vector<std::string> names;
  for (const auto& entry : APlayer.SubtitleFiles()) names.push_back(entry.FileName);
  return names;
}

// A file beside the video under its name is listed after the video's own streams and shown; the
// list turns it off and on again, and the delay keys move its text on the paused picture.
TEST_F(WindowSubtitles, FileBesideTheVideoIsListedAndChosenLikeAStream) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString video = dir.filePath(QStringLiteral("film.mkv"));
  ASSERT_TRUE(QFile::link(QString::fromStdString(MediaFile("text-none.mkv")), video));
  ASSERT_TRUE(QFile::link(QString::fromStdString(MediaFile("text.srt")), dir.filePath(QStringLiteral("film.en.srt"))));
  ASSERT_NO_FATAL_FAILURE(OpenPathAndPlay(video.toStdString()));

  // The video has one stream (0): the file is stream 1.
  QComboBox* subtitle = Combo("cboSubtitle");
  EXPECT_EQ(Items(subtitle), "Subtitle#-1 | Subtitle#1: film.en.srt");
  EXPECT_TRUE(subtitle->isEnabled());
  EXPECT_EQ(subtitle->currentIndex(), 1);
  EXPECT_EQ(Player().SubtitleStreamIndex(), 1);

  Choose(subtitle, 0);
  EXPECT_TRUE(WaitUntil([&] { return Player().SubtitleStreamIndex() == -1; }, 5000));
  Choose(subtitle, 1);
  EXPECT_TRUE(WaitUntil([&] { return Player().SubtitleStreamIndex() == 1; }, 5000));
  EXPECT_FALSE(Player().Paused());

  // "HELLO WORLD" is on from 1 to 2 s: paused in there it shows; a delay of 1 s takes it off
  // the picture, and back to none brings it again.
  ASSERT_TRUE(WaitUntil([&] { return Seconds() >= 1.25; }, 10000)) << "at " << Seconds() << " s";
  Player().Pause();
  ASSERT_TRUE(WaitUntil([&] { return Player().Paused(); }, 5000));
  ASSERT_LT(Seconds(), 1.9) << "paused too late for the text";
  QImage last;
  EXPECT_TRUE(WaitForPanel([](const QImage& AImage) { return WhitePixels(AImage) > 50; }, last))
      << WhitePixels(last) << " white pixels at " << Seconds() << " s";
  QWidget* keys = Button("btnOpen");
  for (int i = 0; i < 10; ++i) QTest::keyClick(keys, Qt::Key_X);
  EXPECT_EQ(Player().SubtitleDelay(), 1.0);
  EXPECT_TRUE(WaitForPanel([](const QImage& AImage) { return WhitePixels(AImage) == 0; }, last))
      << WhitePixels(last) << " white pixels with a delay of 1 s";
  for (int i = 0; i < 10; ++i) QTest::keyClick(keys, Qt::Key_Z);
  EXPECT_EQ(Player().SubtitleDelay(), 0.0);
  EXPECT_TRUE(WaitForPanel([](const QImage& AImage) { return WhitePixels(AImage) > 50; }, last))
      << WhitePixels(last) << " white pixels with no delay";
}

// File → Load Subtitles… starts in the video's folder, offers the subtitle endings, and adds the
// chosen file to the playback: listed, selected and shown. A file that cannot be read says why
// on the status bar and changes nothing.
TEST_F(WindowSubtitles, LoadSubtitlesAddsAndSelectsAFile) {
  ASSERT_NO_FATAL_FAILURE(OpenAndPlay("text-srt.mkv"));
  QComboBox* subtitle = Combo("cboSubtitle");
  ASSERT_EQ(Items(subtitle), "Subtitle#-1 | Subtitle#1");

  {
    TSubtitleDialogAnswer answer(QString::fromStdString(MediaFile("text.ass")));
    Action("PMLoadSubtitles")->trigger();
    ASSERT_TRUE(answer.Shown);
    EXPECT_EQ(QDir(answer.Folder).canonicalPath(), QDir(QString::fromLatin1(TW_MEDIA_DIR)).canonicalPath());
    ASSERT_FALSE(answer.Filters.isEmpty());
    for (const char* ending : {"*.srt", "*.ass", "*.ssa", "*.vtt"})
      EXPECT_TRUE(answer.Filters.constFirst().contains(QLatin1String(ending))) << ending;
    EXPECT_TRUE(answer.Filters.contains(QStringLiteral("All Files (*)")));
  }
  EXPECT_EQ(SubtitleFileNames(Player()), std::vector<std::string>{MediaFile("text.ass")});
  EXPECT_EQ(Items(subtitle), "Subtitle#-1 | Subtitle#1 | Subtitle#2: text.ass");
  EXPECT_EQ(subtitle->currentIndex(), 2);
  EXPECT_TRUE(WaitUntil([&] { return Player().SubtitleStreamIndex() == 2; }, 5000));
  EXPECT_EQ(Window->statusBar()->currentMessage(), QStringLiteral("Subtitles: text.ass"));

  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString junk = dir.filePath(QStringLiteral("x.srt"));
  {
    QFile file(junk);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QByteArray bytes;
    for (int i = 0; i < 4096; ++i) bytes.append(static_cast<char>((i * 7919 + 13) & 0xFF));
    file.write(bytes);
  }
  {
    TSubtitleDialogAnswer answer(junk);
    Action("PMLoadSubtitles")->trigger();
    ASSERT_TRUE(answer.Shown);
  }
  const QString message = Window->statusBar()->currentMessage();
  EXPECT_TRUE(message.contains(QStringLiteral("x.srt"))) << message.toStdString();
  EXPECT_EQ(message, QString::fromStdString(Player().LastErrMsg()));
  EXPECT_EQ(SubtitleFileNames(Player()), std::vector<std::string>{MediaFile("text.ass")});
  EXPECT_EQ(subtitle->count(), 3);
  EXPECT_EQ(subtitle->currentIndex(), 2);
  EXPECT_EQ(Player().SubtitleStreamIndex(), 2);
  const double before = Seconds();
  EXPECT_TRUE(WaitUntil([&] { return Seconds() > before + 0.3 || Player().Paused(); }, 5000)) << "the playback stalled";
}

// A subtitle file dropped on a playing window is added to the playback, not opened in its place;
// dropped together with a video, the video opens with it; dropped with nothing playing, it is
// kept for the next file opened.
TEST_F(WindowSubtitles, DroppedSubtitleFilesAreAddedNotOpened) {
  const QString srt = QString::fromStdString(MediaFile("text.srt"));
  const QString ass = QString::fromStdString(MediaFile("text.ass"));
  QComboBox* subtitle = Combo("cboSubtitle");

  // Nothing plays: kept.
  ASSERT_NO_FATAL_FAILURE(Drop(Window.get(), {srt}));
  EXPECT_TRUE(WaitUntil([&] { return !Window->statusBar()->currentMessage().isEmpty(); }, 5000));
  EXPECT_EQ(Window->statusBar()->currentMessage(), QStringLiteral("text.srt: shown with the next file opened"));
  ASSERT_NO_FATAL_FAILURE(OpenAndPlay("text-none.mkv"));
  EXPECT_EQ(SubtitleFileNames(Player()), std::vector<std::string>{MediaFile("text.srt")});
  EXPECT_EQ(Items(subtitle), "Subtitle#-1 | Subtitle#1: text.srt");
  EXPECT_EQ(Player().SubtitleStreamIndex(), 1);

  // Playing: added and shown; the same playback goes on.
  const std::string playing = Player().FileName();
  const QString title = Window->windowTitle();
  ASSERT_NO_FATAL_FAILURE(Drop(Window.get(), {ass}));
  EXPECT_TRUE(WaitUntil([&] { return SubtitleFileNames(Player()).size() == 2; }, 5000));
  EXPECT_EQ(SubtitleFileNames(Player()), (std::vector<std::string>{MediaFile("text.srt"), MediaFile("text.ass")}));
  EXPECT_EQ(Items(subtitle), "Subtitle#-1 | Subtitle#1: text.srt | Subtitle#2: text.ass");
  EXPECT_EQ(subtitle->currentIndex(), 2);
  EXPECT_TRUE(WaitUntil([&] { return Player().SubtitleStreamIndex() == 2; }, 5000));
  EXPECT_EQ(Player().FileName(), playing);
  EXPECT_EQ(Window->windowTitle(), title);

  // A subtitle file and a video: the video opens, with the file and without the earlier ones.
  bool opened = false;
  const auto c = QObject::connect(Window.get(), &app::TfrmPlayer::OpenFinished, [&](bool AOpened) { opened = AOpened; });
  ASSERT_NO_FATAL_FAILURE(Drop(Window.get(), {ass, QString::fromStdString(MediaFile("text-srt.mkv"))}));
  EXPECT_TRUE(WaitUntil([&] { return opened && SubtitleFileNames(Player()).size() == 1; }, 10000));
  QObject::disconnect(c);
  EXPECT_EQ(Player().FileName(), MediaFile("text-srt.mkv"));
  EXPECT_EQ(SubtitleFileNames(Player()), std::vector<std::string>{MediaFile("text.ass")});
  EXPECT_EQ(Items(subtitle), "Subtitle#-1 | Subtitle#1 | Subtitle#2: text.ass");
  EXPECT_EQ(subtitle->currentIndex(), 2);
  EXPECT_TRUE(WaitUntil([&] { return Player().SubtitleStreamIndex() == 2; }, 5000));
}

// z and x move the delay by 0.1 s in whole milliseconds and say so on the status bar; with other
// modifiers they do nothing, and the player's limit holds.
TEST_F(WindowSubtitles, DelayKeysMoveTheSubtitlesInTime) {
  const QString dp = QLocale::system().decimalPoint();
  const auto status = [&](const char* ADelay) {
    return QStringLiteral("Subtitle delay: %1 s").arg(QString::fromLatin1(ADelay).replace(QLatin1Char('.'), dp));
  };
  QWidget* keys = Button("btnOpen");
  keys->setFocus();
  const struct {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int presses;
    double delay;
    const char* shown;  // the status bar's figure; null: the status is not touched
  } cases[] = {
      {Qt::Key_X, Qt::NoModifier, 3, 0.3, "0.3"},
      {Qt::Key_Z, Qt::NoModifier, 5, -0.2, "-0.2"},
      {Qt::Key_X, Qt::NoModifier, 2, 0.0, "0"},
      {Qt::Key_X, Qt::NoModifier, 10, 1.0, "1"},
      {Qt::Key_Z, Qt::NoModifier, 25, -1.5, "-1.5"},
      {Qt::Key_X, Qt::ControlModifier, 1, -1.5, nullptr},
      {Qt::Key_Z, Qt::AltModifier, 1, -1.5, nullptr},
  };
  for (const auto& c : cases) {
    Window->statusBar()->clearMessage();
    for (int i = 0; i < c.presses; ++i) QTest::keyClick(keys, c.key, c.modifiers);
    EXPECT_EQ(Player().SubtitleDelay(), c.delay) << c.presses << " x key " << c.key;
    EXPECT_EQ(Window->statusBar()->currentMessage(), c.shown ? status(c.shown) : QString()) << c.delay;
  }

  Player().SetSubtitleDelay(3599.95);
  QTest::keyClick(keys, Qt::Key_X);
  EXPECT_EQ(Player().SubtitleDelay(), 3600.0);
  EXPECT_EQ(Window->statusBar()->currentMessage(), status("3600"));
  QTest::keyClick(keys, Qt::Key_Z);
  EXPECT_EQ(Player().SubtitleDelay(), 3599.9);
}

// The control box's delay field shows the delay the keys set, follows the keys pressed while it
// is open, and sets the delay when edited.
TEST_F(WindowSubtitles, ControlBoxDelayFieldFollowsTheKeysAndSetsTheDelay) {
  QWidget* keys = Button("btnOpen");
  for (int i = 0; i < 3; ++i) QTest::keyClick(keys, Qt::Key_X);
  ASSERT_EQ(Player().SubtitleDelay(), 0.3);

  const QString dp = QLocale::system().decimalPoint();
  ASSERT_TRUE(UseControlBox([&](QDialog& ABox) {
    auto* field = BoxChild<QDoubleSpinBox>(ABox, "spnSubtitleDelay");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->value(), 0.3);

    // Keys pressed in the box, on a control that does not take them itself.
    QWidget* check = BoxChild<QCheckBox>(ABox, "chkVerticalFlip");
    check->setFocus();
    QTest::keyClick(check, Qt::Key_Z);
    QTest::keyClick(check, Qt::Key_Z);
    EXPECT_EQ(Player().SubtitleDelay(), 0.1);
    EXPECT_EQ(field->value(), 0.1);
    EXPECT_FALSE(Player().VerticalFlip());

    // A value typed into the field counts once it is entered.
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("-2") + dp + QStringLiteral("5"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(Player().SubtitleDelay(), -2.5);
    // The step keys count at once.
    QTest::keyClick(field, Qt::Key_Up);
    EXPECT_DOUBLE_EQ(Player().SubtitleDelay(), -2.4);
  }));
  EXPECT_DOUBLE_EQ(Player().SubtitleDelay(), -2.4);
  // The window's keys go on from there.
  QTest::keyClick(keys, Qt::Key_Z);
  EXPECT_EQ(Player().SubtitleDelay(), -2.5);
}

}  // namespace
}  // namespace tw::test

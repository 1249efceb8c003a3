// The main window driving the real player: opening a file (the picture in the panel, the file's
// description in the log, the title, the position display, the stream lists), its buttons (pause,
// step, stop), seeking with the track bar, muting, and what it does at the end of a file.
#include <gtest/gtest.h>

#include <cmath>

#include <QFile>
#include <QRegularExpression>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTemporaryDir>

#include "FFDecode/Decoder.h"
#include "PlayerWindowFixture.h"

namespace tw::test {
namespace {

using PlayerWindow = PlayerWindowTest;

// ---- Opening a file ----------------------------------------------------------------------------

// colors.mp4 shows red, green, blue and white for one second each: the panel shows them in turn.
TEST_F(PlayerWindow, PanelShowsThePicturesOfTheFileInOrder) {
  ASSERT_TRUE(Window->OpenFile(QString::fromStdString(MediaFile("colors.mp4"))));
  const struct {
    const char* name;
    QColor colour;
  } seconds[] = {{"red", QColor(255, 0, 0)}, {"green", QColor(0, 255, 0)}, {"blue", QColor(0, 0, 255)},
                 {"white", QColor(255, 255, 255)}};
  for (const auto& s : seconds) {
    QImage last;
    QColor seen;
    EXPECT_TRUE(WaitForPanel(
        [&](const QImage& AImage) {
          seen = MeanCentreColour(AImage);
          return std::abs(seen.red() - s.colour.red()) < 40 && std::abs(seen.green() - s.colour.green()) < 40 &&
                 std::abs(seen.blue() - s.colour.blue()) < 40;
        },
        last, 6000))
        << s.name << " never shown; last centre colour " << seen.name().toStdString() << " at "
        << Seconds() << " s";
  }
}

// What the file-open handler writes to the log: the decoder's description of the file, the
// display aspect ratio of the video (none without video) and the duration and frame size, with
// the user's locale's decimal separator.
TEST_F(PlayerWindow, LogDescribesTheOpenedFile) {
  const QString dp = QLocale::system().decimalPoint();
  const struct {
    const char* file;
    const char* aspect;  // nullptr: no aspect-ratio line
    const char* duration;
    const char* frameSize;
  } cases[] = {
      {"window-grey.mkv", "1.33", "8.00", "320x240"},
      // 720x576 with sample aspect ratio 16:15 shows at 4:3.
      {"probe-programs.ts", "1.33", nullptr, "720x576"},
      {"tone.wav", nullptr, "2.00", nullptr},  // no picture: the frame size is the player's "none"
  };
  // One window opens the files in turn; each file's lines follow what the log held before.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const qsizetype logLength = Window->LogText().size();
    ASSERT_TRUE(Window->OpenFile(QString::fromStdString(MediaFile(c.file))));
    const QRegularExpression durationLine(QStringLiteral("^duration: (\\d+)(\\D)(\\d\\d), frame size: (-?\\d+x-?\\d+)$"),
                                          QRegularExpression::MultilineOption);
    ASSERT_TRUE(WaitUntil([&] { return durationLine.match(Window->LogText().mid(logLength)).hasMatch(); }, 10000))
        << Window->LogText().toStdString();
    const QString log = Window->LogText().mid(logLength);
    const QRegularExpressionMatch m = durationLine.match(log);
    EXPECT_EQ(m.captured(2), dp) << "decimal separator";
    if (c.frameSize) {
      EXPECT_EQ(m.captured(4), QLatin1String(c.frameSize));
    }
    if (c.duration) {
      EXPECT_EQ(m.captured(1) + QLatin1Char('.') + m.captured(3), QLatin1String(c.duration));
    }

    const QString aspect = QStringLiteral("aspect ratio: ");
    if (c.aspect) {
      EXPECT_TRUE(log.split(QLatin1Char('\n')).contains(aspect + QString::fromLatin1(c.aspect).replace(QLatin1Char('.'), dp)))
          << log.toStdString();
    } else {
      EXPECT_FALSE(log.contains(aspect)) << log.toStdString();
    }

    // The decoder's description comes first, each of its lines in the log as it is.
    const TFFDecoder* decoder = Player().Decoder();
    ASSERT_NE(decoder, nullptr);
    // Its line breaks are CR LF; the log's lines end in LF.
    const QString info = QString::fromUtf8(decoder->FileInfoText().c_str()).replace(QLatin1String("\r\n"), QLatin1String("\n")).trimmed();
    ASSERT_FALSE(info.isEmpty());
    EXPECT_TRUE(info.contains(QLatin1String(c.file))) << info.toStdString();
    const qsizetype at = log.indexOf(info);
    EXPECT_GE(at, 0) << "the file's description is not in the log:\n" << log.toStdString();
    EXPECT_LT(at, log.indexOf(QStringLiteral("duration: "))) << "the description comes before the duration";
  }
}

TEST_F(PlayerWindow, TitleAndStatusNameTheFileOrWhyItDidNotOpen) {
  ASSERT_NO_FATAL_FAILURE(OpenAndPlay("window-grey.mkv"));
  EXPECT_EQ(Window->windowTitle(), QStringLiteral("window-grey.mkv - Tarnwick Media Player"));
  EXPECT_TRUE(Window->statusBar()->currentMessage().isEmpty());

  const struct {
    const char* name;
    std::string path;
  } failures[] = {{"not media", MediaFile("random.bin")}, {"missing", MediaFile("no-such-file.mkv")}};
  for (const auto& f : failures) {
    SCOPED_TRACE(f.name);
    const qsizetype logLength = Window->LogText().size();
    bool done = false, opened = true;
    const auto c = QObject::connect(Window.get(), &app::TfrmPlayer::OpenFinished, [&](bool AOpened) {
      done = true;
      opened = AOpened;
    });
    EXPECT_TRUE(Window->OpenFile(QString::fromStdString(f.path)));
    EXPECT_TRUE(WaitUntil([&] { return done; }, 10000));
    QObject::disconnect(c);
    EXPECT_FALSE(opened);
    const QString reason = QString::fromUtf8(Player().LastErrMsg().c_str());
    ASSERT_FALSE(reason.isEmpty());
    EXPECT_TRUE(Window->LogText().mid(logLength).contains(reason)) << Window->LogText().toStdString();
    EXPECT_TRUE(Window->statusBar()->currentMessage().contains(reason))
        << Window->statusBar()->currentMessage().toStdString();
  }
}

// The track bar and the position label follow the playback; the program's own moves of the bar
// are no seeks, so the playback goes on at its pace.
TEST_F(PlayerWindow, TrackBarAndLabelFollowThePlaybackWithoutSeeking) {
  app::TTrackBar* bar = TrackBar();
  auto* label = Child<QLabel>("lblCurrentPTS");
  ASSERT_NO_FATAL_FAILURE(OpenAndPlay("window-grey.mkv"));
  EXPECT_EQ(bar->maximum(), bar->width());
  EXPECT_TRUE(bar->SliderVisible());
  const QString dp = QRegularExpression::escape(QLocale::system().decimalPoint());
  const QRegularExpression labelText(QStringLiteral("^(\\d+)") + dp + QStringLiteral("(\\d\\d)/8") + dp + QStringLiteral("00$"));

  QElapsedTimer clock;
  clock.start();
  const double start = Seconds();
  double last = start;
  int lastValue = bar->value();
  int valueSteps = 0;
  double backwards = 0;  // the largest step back
  WaitUntil(
      [&] {
        const double now = Seconds();
        backwards = std::max(backwards, last - now);
        last = now;
        if (bar->value() != lastValue) ++valueSteps;
        lastValue = bar->value();
        return now > start + 1.5;
      },
      8000);
  const double played = Seconds() - start;
  const double elapsed = static_cast<double>(clock.elapsed()) / 1000.0;
  // A seek would land on a key frame (one a second) before the position. A late picture on a
  // busy machine can set the clock back by a frame or two.
  EXPECT_LT(backwards, 0.25) << "the position went back";
  EXPECT_GE(played, 1.5) << "in " << elapsed << " s";
  EXPECT_GT(played, 0.3 * elapsed) << "the playback is held up";
  EXPECT_GE(valueSteps, 5) << "the thumb follows the position";

  // Position v = maximum × position ÷ duration, selection from 0 to v.
  const double at = Seconds();
  const int expected = static_cast<int>(bar->maximum() * at / 8.0);
  EXPECT_NEAR(bar->value(), expected, 3);
  EXPECT_EQ(bar->SelStart(), 0);
  EXPECT_NEAR(bar->SelEnd(), expected, 3);
  const QRegularExpressionMatch m = labelText.match(label->text());
  ASSERT_TRUE(m.hasMatch()) << label->text().toStdString();
  EXPECT_NEAR(m.captured(1).toDouble() + m.captured(2).toDouble() / 100.0, at, 0.5);
}

// ---- The stream lists --------------------------------------------------------------------------

struct TComboState {
  QStringList items;
  int selected;
  bool enabled;
};

void ExpectCombo(QComboBox* ACombo, const TComboState& AExpected) {
  QStringList items;
  for (int i = 0; i < ACombo->count(); ++i) items << ACombo->itemText(i);
  EXPECT_EQ(items, AExpected.items) << ACombo->objectName().toStdString();
  EXPECT_EQ(ACombo->currentIndex(), AExpected.selected) << ACombo->objectName().toStdString();
  EXPECT_EQ(ACombo->isEnabled(), AExpected.enabled) << ACombo->objectName().toStdString();
}

TEST_F(PlayerWindow, StreamListsOfTheOpenedFile) {
  const struct {
    const char* name;
    const char* file;
    bool subtitlesOff;  // the player opens no subtitle stream
    TComboState video, audio, subtitle;
  } cases[] = {
      {"one video, two audio", "window-two-audio.mkv", false,
       {{"Video#0"}, 0, false}, {{"Audio#1", "Audio#2"}, 0, true}, {{}, -1, false}},
      // Subtitles are offered only with a picture.
      {"subtitles without video", "window-audio-subtitle.mka", false,
       {{}, -1, false}, {{"Audio#0"}, 0, false}, {{"Subtitle#1"}, -1, false}},
      {"subtitle at 2, shown", "window-video-subtitle.mkv", false,
       {{"Video#0"}, 0, false}, {{"Audio#1"}, 0, false}, {{"Subtitle#-1", "Subtitle#2"}, 1, true}},
      {"subtitle at 2, none shown", "window-video-subtitle.mkv", true,
       {{"Video#0"}, 0, false}, {{"Audio#1"}, 0, false}, {{"Subtitle#-1", "Subtitle#2"}, 0, true}},
  };
  // One window opens the files in turn: the lists are rebuilt for each.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Player().SetDisableSubtitle(c.subtitlesOff);
    ASSERT_NO_FATAL_FAILURE(OpenAndPlay(c.file));
    ExpectCombo(Combo("cboVideo"), c.video);
    ExpectCombo(Combo("cboAudio"), c.audio);
    ExpectCombo(Combo("cboSubtitle"), c.subtitle);
    // The selected items are the streams that play.
    if (c.audio.selected >= 0) {
      EXPECT_EQ(Combo("cboAudio")->currentText(), QStringLiteral("Audio#%1").arg(Player().AudioStreamIndex()));
    }
    if (c.subtitle.selected >= 0) {
      EXPECT_EQ(Combo("cboSubtitle")->currentText(), QStringLiteral("Subtitle#%1").arg(Player().SubtitleStreamIndex()));
    }
  }
}

// Choosing another sound stream switches the player to it, and the playback goes on from where
// it was.
TEST_F(PlayerWindow, ChoosingAnAudioStreamSwitchesAndPlaysOn) {
  ASSERT_NO_FATAL_FAILURE(OpenAndPlay("window-two-audio.mkv", 0.5));
  QComboBox* audio = Combo("cboAudio");
  ASSERT_EQ(Player().AudioStreamIndex(), 1);
  const double before = Seconds();
  Choose(audio, audio->findText(QStringLiteral("Audio#2")));
  EXPECT_TRUE(WaitUntil([&] { return Player().AudioStreamIndex() == 2; }, 5000));
  EXPECT_TRUE(WaitUntil([&] { return Seconds() > before + 0.5; }, 5000)) << "at " << Seconds() << " s";
  EXPECT_GE(Seconds(), before - 0.2) << "not from the start again";
  EXPECT_FALSE(Player().Paused());

  Choose(audio, audio->findText(QStringLiteral("Audio#1")));
  EXPECT_TRUE(WaitUntil([&] { return Player().AudioStreamIndex() == 1; }, 5000));
}

TEST_F(PlayerWindow, ChoosingNoSubtitleTurnsSubtitlesOff) {
  ASSERT_NO_FATAL_FAILURE(OpenAndPlay("window-video-subtitle.mkv"));
  QComboBox* subtitle = Combo("cboSubtitle");
  ASSERT_EQ(Player().SubtitleStreamIndex(), 2);
  Choose(subtitle, 0);  // "Subtitle#-1"
  EXPECT_TRUE(WaitUntil([&] { return Player().SubtitleStreamIndex() == -1; }, 5000));
  Choose(subtitle, 1);  // "Subtitle#2"
  EXPECT_TRUE(WaitUntil([&] { return Player().SubtitleStreamIndex() == 2; }, 5000));
  EXPECT_FALSE(Player().Paused());
}

// ---- Pause, step, stop -------------------------------------------------------------------------

TEST_F(PlayerWindow, PauseStepAndResume) {
  QPushButton* pause = Button("btnPause");
  ASSERT_NO_FATAL_FAILURE(OpenAndPlay("window-grey.mkv", 0.3));
  EXPECT_EQ(pause->text(), QStringLiteral("Pause"));

  QTest::mouseClick(pause, Qt::LeftButton);
  EXPECT_TRUE(Player().Paused());
  EXPECT_EQ(pause->text(), QStringLiteral("Play"));
  Pump(300);
  const double held = Seconds();
  Pump(500);
  EXPECT_NEAR(Seconds(), held, 0.01) << "the position stands while paused";

  // One frame (25 a second) further, and paused again.
  QTest::mouseClick(Button("btnStep"), Qt::LeftButton);
  EXPECT_TRUE(WaitUntil([&] { return Seconds() > held + 0.001; }, 3000));
  Pump(300);
  EXPECT_TRUE(Player().Paused());
  EXPECT_NEAR(Seconds() - held, 0.04, 0.021);
  EXPECT_TRUE(LogHasLine(QStringLiteral("Step")));

  QTest::mouseClick(pause, Qt::LeftButton);
  EXPECT_FALSE(Player().Paused());
  EXPECT_EQ(pause->text(), QStringLiteral("Pause"));
  const double resumed = Seconds();
  EXPECT_TRUE(WaitUntil([&] { return Seconds() > resumed + 0.3; }, 5000));
}

TEST_F(PlayerWindow, StopClearsThePanel) {
  ASSERT_NO_FATAL_FAILURE(OpenAndPlay("window-grey.mkv"));
  QImage last;
  ASSERT_TRUE(WaitForPanel([](const QImage& AImage) { return MeanCentreColour(AImage).value() > 90; }, last))
      << "the grey picture is not shown";
  QTest::mouseClick(Button("btnStop"), Qt::LeftButton);
  EXPECT_TRUE(WaitUntil([&] { return LogHasLine(QStringLiteral("Stop")); }, 5000));
  EXPECT_TRUE(WaitForPanel([](const QImage& AImage) { return MeanLuma(AImage, AImage.rect()) < 3; }, last))
      << "mean luma after the stop " << MeanLuma(last, last.rect());
}

// ---- Seeking with the track bar ----------------------------------------------------------------

// window-grey.mkv (8 s) has a key frame each second: a seek lands on the one at or before its
// target, and the playback goes on from there. True once the position has leapt (further between
// two looks than the playback could have gone) and stands between that key frame and a second
// past the target.
bool SeeksTo(const PlayerWindowTest& ATest, double ATarget) {
  QElapsedTimer clock;
  clock.start();
  double last = ATest.Seconds();
  qint64 lastAt = 0;
  bool leapt = false;
  return WaitUntil(
      [&] {
        const double at = ATest.Seconds();
        const qint64 now = clock.elapsed();
        const double step = std::abs(at - last);
        if (step > 0.5 && step > 2.0 * static_cast<double>(now - lastAt) / 1000.0) leapt = true;
        last = at;
        lastAt = now;
        return leapt && at >= std::floor(ATarget) - 0.05 && at < ATarget + 1.0;
      },
      8000);
}

// A change of the bar with no button held seeks to duration × position ÷ maximum.
TEST_F(PlayerWindow, TrackBarChangeSeeks) {
  app::TTrackBar* bar = TrackBar();
  ASSERT_NO_FATAL_FAILURE(OpenAndPlay("window-grey.mkv", 0.2));
  for (const int value : {bar->maximum() * 3 / 4, bar->maximum() / 3}) {  // forward, then back
    bar->setValue(value);
    const double target = 8.0 * value / bar->maximum();
    EXPECT_TRUE(SeeksTo(*this, target)) << "at " << Seconds() << " s, target " << target << " s";
  }
}

// While the thumb is held the bar's changes are no seeks; a drag (tracking is off) reports one
// change when the thumb is let go, and that one seeks.
TEST_F(PlayerWindow, HeldThumbSeeksOnlyWhenLetGo) {
  app::TTrackBar* bar = TrackBar();
  ASSERT_NO_FATAL_FAILURE(OpenAndPlay("window-grey.mkv", 0.2));
  auto expectNoJump = [&](const char* AWhat) {
    QElapsedTimer clock;
    clock.start();
    const double start = Seconds();
    Pump(700);
    const double elapsed = static_cast<double>(clock.elapsed()) / 1000.0;
    EXPECT_LT(Seconds(), start + elapsed + 0.3) << AWhat << ": the position jumped";
  };

  bar->setSliderDown(true);
  bar->setValue(bar->maximum() * 3 / 4);
  expectNoJump("value changed while held");
  bar->setSliderPosition(bar->maximum() / 2);
  expectNoJump("thumb dragged");
  EXPECT_LT(Seconds(), 3.0);
  bar->setSliderDown(false);  // let go at the middle
  EXPECT_TRUE(SeeksTo(*this, 8.0 * bar->value() / bar->maximum())) << "at " << Seconds() << " s";
}

// The same with the mouse: press the thumb, drag it to three quarters, let go.
TEST_F(PlayerWindow, MouseDragOfTheThumbSeeksWhenReleased) {
  app::TTrackBar* bar = TrackBar();
  ASSERT_NO_FATAL_FAILURE(OpenAndPlay("window-grey.mkv", 0.2));
  // Held still while the thumb is pressed: the position events do not move it.
  const QRect handle = SliderPart(bar, QStyle::SC_SliderHandle);
  const QRect groove = SliderPart(bar, QStyle::SC_SliderGroove);
  ASSERT_FALSE(handle.isEmpty());
  QTest::mousePress(bar, Qt::LeftButton, {}, handle.center());
  ASSERT_TRUE(bar->isSliderDown());
  const QPoint to(groove.left() + groove.width() * 3 / 4, handle.center().y());
  for (int i = 1; i <= 4; ++i) {
    QTest::mouseMove(bar, handle.center() + (to - handle.center()) * i / 4);
    Pump(50);
  }
  const int dragged = bar->sliderPosition();
  EXPECT_GT(dragged, bar->maximum() / 2);
  Pump(500);
  EXPECT_LT(Seconds(), 2.5) << "no seek while the thumb is held";
  EXPECT_EQ(bar->sliderPosition(), dragged) << "the playback does not move a held thumb";
  QTest::mouseRelease(bar, Qt::LeftButton, {}, to);
  EXPECT_TRUE(SeeksTo(*this, 8.0 * dragged / bar->maximum())) << "at " << Seconds() << " s";
}

// ---- Mute and the end of a file ----------------------------------------------------------------

TEST_F(PlayerWindow, MuteItemMutesThePlayer) {
  ASSERT_NO_FATAL_FAILURE(OpenAndPlay("window-two-audio.mkv"));
  QAction* mute = Action("PMMute");
  ASSERT_FALSE(Player().Mute());
  mute->trigger();
  EXPECT_TRUE(mute->isChecked());
  EXPECT_TRUE(Player().Mute());
  mute->trigger();
  EXPECT_FALSE(mute->isChecked());
  EXPECT_FALSE(Player().Mute());
}

// At its end a file waits, paused, at its start; the pause button offers to play it, and
// pressing it plays the file again from the start.
TEST_F(PlayerWindow, EndOfFileWaitsPausedAtTheStart) {
  QPushButton* pause = Button("btnPause");
  ASSERT_NO_FATAL_FAILURE(OpenAndPlay("av.mkv"));
  ASSERT_TRUE(WaitUntil([&] { return LogHasLine(QStringLiteral("End")); }, 10000)) << Window->LogText().toStdString();
  EXPECT_TRUE(WaitUntil([&] { return Player().Paused() && Seconds() < 0.2; }, 5000))
      << "paused " << Player().Paused() << " at " << Seconds() << " s";
  Pump(500);
  EXPECT_TRUE(Player().Paused());
  EXPECT_LT(Seconds(), 0.2);
  EXPECT_EQ(pause->text(), QStringLiteral("Play"));

  QTest::mouseClick(pause, Qt::LeftButton);
  EXPECT_FALSE(Player().Paused());
  EXPECT_EQ(pause->text(), QStringLiteral("Pause"));
  EXPECT_TRUE(WaitUntil([&] { return Seconds() > 0.5; }, 5000)) << "at " << Seconds() << " s";
  EXPECT_LT(Seconds(), 2.0);
}

// A file opened while another one is paused plays, and the pause button says so.
TEST_F(PlayerWindow, FileOpenedWhilePausedPlays) {
  QPushButton* pause = Button("btnPause");
  ASSERT_NO_FATAL_FAILURE(OpenAndPlay("window-grey.mkv"));
  QTest::mouseClick(pause, Qt::LeftButton);
  ASSERT_EQ(pause->text(), QStringLiteral("Play"));
  ASSERT_NO_FATAL_FAILURE(OpenAndPlay("window-halves.mkv", 0.3));
  EXPECT_FALSE(Player().Paused());
  EXPECT_EQ(pause->text(), QStringLiteral("Pause"));
}

}  // namespace
}  // namespace tw::test

namespace tw::test {
namespace {

// A file reports its end once: a still picture (a file of the image format, or a picture without
// a name the format is known by, which is read as a picture stream) stays shown at "0.00/0.00",
// and a file of sound alone waits at its start without ending again.
TEST_F(PlayerWindow, EndIsReportedOnceAndAStillPictureStaysShown) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString unnamed = dir.filePath(QStringLiteral("picture"));
  ASSERT_TRUE(QFile::copy(QString::fromStdString(MediaFile("still.png")), unnamed));
  const QString dp = QLocale::system().decimalPoint();
  const struct {
    QString file;
    bool picture;
  } cases[] = {{QString::fromStdString(MediaFile("still.png")), true},
               {unnamed, true},
               {QString::fromStdString(MediaFile("tone.wav")), false},
               {QString::fromStdString(MediaFile("tone.mp3")), false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.toStdString());
    const qsizetype logLength = Window->LogText().size();
    auto endsLogged = [&] {
      return Window->LogText().mid(logLength).split(QLatin1Char('\n')).count(QStringLiteral("End"));
    };
    ASSERT_TRUE(Window->OpenFile(c.file));
    ASSERT_TRUE(WaitUntil([&] { return endsLogged() >= 1; }, 10000)) << Window->LogText().toStdString();
    Pump(1000);
    EXPECT_EQ(endsLogged(), 1) << Window->LogText().mid(logLength).toStdString();
    EXPECT_TRUE(Player().Paused());
    if (c.picture) {
      EXPECT_EQ(Child<QLabel>("lblCurrentPTS")->text(), QStringLiteral("0") + dp + QStringLiteral("00/0") + dp +
                                                            QStringLiteral("00"));
      QImage shot;
      EXPECT_TRUE(WaitForPanel([](const QImage& AImage) { return !LitArea(AImage).isEmpty(); }, shot, 3000))
          << "the picture is not shown";
    }
  }
}

}  // namespace
}  // namespace tw::test

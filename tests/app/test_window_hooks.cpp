// The control box on a running playback, through the main window: what its aspect ratio, flip,
// equaliser and volume do to the picture and the sound, and the three demonstration hooks (the
// rectangle dragged on the panel brightened, the time stamp drawn on the picture, one channel of
// the sound silenced).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <vector>

#include <QFile>
#include <QFileInfo>

#include "PlayerWindowFixture.h"

namespace tw::test {
namespace {

using WindowControlBox = PlayerWindowTest;

// Where a picture of AFrame's shape stands in a panel of APanel's size at the aspect ratio
// AAspect (0: the picture's own, -1: the whole panel): as large as fits, centred.
QSize FittedSize(QSize APanel, QSize AFrame, double AAspect) {
  if (AAspect < 0) return APanel;
  const double ratio = AAspect > 0 ? AAspect : static_cast<double>(AFrame.width()) / AFrame.height();
  double w = APanel.width(), h = w / ratio;
  if (h > APanel.height()) {
    h = APanel.height();
    w = h * ratio;
  }
  return QSize(static_cast<int>(w + 0.5), static_cast<int>(h + 0.5));
}

bool Near(QSize A, QSize B, int ATolerance) {
  return std::abs(A.width() - B.width()) <= ATolerance && std::abs(A.height() - B.height()) <= ATolerance;
}

// ---- Aspect ratio and flipping -----------------------------------------------------------------

TEST_F(WindowControlBox, AspectRatioItemsShapeThePicture) {
  ASSERT_NO_FATAL_FAILURE(OpenAndPlay("window-grey.mkv"));
  const QSize panel = Panel().size();
  ASSERT_FALSE(panel.isEmpty());
  const struct {
    const char* item;
    double aspect;
  } cases[] = {
      {"scaling to fit (-1)", -1},
      {"16:9", 16.0 / 9.0},
      {"2.35:1", 2.35},
      {"keeping original (0)", 0},  // 320x240: 4:3, with black bars at the sides
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    ASSERT_TRUE(UseControlBox([&](QDialog& ABox) {
      auto* combo = BoxChild<QComboBox>(ABox, "cboAspectRatio");
      const int index = combo->findText(QString::fromLatin1(c.item));
      ASSERT_GE(index, 0);
      Choose(combo, index);
    }));
    const QSize expected = FittedSize(panel, QSize(320, 240), c.aspect);
    QImage last;
    EXPECT_TRUE(WaitForPanel([&](const QImage& AImage) { return Near(LitArea(AImage).size(), expected, 3); }, last))
        << "picture at " << LitArea(last).width() << "x" << LitArea(last).height() << ", expected "
        << expected.width() << "x" << expected.height();
    // Centred.
    const QRect lit = LitArea(last);
    EXPECT_NEAR(lit.center().x(), panel.width() / 2, 3);
    EXPECT_NEAR(lit.center().y(), panel.height() / 2, 3);
  }
}

// window-halves.mkv is light above and dark below; flipped, the other way round.
TEST_F(WindowControlBox, VerticalFlipTurnsThePictureUpsideDown) {
  ASSERT_NO_FATAL_FAILURE(OpenAndPlay("window-halves.mkv"));
  const auto halves = [](const QImage& AImage) {
    const QRect lit = LitArea(AImage, 25);
    const int quarter = lit.height() / 4;
    const QRect top(lit.left() + 4, lit.top() + quarter / 2, lit.width() - 8, quarter);
    const QRect bottom(lit.left() + 4, lit.bottom() - quarter / 2 - quarter, lit.width() - 8, quarter);
    return std::pair<double, double>(MeanLuma(AImage, top), MeanLuma(AImage, bottom));
  };
  const auto upright = [&](const QImage& AImage) {
    const auto [top, bottom] = halves(AImage);
    return top > 170 && bottom < 80;
  };
  const auto flipped = [&](const QImage& AImage) {
    const auto [top, bottom] = halves(AImage);
    return top < 80 && bottom > 170;
  };
  QImage last;
  ASSERT_TRUE(WaitForPanel(upright, last)) << halves(last).first << " above, " << halves(last).second << " below";
  for (const bool flip : {true, false}) {
    SCOPED_TRACE(flip ? "flipped" : "back upright");
    ASSERT_TRUE(UseControlBox([&](QDialog& ABox) {
      auto* check = BoxChild<QCheckBox>(ABox, "chkVerticalFlip");
      ASSERT_NE(check->isChecked(), flip);
      check->click();
    }));
    EXPECT_EQ(Player().VerticalFlip(), flip);
    EXPECT_TRUE(WaitForPanel(flip ? std::function<bool(const QImage&)>(flipped) : upright, last))
        << halves(last).first << " above, " << halves(last).second << " below";
  }
}

// ---- The equaliser -----------------------------------------------------------------------------

TEST_F(WindowControlBox, BrightnessChangesTheRunningPictureAndResetRestoresIt) {
  ASSERT_NO_FATAL_FAILURE(OpenAndPlay("window-grey.mkv"));
  ASSERT_TRUE(Window->NativeFilters()) << "the equaliser's filters are not registered";
  const auto centreLuma = [](const QImage& AImage) {
    const QRect r = AImage.rect();
    return MeanLuma(AImage, QRect(r.width() * 3 / 8, r.height() * 3 / 8, r.width() / 4, r.height() / 4));
  };
  QImage last;
  ASSERT_TRUE(WaitForPanel([&](const QImage& AImage) { return centreLuma(AImage) > 90; }, last));
  const double normal = centreLuma(last);

  ASSERT_TRUE(UseControlBox([](QDialog& ABox) {
    auto* bar = BoxChild<QSlider>(ABox, "trbBrightness");
    ASSERT_TRUE(bar->isEnabled());
    bar->setValue(60);
  }));
  EXPECT_EQ(Window->Equalizer().Brightness.load(), 60);
  EXPECT_TRUE(WaitForPanel([&](const QImage& AImage) { return centreLuma(AImage) > normal + 40; }, last))
      << "luma " << centreLuma(last) << ", normal " << normal;

  ASSERT_TRUE(UseControlBox([](QDialog& ABox) {
    auto* bar = BoxChild<QSlider>(ABox, "trbBrightness");
    EXPECT_EQ(bar->value(), 60) << "the box shows the current value";
    BoxChild<QPushButton>(ABox, "btnBrightness")->click();
    EXPECT_EQ(bar->value(), 0);
  }));
  EXPECT_EQ(Window->Equalizer().Brightness.load(), 0);
  EXPECT_TRUE(WaitForPanel([&](const QImage& AImage) { return std::abs(centreLuma(AImage) - normal) < 4; }, last))
      << "luma " << centreLuma(last) << ", normal " << normal;
}

// ---- The demonstration hooks -------------------------------------------------------------------

// The rectangle dragged on the panel is brightened in every picture, whichever way it was
// dragged.
TEST_F(WindowControlBox, FrameHookBrightensTheDraggedRectangle) {
  ASSERT_NO_FATAL_FAILURE(OpenAndPlay("window-grey.mkv"));
  app::TVideoPanel* panel = Window->VideoPanel();
  QImage last;
  ASSERT_TRUE(WaitForPanel([](const QImage& AImage) { return !LitArea(AImage).isEmpty(); }, last));
  const QRect picture = LitArea(last);
  const QRect rect(picture.left() + picture.width() / 4, picture.top() + picture.height() / 3, picture.width() / 3,
                   picture.height() / 3);
  ASSERT_TRUE(UseControlBox([](QDialog& ABox) { BoxChild<QCheckBox>(ABox, "chkFrameHook")->click(); }));
  ASSERT_TRUE(Player().FrameHook());

  const struct {
    const char* name;
    QPoint from, to;
  } drags[] = {
      {"top left to bottom right", rect.topLeft(), rect.bottomRight()},
      {"bottom right to top left", rect.bottomRight(), rect.topLeft()},
  };
  const QRect inside = rect.adjusted(4, 4, -4, -4);
  const QRect outside(picture.left() + 4, rect.top(), rect.left() - picture.left() - 8, rect.height());
  for (const auto& d : drags) {
    SCOPED_TRACE(d.name);
    // A click elsewhere first: the next press collapses the rectangle.
    QTest::mouseClick(panel, Qt::LeftButton, {}, picture.center());
    QTest::mousePress(panel, Qt::LeftButton, {}, d.from);
    for (int i = 1; i <= 4; ++i) QTest::mouseMove(panel, d.from + (d.to - d.from) * i / 4);
    QTest::mouseRelease(panel, Qt::LeftButton, {}, d.to);
    const TRect selected = Window->SelectedRect();
    EXPECT_EQ(QRect(QPoint(selected.left, selected.top), QPoint(selected.right, selected.bottom)),
              QRect(d.from, d.to));
    EXPECT_TRUE(WaitForPanel([&](const QImage& AImage) {
      return MeanLuma(AImage, inside) > MeanLuma(AImage, outside) + 30;
    }, last)) << "inside " << MeanLuma(last, inside) << ", outside " << MeanLuma(last, outside);
    // Luma 110 stays as it is outside; inside it is 50 higher (58 on the RGB scale).
    EXPECT_NEAR(MeanLuma(last, outside), 110, 12);
    EXPECT_NEAR(MeanLuma(last, inside) - MeanLuma(last, outside), 58, 10);
  }
}

// The video hook writes the time stamp in white at the top left of the picture.
TEST_F(WindowControlBox, VideoHookDrawsTheTimeStamp) {
  ASSERT_NO_FATAL_FAILURE(OpenAndPlay("window-grey.mkv"));
  QImage last;
  ASSERT_TRUE(WaitForPanel([](const QImage& AImage) { return !LitArea(AImage).isEmpty(); }, last));
  const QRect picture = LitArea(last);
  const QRect topLeft(picture.left(), picture.top(), picture.width() / 2, picture.height() / 5);
  const QRect middle(picture.left(), picture.top() + picture.height() / 3, picture.width(), picture.height() / 3);
  const auto whitePixels = [](const QImage& AImage, const QRect& AArea) {
    const QImage img = AImage.convertToFormat(QImage::Format_RGB32);
    int n = 0;
    for (int y = AArea.top(); y <= AArea.bottom(); ++y)
      for (int x = AArea.left(); x <= AArea.right(); ++x) {
        const QRgb p = img.pixel(x, y);
        if (qRed(p) > 220 && qGreen(p) > 220 && qBlue(p) > 220) ++n;
      }
    return n;
  };
  EXPECT_EQ(whitePixels(last, topLeft), 0);

  ASSERT_TRUE(UseControlBox([](QDialog& ABox) { BoxChild<QCheckBox>(ABox, "chkVideoHook")->click(); }));
  ASSERT_TRUE(Player().VideoHook());
  EXPECT_TRUE(WaitForPanel([&](const QImage& AImage) { return whitePixels(AImage, topLeft) > 40; }, last))
      << whitePixels(last, topLeft) << " white pixels at the top left";
  EXPECT_EQ(whitePixels(last, middle), 0) << "the text stays at the top";
}

// ---- Sound -------------------------------------------------------------------------------------

// The sound of this test's playback, as SDL's disk driver writes it: interleaved 16-bit stereo
// samples in the device's format, which for the test files is their own (48 kHz stereo).
class TDiskSound {
 public:
  explicit TDiskSound(const std::string& AName) : FPath(testing::TempDir() + "tw-window-" + AName + ".raw") {
    std::remove(FPath.c_str());
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", FPath.c_str(), 1);
  }
  ~TDiskSound() { std::remove(FPath.c_str()); }
  TDiskSound(const TDiskSound&) = delete;
  TDiskSound& operator=(const TDiskSound&) = delete;

  // Whole stereo frames written so far.
  size_t Frames() const {
    return static_cast<size_t>(QFileInfo(QString::fromStdString(FPath)).size()) / 4;
  }
  // The samples written so far, left and right of each frame in turn.
  std::vector<int16_t> Samples() const {
    QFile file(QString::fromStdString(FPath));
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = file.readAll();
    std::vector<int16_t> s(static_cast<size_t>(bytes.size()) / 4 * 2);
    for (size_t i = 0; i < s.size(); ++i) {
      const auto at = static_cast<qsizetype>(2 * i);
      s[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[at]) | (static_cast<uint8_t>(bytes[at + 1]) << 8));
    }
    return s;
  }

 private:
  std::string FPath;
};

constexpr size_t kRate = 48000;

// The loudest sample of channel AChannel in frames [AFrom, ATo).
int Peak(const std::vector<int16_t>& ASamples, size_t AFrom, size_t ATo, int AChannel) {
  int peak = 0;
  for (size_t f = AFrom; f < ATo && 2 * f + 1 < ASamples.size(); ++f)
    peak = std::max(peak, std::abs(static_cast<int>(ASamples[2 * f + static_cast<size_t>(AChannel)])));
  return peak;
}

size_t FirstSound(const std::vector<int16_t>& ASamples) {
  for (size_t i = 0; i < ASamples.size(); ++i)
    if (ASamples[i] != 0) return i / 2;
  return ASamples.size() / 2;
}

// A change made while the sound plays applies to what is heard from then on: the samples
// written a moment after it are at the new level, those before it at full volume.
struct TSoundChange {
  const char* Name;
  std::function<void(PlayerWindowTest&)> Change;
  double Level;  // of full volume
};

void PrintTo(const TSoundChange& AChange, std::ostream* AOut) { *AOut << AChange.Name; }

class WindowSound : public PlayerWindowTest, public ::testing::WithParamInterface<TSoundChange> {};

TEST_P(WindowSound, ChangeAppliesToThePlayingSound) {
  const TSoundChange& c = GetParam();
  TDiskSound sound(c.Name);
  ASSERT_NO_FATAL_FAILURE(OpenAndPlay("window-tone-6s.wav", 0.5));
  ASSERT_NO_FATAL_FAILURE(c.Change(*this));
  const size_t changedAt = sound.Frames();
  ASSERT_TRUE(WaitUntil([&] { return sound.Frames() >= changedAt + kRate * 6 / 10; }, 5000))
      << sound.Frames() << " frames";
  const std::vector<int16_t> samples = sound.Samples();
  const size_t first = FirstSound(samples);
  ASSERT_LT(first + kRate / 4, changedAt) << "a quarter of a second at full volume before the change";
  const int before = Peak(samples, first, first + kRate / 4, 0);
  const int after = Peak(samples, changedAt + kRate * 3 / 10, changedAt + kRate * 6 / 10, 0);
  EXPECT_GT(before, 2000) << "the 1 kHz tone at full volume (2896)";
  if (c.Level == 0) {
    EXPECT_EQ(after, 0);
  } else {
    EXPECT_NEAR(after, before * c.Level, before * 0.03) << "full " << before;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, WindowSound,
    ::testing::Values(TSoundChange{"HalfVolume",
                                   [](PlayerWindowTest& ATest) {
                                     // The middle of the volume bar (0 at the top is the loudest).
                                     ASSERT_TRUE(ATest.UseControlBox([](QDialog& ABox) {
                                       auto* bar = PlayerWindowTest::BoxChild<QSlider>(ABox, "trbAudioVolume");
                                       EXPECT_EQ(bar->value(), 0) << "full volume at the top";
                                       bar->setValue(64);
                                     }));
                                     EXPECT_EQ(ATest.Player().AudioVolume(), 64);
                                   },
                                   0.5},
                      TSoundChange{"Muted",
                                   [](PlayerWindowTest& ATest) {
                                     ATest.Action("PMMute")->trigger();
                                     EXPECT_TRUE(ATest.Player().Mute());
                                   },
                                   0.0}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// The audio hook silences the left channel during the first 5 s of playback time and the right
// one during the next 5 s.
TEST_F(WindowControlBox, AudioHookSilencesOneChannelInTurn) {
  TDiskSound sound("audio-hook");
  ASSERT_TRUE(UseControlBox([](QDialog& ABox) { BoxChild<QCheckBox>(ABox, "chkAudioHook")->click(); }));
  ASSERT_TRUE(Player().AudioHook());
  ASSERT_NO_FATAL_FAILURE(OpenAndPlay("window-tone-6s.wav", 0.8));
  Player().Seek(int64_t{5000000}, TSeekFlags{}, false);
  ASSERT_TRUE(WaitUntil([&] { return LogHasLine(QStringLiteral("End")); }, 8000)) << "at " << Seconds() << " s";

  const std::vector<int16_t> samples = sound.Samples();
  const size_t frames = samples.size() / 2;
  // The first frame with sound on the left is the first one after 5 s.
  size_t switched = frames;
  for (size_t f = 0; f < frames; ++f)
    if (samples[2 * f] != 0) {
      switched = f;
      break;
    }
  ASSERT_LT(switched, frames) << "the left channel is never heard";
  const size_t first = FirstSound(samples);
  EXPECT_GE(switched - first, kRate * 7 / 10) << "the right channel alone for the first 0.8 s";
  EXPECT_GT(Peak(samples, first, switched, 1), 2000);
  // From 5 s on the right channel is silent and the left one is heard.
  EXPECT_EQ(Peak(samples, switched, frames, 1), 0);
  EXPECT_GT(Peak(samples, switched, switched + kRate / 2, 0), 2000);
}

}  // namespace
}  // namespace tw::test

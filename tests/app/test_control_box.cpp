// The control box against a real player component (its properties work without the media
// libraries) and a set of picture cells: what it shows when it opens, and what each control
// writes; the About window; the application's icon.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include "AppTestSupport.h"
#include "FFPlay/Player.h"
#include "filters/PictureControls.h"
#include "player/AboutWin.h"
#include "player/AppGlobals.h"
#include "player/AppIcon.h"
#include "player/ControlBoxFrm.h"

namespace tw::test {

// Records the addresses handed to the desktop.
class TUrlRecorder : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> Urls;
 public slots:
  void Open(const QUrl& AUrl) { Urls << AUrl; }
};

namespace {

using app::AspectIndexOf;
using app::AspectRatioOfIndex;
using app::TfrmControlBox;

// Switches Qt and the C library to German number formats (decimal comma) for its lifetime.
class TCommaLocale {
 public:
  TCommaLocale() : FOldQt(QLocale()) {
    const char* old = std::setlocale(LC_ALL, nullptr);
    FOldC = old ? old : "C";
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"})
      if (std::setlocale(LC_ALL, name)) {
        FHaveC = true;
        break;
      }
  }
  ~TCommaLocale() {
    std::setlocale(LC_ALL, FOldC.c_str());
    std::setlocale(LC_NUMERIC, "C");
    QLocale::setDefault(FOldQt);
  }
  TCommaLocale(const TCommaLocale&) = delete;
  TCommaLocale& operator=(const TCommaLocale&) = delete;
  bool HaveCLocale() const { return FHaveC; }

 private:
  QLocale FOldQt;
  std::string FOldC;
  bool FHaveC = false;
};

// Shows AWindow and waits until it is on the screen. A window mapped while the window manager
// is still starting up can be left unmapped for good; mapped again, it appears.
bool ShowOnScreen(QWidget* AWindow) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    AWindow->show();
    if (QTest::qWaitForWindowExposed(AWindow, 2000)) return true;
    AWindow->hide();
  }
  return false;
}

// Every caption of AWindow is wide enough for its text in the font it is drawn with.
void ExpectCaptionsFit(QWidget* AWindow) {
  const auto fits = [](QWidget* AControl, const QString& AText, int ARoom) {
    const int needed = AControl->fontMetrics().horizontalAdvance(AText);
    EXPECT_LE(needed, ARoom) << AControl->objectName().toStdString() << " clips \"" << AText.toStdString() << '"';
  };
  for (QLabel* label : AWindow->findChildren<QLabel*>())
    if (!label->text().isEmpty()) fits(label, label->text(), label->contentsRect().width());
  for (QCheckBox* check : AWindow->findChildren<QCheckBox*>())
    EXPECT_LE(check->sizeHint().width(), check->width()) << check->objectName().toStdString();
  for (QPushButton* button : AWindow->findChildren<QPushButton*>()) fits(button, button->text(), button->width() - 8);
  for (QGroupBox* group : AWindow->findChildren<QGroupBox*>()) fits(group, group->title(), group->width() - 8);
  for (QComboBox* combo : AWindow->findChildren<QComboBox*>())
    for (int i = 0; i < combo->count(); ++i) fits(combo, combo->itemText(i), combo->width() - 30);
}

class ControlBox : public testing::Test {
 protected:
  // A box as the main window opens it, but shown without a modal loop.
  std::unique_ptr<TfrmControlBox> Open() {
    auto box = std::make_unique<TfrmControlBox>(nullptr, cells, player);
    box->show();
    return box;
  }
  template <class T>
  static T* Child(QWidget* ABox, const char* AName) {
    T* child = ABox->findChild<T*>(QString::fromLatin1(AName));
    EXPECT_NE(child, nullptr) << AName;
    return child;
  }

  TRUDuzivu player{nullptr};
  TPictureControls cells;
};

struct TAspectCase {
  float Ratio;
  int Index;
};
const std::vector<TAspectCase> kAspectCases{
    {-1.0f, 1},      {1.7777778f, 3}, {4.0f / 3.0f, 2}, {16.0f / 9.0f, 3}, {1.85f, 4}, {2.35f, 5},
    {1.5f, 0},       {0.0f, 0},       {1.33f, 2},       {1.34f, 0},       {2.4f, 0},
};

TEST_F(ControlBox, AspectItemOfRatioIsNumericInEveryLocale) {
  for (int pass = 0; pass < 2; ++pass) {
    std::unique_ptr<TCommaLocale> comma;
    if (pass == 1) {
      comma = std::make_unique<TCommaLocale>();
      // Without de_DE installed only Qt's default locale is German; with it, the C library's
      // "%0.2f" writes a comma too.
      if (comma->HaveCLocale()) {
        char text[16];
        std::snprintf(text, sizeof text, "%0.2f", 1.85);
        EXPECT_STREQ(text, "1,85");
      }
    }
    for (const TAspectCase& c : kAspectCases)
      EXPECT_EQ(AspectIndexOf(c.Ratio), c.Index) << "ratio " << c.Ratio << " pass " << pass;
    for (int i = 0; i < 6; ++i) EXPECT_EQ(AspectIndexOf(AspectRatioOfIndex(i)), i) << "pass " << pass;
  }
  EXPECT_EQ(AspectRatioOfIndex(6), 0.0f);
  EXPECT_EQ(AspectRatioOfIndex(-1), 0.0f);
}

// Opening selects the item that shows the player's ratio, and selecting it leaves the ratio as
// it was (a ratio close to an item is not rounded to the item's value, and one without an item
// is not reset to 0).
TEST_F(ControlBox, OpeningSelectsAspectItemWithoutWritingTheRatio) {
  TCommaLocale comma;
  for (const TAspectCase& c : kAspectCases) {
    ASSERT_TRUE(player.SetAspectRatio(c.Ratio)) << c.Ratio;
    auto box = Open();
    auto* cbo = Child<QComboBox>(box.get(), "cboAspectRatio");
    EXPECT_EQ(cbo->currentIndex(), c.Index) << "ratio " << c.Ratio;
    EXPECT_EQ(player.AspectRatio(), c.Ratio) << "the selection rewrote the ratio";
  }
}

TEST_F(ControlBox, OpeningShowsCurrentValues) {
  cells.Brightness = 25;
  cells.Contrast = -40;
  cells.Saturation = 60;
  cells.Hue = -100;
  player.SetAudioVolume(100);
  player.SetVerticalFlip(true);
  player.SetFrameHook(false);
  player.SetVideoHook(true);
  player.SetAudioHook(true);
  ASSERT_TRUE(player.SetAspectRatio(4.0f / 3.0f));

  auto box = Open();
  EXPECT_EQ(Child<QSlider>(box.get(), "trbBrightness")->value(), 25);
  EXPECT_EQ(Child<QSlider>(box.get(), "trbContrast")->value(), -40);
  EXPECT_EQ(Child<QSlider>(box.get(), "trbSaturation")->value(), 60);
  EXPECT_EQ(Child<QSlider>(box.get(), "trbHue")->value(), -100);
  EXPECT_EQ(Child<QSlider>(box.get(), "trbAudioVolume")->value(), 28);  // 128 - 100
  EXPECT_TRUE(Child<QCheckBox>(box.get(), "chkVerticalFlip")->isChecked());
  EXPECT_FALSE(Child<QCheckBox>(box.get(), "chkFrameHook")->isChecked());
  EXPECT_TRUE(Child<QCheckBox>(box.get(), "chkVideoHook")->isChecked());
  EXPECT_TRUE(Child<QCheckBox>(box.get(), "chkAudioHook")->isChecked());
  EXPECT_EQ(Child<QComboBox>(box.get(), "cboAspectRatio")->currentText(), QStringLiteral("4:3"));

  // Nothing was written back while the controls took the values.
  EXPECT_EQ(cells.Brightness.load(), 25);
  EXPECT_EQ(cells.Hue.load(), -100);
  EXPECT_EQ(player.AudioVolume(), 100);
}

// The delay field shows the player's subtitle delay over its whole range, earlier and later,
// without writing it back (a delay finer than the field's two decimals stays as it is).
TEST_F(ControlBox, DelayFieldShowsTheSubtitleDelay) {
  const struct {
    double delay;
    double shown;
  } cases[] = {{0.0, 0.0}, {0.3, 0.3}, {-1.5, -1.5}, {12.25, 12.25}, {-3600.0, -3600.0}, {3600.0, 3600.0},
               {0.123, 0.12}};
  for (const auto& c : cases) {
    player.SetSubtitleDelay(c.delay);
    auto box = Open();
    auto* field = Child<QDoubleSpinBox>(box.get(), "spnSubtitleDelay");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->value(), c.shown) << c.delay;
    EXPECT_EQ(player.SubtitleDelay(), c.delay) << "the field rewrote the delay";
  }
  // Changed elsewhere while the box is open, the field takes it when told to.
  auto box = Open();
  auto* field = Child<QDoubleSpinBox>(box.get(), "spnSubtitleDelay");
  player.SetSubtitleDelay(-0.7);
  box->ShowSubtitleDelay();
  EXPECT_EQ(field->value(), -0.7);
}

// The field sets the delay: a typed value once entered, the step keys at once by 0.1 s.
TEST_F(ControlBox, DelayFieldSetsTheSubtitleDelay) {
  player.SetSubtitleDelay(0.0);
  auto box = Open();
  auto* field = Child<QDoubleSpinBox>(box.get(), "spnSubtitleDelay");
  ASSERT_NE(field, nullptr);
  const QString dp = field->locale().decimalPoint();
  const struct {
    QString typed;
    double delay;
  } typedCases[] = {{QStringLiteral("1") + dp + QStringLiteral("25"), 1.25},
                    {QStringLiteral("-0") + dp + QStringLiteral("4"), -0.4},
                    {QStringLiteral("-3600"), -3600.0},
                    {QStringLiteral("90"), 90.0}};
  field->setFocus();
  for (const auto& c : typedCases) {
    field->selectAll();
    QTest::keyClicks(field, c.typed);
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(player.SubtitleDelay(), c.delay) << c.typed.toStdString();
  }
  QTest::keyClick(field, Qt::Key_Up);
  EXPECT_DOUBLE_EQ(player.SubtitleDelay(), 90.1);
  QTest::keyClick(field, Qt::Key_Down);
  QTest::keyClick(field, Qt::Key_Down);
  EXPECT_DOUBLE_EQ(player.SubtitleDelay(), 89.9);
}

// The volume bar shows loud at the top: dragging the handle to either end, and the arrow and
// page keys, move the volume the way they point.
TEST_F(ControlBox, VolumeBarIsLoudAtTheTop) {
  player.SetAudioVolume(64);
  auto box = Open();
  auto* bar = Child<QSlider>(box.get(), "trbAudioVolume");

  const auto dragTo = [bar](int AY) {
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = bar->orientation();
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.upsideDown = !bar->invertedAppearance();  // a vertical bar's own convention
    option.tickPosition = bar->tickPosition();
    option.tickInterval = bar->tickInterval();
    option.pageStep = bar->pageStep();
    option.singleStep = bar->singleStep();
    const QRect handle = bar->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, bar);
    const QPoint from = handle.center();
    const QPoint to(from.x(), AY);
    QTest::mousePress(bar, Qt::LeftButton, {}, from);
    QTest::mouseMove(bar, QPoint(from.x(), (from.y() + AY) / 2));
    QTest::mouseMove(bar, to);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, to);
  };
  dragTo(-50);
  EXPECT_EQ(player.AudioVolume(), 128);
  dragTo(bar->height() + 50);
  EXPECT_EQ(player.AudioVolume(), 0);

  struct TKeyCase {
    Qt::Key Key;
    int Volume;
  };
  player.SetAudioVolume(64);
  box->close();
  box = Open();
  bar = Child<QSlider>(box.get(), "trbAudioVolume");
  for (const TKeyCase& c : {TKeyCase{Qt::Key_Up, 65}, TKeyCase{Qt::Key_Down, 64}, TKeyCase{Qt::Key_PageUp, 74},
                            TKeyCase{Qt::Key_PageDown, 64}, TKeyCase{Qt::Key_Home, 128}, TKeyCase{Qt::Key_End, 0}}) {
    QTest::keyClick(bar, c.Key);
    EXPECT_EQ(player.AudioVolume(), c.Volume) << "key " << c.Key;
  }
}

// Each equaliser bar writes its own cell and no other, and its "Reset" button sets it to 0.
TEST_F(ControlBox, EqualizerBarsWriteTheirCellsAndResetClears) {
  struct TRow {
    const char* Bar;
    const char* Button;
    std::atomic<int32_t>* Cell;
  };
  const TRow rows[] = {{"trbBrightness", "btnBrightness", &cells.Brightness},
                       {"trbContrast", "btnContrast", &cells.Contrast},
                       {"trbSaturation", "btnSaturation", &cells.Saturation},
                       {"trbHue", "btnHue", &cells.Hue}};
  auto box = Open();
  for (const TRow& row : rows) {
    cells.Brightness = cells.Contrast = cells.Saturation = cells.Hue = 7;
    auto* bar = Child<QSlider>(box.get(), row.Bar);
    bar->setValue(7);
    QTest::keyClick(bar, Qt::Key_End);
    EXPECT_EQ(row.Cell->load(), 100) << row.Bar;
    QTest::keyClick(bar, Qt::Key_Home);
    EXPECT_EQ(row.Cell->load(), -100) << row.Bar;
    QTest::keyClick(bar, Qt::Key_Right);
    EXPECT_EQ(row.Cell->load(), -99) << row.Bar;
    for (const TRow& other : rows)
      if (other.Cell != row.Cell) {
        EXPECT_EQ(other.Cell->load(), 7) << row.Bar << " wrote " << other.Bar;
      }

    QTest::mouseClick(Child<QPushButton>(box.get(), row.Button), Qt::LeftButton);
    EXPECT_EQ(row.Cell->load(), 0) << row.Button;
    EXPECT_EQ(bar->value(), 0) << row.Button;
    for (const TRow& other : rows)
      if (other.Cell != row.Cell) {
        EXPECT_EQ(other.Cell->load(), 7) << row.Button << " wrote " << other.Bar;
      }
  }
}

TEST_F(ControlBox, ChosenAspectItemSetsThePlayersRatio) {
  auto box = Open();
  auto* cbo = Child<QComboBox>(box.get(), "cboAspectRatio");
  cbo->setFocus();
  const float expected[] = {0.0f, -1.0f, 4.0f / 3.0f, 16.0f / 9.0f, 1.85f, 2.35f};
  // The user walks down the list with the arrow key, then back to the first item.
  for (int i = 1; i < 6; ++i) {
    QTest::keyClick(cbo, Qt::Key_Down);
    ASSERT_EQ(cbo->currentIndex(), i);
    EXPECT_EQ(player.AspectRatio(), expected[i]) << cbo->currentText().toStdString();
  }
  QTest::keyClick(cbo, Qt::Key_Home);
  ASSERT_EQ(cbo->currentIndex(), 0);
  EXPECT_EQ(player.AspectRatio(), 0.0f);

  // A selection made by the program is not the user's choice.
  cbo->setCurrentIndex(3);
  EXPECT_EQ(player.AspectRatio(), 0.0f);
}

TEST_F(ControlBox, CheckBoxesSetThePlayersFlags) {
  struct TFlag {
    const char* Box;
    bool (TRUDuzivu::*Get)() const;
  };
  const TFlag flags[] = {{"chkVerticalFlip", &TRUDuzivu::VerticalFlip},
                         {"chkFrameHook", &TRUDuzivu::FrameHook},
                         {"chkVideoHook", &TRUDuzivu::VideoHook},
                         {"chkAudioHook", &TRUDuzivu::AudioHook}};
  auto box = Open();
  for (const TFlag& flag : flags) {
    auto* check = Child<QCheckBox>(box.get(), flag.Box);
    QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(8, check->height() / 2));
    EXPECT_TRUE((player.*flag.Get)()) << flag.Box;
    for (const TFlag& other : flags)
      if (other.Get != flag.Get) {
        EXPECT_FALSE((player.*other.Get)()) << flag.Box << " set " << other.Box;
      }
    check->setFocus();
    QTest::keyClick(check, Qt::Key_Space);
    EXPECT_FALSE((player.*flag.Get)()) << flag.Box;
  }
}

TEST_F(ControlBox, DisablingTheEqualizerDisablesExactlyItsBarsAndButtons) {
  auto box = Open();
  const auto disabled = [&box] {
    QStringList names;
    for (QWidget* child : box->findChildren<QWidget*>())
      if (!child->isEnabled() && !child->objectName().isEmpty() && !child->objectName().startsWith(QLatin1String("qt_")))
        names << child->objectName();
    names.sort();
    return names;
  };
  box->SetEqualizerEnabled(false);
  EXPECT_EQ(disabled(), QStringList({"btnBrightness", "btnContrast", "btnHue", "btnSaturation", "trbBrightness",
                                     "trbContrast", "trbHue", "trbSaturation"}));
  // The other controls still work.
  QTest::keyClick(Child<QSlider>(box.get(), "trbAudioVolume"), Qt::Key_Home);
  EXPECT_EQ(player.AudioVolume(), 128);
  box->SetEqualizerEnabled(true);
  EXPECT_EQ(disabled(), QStringList());
}

// The main window's way: a fresh box shown modally each time, destroyed when closed. The second
// box shows what the first one changed and what was changed elsewhere in between.
TEST_F(ControlBox, ReopenedBoxShowsCurrentValues) {
  TW_REQUIRE_DISPLAY();
  const auto runModal = [this](const std::function<void(TfrmControlBox*)>& AInside) {
    QPointer<TfrmControlBox> box = new TfrmControlBox(nullptr, cells, player);
    box->setAttribute(Qt::WA_DeleteOnClose);
    bool ran = false;
    QTimer::singleShot(0, [&] {
      ASSERT_TRUE(WaitUntil([] { return QApplication::activeModalWidget() != nullptr; }, 5000));
      auto* modal = qobject_cast<TfrmControlBox*>(QApplication::activeModalWidget());
      ASSERT_EQ(modal, box.data());
      AInside(modal);
      ran = true;
      EXPECT_TRUE(modal->close()) << "closing was refused";
    });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, box.data(), &QDialog::reject);
    watchdog.start(10000);
    box->exec();
    EXPECT_TRUE(ran);
    EXPECT_TRUE(WaitUntil(
        [&box] {
          QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
          return box.isNull();
        },
        5000))
        << "the box was not destroyed";
  };

  runModal([this](TfrmControlBox* ABox) {
    Child<QSlider>(ABox, "trbSaturation")->setValue(-30);
    QTest::keyClick(Child<QSlider>(ABox, "trbAudioVolume"), Qt::Key_PageDown);  // 128 -> 118
    Child<QCheckBox>(ABox, "chkVideoHook")->click();
  });
  ASSERT_EQ(cells.Saturation.load(), -30);
  ASSERT_EQ(player.AudioVolume(), 118);
  ASSERT_TRUE(player.VideoHook());
  cells.Hue = 45;
  ASSERT_TRUE(player.SetAspectRatio(2.35f));

  runModal([this](TfrmControlBox* ABox) {
    EXPECT_EQ(Child<QSlider>(ABox, "trbSaturation")->value(), -30);
    EXPECT_EQ(Child<QSlider>(ABox, "trbHue")->value(), 45);
    EXPECT_EQ(Child<QSlider>(ABox, "trbAudioVolume")->value(), 10);
    EXPECT_TRUE(Child<QCheckBox>(ABox, "chkVideoHook")->isChecked());
    EXPECT_EQ(Child<QComboBox>(ABox, "cboAspectRatio")->currentText(), QStringLiteral("2.35:1"));
  });
}

// Every control lies inside its group and inside the client area, no two overlap, and every
// caption has room for its text.
TEST_F(ControlBox, ControlsFitAndDoNotOverlap) {
  auto box = Open();
  EXPECT_EQ(box->size(), QSize(307, 371));
  const QRect client = box->rect();
  for (QGroupBox* group : box->findChildren<QGroupBox*>()) {
    EXPECT_TRUE(client.contains(group->geometry())) << group->objectName().toStdString();
    std::vector<QWidget*> controls;
    for (QObject* o : group->children())
      if (auto* w = qobject_cast<QWidget*>(o); w && !w->isWindow()) controls.push_back(w);
    EXPECT_FALSE(controls.empty()) << group->objectName().toStdString();
    for (size_t i = 0; i < controls.size(); ++i) {
      EXPECT_TRUE(group->rect().contains(controls[i]->geometry())) << controls[i]->objectName().toStdString();
      for (size_t j = i + 1; j < controls.size(); ++j)
        EXPECT_FALSE(controls[i]->geometry().intersects(controls[j]->geometry()))
            << controls[i]->objectName().toStdString() << " overlaps " << controls[j]->objectName().toStdString();
    }
  }
  ExpectCaptionsFit(box.get());
}

TEST_F(ControlBox, OpensCentredOnItsOwner) {
  TW_REQUIRE_DISPLAY();
  QWidget owner;
  owner.setGeometry(100, 120, 800, 500);
  ASSERT_TRUE(ShowOnScreen(&owner));
  TfrmControlBox box(&owner, cells, player);
  ASSERT_TRUE(ShowOnScreen(&box));
  const QPoint offset = box.frameGeometry().center() - owner.frameGeometry().center();
  // Within the title bar's height: the frame is not known before the first show.
  EXPECT_LE(std::abs(offset.x()), 16) << offset.x();
  EXPECT_LE(std::abs(offset.y()), 40) << offset.y();
}

TEST(AboutWin, ShowsNameAndOpensTheWebsite) {
  app::TAboutWin about;
  EXPECT_EQ(about.windowTitle(), QStringLiteral("About"));
  EXPECT_EQ(about.size(), QSize(315, 146));
  QStringList texts;
  for (QLabel* label : about.findChildren<QLabel*>())
    if (!label->text().isEmpty()) texts << label->text();
  EXPECT_TRUE(texts.contains(QStringLiteral("Tarnwick Media Player"))) << texts.join('|').toStdString();
  EXPECT_TRUE(texts.contains(QStringLiteral("Version 1.0"))) << texts.join('|').toStdString();
  EXPECT_EQ(texts.size(), 3);
  auto* website = about.findChild<QPushButton*>(QStringLiteral("btnGoWebsite"));
  auto* close = about.findChild<QPushButton*>(QStringLiteral("Button1"));
  ASSERT_TRUE(website && close);
  EXPECT_EQ(website->text(), QStringLiteral("Website"));
  EXPECT_EQ(close->text(), QStringLiteral("Close"));
  EXPECT_LT(website->x(), close->x());
  ExpectCaptionsFit(&about);

  TUrlRecorder recorder;
  QDesktopServices::setUrlHandler(QStringLiteral("https"), &recorder, "Open");
  website->click();
  QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
  ASSERT_EQ(recorder.Urls.size(), 1);
  EXPECT_EQ(recorder.Urls[0], QUrl(QString::fromLatin1(app::kInternationalWebSite)));
}

TEST(AboutWin, ShownModallyCentredAndClosedByClose) {
  TW_REQUIRE_DISPLAY();
  QWidget owner;
  owner.setGeometry(200, 100, 700, 500);
  ASSERT_TRUE(ShowOnScreen(&owner));
  app::TAboutWin about(&owner);
  bool ran = false;
  QPoint offset;
  QTimer::singleShot(0, [&] {
    ASSERT_TRUE(WaitUntil([] { return QApplication::activeModalWidget() != nullptr; }, 5000));
    ASSERT_EQ(QApplication::activeModalWidget(), &about);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    offset = about.frameGeometry().center() - owner.frameGeometry().center();
    ran = true;
    QTest::mouseClick(about.findChild<QPushButton*>(QStringLiteral("Button1")), Qt::LeftButton);
  });
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, &about, &QDialog::reject);
  watchdog.start(10000);
  about.ShowModal();
  EXPECT_TRUE(watchdog.isActive()) << "Close did not close the window";
  EXPECT_TRUE(ran);
  EXPECT_FALSE(about.isVisible());
  EXPECT_LE(std::abs(offset.x()), 16) << offset.x();
  EXPECT_LE(std::abs(offset.y()), 40) << offset.y();
}

// The icon is a shape on a transparent background at every size, not a filled square.
TEST(AppIcon, DrawnOnTransparentBackgroundInEverySize) {
  const QIcon icon = app::AppIcon();
  const QList<QSize> sizes = icon.availableSizes();
  for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
    EXPECT_TRUE(sizes.contains(QSize(size, size))) << size;
    const QImage image = app::AppIconImage(size).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(image.size(), QSize(size, size));
    const int last = size - 1;
    for (const QPoint corner : {QPoint(0, 0), QPoint(last, 0), QPoint(0, last), QPoint(last, last)})
      EXPECT_EQ(qAlpha(image.pixel(corner)), 0) << size << " corner " << corner.x() << "," << corner.y();
    EXPECT_EQ(qAlpha(image.pixel(size / 2, size / 2)), 255) << size;
    // Not a single colour: the play mark stands out from the tile.
    EXPECT_NE(image.pixel(size * 2 / 5, size / 2), image.pixel(size / 2, size / 8)) << size;
  }
}

}  // namespace
}  // namespace tw::test

#include "test_control_box.moc"

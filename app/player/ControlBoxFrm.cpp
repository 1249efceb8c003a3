/*
 * Builds the fixed-size tool window that edits the picture equaliser, the volume, the aspect
 * ratio, the flip and hook switches and the subtitle delay, all placed at absolute coordinates.
 * Each control acts from its change signal, writing straight into the shared TPictureControls or
 * calling a setter on TRUDuzivu; the box keeps no copy of the values. FormShow loads them back
 * into the controls under signal blockers each time the box is shown, so showing writes nothing
 * back. The aspect combo maps indices to ratios through kAspectItems in both directions.
 */
#include "player/ControlBoxFrm.h"

#include <array>
#include <cmath>
#include <initializer_list>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSlider>

#include "FFPlay/Player.h"
#include "filters/PictureControls.h"
#include "player/WindowPlacement.h"

namespace tw::app {

namespace {

// One entry of the aspect-ratio combo: its caption and the ratio passed to the player.
struct TAspectItem {
  const char* Caption;
  float Value;
};

// The array order is the combo's item order, so a combo index indexes this table directly.
constexpr std::array<TAspectItem, 6> kAspectItems{{
    {"keeping original (0)", 0.0f},
    {"scaling to fit (-1)", -1.0f},
    {"4:3", 4.0f / 3.0f},
    {"16:9", 16.0f / 9.0f},
    {"1.85:1", 1.85f},
    {"2.35:1", 2.35f},
}};

// Two ratios closer than this are shown as the same item (the items differ by 0.07 at least).
constexpr float kAspectTolerance = 0.005f;

// The equaliser bars run from -100 to 100; 0 is the value the Reset buttons return to.
constexpr int kEqualizerRange = 100;

}  // namespace

float AspectRatioOfIndex(int AIndex) {
  // An index outside the table, such as -1 from a combo with no current item, gives 0, the first
  // item's value.
  if (AIndex < 0 || AIndex >= static_cast<int>(kAspectItems.size())) return 0.0f;
  return kAspectItems[static_cast<size_t>(AIndex)].Value;
}

int AspectIndexOf(float AAspectRatio) {
  // Index 0 ("keeping original") also stands for every ratio no other item shows.
  for (size_t i = 1; i < kAspectItems.size(); ++i)
    if (std::fabs(AAspectRatio - kAspectItems[i].Value) < kAspectTolerance) return static_cast<int>(i);
  return 0;
}

TfrmControlBox::TfrmControlBox(QWidget* AOwner, TPictureControls& AEqualizer, TRUDuzivu& APlayer)
    : QDialog(AOwner, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      FEqualizer(AEqualizer),
      FPlayer(APlayer) {
  setObjectName(QStringLiteral("frmControlBox"));
  setWindowTitle(QStringLiteral("Control Box"));
  // Tahoma where it is installed, else a face of similar width, so the captions fit.
  QFont boxFont(QStringLiteral("Tahoma"), 8);
  boxFont.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                       QStringLiteral("DejaVu Sans Condensed")});
  setFont(boxFont);
  setFixedSize(307, 371);

  // Equaliser: one row per value, label, track bar and "Reset" button, 28 pixels apart.
  grpEqualizer = new QGroupBox(QStringLiteral("Software Video Equalizer"), this);
  grpEqualizer->setObjectName(QStringLiteral("grpEqualizer"));
  grpEqualizer->setGeometry(8, 8, 289, 137);
  // Each row holds references to member pointers, so assigning through the row creates the member
  // widgets themselves.
  struct TRow {
    QLabel*& Label;
    QSlider*& Bar;
    QPushButton*& Button;
    const char* Name;
    const char* Caption;
    void (TfrmControlBox::*Change)();
    void (TfrmControlBox::*Reset)();
  };
  const std::array<TRow, 4> rows{{
      {lblBrightness, trbBrightness, btnBrightness, "Brightness", "Brightness", &TfrmControlBox::trbBrightnessChange,
       &TfrmControlBox::btnBrightnessClick},
      {lblContrast, trbContrast, btnContrast, "Contrast", "Contrast", &TfrmControlBox::trbContrastChange,
       &TfrmControlBox::btnContrastClick},
      {lblSaturation, trbSaturation, btnSaturation, "Saturation", "Saturation",
       &TfrmControlBox::trbSaturationChange, &TfrmControlBox::btnSaturationClick},
      {lblHue, trbHue, btnHue, "Hue", "Hue", &TfrmControlBox::trbHueChange, &TfrmControlBox::btnHueClick},
  }};
  // Rows sit at tops 20, 48, 76 and 104; the last ends at 128, inside the 137-pixel group.
  int top = 20;
  for (const TRow& row : rows) {
    const QString name = QString::fromLatin1(row.Name);
    row.Label = new QLabel(QString::fromLatin1(row.Caption), grpEqualizer);
    row.Label->setObjectName(QStringLiteral("lbl") + name);
    row.Label->setGeometry(16, top + 4, 56, 16);

    row.Bar = new QSlider(Qt::Horizontal, grpEqualizer);
    row.Bar->setObjectName(QStringLiteral("trb") + name);
    row.Bar->setRange(-kEqualizerRange, kEqualizerRange);
    row.Bar->setTickInterval(10);
    row.Bar->setTickPosition(QSlider::NoTicks);
    row.Bar->setGeometry(72, top, 150, 24);
    // The handler reads the bar directly, so the value the signal carries is not used.
    connect(row.Bar, &QSlider::valueChanged, this, row.Change);

    row.Button = new QPushButton(QStringLiteral("Reset"), grpEqualizer);
    row.Button->setObjectName(QStringLiteral("btn") + name);
    // Not auto-default, so focusing a Reset button does not make Enter press it.
    row.Button->setAutoDefault(false);
    row.Button->setGeometry(225, top, 52, 24);
    connect(row.Button, &QPushButton::clicked, this, row.Reset);
    top += 28;
  }

  // Volume: vertical, position 0 at the top, so the loudest setting is at the top. Arrow keys,
  // page keys and the wheel move the handle the way they point.
  grpAudioVolume = new QGroupBox(QStringLiteral("Audio Volume"), this);
  grpAudioVolume->setObjectName(QStringLiteral("grpAudioVolume"));
  grpAudioVolume->setGeometry(8, 151, 81, 162);
  trbAudioVolume = new QSlider(Qt::Vertical, grpAudioVolume);
  trbAudioVolume->setObjectName(QStringLiteral("trbAudioVolume"));
  // The volume written is the maximum minus the position, so position 0, shown at the top, means
  // full volume.
  trbAudioVolume->setRange(0, kMaxAudioVolume);
  trbAudioVolume->setPageStep(10);
  trbAudioVolume->setTickInterval(20);
  trbAudioVolume->setTickPosition(QSlider::TicksBothSides);
  trbAudioVolume->setInvertedAppearance(true);
  trbAudioVolume->setInvertedControls(true);
  trbAudioVolume->setGeometry(16, 20, 49, 134);
  connect(trbAudioVolume, &QSlider::valueChanged, this, &TfrmControlBox::trbAudioVolumeChange);

  grpOther = new QGroupBox(QStringLiteral("Other Options"), this);
  grpOther->setObjectName(QStringLiteral("grpOther"));
  grpOther->setGeometry(104, 151, 193, 162);
  lblAspectRatio = new QLabel(QStringLiteral("Aspect Ratio"), grpOther);
  lblAspectRatio->setObjectName(QStringLiteral("lblAspectRatio"));
  lblAspectRatio->setGeometry(12, 20, 169, 16);
  cboAspectRatio = new QComboBox(grpOther);
  cboAspectRatio->setObjectName(QStringLiteral("cboAspectRatio"));
  // Items are added in table order, which keeps the combo index and the table index equal.
  for (const TAspectItem& item : kAspectItems) cboAspectRatio->addItem(QString::fromLatin1(item.Caption));
  cboAspectRatio->setCurrentIndex(0);
  cboAspectRatio->setGeometry(12, 38, 169, 22);
  // Only the user's choice: a selection made by the program must not write the ratio.
  connect(cboAspectRatio, &QComboBox::activated, this, &TfrmControlBox::cboAspectRatioChange);

  // The same reference trick as TRow: the loop creates the check box members.
  struct TCheck {
    QCheckBox*& Box;
    const char* Name;
    const char* Caption;
    void (TfrmControlBox::*Click)();
  };
  const std::array<TCheck, 4> checks{{
      {chkVerticalFlip, "chkVerticalFlip", "Vertical Flip", &TfrmControlBox::chkVerticalFlipClick},
      {chkFrameHook, "chkFrameHook", "Frame Hook (Demo)", &TfrmControlBox::chkFrameHookClick},
      {chkVideoHook, "chkVideoHook", "Video Hook (Demo)", &TfrmControlBox::chkVideoHookClick},
      {chkAudioHook, "chkAudioHook", "Audio Hook (Demo)", &TfrmControlBox::chkAudioHookClick},
  }};
  // The check boxes sit at tops 68, 90, 112 and 134; the last ends at 154, inside the 162-pixel
  // group.
  top = 68;
  for (const TCheck& check : checks) {
    check.Box = new QCheckBox(QString::fromLatin1(check.Caption), grpOther);
    check.Box->setObjectName(QString::fromLatin1(check.Name));
    check.Box->setGeometry(12, top, 169, 20);
    // toggled also fires when the program checks a box, which is why FormShow sets the boxes under
    // signal blockers.
    connect(check.Box, &QCheckBox::toggled, this, check.Click);
    top += 22;
  }

  // Subtitle delay in seconds: later when positive, earlier when negative.
  grpSubtitles = new QGroupBox(QStringLiteral("Subtitles"), this);
  grpSubtitles->setObjectName(QStringLiteral("grpSubtitles"));
  grpSubtitles->setGeometry(8, 319, 289, 44);
  lblSubtitleDelay = new QLabel(QStringLiteral("Subtitle Delay"), grpSubtitles);
  lblSubtitleDelay->setObjectName(QStringLiteral("lblSubtitleDelay"));
  lblSubtitleDelay->setGeometry(16, 18, 96, 20);
  spnSubtitleDelay = new QDoubleSpinBox(grpSubtitles);
  spnSubtitleDelay->setObjectName(QStringLiteral("spnSubtitleDelay"));
  spnSubtitleDelay->setRange(-TRUDuzivu::kMaxSubtitleDelay, TRUDuzivu::kMaxSubtitleDelay);
  spnSubtitleDelay->setDecimals(2);
  spnSubtitleDelay->setSingleStep(0.1);
  spnSubtitleDelay->setSuffix(QStringLiteral(" s"));
  spnSubtitleDelay->setAlignment(Qt::AlignRight);
  // A typed value counts once it is complete (Enter, or leaving the field); the arrows, the
  // wheel and the step keys count at once.
  spnSubtitleDelay->setKeyboardTracking(false);
  spnSubtitleDelay->setGeometry(116, 16, 110, 22);
  // valueChanged carries the new value in seconds, and the handler passes it to the player
  // unchanged.
  connect(spnSubtitleDelay, &QDoubleSpinBox::valueChanged, this, &TfrmControlBox::spnSubtitleDelayChange);

  CentreOnOwner(this, AOwner);
}

void TfrmControlBox::SetEqualizerEnabled(bool AEnabled) {
  // Only the bars and the Reset buttons are switched; the labels keep their state.
  for (QWidget* control : std::initializer_list<QWidget*>{trbBrightness, trbContrast, trbSaturation, trbHue,
                                                          btnBrightness, btnContrast, btnSaturation, btnHue})
    control->setEnabled(AEnabled);
}

void TfrmControlBox::showEvent(QShowEvent* AEvent) {
  // Only the box's own show; a minimised owner coming back sends a spontaneous one.
  if (!AEvent->spontaneous()) FormShow();
  QDialog::showEvent(AEvent);
}

void TfrmControlBox::FormShow() {
  // The controls take the current values; nothing is written back while they do.
  const auto setQuietly = [](QSlider* ABar, int AValue) {
    const QSignalBlocker blocker(ABar);
    ABar->setValue(AValue);
  };
  // load() reads the shared equaliser values, the same ones the bars' change handlers store to.
  setQuietly(trbBrightness, FEqualizer.Brightness.load());
  setQuietly(trbContrast, FEqualizer.Contrast.load());
  setQuietly(trbSaturation, FEqualizer.Saturation.load());
  setQuietly(trbHue, FEqualizer.Hue.load());
  // This is the inverse of trbAudioVolumeChange: for a maximum M, volume V puts the handle at M -
  // V, and moving the handle to P writes M - P.
  setQuietly(trbAudioVolume, trbAudioVolume->maximum() - FPlayer.AudioVolume());

  const auto checkQuietly = [](QCheckBox* ABox, bool AChecked) {
    const QSignalBlocker blocker(ABox);
    ABox->setChecked(AChecked);
  };
  checkQuietly(chkVerticalFlip, FPlayer.VerticalFlip());
  checkQuietly(chkFrameHook, FPlayer.FrameHook());
  checkQuietly(chkVideoHook, FPlayer.VideoHook());
  checkQuietly(chkAudioHook, FPlayer.AudioHook());

  // The selection is set for display only. activated, which writes the ratio, comes from user
  // choices alone, and the blocker also stops currentIndexChanged.
  const QSignalBlocker blocker(cboAspectRatio);
  // A ratio that no item matches shows as the first item.
  cboAspectRatio->setCurrentIndex(AspectIndexOf(FPlayer.AspectRatio()));
  ShowSubtitleDelay();
}

void TfrmControlBox::ShowSubtitleDelay() {
  // Can also run apart from FormShow; the blocker stops valueChanged from sending the same delay
  // back to the player.
  const QSignalBlocker blocker(spnSubtitleDelay);
  spnSubtitleDelay->setValue(FPlayer.SubtitleDelay());
}

// Each bar stores its position in the shared equaliser on every change, including the Reset
// buttons' setValue(0).
void TfrmControlBox::trbBrightnessChange() { FEqualizer.Brightness = trbBrightness->value(); }
void TfrmControlBox::trbContrastChange() { FEqualizer.Contrast = trbContrast->value(); }
void TfrmControlBox::trbSaturationChange() { FEqualizer.Saturation = trbSaturation->value(); }
void TfrmControlBox::trbHueChange() { FEqualizer.Hue = trbHue->value(); }

// Setting the position runs the bar's change handler, which clears the value.
void TfrmControlBox::btnBrightnessClick() { trbBrightness->setValue(0); }
void TfrmControlBox::btnContrastClick() { trbContrast->setValue(0); }
void TfrmControlBox::btnSaturationClick() { trbSaturation->setValue(0); }
void TfrmControlBox::btnHueClick() { trbHue->setValue(0); }

void TfrmControlBox::trbAudioVolumeChange() {
  // The slider keeps its value within 0..maximum, so the difference is within that range too
  // before it is cast to TAudioVolume.
  FPlayer.SetAudioVolume(static_cast<TAudioVolume>(trbAudioVolume->maximum() - trbAudioVolume->value()));
}

void TfrmControlBox::cboAspectRatioChange() {
  // Every item's value is a valid ratio, so the player accepts it.
  FPlayer.SetAspectRatio(AspectRatioOfIndex(cboAspectRatio->currentIndex()));
}

// Each switch reaches the player as soon as it toggles, whether the user or the program toggled
// it, unless signals are blocked.
void TfrmControlBox::chkVerticalFlipClick() { FPlayer.SetVerticalFlip(chkVerticalFlip->isChecked()); }
void TfrmControlBox::chkFrameHookClick() { FPlayer.SetFrameHook(chkFrameHook->isChecked()); }
void TfrmControlBox::chkVideoHookClick() { FPlayer.SetVideoHook(chkVideoHook->isChecked()); }
void TfrmControlBox::chkAudioHookClick() { FPlayer.SetAudioHook(chkAudioHook->isChecked()); }
// Runs only once a typed value is complete or a step is taken, because keyboard tracking is off.
void TfrmControlBox::spnSubtitleDelayChange(double AValue) { FPlayer.SetSubtitleDelay(AValue); }

}  // namespace tw::app

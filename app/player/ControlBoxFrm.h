// The control box: a small modal tool window that changes the running playback at once: the
// software video equaliser (through the main window's four value cells, which the native
// filters read on every frame), the volume, the aspect ratio, vertical flipping, the three
// demonstration hooks and the subtitle delay.
#pragma once
#include <QDialog>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QSlider;

namespace tw {
class TPictureControls;
class TRUDuzivu;
}  // namespace tw

namespace tw::app {

// The aspect-ratio items: 0 the stream's own ratio, -1 fill the output, 4:3, 16:9, 1.85, 2.35.
float AspectRatioOfIndex(int AIndex);
// The item that shows AAspectRatio: the first whose value is within 0.005; 0 when none is.
int AspectIndexOf(float AAspectRatio);

class TfrmControlBox : public QDialog {
  Q_OBJECT
 public:
  TfrmControlBox(QWidget* AOwner, TPictureControls& AEqualizer, TRUDuzivu& APlayer);
  // The equaliser's track bars and reset buttons; the main window enables them only when the
  // native filters are registered.
  void SetEqualizerEnabled(bool AEnabled);
  // The delay field takes the player's subtitle delay again (changed by other means while the
  // box is open); nothing is written back.
  void ShowSubtitleDelay();

 protected:
  void showEvent(QShowEvent* AEvent) override;

 private:
  void FormShow();
  // handlers
  void trbBrightnessChange();
  void trbContrastChange();
  void trbSaturationChange();
  void trbHueChange();
  void btnBrightnessClick();
  void btnContrastClick();
  void btnSaturationClick();
  void btnHueClick();
  void trbAudioVolumeChange();
  void cboAspectRatioChange();
  void chkVerticalFlipClick();
  void chkFrameHookClick();
  void chkVideoHookClick();
  void chkAudioHookClick();
  void spnSubtitleDelayChange(double AValue);

  TPictureControls& FEqualizer;
  TRUDuzivu& FPlayer;

  QGroupBox* grpEqualizer = nullptr;
  QLabel* lblBrightness = nullptr;
  QSlider* trbBrightness = nullptr;
  QPushButton* btnBrightness = nullptr;
  QLabel* lblContrast = nullptr;
  QSlider* trbContrast = nullptr;
  QPushButton* btnContrast = nullptr;
  QLabel* lblSaturation = nullptr;
  QSlider* trbSaturation = nullptr;
  QPushButton* btnSaturation = nullptr;
  QLabel* lblHue = nullptr;
  QSlider* trbHue = nullptr;
  QPushButton* btnHue = nullptr;
  QGroupBox* grpAudioVolume = nullptr;
  QSlider* trbAudioVolume = nullptr;
  QGroupBox* grpOther = nullptr;
  QLabel* lblAspectRatio = nullptr;
  QComboBox* cboAspectRatio = nullptr;
  QCheckBox* chkVerticalFlip = nullptr;
  QCheckBox* chkFrameHook = nullptr;
  QCheckBox* chkVideoHook = nullptr;
  QCheckBox* chkAudioHook = nullptr;
  QGroupBox* grpSubtitles = nullptr;
  QLabel* lblSubtitleDelay = nullptr;
  QDoubleSpinBox* spnSubtitleDelay = nullptr;
};

}  // namespace tw::app

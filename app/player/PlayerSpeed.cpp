// The main window's playback speed: the Speed submenu (a few set speeds, Slower and Faster), the
// keys [ and ], and the one place every change goes through, which the menu, the status bar and
// the desktop's media interface follow. The player keeps the speed from one file to the next, so
// it holds for the whole session.
#include <cmath>

#include <QAction>
#include <QActionGroup>
#include <QLocale>
#include <QMenu>
#include <QStatusBar>

#include "FFPlay/Player.h"
#include "player/PlayerFrm.h"

namespace tw::app {

namespace {

struct TSpeedItem {
  const char* Name;
  const char* Caption;
  double Speed;
};

constexpr TSpeedItem kSpeedItems[] = {
    {"PMSpeed050", "0.5×", 0.5},   {"PMSpeed075", "0.75×", 0.75}, {"PMSpeed100", "1× (Normal)", 1.0},
    {"PMSpeed125", "1.25×", 1.25}, {"PMSpeed150", "1.5×", 1.5},   {"PMSpeed200", "2×", 2.0},
};

// One press of Slower or Faster changes the speed by this much.
constexpr double kSpeedStep = 0.1;

// ASpeed in as few digits as give it ("1.5", "0.75", "2"), with the user's decimal separator.
QString SpeedText(double ASpeed) {
  QLocale locale = QLocale::system();
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  return locale.toString(ASpeed, 'f', QLocale::FloatingPointShortest);
}

}  // namespace

void TfrmPlayer::CreateSpeedMenu(QMenu* AParent) {
  QMenu* menu = AParent->addMenu(QStringLiteral("Speed"));
  menu->setObjectName(QStringLiteral("PMSpeed"));
  menu->menuAction()->setObjectName(QStringLiteral("PMSpeedMenu"));
  // One set speed is checked, or none when the speed lies between them.
  auto* group = new QActionGroup(menu);
  group->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
  for (const TSpeedItem& item : kSpeedItems) {
    QAction* a = menu->addAction(QString::fromUtf8(item.Caption));
    a->setObjectName(QString::fromLatin1(item.Name));
    a->setCheckable(true);
    a->setData(item.Speed);
    group->addAction(a);
    const double speed = item.Speed;
    connect(a, &QAction::triggered, this, [this, speed] { SetPlaybackSpeed(speed); });
  }
  menu->addSeparator();
  // The keys are the window's own (FormKeyDown); the captions only name them.
  QAction* slower = menu->addAction(QStringLiteral("Slower\t["));
  slower->setObjectName(QStringLiteral("PMSlower"));
  connect(slower, &QAction::triggered, this, [this] { StepPlaybackSpeed(-kSpeedStep); });
  QAction* faster = menu->addAction(QStringLiteral("Faster\t]"));
  faster->setObjectName(QStringLiteral("PMFaster"));
  connect(faster, &QAction::triggered, this, [this] { StepPlaybackSpeed(kSpeedStep); });
  FSpeedItems = group;
  CheckSpeedItem();
}

double TfrmPlayer::PlaybackSpeed() const { return RUDuzivu->PlaybackSpeed(); }

void TfrmPlayer::SetPlaybackSpeed(double ASpeed) {
  const double was = RUDuzivu->PlaybackSpeed();
  RUDuzivu->SetPlaybackSpeed(ASpeed);
  const double now = RUDuzivu->PlaybackSpeed();  // kept within the player's range
  CheckSpeedItem();
  statusBar()->showMessage(QStringLiteral("Speed: %1×").arg(SpeedText(now)));
  if (now != was) emit SpeedChanged(now);
}

void TfrmPlayer::StepPlaybackSpeed(double ADelta) {
  // Hundredths, so that presses add up to round figures.
  SetPlaybackSpeed(std::round((RUDuzivu->PlaybackSpeed() + ADelta) * 100.0) / 100.0);
}

bool TfrmPlayer::SpeedKeyDown(int AKey, Qt::KeyboardModifiers AModifiers) {
  if (AModifiers & (Qt::ControlModifier | Qt::AltModifier)) return false;
  switch (AKey) {
    case Qt::Key_BracketLeft: StepPlaybackSpeed(-kSpeedStep); return true;
    case Qt::Key_BracketRight: StepPlaybackSpeed(kSpeedStep); return true;
    default: return false;
  }
}

void TfrmPlayer::CheckSpeedItem() {
  if (!FSpeedItems) return;
  const double speed = RUDuzivu->PlaybackSpeed();
  for (QAction* a : FSpeedItems->actions()) a->setChecked(a->data().toDouble() == speed);
}

}  // namespace tw::app

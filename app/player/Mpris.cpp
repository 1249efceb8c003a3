// TMpris: registration on the bus, the state the interfaces publish, and PropertiesChanged.
#include "player/Mpris.h"

#include <QAction>
#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QEvent>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "FFDecode/Decoder.h"
#include "FFPlay/Player.h"
#include "player/AppGlobals.h"
#include "player/MprisAdaptors.h"
#include "player/PlayerFrm.h"

namespace tw::app {

namespace {

// A reported position further from the last one than the playback can have moved is a seek;
// this much is allowed for the reports' own jitter (µs).
constexpr int64_t kJumpSlackUs = 1000000;
// After a seek asked for over the bus, a report this close to the target is from the new place
// (a paused playback reports the target itself).
constexpr int64_t kNearTargetUs = 250000;
// Seeked goes out at the latest this long after the request, with the position as it is then:
// a seek to a place the playback is close to anyway shows no jump, and one to a key frame well
// before the target may not come near it.
constexpr int kSeekedDeadlineMs = 1000;

}  // namespace

bool RelativeSeekTarget(int64_t APositionUs, int64_t AOffsetUs, int64_t ADurationUs, int64_t& ATargetUs) {
  int64_t target = 0;
  if (__builtin_add_overflow(APositionUs, AOffsetUs, &target)) target = AOffsetUs < 0 ? INT64_MIN : INT64_MAX;
  if (target < 0) target = 0;
  if (ADurationUs > 0 && target > ADurationUs) return false;
  ATargetUs = target;
  return true;
}

bool AbsoluteSeekAccepted(const QString& ATrackId, const QString& ACurrentTrackId, int64_t APositionUs,
                          int64_t ADurationUs) {
  return ATrackId == ACurrentTrackId && APositionUs >= 0 && (ADurationUs <= 0 || APositionUs <= ADurationUs);
}

int32_t AudioVolumeOf(double AVolume) {
  if (std::isnan(AVolume)) return -1;
  return static_cast<int32_t>(std::lround(std::clamp(AVolume, 0.0, 1.0) * kMaxAudioVolume));
}

TMpris::TMpris(TfrmPlayer& AWindow, const QDBusConnection& AConnection) : FWindow(AWindow), FConnection(AConnection) {
  // The adaptors are this object's children: exported with it, and deleted with it.
  new TMprisRootAdaptor(*this);
  FPlayer = new TMprisPlayerAdaptor(*this);
  FSeekTimer = new QTimer(this);
  FSeekTimer->setSingleShot(true);
  FSeekTimer->setInterval(kSeekedDeadlineMs);
  connect(FSeekTimer, &QTimer::timeout, this, [this] {
    if (FSeekPending) EmitSeeked(PositionUs());
  });
  if (!FConnection.isConnected()) return;
  if (!FConnection.registerObject(QString::fromLatin1(kObjectPath), this, QDBusConnection::ExportAdaptors)) return;
  QString name = QString::fromLatin1(kServiceName);
  if (!FConnection.registerService(name)) {
    // Another instance (another login's player on a shared bus) has the name.
    name += QStringLiteral(".instance") + QString::number(QCoreApplication::applicationPid());
    if (!FConnection.registerService(name)) {
      FConnection.unregisterObject(QString::fromLatin1(kObjectPath));
      return;
    }
  }
  FServiceName = name;

  FPublishedRoot = RootProperties();
  FPublishedPlayer = PlayerProperties();
  connect(&FWindow, &TfrmPlayer::FileOpened, this, &TMpris::FileOpened);
  connect(&FWindow, &TfrmPlayer::PlayStateChanged, this, [this](TPlayState AState) {
    if (AState == psStop) FTrackOpen = false;
    // The playback's speed changes with its state: measure the next jump from here.
    FLastPlaying = PlaybackStatus() == QLatin1String("Playing");
    FLastPTSAge.restart();
    PublishChanges();
  });
  connect(&FWindow, &TfrmPlayer::PositionChanged, this, &TMpris::PositionChanged);
  connect(&FWindow, &TfrmPlayer::QueueChanged, this, &TMpris::PublishChanges);
  connect(&FWindow, &TfrmPlayer::SpeedChanged, this, [this] {
    // Positions move at the new rate from here.
    FLastPTSAge.restart();
    PublishChanges();
  });
  // Full screen comes and goes with the window's state.
  FWindow.installEventFilter(this);
}

TMpris::~TMpris() {
  FWindow.removeEventFilter(this);
  if (!Registered()) return;
  FConnection.unregisterService(FServiceName);
  FConnection.unregisterObject(QString::fromLatin1(kObjectPath));
}

bool TMpris::eventFilter(QObject* AWatched, QEvent* AEvent) {
  if (AWatched == &FWindow && AEvent->type() == QEvent::WindowStateChange) PublishChanges();
  return QObject::eventFilter(AWatched, AEvent);
}

// --- the state ---

bool TMpris::HasTrack() const { return FTrackOpen && FWindow.Player().PlayState() != psStop; }

QString TMpris::PlaybackStatus() const {
  if (!HasTrack()) return QStringLiteral("Stopped");
  return FWindow.Player().Paused() ? QStringLiteral("Paused") : QStringLiteral("Playing");
}

QString TMpris::TrackId() const { return QString::fromLatin1(kTrackIdPrefix) + QString::number(FTrackNumber); }

QVariantMap TMpris::Metadata() const {
  QVariantMap m;
  if (!HasTrack()) return m;
  TRUDuzivu& player = FWindow.Player();
  m.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(TrackId())));
  if (OpenedDuration > 0) m.insert(QStringLiteral("mpris:length"), static_cast<qlonglong>(OpenedDuration));
  const QString fileName = QString::fromStdString(player.FileName());
  QString title;
  if (const TFFDecoder* decoder = player.Decoder())
    if (const auto info = decoder->MediaInfo()) title = QString::fromStdString(info->File.Title).trimmed();
  const QFileInfo file(fileName);
  if (title.isEmpty()) title = file.fileName();
  m.insert(QStringLiteral("xesam:title"), title);
  // The window opens local files; a name that is a URL already stays as it is.
  const QUrl url =
      fileName.contains(QLatin1String("://")) ? QUrl(fileName) : QUrl::fromLocalFile(file.absoluteFilePath());
  m.insert(QStringLiteral("xesam:url"), url.toString(QUrl::FullyEncoded));
  return m;
}

int64_t TMpris::PositionUs() const { return HasTrack() ? std::max<int64_t>(FWindow.Player().CurrentPTS(), 0) : 0; }

double TMpris::Volume() const { return static_cast<double>(FWindow.Player().AudioVolume()) / kMaxAudioVolume; }

void TMpris::SetVolume(double AValue) {
  const int32_t volume = AudioVolumeOf(AValue);
  if (volume < 0) return;
  FWindow.Player().SetAudioVolume(volume);
  PublishChanges();
}

bool TMpris::Fullscreen() const { return FWindow.isFullScreen(); }

namespace {
QAction* FullScreenItem(const TfrmPlayer& AWindow) {
  return AWindow.findChild<QAction*>(QStringLiteral("PMFullScreen"));
}
}  // namespace

bool TMpris::CanSetFullscreen() const { return FullScreenItem(FWindow) != nullptr; }

void TMpris::SetFullscreen(bool AValue) {
  // As the user switches it: the menu item, which also lays the panel over the window.
  QAction* item = FullScreenItem(FWindow);
  if (item && Fullscreen() != AValue) item->trigger();
}

// --- seeks ---

void TMpris::SeekTo(int64_t APositionUs) {
  FWindow.Player().Seek(APositionUs, TSeekFlags{}, false);
  FSeekPending = true;
  FSeekTarget = APositionUs;
  FSeekTimer->start();
}

void TMpris::EmitSeeked(int64_t APositionUs) {
  FSeekPending = false;
  FSeekTimer->stop();
  emit FPlayer->Seeked(static_cast<qlonglong>(APositionUs));
}

void TMpris::PositionChanged(qint64 APTS) {
  // Reports made before a seek was done can still arrive after it was asked for; they follow on
  // from the ones before them. The first report from the new place jumps, or is at the target.
  bool jumped = false;
  if (FLastPTS >= 0) {
    const int64_t ahead = APTS - FLastPTS;
    const auto moved = static_cast<int64_t>(static_cast<double>(FLastPTSAge.elapsed()) * 1000.0 * Rate());
    const int64_t allowed = (FLastPlaying ? moved : 0) + kJumpSlackUs;
    jumped = ahead < -kJumpSlackUs || ahead > allowed;
  }
  if (jumped || (FSeekPending && std::llabs(APTS - FSeekTarget) <= kNearTargetUs)) EmitSeeked(APTS);
  FLastPTS = APTS;
  FLastPlaying = PlaybackStatus() == QLatin1String("Playing");
  FLastPTSAge.restart();
  // The volume has no event of its own (the control box sets it).
  if (FPublishedPlayer.value(QStringLiteral("Volume")).toDouble() != Volume()) PublishChanges();
}

void TMpris::FileOpened() {
  ++FTrackNumber;
  FTrackOpen = true;
  FLastPTS = -1;
  PublishChanges();
}

// --- PropertiesChanged ---

QVariantMap TMpris::RootProperties() const { return {{QStringLiteral("Fullscreen"), Fullscreen()}}; }

QVariantMap TMpris::PlayerProperties() const {
  const bool track = HasTrack();
  return {{QStringLiteral("PlaybackStatus"), PlaybackStatus()},
          {QStringLiteral("Metadata"), Metadata()},
          {QStringLiteral("Volume"), Volume()},
          {QStringLiteral("Rate"), Rate()},
          {QStringLiteral("CanPlay"), track},
          {QStringLiteral("CanPause"), track},
          {QStringLiteral("CanSeek"), track},
          {QStringLiteral("CanGoNext"), FWindow.CanGoNext()},
          {QStringLiteral("CanGoPrevious"), FWindow.CanGoPrevious()}};
}

void TMpris::PublishChanges() {
  if (!Registered()) return;
  PublishInterface(kRootInterface, RootProperties(), FPublishedRoot);
  PublishInterface(kPlayerInterface, PlayerProperties(), FPublishedPlayer);
}

void TMpris::PublishInterface(const char* AInterface, const QVariantMap& ANow, QVariantMap& APublished) {
  QVariantMap changed;
  for (auto it = ANow.cbegin(); it != ANow.cend(); ++it) {
    const auto was = APublished.constFind(it.key());
    if (was == APublished.cend() || was.value() != it.value()) changed.insert(it.key(), it.value());
  }
  if (changed.isEmpty()) return;
  APublished = ANow;
  QDBusMessage signal =
      QDBusMessage::createSignal(QString::fromLatin1(kObjectPath), QStringLiteral("org.freedesktop.DBus.Properties"),
                                 QStringLiteral("PropertiesChanged"));
  signal << QString::fromLatin1(AInterface) << changed << QStringList();
  FConnection.send(signal);
}

}  // namespace tw::app

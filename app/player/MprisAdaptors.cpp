// The media-player interfaces' methods and properties: the main window's own operations.
#include "player/MprisAdaptors.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QMetaObject>
#include <QUrl>
#include <memory>

#include "FFPlay/Player.h"
#include "player/AppGlobals.h"
#include "player/FileNames.h"
#include "player/Mpris.h"
#include "player/PlayerFrm.h"

namespace tw::app {

// --- org.mpris.MediaPlayer2 ---

TMprisRootAdaptor::TMprisRootAdaptor(TMpris& AOwner) : QDBusAbstractAdaptor(&AOwner), FOwner(AOwner) {}

bool TMprisRootAdaptor::fullscreen() const { return FOwner.Fullscreen(); }
void TMprisRootAdaptor::setFullscreen(bool AValue) { FOwner.SetFullscreen(AValue); }
bool TMprisRootAdaptor::canSetFullscreen() const { return FOwner.CanSetFullscreen(); }
QString TMprisRootAdaptor::identity() { return QString::fromUtf8(kProductName); }
QString TMprisRootAdaptor::desktopEntry() { return QStringLiteral("org.tarnwick.MediaPlayer"); }
QStringList TMprisRootAdaptor::supportedUriSchemes() {
  QStringList schemes;
  for (const char* scheme : kOpenedUriSchemes) schemes << QString::fromLatin1(scheme);
  return schemes;
}

QStringList TMprisRootAdaptor::supportedMimeTypes() {
  return {QStringLiteral("video/mp4"),       QStringLiteral("video/x-matroska"), QStringLiteral("video/webm"),
          QStringLiteral("video/quicktime"), QStringLiteral("video/x-msvideo"),  QStringLiteral("video/mpeg"),
          QStringLiteral("video/mp2t"),      QStringLiteral("video/ogg"),        QStringLiteral("audio/mpeg"),
          QStringLiteral("audio/flac"),      QStringLiteral("audio/x-wav"),      QStringLiteral("audio/ogg"),
          QStringLiteral("audio/aac"),       QStringLiteral("audio/mp4"),        QStringLiteral("audio/x-matroska")};
}

void TMprisRootAdaptor::Raise() { FOwner.Window().Raise(); }

void TMprisRootAdaptor::Quit() {
  // Queued: the caller's reply goes out before the window closes and the program ends.
  QMetaObject::invokeMethod(&FOwner.Window(), "close", Qt::QueuedConnection);
}

// --- org.mpris.MediaPlayer2.Player ---

TMprisPlayerAdaptor::TMprisPlayerAdaptor(TMpris& AOwner) : QDBusAbstractAdaptor(&AOwner), FOwner(AOwner) {}

QString TMprisPlayerAdaptor::playbackStatus() const { return FOwner.PlaybackStatus(); }
QVariantMap TMprisPlayerAdaptor::metadata() const { return FOwner.Metadata(); }
double TMprisPlayerAdaptor::volume() const { return FOwner.Volume(); }
void TMprisPlayerAdaptor::setVolume(double AValue) { FOwner.SetVolume(AValue); }
qlonglong TMprisPlayerAdaptor::position() const { return static_cast<qlonglong>(FOwner.PositionUs()); }
bool TMprisPlayerAdaptor::hasTrack() const { return FOwner.HasTrack(); }

// The window's pause button follows the player's state events, whoever paused.
void TMprisPlayerAdaptor::Pause() {
  if (FOwner.HasTrack()) FOwner.Window().Player().Pause();
}

void TMprisPlayerAdaptor::Play() {
  if (FOwner.HasTrack()) FOwner.Window().Player().Resume();
}

void TMprisPlayerAdaptor::PlayPause() {
  if (FOwner.HasTrack()) FOwner.Window().Player().TogglePause();
}

void TMprisPlayerAdaptor::Stop() {
  if (FOwner.Window().Player().PlayState() != psStop) FOwner.Window().StopPlayback();
}

bool TMprisPlayerAdaptor::canGoNext() const { return FOwner.Window().CanGoNext(); }
bool TMprisPlayerAdaptor::canGoPrevious() const { return FOwner.Window().CanGoPrevious(); }
void TMprisPlayerAdaptor::Next() { FOwner.Window().PlayNext(); }
void TMprisPlayerAdaptor::Previous() { FOwner.Window().PlayPrevious(); }

void TMprisPlayerAdaptor::Seek(qlonglong Offset) {
  int64_t target = 0;
  if (FOwner.HasTrack() && RelativeSeekTarget(FOwner.PositionUs(), Offset, OpenedDuration, target))
    FOwner.SeekTo(target);
}

void TMprisPlayerAdaptor::SetPosition(const QDBusObjectPath& TrackId, qlonglong Position) {
  if (FOwner.HasTrack() && AbsoluteSeekAccepted(TrackId.path(), FOwner.TrackId(), Position, OpenedDuration))
    FOwner.SeekTo(Position);
}

void TMprisPlayerAdaptor::OpenUri(const QString& Uri) {
  const QUrl url(Uri, QUrl::StrictMode);
  // The call's context is the exported object's, not the adaptor's.
  const QString scheme = url.scheme().toLower();
  bool supported = false;
  for (const char* known : kOpenedUriSchemes) supported = supported || scheme == QLatin1String(known);
  if (!url.isValid() || !supported || (!url.isLocalFile() && url.host().isEmpty())) {
    if (FOwner.calledFromDBus())
      FOwner.sendErrorReply(QDBusError::NotSupported, QStringLiteral("This kind of URI is not opened: ") + Uri);
    return;
  }
  // "%00" is a zero byte in the path: the system would stop the name there and open another file.
  if (url.isLocalFile() && url.path(QUrl::FullyEncoded).contains(QLatin1String("%00"))) {
    if (FOwner.calledFromDBus())
      FOwner.sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("A file name cannot hold a zero byte (%00): ") + Uri);
    return;
  }
  // A local file by its name's bytes, an address as it was given; it joins the play queue and
  // plays at once.
  const std::string name = url.isLocalFile() ? LocalFileOfUrl(url) : Uri.toUtf8().toStdString();
  const QString fileName = url.isLocalFile() ? url.toLocalFile() : Uri;
  TfrmPlayer& window = FOwner.Window();
  if (!FOwner.calledFromDBus()) {
    window.EnqueueAndPlay({name});
    return;
  }
  // The answer waits for the outcome of the open, which the window does not wait for: a file
  // that is slow to open keeps only its caller waiting. Starting it gives up an open still in
  // progress, whose outcome comes first: only the next one after the start is this call's.
  FOwner.setDelayedReply(true);
  const QDBusMessage call = FOwner.message();
  QDBusConnection bus = FOwner.connection();
  if (!window.EnqueueAndPlay({name})) {
    bus.send(call.createErrorReply(QDBusError::Failed, QStringLiteral("Cannot open ") + fileName));
    return;
  }
  auto connection = std::make_shared<QMetaObject::Connection>();
  *connection = QObject::connect(&window, &TfrmPlayer::OpenFinished, &FOwner,
                                 [call, bus, fileName, connection](bool AOpened) mutable {
                                   QObject::disconnect(*connection);
                                   bus.send(AOpened ? call.createReply()
                                                    : call.createErrorReply(QDBusError::Failed,
                                                                            QStringLiteral("Cannot open ") + fileName));
                                 });
}

}  // namespace tw::app

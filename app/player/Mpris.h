// The desktop's media-player interfaces on D-Bus (MPRIS 2): media keys, the desktop's media
// panels and command-line tools see the main window's playback and control it.
//
// TMpris is the object exported at /org/mpris/MediaPlayer2. It carries the two interfaces as
// adaptors (org.mpris.MediaPlayer2 and org.mpris.MediaPlayer2.Player, MprisAdaptors.h), follows
// the window's signals and publishes what changed with org.freedesktop.DBus.Properties'
// PropertiesChanged. Without a bus to register on it does nothing, silently.
#pragma once
#include <QDBusConnection>
#include <QDBusContext>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <cstdint>

#include "FFPlay/PlayerTypes.h"

class QTimer;

namespace tw::app {

class TfrmPlayer;
class TMprisPlayerAdaptor;

// Where a seek by AOffsetUs from APositionUs goes in a track of ADurationUs (0 or less: not
// known): before the start is the start; past the end is nowhere (false: the seek is dropped, as
// going on to a next track would be, and there is none).
bool RelativeSeekTarget(int64_t APositionUs, int64_t AOffsetUs, int64_t ADurationUs, int64_t& ATargetUs);
// Whether a seek to APositionUs of the track ATrackId goes ahead while ACurrentTrackId plays a
// track of ADurationUs: only for that track, and only to a position inside it.
bool AbsoluteSeekAccepted(const QString& ATrackId, const QString& ACurrentTrackId, int64_t APositionUs,
                          int64_t ADurationUs);
// The player's audio volume (0..kMaxAudioVolume) for a volume of 0..1 (outside: the nearer
// end); -1 for a value that is no number.
int32_t AudioVolumeOf(double AVolume);

// The calls' context (QDBusContext) is this object's: the adaptors answer errors through it.
class TMpris : public QObject, public QDBusContext {
  Q_OBJECT
 public:
  static constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";
  static constexpr const char* kServiceName = "org.mpris.MediaPlayer2.tarnwick";
  static constexpr const char* kRootInterface = "org.mpris.MediaPlayer2";
  static constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";
  // The track ids are AWindow's files in the order they were opened: kTrackIdPrefix + a number.
  static constexpr const char* kTrackIdPrefix = "/org/tarnwick/MediaPlayer/track/";

  // Exports the interfaces for AWindow on AConnection (the session bus by default) under
  // kServiceName, or kServiceName + ".instance<pid>" when another process holds that name. A
  // connection that is not connected leaves the object unregistered.
  explicit TMpris(TfrmPlayer& AWindow, const QDBusConnection& AConnection = QDBusConnection::sessionBus());
  ~TMpris() override;
  TMpris(const TMpris&) = delete;
  TMpris& operator=(const TMpris&) = delete;

  bool Registered() const { return !FServiceName.isEmpty(); }
  // The bus name owned, empty when not registered.
  QString ServiceName() const { return FServiceName; }

  // --- what the adaptors answer and do (on the window's thread) ---
  TfrmPlayer& Window() const { return FWindow; }
  // A file is open: stopped is the only state without one.
  bool HasTrack() const;
  QString PlaybackStatus() const;
  // The current track's description (a{sv}); empty without a track.
  QVariantMap Metadata() const;
  QString TrackId() const;
  int64_t PositionUs() const;
  double Volume() const;
  void SetVolume(double AValue);
  bool Fullscreen() const;
  bool CanSetFullscreen() const;
  void SetFullscreen(bool AValue);
  // The window's playback speed (MprisRate.cpp). SetRate: 0 pauses, as Pause does; other values
  // are held within the player's range; a value that is no number is ignored.
  double Rate() const;
  void SetRate(double AValue);
  // Seeks to APositionUs of the current track; Seeked follows once the player got there.
  void SeekTo(int64_t APositionUs);

  // Sends PropertiesChanged for every published property whose value differs from what was
  // published last.
  void PublishChanges();

 protected:
  bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

 private:
  void FileOpened();
  void PositionChanged(qint64 APTS);
  void EmitSeeked(int64_t APositionUs);
  QVariantMap RootProperties() const;
  QVariantMap PlayerProperties() const;
  void PublishInterface(const char* AInterface, const QVariantMap& ANow, QVariantMap& APublished);

  TfrmPlayer& FWindow;
  QDBusConnection FConnection;
  QString FServiceName;
  TMprisPlayerAdaptor* FPlayer = nullptr;
  QVariantMap FPublishedRoot;
  QVariantMap FPublishedPlayer;
  // The track: its number, and whether the window has opened it (set by the file-open event,
  // cleared when the playback stops).
  uint32_t FTrackNumber = 0;
  bool FTrackOpen = false;
  // A seek asked for over the bus: Seeked is sent with the first position the player reports
  // from the new place, or when FSeekTimer runs out.
  bool FSeekPending = false;
  int64_t FSeekTarget = 0;
  QTimer* FSeekTimer = nullptr;
  // The last reported position and when it came, to tell the window's own seeks (a jump the
  // playback cannot have made) from the playback moving on.
  int64_t FLastPTS = -1;
  bool FLastPlaying = false;
  QElapsedTimer FLastPTSAge;
};

}  // namespace tw::app

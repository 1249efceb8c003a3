// The two media-player interfaces of TMpris (Mpris.h) as D-Bus adaptors. Their properties,
// public slots and signals are what the bus sees, under the names the interfaces define; the
// work is TMpris's and the main window's.
#pragma once
#include <QDBusAbstractAdaptor>
#include <QDBusObjectPath>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace tw::app {

class TMpris;

// The kinds of URI OpenUri opens: local files, and the network protocols of the media library
// a person gives an address of.
inline constexpr const char* kOpenedUriSchemes[] = {"file", "http", "https", "rtmp", "rtmps", "rtsp", "rtsps",
                                                    "rtp",  "udp",  "tcp",   "srt",  "ftp",   "mms",  "mmsh"};

// org.mpris.MediaPlayer2: the application itself.
class TMprisRootAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
  Q_PROPERTY(bool CanQuit READ canQuit)
  Q_PROPERTY(bool Fullscreen READ fullscreen WRITE setFullscreen)
  Q_PROPERTY(bool CanSetFullscreen READ canSetFullscreen)
  Q_PROPERTY(bool CanRaise READ canRaise)
  Q_PROPERTY(bool HasTrackList READ hasTrackList)
  Q_PROPERTY(QString Identity READ identity)
  Q_PROPERTY(QString DesktopEntry READ desktopEntry)
  Q_PROPERTY(QStringList SupportedUriSchemes READ supportedUriSchemes)
  Q_PROPERTY(QStringList SupportedMimeTypes READ supportedMimeTypes)

 public:
  explicit TMprisRootAdaptor(TMpris& AOwner);

  static bool canQuit() { return true; }
  bool fullscreen() const;
  void setFullscreen(bool AValue);
  bool canSetFullscreen() const;
  static bool canRaise() { return true; }
  static bool hasTrackList() { return false; }
  static QString identity();
  static QString desktopEntry();
  static QStringList supportedUriSchemes();
  static QStringList supportedMimeTypes();

 public slots:
  // Shows the main window on top, restored when it was minimised, with the focus.
  void Raise();
  // Closes the main window, which ends the program (after the reply has gone out).
  void Quit();

 private:
  TMpris& FOwner;
};

// org.mpris.MediaPlayer2.Player: the playback of the window's file. Times are microseconds.
class TMprisPlayerAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
  Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
  Q_PROPERTY(double Rate READ rate WRITE setRate)
  Q_PROPERTY(QVariantMap Metadata READ metadata)
  Q_PROPERTY(double Volume READ volume WRITE setVolume)
  Q_PROPERTY(qlonglong Position READ position)
  Q_PROPERTY(double MinimumRate READ minimumRate)
  Q_PROPERTY(double MaximumRate READ maximumRate)
  Q_PROPERTY(bool CanGoNext READ canGoNext)
  Q_PROPERTY(bool CanGoPrevious READ canGoPrevious)
  Q_PROPERTY(bool CanPlay READ hasTrack)
  Q_PROPERTY(bool CanPause READ hasTrack)
  Q_PROPERTY(bool CanSeek READ hasTrack)
  Q_PROPERTY(bool CanControl READ canControl)

 public:
  explicit TMprisPlayerAdaptor(TMpris& AOwner);

  QString playbackStatus() const;
  // The playback's speed (MprisRate.cpp): a rate outside MinimumRate..MaximumRate is taken as the
  // nearer end, and 0 pauses.
  double rate() const;
  void setRate(double AValue);
  static double minimumRate();
  static double maximumRate();
  QVariantMap metadata() const;
  double volume() const;
  void setVolume(double AValue);
  qlonglong position() const;
  bool canGoNext() const;
  bool canGoPrevious() const;
  bool hasTrack() const;
  static bool canControl() { return true; }

 public slots:
  // The next or previous file of the window's play queue; nothing at either end.
  void Next();
  void Previous();
  void Pause();
  void PlayPause();
  void Stop();
  void Play();
  // AOffset from the current position; before the start means the start, past the end nothing
  // (as Next, which has nowhere to go).
  void Seek(qlonglong Offset);
  // To APosition of the track TrackId; ignored for another track, or a position outside it.
  void SetPosition(const QDBusObjectPath& TrackId, qlonglong Position);
  // Opens a file:// URI or a network address (kOpenedUriSchemes) as the next entry of the play
  // queue, at once; other schemes, a path with a zero byte ("%00": the system would open another
  // file) and what cannot be played answer an error.
  void OpenUri(const QString& Uri);

 signals:
  // The position jumped (a seek), to APosition.
  void Seeked(qlonglong Position);

 private:
  TMpris& FOwner;
};

}  // namespace tw::app

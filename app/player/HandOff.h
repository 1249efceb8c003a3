// Handing files to the running player: a second start of the program (a double click in the
// file manager, "Open With") gives its files or addresses to the window that already runs and
// ends. The running player listens on the session bus (org.tarnwick.MediaPlayer) and, for a
// login without one, on a local socket in the user's private runtime folder; the second start
// tries the bus first, then the socket.
#pragma once
#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <functional>
#include <string>
#include <vector>

class QLocalServer;

namespace tw::app {

inline constexpr const char* kHandOffService = "org.tarnwick.MediaPlayer";
inline constexpr const char* kHandOffPath = "/org/tarnwick/MediaPlayer";
inline constexpr const char* kHandOffInterface = "org.tarnwick.MediaPlayer.Instance";

// The local socket of the running player, beside its instance lock.
std::string HandOffSocketPath();

// The name to hand over for the command-line argument AArgument (its bytes), given in the
// folder ACurrentFolder: an address as it is, a file by its absolute path (the running player
// has a folder of its own). Empty for a name that cannot be opened (a file URL with "%00").
std::string HandOffName(const std::string& AArgument, const std::string& ACurrentFolder);

// The running player's side. AOnOpen gets the names handed over (none: only raise the window).
class THandOffServer : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.tarnwick.MediaPlayer.Instance")
 public:
  using TOpenEvent = std::function<void(const std::vector<std::string>& ANames)>;
  explicit THandOffServer(TOpenEvent AOnOpen, const QDBusConnection& AConnection = QDBusConnection::sessionBus(),
                          const std::string& ASocketPath = HandOffSocketPath());
  ~THandOffServer() override;
  THandOffServer(const THandOffServer&) = delete;
  THandOffServer& operator=(const THandOffServer&) = delete;

  bool OnBus() const { return FOnBus; }
  bool OnSocket() const;

 public slots:
  // The names, each escaped as EscapedName does (any byte survives the bus's strings).
  Q_SCRIPTABLE void Open(const QStringList& ANames);

 private:
  void Deliver(const std::vector<std::string>& ANames);
  TOpenEvent FOnOpen;
  QDBusConnection FConnection;
  bool FOnBus = false;
  QLocalServer* FServer = nullptr;
};

// The second start's side: hands ANames to the running player, over the bus or the socket,
// trying again for up to ATimeoutMs while the player is still starting. False, with the reason
// in AError, when nobody took them.
bool HandOff(const std::vector<std::string>& ANames, int ATimeoutMs, QString& AError,
             const std::string& ASocketPath = HandOffSocketPath());

}  // namespace tw::app

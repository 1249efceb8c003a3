/*
 * Passes file names from a second start of the program to the instance already running, and
 * receives them there. A sender escapes each name and tries the session bus first, then a local
 * socket placed beside the instance lock. It retries every 100 ms until the timeout.
 * THandOffServer in the running instance serves both routes: an object exported on the bus, and a
 * QLocalServer that reads lines up to an empty line and answers "OK". Both routes unescape the
 * names and end in Deliver, which hands them to the callback.
 */
#include "player/HandOff.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <memory>

#include "Platform/InstanceLock.h"
#include "player/AppGlobals.h"
#include "player/FileNames.h"
#include "player/History.h"
#include "player/PlayQueue.h"

namespace tw::app {

namespace {

// A message on the socket: one escaped name per line, then an empty line. The answer is "OK".
constexpr qint64 kMaxMessageBytes = 4 * 1024 * 1024;

// A line that UnescapedName rejects is dropped, so one bad line does not lose the others.
std::vector<std::string> Unescaped(const QList<QByteArray>& ALines) {
  std::vector<std::string> names;
  for (const QByteArray& line : ALines) {
    std::string name;
    if (UnescapedName(line.toStdString(), name)) names.push_back(name);
  }
  return names;
}

// Returns false with AError untouched when there is no bus or no registered service, so the caller
// goes on to the socket; a failed or timed-out call sets AError.
bool HandOffOverBus(const QStringList& AEscaped, QString& AError) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  QDBusConnectionInterface* names = bus.interface();
  if (!names || !names->isServiceRegistered(QString::fromLatin1(kHandOffService)).value()) return false;
  QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kHandOffService), QString::fromLatin1(kHandOffPath),
                                                     QString::fromLatin1(kHandOffInterface), QStringLiteral("Open"));
  call << AEscaped;
  const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
  if (reply.type() == QDBusMessage::ReplyMessage) return true;
  AError = reply.errorMessage();
  return false;
}

// Three waits in turn: 1 s to connect, 3 s to write, then up to 5 s for the answer.
bool HandOffOverSocket(const QStringList& AEscaped, const std::string& ASocketPath, QString& AError) {
  QLocalSocket socket;
  socket.connectToServer(QFile::decodeName(QByteArray::fromStdString(ASocketPath)));
  if (!socket.waitForConnected(1000)) {
    AError = socket.errorString();
    return false;
  }
  QByteArray message;
  // HandOff built each string with fromLatin1, so toLatin1 gives back the same bytes.
  for (const QString& name : AEscaped) message += name.toLatin1() + '\n';
  message += '\n';
  socket.write(message);
  if (!socket.waitForBytesWritten(3000)) {
    AError = socket.errorString();
    return false;
  }
  QByteArray answer;
  QDeadlineTimer deadline(5000);
  // Reads until a newline arrives or 5 s pass. Each wait gets at least 1 ms, and a failed wait
  // (closed socket, timeout) ends the loop at once.
  while (!answer.contains('\n') && !deadline.hasExpired())
    if (socket.waitForReadyRead(static_cast<int>(std::max<qint64>(deadline.remainingTime(), 1))))
      answer += socket.readAll();
    else
      break;
  // Any other answer, including none, gets a fixed message rather than the socket's own error.
  if (answer.startsWith("OK\n")) return true;
  AError = QStringLiteral("the running player did not answer");
  return false;
}

}  // namespace

// Keeps the lock path up to its last "/" and appends the socket name. A path without "/" gives the
// bare name, since npos + 1 wraps to 0.
std::string HandOffSocketPath() {
  const std::string lock = platform::InstanceLockPath(kProductName);
  return lock.substr(0, lock.rfind('/') + 1) + "tarnwick-player.socket";
}

// A relative name is made absolute against the sender's folder, because the running player has its
// own. Example: "a.mkv" in "/home/u" gives "/home/u/a.mkv"; with an empty folder it gives
// "/a.mkv".
std::string HandOffName(const std::string& AArgument, const std::string& ACurrentFolder) {
  const std::string name = FileOfArgumentBytes(AArgument);
  if (name.empty() || IsAddress(name) || name[0] == '/') return name;
  return ACurrentFolder + (ACurrentFolder.empty() || ACurrentFolder.back() != '/' ? "/" : "") + name;
}

THandOffServer::THandOffServer(TOpenEvent AOnOpen, const QDBusConnection& AConnection, const std::string& ASocketPath)
    : FOnOpen(std::move(AOnOpen)), FConnection(AConnection) {
  // The object is registered before the name; when the name cannot be taken the object is
  // withdrawn, so FOnBus alone tells the destructor what to undo.
  if (FConnection.isConnected() &&
      FConnection.registerObject(QString::fromLatin1(kHandOffPath), this, QDBusConnection::ExportScriptableSlots)) {
    FOnBus = FConnection.registerService(QString::fromLatin1(kHandOffService));
    if (!FOnBus) FConnection.unregisterObject(QString::fromLatin1(kHandOffPath));
  }
  // The socket too: a start from a session without the bus (another terminal) finds it. Whoever
  // holds the instance lock owns the name; a socket left by a killed player goes.
  const QString path = QFile::decodeName(QByteArray::fromStdString(ASocketPath));
  QLocalServer::removeServer(path);
  FServer = new QLocalServer(this);
  // Only the same user may connect to the socket.
  FServer->setSocketOptions(QLocalServer::UserAccessOption);
  if (!FServer->listen(path)) return;
  // Each connection has its own buffer, shared with its readyRead handler, so a message arriving
  // in pieces is joined.
  connect(FServer, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = FServer->nextPendingConnection()) {
      connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      auto buffer = std::make_shared<QByteArray>();
      connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] {
        *buffer += socket->readAll();
        // A sender that passes 4 MiB without the closing empty line is cut off.
        if (buffer->size() > kMaxMessageBytes) {
          socket->abort();
          return;
        }
        // A buffer starting with "\n" is an empty list; otherwise the message ends at the first
        // "\n\n". Example: "a\nb\n\n" gives end 3 and the lines "a" and "b".
        const qsizetype end = buffer->startsWith('\n') ? 0 : buffer->indexOf("\n\n");
        if (end < 0) return;
        const std::vector<std::string> names = end == 0 ? std::vector<std::string>{} : Unescaped(buffer->left(end).split('\n'));
        // Bytes after the closing empty line in the same read are discarded with the buffer.
        buffer->clear();
        // Answered before Deliver, so the sender stops waiting even when opening takes long.
        socket->write("OK\n");
        socket->flush();
        Deliver(names);
      });
    }
  });
}

THandOffServer::~THandOffServer() {
  if (FOnBus) {
    FConnection.unregisterService(QString::fromLatin1(kHandOffService));
    FConnection.unregisterObject(QString::fromLatin1(kHandOffPath));
  }
  if (FServer) FServer->close();
}

bool THandOffServer::OnSocket() const { return FServer && FServer->isListening(); }

// The bus route gets the same escaped strings as the socket and turns them back into bytes the
// same way.
void THandOffServer::Open(const QStringList& ANames) {
  QList<QByteArray> lines;
  for (const QString& name : ANames) lines << name.toLatin1();
  Deliver(Unescaped(lines));
}

void THandOffServer::Deliver(const std::vector<std::string>& ANames) {
  if (FOnOpen) FOnOpen(ANames);
}

// Each round tries the bus, then the socket, and AError keeps the last failure. The deadline is
// checked only after an attempt, so even a zero timeout tries once.
bool HandOff(const std::vector<std::string>& ANames, int ATimeoutMs, QString& AError, const std::string& ASocketPath) {
  QStringList escaped;
  for (const std::string& name : ANames) escaped << QString::fromLatin1(EscapedName(name).c_str());
  QDeadlineTimer deadline(ATimeoutMs);
  for (;;) {
    if (HandOffOverBus(escaped, AError) || HandOffOverSocket(escaped, ASocketPath, AError)) return true;
    if (deadline.hasExpired()) return false;
    // The running player may still be starting.
    QThread::msleep(100);
  }
}

}  // namespace tw::app

// The desktop's media-player interfaces (MPRIS 2) as other programs use them: the real main
// window exported on a session bus of the test's own (a private dbus-daemon), driven from outside
// the process with dbus-send, whose printed replies show the values and their D-Bus types; the
// signals are watched on a second connection, so they have gone through the bus as well.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "PlayerWindowFixture.h"
#include "PrivateBus.h"
#include "player/AppGlobals.h"
#include "player/Mpris.h"

namespace tw::test {
namespace {

const QString kService = QStringLiteral("org.mpris.MediaPlayer2.tarnwick");
const QString kPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kRoot = QStringLiteral("org.mpris.MediaPlayer2");
const QString kPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

bool HaveBusTools() {
  return !QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty() &&
         !QStandardPaths::findExecutable(QStringLiteral("dbus-send")).isEmpty();
}

// Wrapped in do/while(0) so that it acts as a single statement after an if. GTEST_SKIP returns
// from the function it is written in, so the macro must stand directly in a SetUp or a test body,
// not in a helper.
#define TW_REQUIRE_BUS_TOOLS()                                                        \
  do {                                                                                \
    if (!HaveBusTools()) GTEST_SKIP() << "dbus-daemon or dbus-send is not installed"; \
  } while (0)

// Ok is true only when dbus-send exited normally with code 0. Out and Err hold its stdout and
// stderr. On a timeout, Err carries a fixed message and Ok stays false.
struct TReply {
  bool Ok = false;
  QString Out;
  QString Err;
};

// dbus-send --print-reply to ADest on the bus at AAddress. The answer may come from this
// process, so the event loop runs while it waits.
TReply DBusSend(const QString& AAddress, const QString& ADest, const QStringList& AArgs) {
  QProcess p;
  // The 20000 ms reply timeout given to dbus-send is shorter than the 30000 ms wait below, so a
  // call that gets no answer normally ends with dbus-send's own error before the process has to be
  // killed.
  p.start(QStringLiteral("dbus-send"),
          QStringList{QStringLiteral("--print-reply"), QStringLiteral("--reply-timeout=20000"),
                      QStringLiteral("--bus=") + AAddress, QStringLiteral("--dest=") + ADest} +
              AArgs);
  TReply r;
  // Waiting goes through WaitUntil rather than a blocking waitForFinished, so calls arriving at
  // this process's connection are still served. On either failure the child is killed and reaped
  // for up to 5 s, so no dbus-send is left running into the next test.
  if (!p.waitForStarted(10000) || !WaitUntil([&] { return p.state() == QProcess::NotRunning; }, 30000)) {
    p.kill();
    p.waitForFinished(5000);
    r.Err = QStringLiteral("dbus-send did not finish");
    return r;
  }
  // The output is read only after the process has exited, so the whole printed reply is there.
  r.Out = QString::fromUtf8(p.readAllStandardOutput());
  r.Err = QString::fromUtf8(p.readAllStandardError());
  // dbus-send exits non-zero when an error reply comes back and prints the error name on stderr.
  // The OpenUri tests look for that name in Err.
  r.Ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  return r;
}

// The value of a printed reply to Properties.Get: "string \"Paused\"", "int64 5000000", ...
QString VariantText(const QString& AOut) {
  // Static, so the pattern is compiled once. Only the first line that starts with "variant"
  // counts. For example, "   variant       int64 5000000" gives "int64 5000000". For a container
  // value, only its first printed line comes back, such as "array [".
  static const QRegularExpression variant(QStringLiteral("^\\s*variant\\s+(.*)$"));
  for (const QString& line : AOut.split(QLatin1Char('\n'))) {
    const auto m = variant.match(line);
    if (m.hasMatch()) return m.captured(1).simplified();
  }
  // Empty when no line matched, for instance on a failed call with no output. Comparisons against
  // the result then fail with the empty text shown, instead of crashing.
  return {};
}

// The entries of a printed a{sv}: key -> "type value".
QMap<QString, QString> DictEntries(const QString& AOut) {
  // dbus-send prints each dict entry as a key line such as `string "xesam:title"`, followed
  // directly by a `variant ...` line. Only such adjacent pairs become entries. A key that appears
  // twice keeps its last value, because insert overwrites.
  static const QRegularExpression key(QStringLiteral("^\\s*string \"(.*)\"$"));
  static const QRegularExpression variant(QStringLiteral("^\\s*variant\\s+(.*)$"));
  QMap<QString, QString> entries;
  const QStringList lines = AOut.split(QLatin1Char('\n'));
  // The loop stops one line early so that lines[i + 1] always exists. Output of fewer than two
  // lines yields an empty map.
  for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
    const auto k = key.match(lines[i]);
    const auto v = variant.match(lines[i + 1]);
    if (k.hasMatch() && v.hasMatch()) entries.insert(k.captured(1), v.captured(1).simplified());
  }
  return entries;
}

// The first value of a printed reply of a method ("boolean true").
QString ReplyValue(const QString& AOut) { return AOut.section(QLatin1Char('\n'), 1, 1).simplified(); }

// Builds the form in which dbus-send prints a string value. Quotes inside AText are not escaped,
// so texts containing '"' do not round-trip.
QString Quoted(const QString& AText) { return QStringLiteral("string \"") + AText + QLatin1Char('"'); }

// "int64 5000000" -> 5000000; INT64_MIN for anything else.
int64_t Int64Of(const QString& AText) {
  // The prefix check makes "uint64 5" or "double 1" yield the sentinel. mid(6) skips the six
  // characters of "int64 ", so "int64 -5000000" gives -5000000.
  if (!AText.startsWith(QLatin1String("int64 "))) return INT64_MIN;
  bool ok = false;
  const qlonglong v = AText.mid(6).toLongLong(&ok);
  return ok ? v : INT64_MIN;
}

}  // namespace

// What the interfaces send, as another program on the bus receives it.
class TSignalRecorder : public QObject {
  Q_OBJECT
 public:
  // One received PropertiesChanged signal: the interface it names and its changed values. The list
  // of invalidated names is dropped.
  struct TChange {
    QString Interface;
    QVariantMap Changed;
  };
  // Both vectors are kept in arrival order. Tests take size() before an action and look only at
  // entries after that index. Seeks holds positions in microseconds.
  std::vector<TChange> Changes;
  std::vector<qlonglong> Seeks;

  // The last published value of AName of AInterface since change number AFrom (invalid: none).
  QVariant ChangedSince(size_t AFrom, const QString& AInterface, const QString& AName) const {
    // Every matching change overwrites value, so the latest one wins. With changes [Volume 0.25,
    // Volume 0.75], AFrom 0 or 1 gives 0.75, and AFrom 2 gives an invalid QVariant.
    QVariant value;
    for (size_t i = AFrom; i < Changes.size(); ++i)
      if (Changes[i].Interface == AInterface && Changes[i].Changed.contains(AName))
        value = Changes[i].Changed.value(AName);
    return value;
  }

 public slots:
  // The parameter list must match the SLOT() string in Observe. That string-based connect is
  // resolved by signature at run time, and it fails if the two differ.
  void PropertiesChanged(const QString& AInterface, const QVariantMap& AChanged, const QStringList&) {
    Changes.push_back({AInterface, AChanged});
  }
  // qlonglong matches the signal's 64-bit signed position argument.
  void Seeked(qlonglong APosition) { Seeks.push_back(APosition); }
};

namespace {

// Never reset, so every connection made in this test binary gets a new name (tw-mpris-1,
// tw-mpris-2, ...). QDBusConnection::connectToBus returns the existing connection when a name is
// reused.
int GConnections = 0;

// Each test gets its own private bus, one connection to it, and a TMpris over the fixture's
// window. Calls come in from dbus-send or playerctl child processes, and signals are seen on
// further connections of this process.
class Mpris : public PlayerWindowTest {
 public:
  // The order matters: the bus tools are checked before the base fixture opens anything. The bus
  // must be started before Connect, which uses Bus.Address(). TMpris is built only once the
  // connection is up, and it must then hold the well-known name.
  void SetUp() override {
    TW_REQUIRE_BUS_TOOLS();
    PlayerWindowTest::SetUp();
    // A skip or a fatal assertion inside the base SetUp only leaves that function, so this SetUp
    // has to stop here by itself.
    if (IsSkipped() || HasFatalFailure()) return;
    QString error;
    ASSERT_TRUE(Bus.Start(error)) << error.toStdString();
    Connection = Connect();
    ASSERT_TRUE(Connection.isConnected()) << Connection.lastError().message().toStdString();
    Object = std::make_unique<app::TMpris>(*Window, Connection);
    ASSERT_TRUE(Object->Registered());
    ASSERT_EQ(Object->ServiceName(), kService);
  }

  // Object is released first, before the connections are closed and before the base teardown,
  // because it was built over *Window and Connection. The bus daemon is stopped last, once no
  // connection of this process uses it.
  void TearDown() override {
    Object.reset();
    for (const QString& name : ConnectionNames) QDBusConnection::disconnectFromBus(name);
    PlayerWindowTest::TearDown();
    Bus.Stop();
  }

  // A connection of its own to the private bus.
  QDBusConnection Connect() {
    // constLast is the name just appended. TearDown disconnects every recorded name.
    ConnectionNames << QStringLiteral("tw-mpris-%1").arg(++GConnections);
    return QDBusConnection::connectToBus(Bus.Address(), ConnectionNames.constLast());
  }

  // ADest defaults to the player's service name. The ownership checks pass the bus daemon's own
  // name instead.
  TReply Send(const QStringList& AArgs, const QString& ADest = kService) const {
    return DBusSend(Bus.Address(), ADest, AArgs);
  }
  // dbus-send takes the object path, then interface.member, then typed arguments. Call("Seek",
  // {"int64:-5000000"}) therefore runs with [kPath, "org.mpris.MediaPlayer2.Player.Seek",
  // "int64:-5000000"].
  TReply CallOn(const QString& AInterface, const QString& AMethod, const QStringList& AArgs = {}) const {
    return Send(QStringList{kPath, AInterface + QLatin1Char('.') + AMethod} + AArgs);
  }
  TReply Call(const QString& AMethod, const QStringList& AArgs = {}) const { return CallOn(kPlayer, AMethod, AArgs); }
  // Properties.Get takes the interface name and the property name as two strings.
  TReply GetReply(const QString& AInterface, const QString& AName) const {
    return Send({kPath, kProperties + QStringLiteral(".Get"), QStringLiteral("string:") + AInterface,
                 QStringLiteral("string:") + AName});
  }
  // EXPECT rather than ASSERT: a failed call is recorded, but the caller still gets text back
  // (empty), so its own comparison reports too. Results look like `string "Playing"` or "double
  // 0.5".
  QString Get(const QString& AName, const QString& AInterface = kPlayer) const {
    const TReply r = GetReply(AInterface, AName);
    EXPECT_TRUE(r.Ok) << AName.toStdString() << ": " << r.Err.toStdString();
    return VariantText(r.Out);
  }
  // AVariant must be in dbus-send's form, such as "variant:double:0.25". The reply is returned
  // unchecked, so tests can also expect a refusal.
  TReply Set(const QString& AName, const QString& AVariant, const QString& AInterface = kPlayer) const {
    return Send({kPath, kProperties + QStringLiteral(".Set"), QStringLiteral("string:") + AInterface,
                 QStringLiteral("string:") + AName, AVariant});
  }
  // Values keep dbus-send's "type value" text, for example `string "titled.mkv"`. The map is empty
  // when the call fails or the dictionary has no entries.
  QMap<QString, QString> Metadata() const {
    const TReply r = GetReply(kPlayer, QStringLiteral("Metadata"));
    EXPECT_TRUE(r.Ok) << r.Err.toStdString();
    return DictEntries(r.Out);
  }
  // The track id published in the metadata ("/org/..."), empty without one.
  QString TrackId() const {
    // An object-path value prints as `object path "/..."`. The anchored pattern gives an empty
    // result for any other type or a missing entry.
    static const QRegularExpression path(QStringLiteral("^object path \"(.*)\"$"));
    const auto m = path.match(Metadata().value(QStringLiteral("mpris:trackid")));
    return m.hasMatch() ? m.captured(1) : QString();
  }

  // Watches the interfaces' signals on a connection of its own.
  void Observe() {
    // A new recorder replaces any earlier one. Tests that read Observer must call Observe first,
    // since Observer is null until then.
    Observer = std::make_unique<TSignalRecorder>();
    QDBusConnection c = Connect();
    ASSERT_TRUE(c.isConnected());
    ASSERT_TRUE(c.connect(kService, kPath, kProperties, QStringLiteral("PropertiesChanged"), Observer.get(),
                          SLOT(PropertiesChanged(QString, QVariantMap, QStringList))));
    ASSERT_TRUE(c.connect(kService, kPath, kPlayer, QStringLiteral("Seeked"), Observer.get(), SLOT(Seeked(qlonglong))));
    // A round trip through the bus: the match rules are in place before anything is sent.
    ASSERT_TRUE(c.interface()->isServiceRegistered(kService).value());
  }

  // Waits for a Seeked after the first ASeen ones; its position, or INT64_MIN.
  int64_t NextSeeked(size_t ASeen) {
    // ASeen is the count taken before the action. The value returned is the first new signal, at
    // index ASeen, not the last, so a later extra Seeked cannot stand in for this one. The wait
    // lasts up to 10 s.
    if (!WaitUntil([&] { return Observer->Seeks.size() > ASeen; }, 10000)) return INT64_MIN;
    return Observer->Seeks[ASeen];
  }

  // While paused, the button reads "Play"; while playing, it reads "Pause".
  QString PauseCaption() const { return Button("btnPause")->text(); }

  // playerctl, a desktop's command-line client, on the private bus for the player named
  // "tarnwick": its printed answer, trimmed ("" when it failed or is not installed).
  QString PlayerCtl(const QStringList& AArgs) const {
    // playerctl finds players on the session bus, so the child's environment points
    // DBUS_SESSION_BUS_ADDRESS at the private bus. Everything else is inherited.
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), Bus.Address());
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("playerctl"), QStringList{QStringLiteral("--player=tarnwick")} + AArgs);
    // The answer comes from this process: the event loop runs while it waits.
    if (!p.waitForStarted(10000) || !WaitUntil([&] { return p.state() == QProcess::NotRunning; }, 20000)) {
      // A child that neither starts nor ends in time is killed and reaped, and the result is "" as
      // for a missing tool. A non-zero exit is not checked: whatever was printed is still
      // returned.
      p.kill();
      p.waitForFinished(5000);
      return {};
    }
    // Trimmed, so "Playing\n" compares equal to "Playing".
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
  }

  TPrivateBus Bus;
  // QDBusConnection has no default constructor. The empty name gives a connection that is not
  // connected until SetUp assigns the one from Connect().
  QDBusConnection Connection{QString()};
  QStringList ConnectionNames;
  std::unique_ptr<app::TMpris> Object;
  std::unique_ptr<TSignalRecorder> Observer;
};

// Pause and Play are each sent twice in a row to check that repeating them changes nothing.
// PlayPause toggles from whatever state the previous step left.
TEST_F(Mpris, PauseAndPlayFromOutsideKeepThePlayerAndThePauseButtonInStep) {
  OpenAndPlay("seek-30s.mp4");
  ASSERT_EQ(Get(QStringLiteral("PlaybackStatus")), Quoted(QStringLiteral("Playing")));
  struct TStep {
    const char* Method;
    bool Paused;
    const char* Status;
    const char* Caption;  // the pause button offers the other state
  };
  const TStep steps[] = {
      {"Pause", true, "Paused", "Play"},     {"Pause", true, "Paused", "Play"},
      {"Play", false, "Playing", "Pause"},   {"Play", false, "Playing", "Pause"},
      {"PlayPause", true, "Paused", "Play"}, {"PlayPause", false, "Playing", "Pause"},
      {"PlayPause", true, "Paused", "Play"}, {"Play", false, "Playing", "Pause"},
  };
  int n = 0;
  for (const TStep& s : steps) {
    // n numbers the steps in failure messages, so that a repeated method can be told apart.
    SCOPED_TRACE(testing::Message() << "step " << ++n << ": " << s.Method);
    const TReply r = Call(QString::fromLatin1(s.Method));
    ASSERT_TRUE(r.Ok) << r.Err.toStdString();
    EXPECT_EQ(Player().Paused(), s.Paused);
    EXPECT_EQ(Get(QStringLiteral("PlaybackStatus")), Quoted(QString::fromLatin1(s.Status)));
    // Paused and PlaybackStatus must already be right when the call has returned. The button
    // caption is polled for up to 5 s.
    ASSERT_TRUE(WaitUntil([&] { return PauseCaption() == QLatin1String(s.Caption); }, 5000))
        << "caption " << PauseCaption().toStdString();
  }
  // Playing again, the position moves on.
  const int64_t at = Int64Of(Get(QStringLiteral("Position")));
  // Position is in microseconds: within 5 s it must pass the first reading by more than 200000,
  // that is 0.2 s. Every poll reads it again over the bus.
  EXPECT_TRUE(WaitUntil([&] { return Int64Of(Get(QStringLiteral("Position"))) > at + 200000; }, 5000));
}

TEST_F(Mpris, SeekAndSetPositionMoveThePlaybackAndPositionReadsItBack) {
  ASSERT_NO_FATAL_FAILURE(Observe());
  OpenAndPlay("seek-30s.mp4");  // a key frame each second: the targets below are on them
  // Paused, the position stays where each seek leaves it, so Seconds() and Position can be
  // compared without drift.
  ASSERT_TRUE(Call(QStringLiteral("Pause")).Ok);
  const QString track = TrackId();
  // SetPosition is accepted only with the current track's id, so the id is read after the file has
  // opened.
  ASSERT_TRUE(track.startsWith(QLatin1String("/org/tarnwick/MediaPlayer/track/"))) << track.toStdString();
  struct TCase {
    const char* Name;
    QStringList Call;
    double Expected;  // seconds
  };
  // Expected targets build on the previous case: 20 s, then 20 − 5 = 15, then 15 + 8 = 23. Then 23
  // − 100 is held at 0, and finally the absolute 12 s. The offsets are in microseconds.
  const std::vector<TCase> cases = {
      {"SetPosition 20 s",
       {QStringLiteral("SetPosition"), QStringLiteral("objpath:") + track, QStringLiteral("int64:20000000")},
       20},
      {"Seek back 5 s", {QStringLiteral("Seek"), QStringLiteral("int64:-5000000")}, 15},
      {"Seek on 8 s", {QStringLiteral("Seek"), QStringLiteral("int64:8000000")}, 23},
      {"Seek back before the start", {QStringLiteral("Seek"), QStringLiteral("int64:-100000000")}, 0},
      {"SetPosition 12 s",
       {QStringLiteral("SetPosition"), QStringLiteral("objpath:") + track, QStringLiteral("int64:12000000")},
       12},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Taken before the call, so that NextSeeked waits for the signal of this case only.
    const size_t seen = Observer->Seeks.size();
    // The first list element is the method name. The rest are its typed arguments.
    const TReply r = Call(c.Call.constFirst(), c.Call.mid(1));
    ASSERT_TRUE(r.Ok) << r.Err.toStdString();
    const int64_t seeked = NextSeeked(seen);
    ASSERT_NE(seeked, INT64_MIN) << "no Seeked";
    // Microseconds divided by 1e6 give seconds; the announced target may be off by up to 0.3 s.
    EXPECT_NEAR(static_cast<double>(seeked) / 1e6, c.Expected, 0.3);
    // The player got there, and Position says where it is.
    EXPECT_TRUE(WaitUntil([&] { return std::fabs(Seconds() - c.Expected) <= 0.3; }, 10000)) << Seconds();
    const int64_t position = Int64Of(Get(QStringLiteral("Position")));
    // The Position property must agree with the player's own clock to within 0.05 s.
    EXPECT_NEAR(static_cast<double>(position) / 1e6, Seconds(), 0.05);
  }
  // Seeking while paused leaves the player paused.
  EXPECT_TRUE(Player().Paused());
  EXPECT_EQ(Get(QStringLiteral("PlaybackStatus")), Quoted(QStringLiteral("Paused")));
}

// The targets of the two seeks of the interface: where they go, and when they go nowhere.
TEST(MprisSeekTargets, RelativeSeek) {
  struct TCase {
    int64_t Position, Offset, Duration;
    bool Goes;
    int64_t Target;
  };
  // Position plus offset is held at 0 below the start, and 5 − 6 s gives 0. Exactly the length, 5
  // + 25 = 30 s, still goes, but one microsecond more does not. INT64_MAX offsets must not wrap
  // around. A duration of 0 or −1 sets no end, so INT64_MAX−1 + INT64_MAX is held at INT64_MAX.
  const TCase cases[] = {
      {5000000, 3000000, 30000000, true, 8000000},
      {5000000, -3000000, 30000000, true, 2000000},
      {5000000, -6000000, 30000000, true, 0},         // before the start: the start
      {5000000, 25000000, 30000000, true, 30000000},  // to the very end
      {5000000, 25000001, 30000000, false, 0},        // past the end: nowhere
      {5000000, INT64_MAX, 30000000, false, 0},       // no overflow
      {5000000, INT64_MIN, 30000000, true, 0},
      {INT64_MAX - 1, INT64_MAX, 0, true, INT64_MAX},  // length unknown: no end to pass
      {5000000, 100000000, 0, true, 105000000},
      {5000000, 100000000, -1, true, 105000000},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Position << " + " << c.Offset << " of " << c.Duration);
    // Preset to −1 and compared only when the seek goes, so a refusal need not write it.
    int64_t target = -1;
    EXPECT_EQ(app::RelativeSeekTarget(c.Position, c.Offset, c.Duration, target), c.Goes);
    if (c.Goes) {
      EXPECT_EQ(target, c.Target);
    }
  }
}

TEST(MprisSeekTargets, SetPositionOnlyForTheCurrentTrackAndInsideIt) {
  const QString current = QStringLiteral("/org/tarnwick/MediaPlayer/track/3");
  struct TCase {
    const char* Track;
    int64_t Position, Duration;
    bool Goes;
  };
  // Only an exact match with the current track id goes: "/track/30" is refused, although it starts
  // with "/track/3". Both 0 and the full length (8000000) are accepted, 8000001 and −1 are not,
  // and a length of 0 sets no upper bound.
  const TCase cases[] = {
      {"/org/tarnwick/MediaPlayer/track/3", 2000000, 8000000, true},
      {"/org/tarnwick/MediaPlayer/track/3", 0, 8000000, true},
      {"/org/tarnwick/MediaPlayer/track/3", 8000000, 8000000, true},
      {"/org/tarnwick/MediaPlayer/track/3", 8000001, 8000000, false},
      {"/org/tarnwick/MediaPlayer/track/3", -1, 8000000, false},
      {"/org/tarnwick/MediaPlayer/track/3", 50000000, 0, true},  // length unknown
      {"/org/tarnwick/MediaPlayer/track/2", 2000000, 8000000, false},
      {"/org/tarnwick/MediaPlayer/track/30", 2000000, 8000000, false},
      {"/org/mpris/MediaPlayer2/TrackList/NoTrack", 2000000, 8000000, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Track << " at " << c.Position << " of " << c.Duration);
    EXPECT_EQ(app::AbsoluteSeekAccepted(QString::fromLatin1(c.Track), current, c.Position, c.Duration), c.Goes);
  }
}

TEST_F(Mpris, SeeksOfTheWindowAreAnnouncedAndPlainPlaybackIsNot) {
  ASSERT_NO_FATAL_FAILURE(Observe());
  OpenAndPlay("seek-30s.mp4");
  // Playing on is no seek.
  ASSERT_TRUE(WaitUntil([&] { return Seconds() > 1.5; }, 10000));
  EXPECT_EQ(Observer->Seeks.size(), 0u);
  struct TCase {
    const char* Name;
    Qt::Key Key;
    double Delta;
  };
  const TCase cases[] = {{"right: 10 s on", Qt::Key_Right, 10}, {"left: 10 s back", Qt::Key_Left, -10}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const double from = Seconds();
    const size_t seen = Observer->Seeks.size();
    QWidget* focus = QApplication::focusWidget();
    // The key goes to the focused widget when it belongs to the player window, otherwise to the
    // window itself.
    QTest::keyClick(focus && focus->window() == Window.get() ? focus : Window.get(), c.Key);
    const int64_t seeked = NextSeeked(seen);
    ASSERT_NE(seeked, INT64_MIN) << "no Seeked";
    // Playback goes on between reading `from` and the seek, so the target may be up to 1.5 s off
    // from ±10 s.
    EXPECT_NEAR(static_cast<double>(seeked) / 1e6, from + c.Delta, 1.5);
  }
}

TEST_F(Mpris, MetadataDescribesTheOpenedFile) {
  struct TCase {
    const char* File;
    const char* Title;  // UTF-8
    const char* UrlName;
    double Seconds;
  };
  // The second file has no container title, so its title is the file name. UrlName is the same
  // name percent-encoded byte by byte in UTF-8, with the space as %20.
  const TCase cases[] = {
      {"titled.mkv", "Über den Fluss", "titled.mkv", 8},  // the container's title
      {"unicode-名前 ü.wav", "unicode-名前 ü.wav", "unicode-%E5%90%8D%E5%89%8D%20%C3%BC.wav", 2},  // none: the name
  };
  QStringList trackIds;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.File);
    OpenAndPlay(c.File, 0.05);
    const QMap<QString, QString> m = Metadata();
    EXPECT_EQ(m.value(QStringLiteral("xesam:title")), Quoted(QString::fromUtf8(c.Title)));
    EXPECT_EQ(m.value(QStringLiteral("xesam:url")), Quoted(QStringLiteral("file://") + QStringLiteral(TW_MEDIA_DIR) +
                                                           QLatin1Char('/') + QString::fromUtf8(c.UrlName)));
    const int64_t length = Int64Of(m.value(QStringLiteral("mpris:length")));
    // The published length must equal app::OpenedDuration exactly and lie within 0.1 s of the
    // file's known length.
    EXPECT_EQ(length, app::OpenedDuration) << m.value(QStringLiteral("mpris:length")).toStdString();
    EXPECT_NEAR(static_cast<double>(length) / 1e6, c.Seconds, 0.1);
    const QString track = TrackId();
    EXPECT_TRUE(track.startsWith(QLatin1String("/org/tarnwick/MediaPlayer/track/"))) << track.toStdString();
    // trackIds collects every id so far: each opened file must get an id of its own.
    EXPECT_FALSE(trackIds.contains(track)) << "a second file under the first one's id " << track.toStdString();
    trackIds << track;
    EXPECT_EQ(Get(QStringLiteral("CanPlay")), QStringLiteral("boolean true"));
    EXPECT_EQ(Get(QStringLiteral("CanSeek")), QStringLiteral("boolean true"));
  }
  // Stopped, there is no track: nothing to describe, play or seek.
  ASSERT_TRUE(Call(QStringLiteral("Stop")).Ok);
  EXPECT_EQ(Get(QStringLiteral("PlaybackStatus")), Quoted(QStringLiteral("Stopped")));
  // Empty means DictEntries found no key/variant pairs at all, so the stopped player publishes an
  // empty dictionary.
  EXPECT_TRUE(Metadata().isEmpty());
  for (const char* name : {"CanPlay", "CanPause", "CanSeek"})
    EXPECT_EQ(Get(QString::fromLatin1(name)), QStringLiteral("boolean false")) << name;
  // Stopped, Position reads 0.
  EXPECT_EQ(Int64Of(Get(QStringLiteral("Position"))), 0);
}

TEST_F(Mpris, ChangesArePublishedWithPropertiesChanged) {
  ASSERT_NO_FATAL_FAILURE(Observe());
  using TValues = std::vector<std::pair<QString, QVariant>>;  // an invalid value: published at all
  struct TCase {
    const char* Name;
    std::function<void()> Do;
    TValues Published;
  };
  const QString status = QStringLiteral("PlaybackStatus");
  // The cases run in order, each on the state the previous one left. Volume 96 reads as 96 / 128 =
  // 0.75, and the stop button comes last so that the final Metadata published is the empty one.
  const std::vector<TCase> cases = {
      {"a file opened",
       [&] { OpenAndPlay("titled.mkv"); },
       {{status, QStringLiteral("Playing")},
        {QStringLiteral("Metadata"), {}},
        {QStringLiteral("CanPlay"), true},
        {QStringLiteral("CanPause"), true},
        {QStringLiteral("CanSeek"), true}}},
      {"the window's pause button", [&] { Button("btnPause")->click(); }, {{status, QStringLiteral("Paused")}}},
      {"Play over the bus",
       [&] { ASSERT_TRUE(Call(QStringLiteral("Play")).Ok); },
       {{status, QStringLiteral("Playing")}}},
      {"Volume over the bus",
       [&] { ASSERT_TRUE(Set(QStringLiteral("Volume"), QStringLiteral("variant:double:0.25")).Ok); },
       {{QStringLiteral("Volume"), 0.25}}},
      {"the player's volume set elsewhere", [&] { Player().SetAudioVolume(96); }, {{QStringLiteral("Volume"), 0.75}}},
      {"another file opened", [&] { OpenAndPlay("seek-30s.mp4"); }, {{QStringLiteral("Metadata"), {}}}},
      {"the window's stop button",
       [&] { Button("btnStop")->click(); },
       {{status, QStringLiteral("Stopped")},
        {QStringLiteral("Metadata"), {}},
        {QStringLiteral("CanPlay"), false},
        {QStringLiteral("CanPause"), false},
        {QStringLiteral("CanSeek"), false}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Only signals that arrive after this point count for this case.
    const size_t from = Observer->Changes.size();
    c.Do();
    // An ASSERT inside a case's lambda returns only from that lambda, so the test checks for the
    // failure here and stops.
    if (HasFatalFailure()) return;
    for (const auto& [name, value] : c.Published) {
      const bool published = WaitUntil(
          [&] {
            const QVariant v = Observer->ChangedSince(from, kPlayer, name);
            // An invalid expected value accepts any published value. That is used for Metadata,
            // whose dictionary arrives as a QDBusArgument and is not compared here.
            return v.isValid() && (!value.isValid() || v == value);
          },
          10000);
      ASSERT_TRUE(published) << name.toStdString() << " last published as "
                             << Observer->ChangedSince(0, kPlayer, name).toString().toStdString();
    }
  }
  // The stopped player's metadata: none.
  const QVariant metadata = Observer->ChangedSince(0, kPlayer, QStringLiteral("Metadata"));
  // A dictionary inside a variant arrives as an undemarshalled QDBusArgument, so qdbus_cast turns
  // it into a map. The last one published was from the stop button.
  ASSERT_TRUE(metadata.canConvert<QDBusArgument>());
  EXPECT_TRUE(qdbus_cast<QVariantMap>(metadata.value<QDBusArgument>()).isEmpty());
}

TEST_F(Mpris, MetadataPublishedOnOpenNamesTheFile) {
  ASSERT_NO_FATAL_FAILURE(Observe());
  OpenAndPlay("titled.mkv");
  QVariantMap entries;
  ASSERT_TRUE(WaitUntil(
      [&] {
        // The latest published Metadata. Until an entry is there, or while it is still the empty
        // map, the wait goes on.
        const QVariant v = Observer->ChangedSince(0, kPlayer, QStringLiteral("Metadata"));
        if (!v.canConvert<QDBusArgument>()) return false;
        // Assigned inside the lambda so that the entries are still available after the wait.
        entries = qdbus_cast<QVariantMap>(v.value<QDBusArgument>());
        return !entries.isEmpty();
      },
      10000));
  EXPECT_EQ(entries.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("Über den Fluss"));
  // The track id travels as an object path. It must equal the one read back with Properties.Get,
  // so the signal and the property agree.
  EXPECT_EQ(entries.value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path(), TrackId());
  EXPECT_EQ(entries.value(QStringLiteral("mpris:length")).toLongLong(), app::OpenedDuration);
}

TEST_F(Mpris, VolumeIsThePlayersAudioVolume) {
  OpenAndPlay("titled.mkv");
  struct TCase {
    const char* Set;
    int Audio;          // the player's volume, 0..128
    const char* Reads;  // Volume read back
  };
  // Volume times 128 gives the player's level: 0.5 → 64, 0.25 → 32, 0.75 → 96. Values above 1 are
  // held at 128 and values below 0 at 0. NaN leaves the level where the 0.75 case put it, so the
  // order of the cases matters.
  const TCase cases[] = {
      {"0.5", 64, "double 0.5"}, {"1", 128, "double 1"},  {"0", 0, "double 0"},        {"0.25", 32, "double 0.25"},
      {"1.7", 128, "double 1"},  {"-0.3", 0, "double 0"}, {"0.75", 96, "double 0.75"}, {"nan", 96, "double 0.75"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Set);
    const TReply r = Set(QStringLiteral("Volume"), QStringLiteral("variant:double:") + QString::fromLatin1(c.Set));
    ASSERT_TRUE(r.Ok) << r.Err.toStdString();
    EXPECT_EQ(Player().AudioVolume(), c.Audio);
    EXPECT_EQ(Get(QStringLiteral("Volume")), QString::fromLatin1(c.Reads));
  }
  // 16 / 128 = 0.125, so a change made on the player is seen when Volume is read.
  Player().SetAudioVolume(16);
  EXPECT_EQ(Get(QStringLiteral("Volume")), QStringLiteral("double 0.125"));
  // Read-only properties refuse to be written.
  EXPECT_FALSE(Set(QStringLiteral("PlaybackStatus"), QStringLiteral("variant:string:Paused")).Ok);
  // The refused Set must not have paused the playback either.
  EXPECT_FALSE(Player().Paused());
}

// Rate is the window's playback speed: within MinimumRate (0.5) and MaximumRate (2) as written,
// outside them held at the nearer end; the menu marks the speed, and every change is published
// with PropertiesChanged. A rate of 0 pauses, as the interface asks, and leaves the speed alone.
TEST_F(Mpris, RateIsTheWindowsSpeed) {
  if (QStandardPaths::findExecutable(QStringLiteral("playerctl")).isEmpty()) GTEST_SKIP() << "playerctl is not installed";
  ASSERT_NO_FATAL_FAILURE(Observe());
  // These are read before any file is open; the rate starts at 1.
  EXPECT_EQ(Get(QStringLiteral("MinimumRate")), QStringLiteral("double 0.5"));
  EXPECT_EQ(Get(QStringLiteral("MaximumRate")), QStringLiteral("double 2"));
  EXPECT_EQ(Get(QStringLiteral("Rate")), QStringLiteral("double 1"));
  OpenAndPlay("seek-30s.mp4");
  // playerctl has to find the player on the private bus at all before its answers mean anything.
  ASSERT_EQ(PlayerCtl({QStringLiteral("status")}), QStringLiteral("Playing"));
  struct TCase {
    const char* Set;
    double Speed;       // the player's speed after it
    const char* Reads;  // Rate read back
    const char* Item;   // the menu's marked speed, or null
  };
  // 1.1 is not one of the menu's speeds, so no item is checked. Out-of-range rates go to the
  // nearer end: 3 → 2 and 0.25 → 0.5. NaN follows 0.75 and leaves it. After "-1", the speed is
  // already 0.5, so that case expects no Rate signal.
  const TCase cases[] = {
      {"1.5", 1.5, "double 1.5", "PMSpeed150"}, {"2", 2.0, "double 2", "PMSpeed200"},
      {"1.1", 1.1, "double 1.1", nullptr},      {"3", 2.0, "double 2", "PMSpeed200"},
      {"0.25", 0.5, "double 0.5", "PMSpeed050"}, {"-1", 0.5, "double 0.5", "PMSpeed050"},
      {"0.75", 0.75, "double 0.75", "PMSpeed075"}, {"nan", 0.75, "double 0.75", "PMSpeed075"},
      {"1e9", 2.0, "double 2", "PMSpeed200"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Set);
    const size_t from = Observer->Changes.size();
    // A Rate signal is expected only when the speed really changes, so the speed before the call
    // is kept.
    const double before = Player().PlaybackSpeed();
    const TReply r = Set(QStringLiteral("Rate"), QStringLiteral("variant:double:") + QString::fromLatin1(c.Set));
    ASSERT_TRUE(r.Ok) << r.Err.toStdString();
    // Exact comparison, since both sides come from the same decimal literal.
    EXPECT_EQ(Player().PlaybackSpeed(), c.Speed);
    EXPECT_EQ(Get(QStringLiteral("Rate")), QString::fromLatin1(c.Reads));
    if (c.Item) {
      EXPECT_TRUE(Action(c.Item)->isChecked()) << c.Item;
    }
    // Only a rate of 0 pauses; none of these cases do.
    EXPECT_FALSE(Player().Paused());
    if (c.Speed != before) {
      EXPECT_TRUE(WaitUntil([&] { return Observer->ChangedSince(from, kPlayer, QStringLiteral("Rate")) == c.Speed; },
                            10000))
          << "Rate last published as "
          << Observer->ChangedSince(0, kPlayer, QStringLiteral("Rate")).toString().toStdString();
    }
  }

  // The window's menu: the bus hears of it.
  size_t from = Observer->Changes.size();
  // A speed chosen in the window's menu must reach the bus as a Rate change of 1.25.
  Action("PMSpeed125")->trigger();
  EXPECT_TRUE(
      WaitUntil([&] { return Observer->ChangedSince(from, kPlayer, QStringLiteral("Rate")) == 1.25; }, 10000));
  EXPECT_EQ(Get(QStringLiteral("Rate")), QStringLiteral("double 1.25"));

  // 0 pauses; the speed stays for when it plays again.
  from = Observer->Changes.size();
  // Rate 0 pauses the playback but keeps the speed of 1.25.
  ASSERT_TRUE(Set(QStringLiteral("Rate"), QStringLiteral("variant:double:0")).Ok);
  EXPECT_TRUE(Player().Paused());
  EXPECT_EQ(Player().PlaybackSpeed(), 1.25);
  EXPECT_EQ(PlayerCtl({QStringLiteral("status")}), QStringLiteral("Paused"));
  EXPECT_TRUE(WaitUntil(
      [&] { return Observer->ChangedSince(from, kPlayer, QStringLiteral("PlaybackStatus")) == QStringLiteral("Paused"); },
      10000));
  // No Rate signal may follow, since the speed stayed the same.
  EXPECT_FALSE(Observer->ChangedSince(from, kPlayer, QStringLiteral("Rate")).isValid()) << "the rate did not change";
  ASSERT_TRUE(Call(QStringLiteral("Play")).Ok);
  // Play resumes at the speed that was kept.
  EXPECT_EQ(PlayerCtl({QStringLiteral("status")}), QStringLiteral("Playing"));
  EXPECT_EQ(Get(QStringLiteral("Rate")), QStringLiteral("double 1.25"));
}

TEST_F(Mpris, OpenUriOpensFilesAndAddresses) {
  OpenAndPlay("seek-30s.mp4");
  // Built from the same compile-time media directory as the metadata urls.
  const QString media = QStringLiteral("file://") + QStringLiteral(TW_MEDIA_DIR) + QLatin1Char('/');
  struct TCase {
    QString Uri;
    const char* Error;  // nullptr: opened
    const char* Plays;  // the file playing afterwards; nullptr: none
  };
  // Refused URIs leave the previous file playing. A file or an address that fails to open ends the
  // playback, so from the random.bin case on, the status must be Stopped. "http:clip.mp4" lacks
  // the "//" and is refused as unsupported.
  const TCase cases[] = {
      {media + QStringLiteral("titled.mkv"), nullptr, "Über den Fluss"},
      // A zero byte ends the name for the system: seek-30s.mp4 would open.
      {media + QStringLiteral("seek-30s.mp4%00.txt"), "org.freedesktop.DBus.Error.InvalidArgs", "Über den Fluss"},
      {QStringLiteral("not a uri at all"), "org.freedesktop.DBus.Error.NotSupported", "Über den Fluss"},
      {QStringLiteral("gopher://host/clip.mp4"), "org.freedesktop.DBus.Error.NotSupported", "Über den Fluss"},
      {QStringLiteral("http:clip.mp4"), "org.freedesktop.DBus.Error.NotSupported", "Über den Fluss"},
      {media + QStringLiteral("unicode-%E5%90%8D%E5%89%8D%20%C3%BC.wav"), nullptr, "unicode-名前 ü.wav"},
      // As from the Open dialog: the playback ends, and the reason is in the error.
      {media + QStringLiteral("random.bin"), "org.freedesktop.DBus.Error.Failed", nullptr},
      // An address is opened as the player's protocols can: here nobody listens.
      {QStringLiteral("http://127.0.0.1:1/clip.mp4"), "org.freedesktop.DBus.Error.Failed", nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Uri.toStdString());
    const TReply r = Call(QStringLiteral("OpenUri"), {QStringLiteral("string:") + c.Uri});
    if (c.Error) {
      EXPECT_FALSE(r.Ok);
      // dbus-send prints the error name on stderr, so it is looked for there.
      EXPECT_TRUE(r.Err.contains(QLatin1String(c.Error))) << r.Err.toStdString();
    } else {
      EXPECT_TRUE(r.Ok) << r.Err.toStdString();
    }
    if (c.Plays) {
      const QString title = Quoted(QString::fromUtf8(c.Plays));
      // Both the title and some playback are waited for, so the file has really started.
      EXPECT_TRUE(WaitUntil(
          [&] { return Metadata().value(QStringLiteral("xesam:title")) == title && Seconds() > 0.05; }, 10000))
          << Metadata().value(QStringLiteral("xesam:title")).toStdString();
    } else {
      EXPECT_EQ(Get(QStringLiteral("PlaybackStatus")), Quoted(QStringLiteral("Stopped")));
    }
  }
}

// OpenUri answers once its own open has ended: one given up for it (a pipe nobody writes, still
// opening) does not answer in its place, and the window goes on answering meanwhile.
TEST_F(Mpris, OpenUriAnswersForItsOwnOpen) {
  // The temporary directory, with the pipe in it, is removed when the test ends.
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QByteArray pipe = QFile::encodeName(dir.filePath(QStringLiteral("silent.mkv")));
  // Opening a FIFO for reading blocks until a writer opens it. The player's open of this file
  // therefore never completes on its own.
  ASSERT_EQ(mkfifo(pipe.constData(), 0600), 0);
  ASSERT_TRUE(Window->OpenFile(QFile::decodeName(pipe)));
  // Pump lets the event loop run, so the open is under way before it is checked.
  Pump(200);
  ASSERT_TRUE(Window->Player().OpenPending());
  // While that open is still pending, there is no track yet.
  EXPECT_EQ(Get(QStringLiteral("PlaybackStatus")), Quoted(QStringLiteral("Stopped")));
  const QString uri = QStringLiteral("file://") + QStringLiteral(TW_MEDIA_DIR) + QStringLiteral("/titled.mkv");
  // This call must get its answer from the open of titled.mkv, not from the one still waiting on
  // the pipe.
  const TReply r = Call(QStringLiteral("OpenUri"), {QStringLiteral("string:") + uri});
  EXPECT_TRUE(r.Ok) << r.Err.toStdString();
  EXPECT_TRUE(WaitUntil([&] { return Seconds() > 0.05; }, 10000));
  // The reader left behind in open(2) goes on once a writer comes and goes.
  const int fd = open(pipe.constData(), O_WRONLY | O_NONBLOCK);
  // With O_NONBLOCK, opening the write end does not wait, and it fails when no reader has the pipe
  // open. So only a successful descriptor is closed.
  if (fd >= 0) close(fd);
}

TEST_F(Mpris, RootInterfaceNamesTheProgramAndRaisesFullScreensAndQuitsTheWindow) {
  struct TProperty {
    const char* Name;
    const char* Reads;
  };
  // These are the fixed answers of the root interface for a window without a track list.
  const TProperty properties[] = {
      {"Identity", "string \"Tarnwick Media Player\""},
      {"DesktopEntry", "string \"org.tarnwick.MediaPlayer\""},
      {"CanQuit", "boolean true"},
      {"CanRaise", "boolean true"},
      {"HasTrackList", "boolean false"},
      {"CanSetFullscreen", "boolean true"},
      {"Fullscreen", "boolean false"},
  };
  for (const TProperty& p : properties)
    EXPECT_EQ(Get(QString::fromLatin1(p.Name), kRoot), QString::fromLatin1(p.Reads)) << p.Name;
  const TReply schemes = GetReply(kRoot, QStringLiteral("SupportedUriSchemes"));
  // The schemes are an array, so only the presence of "file" is checked.
  EXPECT_TRUE(schemes.Out.contains(QLatin1String("string \"file\""))) << schemes.Out.toStdString();

  // Full screen and raising need a window manager to take effect, so without one only the
  // properties and Quit are checked.
  if (AppHasWindowManager()) {
    ASSERT_NO_FATAL_FAILURE(Observe());
    ASSERT_TRUE(Set(QStringLiteral("Fullscreen"), QStringLiteral("variant:boolean:true"), kRoot).Ok);
    EXPECT_TRUE(WaitUntil([&] { return Window->isFullScreen(); }, 5000));
    EXPECT_EQ(Get(QStringLiteral("Fullscreen"), kRoot), QStringLiteral("boolean true"));
    // Fullscreen is published on the root interface, not the player interface, so that is where
    // ChangedSince looks.
    EXPECT_TRUE(WaitUntil(
        [&] { return Observer->ChangedSince(0, kRoot, QStringLiteral("Fullscreen")) == QVariant(true); }, 5000));
    ASSERT_TRUE(Set(QStringLiteral("Fullscreen"), QStringLiteral("variant:boolean:false"), kRoot).Ok);
    EXPECT_TRUE(WaitUntil([&] { return !Window->isFullScreen(); }, 5000));
    EXPECT_TRUE(WaitUntil(
        [&] { return Observer->ChangedSince(0, kRoot, QStringLiteral("Fullscreen")) == QVariant(false); }, 5000));

    // The window is minimized first so that Raise has something to undo.
    Window->showMinimized();
    ASSERT_TRUE(WaitUntil([&] { return Window->isMinimized(); }, 5000));
    ASSERT_TRUE(CallOn(kRoot, QStringLiteral("Raise")).Ok);
    EXPECT_TRUE(WaitUntil([&] { return !Window->isMinimized() && Window->isVisible(); }, 5000));
  }

  const TReply quit = CallOn(kRoot, QStringLiteral("Quit"));
  EXPECT_TRUE(quit.Ok) << quit.Err.toStdString();
  // Quit hides the window; it is not expected to end this test process.
  EXPECT_TRUE(WaitUntil([&] { return !Window->isVisible(); }, 5000));
}

TEST_F(Mpris, ATakenNameGetsTheInstanceNameAndNamesGoWithTheirObjects) {
  QDBusConnection second = Connect();
  ASSERT_TRUE(second.isConnected());
  // kService is already owned by the fixture's object, so this second object on a second
  // connection must fall back to a name with ".instance" and the process id.
  auto other = std::make_unique<app::TMpris>(*Window, second);
  const QString instance = kService + QStringLiteral(".instance") + QString::number(QCoreApplication::applicationPid());
  ASSERT_TRUE(other->Registered());
  EXPECT_EQ(other->ServiceName(), instance);
  // The same interfaces also answer under the instance name.
  EXPECT_EQ(VariantText(Send({kPath, kProperties + QStringLiteral(".Get"), QStringLiteral("string:") + kRoot,
                              QStringLiteral("string:Identity")},
                             instance)
                            .Out),
            QStringLiteral("string \"Tarnwick Media Player\""));
  // Asks the bus daemon itself whether a name has an owner. The answer is "boolean true" or
  // "boolean false".
  auto owned = [&](const QString& AName) {
    return ReplyValue(Send({QStringLiteral("/org/freedesktop/DBus"),
                            QStringLiteral("org.freedesktop.DBus.NameHasOwner"), QStringLiteral("string:") + AName},
                           QStringLiteral("org.freedesktop.DBus"))
                          .Out);
  };
  EXPECT_EQ(owned(kService), QStringLiteral("boolean true"));
  // Destroying the first object releases its name but leaves the other object's name in place.
  Object.reset();
  EXPECT_EQ(owned(kService), QStringLiteral("boolean false"));
  EXPECT_EQ(owned(instance), QStringLiteral("boolean true"));
  other.reset();
  EXPECT_EQ(owned(instance), QStringLiteral("boolean false"));
}

// Without a session bus the object registers nothing and the window plays as ever.
class MprisWithoutBus : public PlayerWindowTest {};

TEST_F(MprisWithoutBus, RegistersNothingAndThePlayerWorks) {
  // No daemon listens at this path, so the connection is never made.
  QDBusConnection none = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/tarnwick-test-bus"),
                                                       QStringLiteral("tw-mpris-none"));
  ASSERT_FALSE(none.isConnected());
  {
    // In its own scope, so the object is destroyed before the named connection is removed.
    app::TMpris object(*Window, none);
    EXPECT_FALSE(object.Registered());
    EXPECT_TRUE(object.ServiceName().isEmpty());
    OpenAndPlay("titled.mkv");
    Button("btnPause")->click();
    EXPECT_TRUE(WaitUntil([&] { return Button("btnPause")->text() == QLatin1String("Play"); }, 5000));
    EXPECT_TRUE(Player().Paused());
  }
  // Removes the name from Qt's list of connections, although it never connected.
  QDBusConnection::disconnectFromBus(QStringLiteral("tw-mpris-none"));
}

// Next and Previous move through the window's play queue, CanGoNext and CanGoPrevious say where
// they can go and are published when that changes; as dbus-send and as playerctl, a client of
// the desktop, use them.
TEST_F(Mpris, NextAndPreviousMoveThroughTheQueue) {
  Observe();
  // The three files are queued; the first one plays at once.
  ASSERT_TRUE(Window->OpenFiles({MediaFile("seek-30s.mp4"), MediaFile("titled.mkv"), MediaFile("colors.mp4")}));
  // A file counts as playing only once the player has it and has moved 0.05 s into it.
  auto playing = [&](const char* AName) {
    return WaitUntil([&] { return Player().FileName() == MediaFile(AName) && Seconds() > 0.05; }, 10000);
  };
  ASSERT_TRUE(playing("seek-30s.mp4"));
  EXPECT_EQ(Get(QStringLiteral("CanGoNext")), QStringLiteral("boolean true"));
  EXPECT_EQ(Get(QStringLiteral("CanGoPrevious")), QStringLiteral("boolean false"));
  // Previous at the start of the queue does nothing.
  const size_t changes = Observer->Changes.size();
  // Previous at the start must still answer without an error.
  ASSERT_TRUE(Call(QStringLiteral("Previous")).Ok);
  ASSERT_TRUE(Call(QStringLiteral("Next")).Ok);
  ASSERT_TRUE(playing("titled.mkv"));
  EXPECT_EQ(Get(QStringLiteral("CanGoPrevious")), QStringLiteral("boolean true"));
  // CanGoPrevious must have been published once Next has moved off the first file.
  ASSERT_TRUE(WaitUntil([&] { return Observer->ChangedSince(changes, kPlayer, QStringLiteral("CanGoPrevious")).isValid(); }, 5000));
  EXPECT_TRUE(Observer->ChangedSince(changes, kPlayer, QStringLiteral("CanGoPrevious")).toBool());

  if (QStandardPaths::findExecutable(QStringLiteral("playerctl")).isEmpty())
    GTEST_SKIP() << "playerctl is not installed (scripts/install-deps.sh installs it)";
  // colors.mp4 is the last file in the queue, so it leaves nothing next.
  PlayerCtl({QStringLiteral("next")});
  ASSERT_TRUE(playing("colors.mp4")) << Player().FileName();
  // colors.mp4 has no container title, so playerctl reads the file name as its title.
  EXPECT_EQ(PlayerCtl({QStringLiteral("metadata"), QStringLiteral("xesam:title")}), QStringLiteral("colors.mp4"));
  EXPECT_EQ(Get(QStringLiteral("CanGoNext")), QStringLiteral("boolean false"));
  PlayerCtl({QStringLiteral("previous")});
  ASSERT_TRUE(playing("titled.mkv")) << Player().FileName();
  EXPECT_EQ(PlayerCtl({QStringLiteral("status")}), QStringLiteral("Playing"));
}

// The program as a user starts it: on the session bus when there is one, silently without.
class MprisProgram : public testing::Test {
 protected:
  // Runtime and Home are fresh temporary directories, so the child reads and writes no user
  // settings.
  void SetUp() override {
    TW_REQUIRE_DISPLAY();
    TW_REQUIRE_BUS_TOOLS();
    ASSERT_TRUE(QFileInfo(Program()).isExecutable()) << Program().toStdString();
    ASSERT_TRUE(Runtime.isValid() && Home.isValid());
  }
  void TearDown() override {
    // A child left running after a failed assertion is killed here.
    if (Child.state() != QProcess::NotRunning) {
      Child.kill();
      Child.waitForFinished(5000);
    }
  }
  static QString Program() { return QStringLiteral(TW_BIN_DIR) + QStringLiteral("/tarnwick-player"); }
  void Start(const QString& ABusAddress, const QStringList& AArgs) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child gets the test's display, the temporary directories, a dummy SDL audio driver, the
    // X11 platform plugin, and the bus address it is given.
    env.insert(QStringLiteral("DISPLAY"), QString::fromStdString(AppDisplayName()));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), Runtime.path());
    env.insert(QStringLiteral("HOME"), Home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), Home.path() + QStringLiteral("/.config"));
    env.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), ABusAddress);
    Child.setProcessEnvironment(env);
    // Merged channels put stderr into readAll as well, which the last test searches.
    Child.setProcessChannelMode(QProcess::MergedChannels);
    Child.start(Program(), AArgs);
    ASSERT_TRUE(Child.waitForStarted(10000));
  }
  bool Finished(int ATimeoutMs) {
    return WaitUntil([&] { return Child.state() == QProcess::NotRunning; }, ATimeoutMs);
  }

  QTemporaryDir Runtime, Home;
  QProcess Child;
};

TEST_F(MprisProgram, PlayerOnTheSessionBusIsControlledFromOutside) {
  // The program runs in a separate process, so this test needs no fixture object. Only the bus and
  // dbus-send are used.
  TPrivateBus bus;
  QString error;
  ASSERT_TRUE(bus.Start(error)) << error.toStdString();
  Start(bus.Address(), {QString::fromStdString(MediaFile("seek-30s.mp4"))});
  auto get = [&](const QString& AName) {
    return VariantText(DBusSend(bus.Address(), kService,
                                {kPath, kProperties + QStringLiteral(".Get"), QStringLiteral("string:") + kPlayer,
                                 QStringLiteral("string:") + AName})
                           .Out);
  };
  // Up to 20 s for a whole program to start and begin playing. On failure, the child's output is
  // shown.
  ASSERT_TRUE(
      WaitUntil([&] { return get(QStringLiteral("PlaybackStatus")) == Quoted(QStringLiteral("Playing")); }, 20000))
      << Child.readAll().toStdString();
  ASSERT_TRUE(DBusSend(bus.Address(), kService, {kPath, kPlayer + QStringLiteral(".Pause")}).Ok);
  EXPECT_EQ(get(QStringLiteral("PlaybackStatus")), Quoted(QStringLiteral("Paused")));
  ASSERT_TRUE(DBusSend(bus.Address(), kService, {kPath, kRoot + QStringLiteral(".Quit")}).Ok);
  // Quit over the bus must end the child process with exit code 0.
  ASSERT_TRUE(Finished(20000));
  EXPECT_EQ(Child.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(Child.exitCode(), 0);
}

TEST_F(MprisProgram, PlayerWithoutASessionBusPlaysAndSaysNothingAboutIt) {
  // --quit-at-end lets the program exit by itself once av.mp4 has played.
  Start(QStringLiteral("unix:path=/nonexistent/tarnwick-test-bus"),
        {QStringLiteral("--quit-at-end"), QString::fromStdString(MediaFile("av.mp4"))});
  ASSERT_TRUE(Finished(30000));
  const QString output = QString::fromUtf8(Child.readAll());
  EXPECT_EQ(Child.exitStatus(), QProcess::NormalExit) << output.toStdString();
  EXPECT_EQ(Child.exitCode(), 0) << output.toStdString();
  // The program's merged output must not mention the bus or the interface in any letter case.
  EXPECT_FALSE(output.contains(QLatin1String("dbus"), Qt::CaseInsensitive) ||
               output.contains(QLatin1String("d-bus"), Qt::CaseInsensitive) ||
               output.contains(QLatin1String("mpris"), Qt::CaseInsensitive))
      << output.toStdString();
}

}  // namespace
}  // namespace tw::test

#include "test_mpris.moc"

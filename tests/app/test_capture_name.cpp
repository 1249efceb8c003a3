// The names of captures: the time to the second, a counter after it when the name is taken, and
// a file created for each name so that no two captures share one.
#include <gtest/gtest.h>

#include <unistd.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include "player/CaptureName.h"

namespace tw::app {
namespace {

// The milliseconds are set so the tests show they never appear in a name, which is precise to the
// second.
const QDateTime kTime(QDate(2026, 12, 13), QTime(19, 30, 5, 640));

class CaptureName : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every test gets a fresh temporary folder; FFolder ends in a slash because expected paths are
    // built by plain concatenation.
    ASSERT_TRUE(FRoot.isValid());
    FFolder = FRoot.path() + QLatin1Char('/');
  }
  void Make(const QString& AName, const QByteArray& AContents = "taken") const {
    QFile file(FFolder + AName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(AContents);
  }
  // System and Hidden widen the listing beyond plain visible files, so the clearing and counting
  // see every entry made.
  QStringList Files() const { return QDir(FFolder).entryList(QDir::Files | QDir::System | QDir::Hidden); }

  QTemporaryDir FRoot;
  QString FFolder;
};

TEST_F(CaptureName, TheFirstFreeNameOfTheSecondIsCreated) {
  const struct {
    QStringList existing;
    QString created;
  } cases[] = {
      {{}, "2026-12-13-19-30-05.bmp"},
      {{"2026-12-13-19-30-05.bmp"}, "2026-12-13-19-30-05-2.bmp"},
      {{"2026-12-13-19-30-05.bmp", "2026-12-13-19-30-05-2.bmp"}, "2026-12-13-19-30-05-3.bmp"},
      {{"2026-12-13-19-30-05.bmp", "2026-12-13-19-30-05-3.bmp"}, "2026-12-13-19-30-05-2.bmp"},
      {{"2026-12-13-19-30-05-2.bmp"}, "2026-12-13-19-30-05.bmp"},
      {{"2026-12-13-19-30-04.bmp", "2026-12-13-19-30-06.bmp"}, "2026-12-13-19-30-05.bmp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.existing.join(QStringLiteral(", ")).toStdString());
    // Each case starts from an empty folder, so the cases do not depend on one another.
    for (const QString& name : Files()) QFile::remove(FFolder + name);
    // The fourth case leaves a gap at -2 while -3 is taken: the first free counter is used, not
    // one past the highest.
    for (const QString& name : c.existing) Make(name);
    QString error;
    EXPECT_EQ(CreateCaptureFile(FFolder, kTime, error), FFolder + c.created) << error.toStdString();
    EXPECT_TRUE(error.isEmpty());
    // The name is taken by creating an empty file, and the existing files keep their contents.
    EXPECT_EQ(QFileInfo(FFolder + c.created).size(), 0);
    for (const QString& name : c.existing) {
      QFile file(FFolder + name);
      ASSERT_TRUE(file.open(QIODevice::ReadOnly));
      EXPECT_EQ(file.readAll(), QByteArray("taken")) << name.toStdString();
    }
  }
}

// A link of the name counts as taken, even one that leads nowhere: writing through it would
// make a file elsewhere.
TEST_F(CaptureName, ALinkOfTheNameIsTaken) {
  // The link's target does not exist, yet the name still counts as taken and the counter moves on
  // to -2.
  ASSERT_EQ(::symlink("/nonexistent/target.bmp", QFile::encodeName(FFolder + "2026-12-13-19-30-05.bmp").constData()), 0);
  QString error;
  EXPECT_EQ(CreateCaptureFile(FFolder, kTime, error), FFolder + "2026-12-13-19-30-05-2.bmp") << error.toStdString();
}

// Captures made at once on several threads get one name each.
TEST_F(CaptureName, CapturesAtOnceNeverShareAName) {
  // 8 threads making 10 captures each within the same second take the base name plus counters -2
  // through -80.
  constexpr int kThreads = 8;
  constexpr int kEach = 10;
  std::vector<QStringList> names(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        QString error;
        names[static_cast<size_t>(t)].append(CreateCaptureFile(FFolder, kTime, error));
      }
    });
  for (std::thread& t : threads) t.join();
  std::set<QString> distinct;
  for (const QStringList& list : names)
    for (const QString& name : list) {
      EXPECT_FALSE(name.isEmpty());
      distinct.insert(name);
    }
  EXPECT_EQ(distinct.size(), static_cast<size_t>(kThreads * kEach));
  // Every call left its own file behind.
  EXPECT_EQ(Files().size(), kThreads * kEach);
  EXPECT_EQ(distinct.count(FFolder + "2026-12-13-19-30-05-80.bmp"), 1u);
}

TEST_F(CaptureName, AFolderThatCannotTakeTheFileGivesTheReason) {
  QString error;
  // A missing subfolder gives an empty path, and the error is the system's text for a missing
  // file.
  EXPECT_EQ(CreateCaptureFile(FFolder + "missing/", kTime, error), QString());
  EXPECT_EQ(error, QStringLiteral("No such file or directory"));
}

}  // namespace
}  // namespace tw::app

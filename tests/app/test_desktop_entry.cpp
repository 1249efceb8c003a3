// The arguments a desktop starts the program with: "file:" URLs become the local paths they
// stand for; paths and other URLs reach the player unchanged.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include "player/DesktopEntry.h"

namespace tw::app {
namespace {

TEST(FileOfArgument, FileUrlsBecomeLocalPaths) {
  const struct {
    const char* argument;
    const char* expected;
  } cases[] = {
      {"file:///tmp/av.mkv", "/tmp/av.mkv"},
      {"FILE:///tmp/av.mkv", "/tmp/av.mkv"},
      {"file://localhost/tmp/av.mkv", "/tmp/av.mkv"},
      // Percent escapes are undone, multi-byte UTF-8 included; "+" is no space here.
      {"file:///tmp/my%20films/a+b%20%231%3F.mkv", "/tmp/my films/a+b #1?.mkv"},
      {"file:///tmp/100%25.mkv", "/tmp/100%.mkv"},
      {"file:///tmp/%E2%82%AC%C3%A9.mkv", "/tmp/\u20AC\u00E9.mkv"},
      // Paths, relative ones included, stay as they are; so do names with "%" or ":" in them.
      {"/tmp/my films/a%20b.mkv", "/tmp/my films/a%20b.mkv"},
      {"media/av.mkv", "media/av.mkv"},
      {"C:clip.mkv", "C:clip.mkv"},
      // Other URLs are the player's to open; a file on another host has no local path.
      {"http://media.invalid/av.mkv", "http://media.invalid/av.mkv"},
      {"file://server.invalid/share/av.mkv", "file://server.invalid/share/av.mkv"},
      // Not a URL at all: passed on for the player to report.
      {"file://[broken/av.mkv", "file://[broken/av.mkv"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FileOfArgument(QString::fromUtf8(c.argument)).toStdString(), c.expected) << c.argument;
}

// A file whose name merely reads like a URL is that file.
TEST(FileOfArgument, ExistingFileNamedLikeAUrlStays) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("file:")));
  QFile file(dir.filePath(QStringLiteral("file:/av.mkv")));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  const QString saved = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(dir.path()));
  const QString existing = FileOfArgument(QStringLiteral("file:/av.mkv"));
  const QString missing = FileOfArgument(QStringLiteral("file:/other.mkv"));
  QDir::setCurrent(saved);
  EXPECT_EQ(existing.toStdString(), "file:/av.mkv");
  EXPECT_EQ(missing.toStdString(), "/other.mkv");
}

}  // namespace
}  // namespace tw::app

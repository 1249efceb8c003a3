// The per-user data folder and the reading of version numbers, whatever the user's locale.
#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <QLocale>

#include "player/AppGlobals.h"

namespace tw::app {
namespace {

TEST(DataFolder, UnderDocumentsElseHomeWithOneSlash) {
  const struct {
    const char* documents;
    const char* home;
    const char* expected;
  } cases[] = {
      {"/home/ann/Documents", "/home/ann", "/home/ann/Documents/Tarnwick/MediaPlayer/"},
      {"/home/ann/Documents/", "/home/ann", "/home/ann/Documents/Tarnwick/MediaPlayer/"},
      {"", "/home/ann", "/home/ann/Tarnwick/MediaPlayer/"},
      {"", "/home/ann/", "/home/ann/Tarnwick/MediaPlayer/"},
      // The root is no place for it: a home path is "/" when $HOME is not set.
      {"/", "/home/ann", "/home/ann/Tarnwick/MediaPlayer/"},
      {"/home/ann/Documents", "/", "/home/ann/Documents/Tarnwick/MediaPlayer/"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DataFolderIn(c.documents, c.home), c.expected) << "documents '" << c.documents << "' home '" << c.home
                                                             << "'";
}

// Without documents or home folder: the folder the program started in, and the temporary folder
// when that is the root itself.
TEST(DataFolder, NeitherFolderNorRootWithoutDocumentsAndHome) {
  namespace fs = std::filesystem;
  const fs::path saved = fs::current_path();
  const char* savedTemp = std::getenv("TMPDIR");
  const std::string restoreTemp = savedTemp ? savedTemp : "";
  const fs::path work = fs::path(testing::TempDir()) / ("tw-data-folder-" + std::to_string(getpid()));
  const fs::path temp = work / "temp";
  fs::create_directories(temp);
  setenv("TMPDIR", temp.c_str(), 1);

  fs::current_path(work);
  EXPECT_EQ(DataFolderIn("", ""), fs::current_path().string() + "/Tarnwick/MediaPlayer/");
  fs::current_path("/");
  EXPECT_EQ(DataFolderIn("", "/"), temp.string() + "/Tarnwick/MediaPlayer/");

  fs::current_path(saved);
  if (savedTemp) setenv("TMPDIR", restoreTemp.c_str(), 1);
  else unsetenv("TMPDIR");
  fs::remove_all(work);
}

struct TVersionCase {
  const char* text;
  bool ok;
  double value;
};

constexpr TVersionCase kVersions[] = {
    {"1.1", true, 1.1},    {" 2.0 ", true, 2.0},  {"\t3.25\r\n", true, 3.25}, {"10", true, 10},
    {".5", true, 0.5},     {"-1.5", true, -1.5},  {"+2", true, 2},            {"", false, 0},
    {"   ", false, 0},     {"abc", false, 0},     {"1,1", false, 0},          {"1.1.1", false, 0},
    {"1.1a", false, 0},    {"1 .1", false, 0},    {".", false, 0},            {"-", false, 0},
    {"inf", false, 0},     {"nan", false, 0},     {"1e3", false, 0},          {"0x10", false, 0},
};

void ExpectVersions(const char* ALocale) {
  for (const auto& c : kVersions) {
    double value = -123;
    EXPECT_EQ(ParseVersionNumber(c.text, value), c.ok) << ALocale << " '" << c.text << "'";
    if (c.ok) EXPECT_DOUBLE_EQ(value, c.value) << ALocale << " '" << c.text << "'";
    else EXPECT_EQ(value, -123.0) << ALocale << " '" << c.text << "' changed the value";
  }
}

TEST(VersionNumber, ReadWithPointDecimals) { ExpectVersions("C"); }

// A German user: "," is the locale's decimal separator, in the C library and in Qt alike.
TEST(VersionNumber, ReadWithPointDecimalsUnderACommaLocale) {
  const std::string savedC = std::setlocale(LC_ALL, nullptr);
  const QLocale savedQt;
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "no de_DE.UTF-8 locale (scripts/install-deps.sh makes it)";
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  ExpectVersions("de_DE");
  QLocale::setDefault(savedQt);
  std::setlocale(LC_ALL, savedC.c_str());
}

}  // namespace
}  // namespace tw::app

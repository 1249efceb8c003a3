/*
 * Keeps the player's remembered names and resume positions as text files with one entry per line.
 * Each name is stored percent-escaped, so any byte becomes printable text without line breaks.
 * UnescapedName rejects empty lines, lines holding blanks and names that decode to nothing or
 * contain a NUL byte. TNameHistory and TResumePositions load the same way: they read the lines,
 * skip bad ones, keep the latest entry at the front and stop at their limit. Both save by
 * rewriting the whole file through QSaveFile. Resume entries are matched by the TFileIdentity from
 * IdentityOf, so a file that has changed since no longer matches.
 */
#include "player/History.h"

#include <sys/stat.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace tw::app {

namespace {

// A missing or unreadable file, or one over the size cap, gives an empty list. Empty lines are
// dropped, so a trailing newline adds no entry. A line ending in CR keeps it, and UnescapedName
// then rejects that line.
std::vector<std::string> ReadLines(const std::string& AFileName) {
  std::vector<std::string> lines;
  QFile file(QFile::decodeName(QByteArray::fromStdString(AFileName)));
  if (!file.open(QIODevice::ReadOnly)) return lines;
  // A state file is small; one that is not is no file of ours.
  if (file.size() > 16 * 1024 * 1024) return lines;
  const QByteArray text = file.readAll();
  for (const QByteArray& line : text.split('\n'))
    if (!line.isEmpty()) lines.emplace_back(line.constData(), static_cast<size_t>(line.size()));
  return lines;
}

bool WriteLines(const std::string& AFileName, const std::vector<std::string>& ALines) {
  const QString name = QFile::decodeName(QByteArray::fromStdString(AFileName));
  QDir().mkpath(QFileInfo(name).absolutePath());
  // QSaveFile writes to a temporary file and replaces the target only in commit, so a failed write
  // leaves the old file whole. A failure of mkpath is not checked here; it shows up as open
  // failing.
  QSaveFile file(name);
  if (!file.open(QIODevice::WriteOnly)) return false;
  for (const std::string& line : ALines) {
    file.write(line.data(), static_cast<qint64>(line.size()));
    file.write("\n", 1);
  }
  return file.commit();
}

}  // namespace

std::string StateFolder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  // The XDG base directories are absolute paths; a relative one counts as unset.
  if (state && state[0] == '/') return std::string(state) + "/tarnwick-player/";
  return QDir::homePath().toStdString() + "/.local/state/tarnwick-player/";
}

std::string EscapedName(const std::string& AName) {
  // Unreserved characters, "/" and ":" stay as they are, and every other byte becomes %XX,
  // including space, "%" and newline: "a b%" becomes "a%20b%25". Paths and addresses therefore
  // stay readable.
  const QByteArray escaped = QByteArray(AName.data(), static_cast<qsizetype>(AName.size())).toPercentEncoding("/:");
  return std::string(escaped.constData(), static_cast<size_t>(escaped.size()));
}

bool UnescapedName(const std::string& ALine, std::string& AName) {
  // Blanks never appear in EscapedName's output, and TResumePositions uses spaces to separate its
  // fields.
  if (ALine.empty() || ALine.find_first_of(" \t\r") != std::string::npos) return false;
  const QByteArray name = QByteArray::fromPercentEncoding(QByteArray(ALine.data(), static_cast<qsizetype>(ALine.size())));
  if (name.isEmpty() || name.contains('\0')) return false;
  AName.assign(name.constData(), static_cast<size_t>(name.size()));
  return true;
}

void TNameHistory::Load() {
  FNames.clear();
  for (const std::string& line : ReadLines(FFileName)) {
    std::string name;
    // A repeated name keeps only its first, latest position.
    if (UnescapedName(line, name) && std::find(FNames.begin(), FNames.end(), name) == FNames.end())
      FNames.push_back(name);
    if (FNames.size() >= FLimit) break;
  }
}

bool TNameHistory::Save() const {
  std::vector<std::string> lines;
  for (const std::string& name : FNames) lines.push_back(EscapedName(name));
  return WriteLines(FFileName, lines);
}

void TNameHistory::Add(const std::string& AName) {
  if (AName.empty()) return;
  FNames.erase(std::remove(FNames.begin(), FNames.end(), AName), FNames.end());
  FNames.insert(FNames.begin(), AName);
  // With a limit of 3 and [b, c, d]: Add(c) gives [c, b, d], then Add(e) gives [e, c, b, d], cut
  // to [e, c, b].
  if (FNames.size() > FLimit) FNames.resize(FLimit);
}

bool IdentityOf(const std::string& AName, TFileIdentity& AIdentity) {
  // Addresses are never passed to stat. S_ISREG turns away directories, pipes and devices. stat
  // follows symbolic links.
  if (AName.empty() || AName.find("://") != std::string::npos) return false;
  struct stat info {};
  if (stat(AName.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  const QByteArray absolute = QFile::encodeName(QFileInfo(QFile::decodeName(QByteArray::fromStdString(AName))).absoluteFilePath());
  AIdentity.Path.assign(absolute.constData(), static_cast<size_t>(absolute.size()));
  AIdentity.Size = static_cast<int64_t>(info.st_size);
  // A change time of 12 s plus 500 ns gives 12000000500.
  AIdentity.ModifiedNs = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  return true;
}

bool WorthResuming(int64_t APositionUs, int64_t ADurationUs) {
  constexpr int64_t kMarginUs = 5000000;
  // For a 60 s duration, only positions strictly between 5 s and 55 s count. Exactly 5000000 µs
  // gives false, and so does any position when the duration is 0.
  return ADurationUs > 0 && APositionUs > kMarginUs && APositionUs < ADurationUs - kMarginUs;
}

void TResumePositions::Load() {
  FEntries.clear();
  for (const std::string& line : ReadLines(FFileName)) {
    std::istringstream in(line);
    TEntry entry;
    std::string name;
    // The line layout is "size mtime position name", as Save writes it. A line that does not parse
    // is skipped.
    if (!(in >> entry.File.Size >> entry.File.ModifiedNs >> entry.PositionUs >> name)) continue;
    if (!UnescapedName(name, entry.File.Path) || entry.PositionUs < 0) continue;
    FEntries.push_back(std::move(entry));
    if (FEntries.size() >= FLimit) break;
  }
}

bool TResumePositions::Save() const {
  std::vector<std::string> lines;
  for (const TEntry& entry : FEntries)
    lines.push_back(std::to_string(entry.File.Size) + " " + std::to_string(entry.File.ModifiedNs) + " " +
                    std::to_string(entry.PositionUs) + " " + EscapedName(entry.File.Path));
  return WriteLines(FFileName, lines);
}

// All three fields must match, so a file rewritten at the same path gets no position.
std::optional<int64_t> TResumePositions::Find(const TFileIdentity& AFile) const {
  for (const TEntry& entry : FEntries)
    if (entry.File == AFile) return entry.PositionUs;
  return std::nullopt;
}

void TResumePositions::Remember(const TFileIdentity& AFile, int64_t APositionUs) {
  // Forget removes every entry with this path, whatever its size or time, before the new entry
  // goes to the front.
  Forget(AFile);
  FEntries.insert(FEntries.begin(), TEntry{AFile, APositionUs});
  if (FEntries.size() > FLimit) FEntries.resize(FLimit);
}

void TResumePositions::Forget(const TFileIdentity& AFile) {
  // Any earlier state of the same path goes too: the file has changed since.
  FEntries.erase(std::remove_if(FEntries.begin(), FEntries.end(),
                                [&](const TEntry& AEntry) { return AEntry.File.Path == AFile.Path; }),
                 FEntries.end());
}

}  // namespace tw::app

/*
 * Keeps the play queue as a vector of entries plus the index of the current one, and reads and
 * writes M3U text as lists of names. Entry ids come from a counter that starts at 1 and is never
 * reset, so an id is never reused, even after Clear or Replace, and 0 can mean "no entry". The M3U
 * functions share Lines and Trimmed and never touch a queue.
 */
#include "player/PlayQueue.h"

#include <QByteArray>
#include <QUrl>
#include <algorithm>
#include <cctype>
#include <set>

#include "player/FileNames.h"

namespace tw::app {

// A linear search over the entries; -1 when no entry has AId.
int TPlayQueue::IndexOf(uint64_t AId) const {
  for (size_t i = 0; i < FEntries.size(); ++i)
    if (FEntries[i].Id == AId) return static_cast<int>(i);
  return -1;
}

void TPlayQueue::Replace(const std::vector<std::string>& ANames) {
  FEntries.clear();
  FCurrent = -1;
  Append(ANames);
}

int TPlayQueue::Append(const std::vector<std::string>& ANames) {
  const int first = Count();
  // FNextId goes on counting across Replace and Clear, so ids stay distinct over the queue's whole
  // life.
  for (const std::string& name : ANames) FEntries.push_back(TEntry{FNextId++, name});
  return first;
}

bool TPlayQueue::SetCurrent(int AIndex) {
  if (AIndex < 0 || AIndex >= Count()) return false;
  FCurrent = AIndex;
  return true;
}

bool TPlayQueue::Remove(int AIndex) {
  if (AIndex < 0 || AIndex >= Count()) return false;
  FEntries.erase(FEntries.begin() + AIndex);
  // Removing the current entry leaves the index just before the one that followed it.
  if (AIndex <= FCurrent) --FCurrent;
  return true;
}

bool TPlayQueue::Reorder(const std::vector<uint64_t>& AIds) {
  if (AIds.size() != FEntries.size()) return false;
  std::vector<TEntry> reordered;
  reordered.reserve(FEntries.size());
  std::set<uint64_t> seen;
  for (uint64_t id : AIds) {
    const int index = IndexOf(id);
    // Refuses an unknown id or a repeated one before FEntries is touched, so a refused order
    // leaves the queue as it was.
    if (index < 0 || !seen.insert(id).second) return false;
    reordered.push_back(FEntries[static_cast<size_t>(index)]);
  }
  // 0 stands for "no current entry"; no entry ever has that id.
  const uint64_t current = FCurrent >= 0 ? FEntries[static_cast<size_t>(FCurrent)].Id : 0;
  FEntries = std::move(reordered);
  if (current != 0) FCurrent = IndexOf(current);
  return true;
}

void TPlayQueue::Clear() {
  FEntries.clear();
  FCurrent = -1;
}

bool IsAddress(const std::string& AName) {
  const size_t colon = AName.find("://");
  if (colon == std::string::npos || colon == 0) return false;
  if (!std::isalpha(static_cast<unsigned char>(AName[0]))) return false;
  return std::all_of(AName.begin(), AName.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
  });
}

namespace {

std::vector<std::string> Lines(const std::string& AText) {
  std::vector<std::string> lines;
  size_t start = 0;
  // A UTF-8 byte-order mark before the first line.
  if (AText.compare(0, 3, "\xEF\xBB\xBF") == 0) start = 3;
  // "<=" also yields a last, empty line after a final '\n', and one empty line for empty text; the
  // callers skip empty lines.
  while (start <= AText.size()) {
    size_t end = AText.find('\n', start);
    if (end == std::string::npos) end = AText.size();
    std::string line = AText.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

std::string Trimmed(const std::string& AText) {
  const size_t first = AText.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return AText.substr(first, AText.find_last_not_of(" \t") - first + 1);
}

}  // namespace

std::vector<std::string> ReadM3U(const std::string& AText, const std::string& ABaseFolder) {
  std::vector<std::string> names;
  for (const std::string& raw : Lines(AText)) {
    const std::string line = Trimmed(raw);
    if (line.empty() || line[0] == '#') continue;
    if (line.compare(0, 5, "file:") == 0) {
      const std::string local =
          LocalFileOfUrl(QUrl(QString::fromUtf8(line.c_str(), static_cast<qsizetype>(line.size()))));
      // A "file:" URL that LocalFileOfUrl cannot turn into a name is left out.
      if (!local.empty()) names.push_back(local);
    } else if (IsAddress(line) || line[0] == '/') {
      names.push_back(line);
    } else if (line.find('\0') == std::string::npos) {
      names.push_back(ABaseFolder + line);
    }
  }
  return names;
}

std::string WriteM3U(const std::vector<std::string>& ANames) {
  std::string text = "#EXTM3U\n";
  for (const std::string& name : ANames) {
    if (name.empty() || name.find_first_of("\r\n") != std::string::npos) continue;
    text += name;
    text += '\n';
  }
  return text;
}

bool IsNameList(const std::string& AText) {
  // An HLS playlist names its segments or variants after tags of its own.
  for (const std::string& line : Lines(AText))
    if (line.compare(0, 7, "#EXT-X-") == 0) return false;
  return true;
}

}  // namespace tw::app

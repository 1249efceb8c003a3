// What the player remembers between sessions, in the user's state folder: where each file was
// left (to continue there), the files opened lately and the addresses typed. Names are kept as
// their bytes, one per line, escaped so that any byte survives.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tw::app {

// "$XDG_STATE_HOME/tarnwick-player/" (else "~/.local/state/tarnwick-player/"); nothing is made.
std::string StateFolder();

// A name's bytes as one line of printable text, and back (false for a line that is no escape of
// anything).
std::string EscapedName(const std::string& AName);
bool UnescapedName(const std::string& ALine, std::string& AName);

// A list of names, the latest first, without repeats and at most ALimit long, kept in a file.
class TNameHistory {
 public:
  TNameHistory(std::string AFileName, size_t ALimit) : FFileName(std::move(AFileName)), FLimit(ALimit) {}
  // Reads the file (a missing or unreadable one is an empty list).
  void Load();
  // Writes the file (and its folder), replacing it whole only once written.
  bool Save() const;
  const std::vector<std::string>& Names() const { return FNames; }
  // AName moves (or goes) to the front.
  void Add(const std::string& AName);
  void Clear() { FNames.clear(); }

 private:
  std::string FFileName;
  size_t FLimit;
  std::vector<std::string> FNames;
};

// A local file as it is now: its absolute path, size and time of last change. A file that is
// edited or replaced under the same name is another file.
struct TFileIdentity {
  std::string Path;
  int64_t Size = 0;
  int64_t ModifiedNs = 0;
  bool operator==(const TFileIdentity&) const = default;
};
// False for a name that is no regular local file (an address, a pipe, a missing file).
bool IdentityOf(const std::string& AName, TFileIdentity& AIdentity);

// Whether playback left at APositionUs of ADurationUs is worth continuing from: more than five
// seconds in and more than five seconds before the end.
bool WorthResuming(int64_t APositionUs, int64_t ADurationUs);

// Where files were left: the latest ALimit of them.
class TResumePositions {
 public:
  TResumePositions(std::string AFileName, size_t ALimit) : FFileName(std::move(AFileName)), FLimit(ALimit) {}
  void Load();
  bool Save() const;
  std::optional<int64_t> Find(const TFileIdentity& AFile) const;
  void Remember(const TFileIdentity& AFile, int64_t APositionUs);
  void Forget(const TFileIdentity& AFile);
  size_t Count() const { return FEntries.size(); }

 private:
  struct TEntry {
    TFileIdentity File;
    int64_t PositionUs = 0;
  };
  std::string FFileName;
  size_t FLimit;
  std::vector<TEntry> FEntries;  // the latest first
};

}  // namespace tw::app

// The play queue: the names (file names as bytes, or addresses) to play one after another, and
// which of them plays. Each entry has a number of its own that stays with it when the queue is
// reordered, so a list shown to the user can follow it. Playlists in M3U are read and written
// here too.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tw::app {

class TPlayQueue {
 public:
  struct TEntry {
    uint64_t Id = 0;
    std::string Name;
  };

  const std::vector<TEntry>& Entries() const { return FEntries; }
  int Count() const { return static_cast<int>(FEntries.size()); }
  // The entry that plays (or was the last to), -1 for none.
  int Current() const { return FCurrent; }
  const TEntry* CurrentEntry() const { return FCurrent >= 0 ? &FEntries[static_cast<size_t>(FCurrent)] : nullptr; }
  int IndexOf(uint64_t AId) const;

  // The queue becomes ANames; none is current.
  void Replace(const std::vector<std::string>& ANames);
  // ANames are added after the last entry; the index of the first of them (Count() when none).
  int Append(const std::vector<std::string>& ANames);
  // AIndex becomes the current entry (false for an index outside the queue).
  bool SetCurrent(int AIndex);
  bool CanGoNext() const { return FCurrent + 1 < Count(); }
  bool CanGoPrevious() const { return FCurrent > 0; }
  // Removes entry AIndex. When it was the current one, none is current (the one after it is
  // next: the current index stays just before it).
  bool Remove(int AIndex);
  // The entries in the order of AIds (a permutation of the entries' numbers; anything else is
  // refused). The current entry stays current wherever it went.
  bool Reorder(const std::vector<uint64_t>& AIds);
  void Clear();
  // The entry that plays after the current one: the next index, or the first after a removed
  // current entry.
  int NextIndex() const { return FCurrent + 1; }

 private:
  std::vector<TEntry> FEntries;
  int FCurrent = -1;
  uint64_t FNextId = 1;
};

// The names a playlist in M3U (or M3U8) lists, in order: comment and directive lines ("#...")
// and empty lines left out, a CR before the line end taken off, "file:" URLs turned into their
// local paths, and relative names taken from ABaseFolder (the playlist's folder, ending in "/").
// Addresses ("scheme://...") stay as they are.
std::vector<std::string> ReadM3U(const std::string& AText, const std::string& ABaseFolder);
// The playlist for ANames: "#EXTM3U" and a name per line. A name with a line break cannot be
// written and is left out.
std::string WriteM3U(const std::vector<std::string>& ANames);
// Whether AText is a playlist of names rather than a stream's own index (HLS media playlists are
// M3U8 too, and are played, not read as a list of files).
bool IsNameList(const std::string& AText);
// Whether AName is written as an address (a scheme of letters, digits, "+", "-" or "." and
// "://"), not a local file.
bool IsAddress(const std::string& AName);

}  // namespace tw::app

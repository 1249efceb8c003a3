// The stream lists of the main window ("Video#N", "Audio#N", "Subtitle#N"): which items, which
// one is selected and whether the list can be used, from the streams of the opened file and the
// subtitle files read with it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tw::app {

enum class TStreamKind { Other, Video, Audio, Subtitle };

struct TStreamList {
  std::vector<std::string> Items;
  bool Enabled = false;
  int Selected = -1;  // index into Items, -1 for none
};

struct TStreamLists {
  TStreamList Video, Audio, Subtitle;
};

// A subtitle file of the playback, chosen like a subtitle stream under StreamIndex. Name (UTF-8)
// follows the index in its item: "Subtitle#3: film.en.srt".
struct TSubtitleFileItem {
  int32_t StreamIndex = -1;
  std::string Name;
};

// AKinds[i] is the kind of stream i; the indices are the active streams (-1 for none). Video and
// audio lists can be used with two items or more and an active stream of their kind; the
// subtitle list, which has the subtitle files after the file's own streams, with one item or
// more and an active video stream, and then starts with "Subtitle#-1" (no subtitles).
TStreamLists BuildStreamLists(const std::vector<TStreamKind>& AKinds, int32_t AVideoIndex, int32_t AAudioIndex,
                              int32_t ASubtitleIndex, const std::vector<TSubtitleFileItem>& ASubtitleFiles = {});

// The stream index an item names: the number after the first "#", which ends the text or is
// followed by ": " and a name. False for a text without "#" or without such a number there.
bool StreamIndexOfItem(const std::string& AText, int32_t& AIndex);

}  // namespace tw::app

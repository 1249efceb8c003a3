// The stream lists of the main window ("Video#N", "Audio#N", "Subtitle#N"): which items, which
// one is selected and whether the list can be used, from the streams of the opened file.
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

// AKinds[i] is the kind of stream i; the indices are the active streams (-1 for none). Video and
// audio lists can be used with two items or more and an active stream of their kind; the
// subtitle list with one item or more and an active video stream, and then starts with
// "Subtitle#-1" (no subtitles).
TStreamLists BuildStreamLists(const std::vector<TStreamKind>& AKinds, int32_t AVideoIndex, int32_t AAudioIndex,
                              int32_t ASubtitleIndex);

// The stream index an item names: the number after the first "#". False for a text without "#"
// or without a number there.
bool StreamIndexOfItem(const std::string& AText, int32_t& AIndex);

}  // namespace tw::app

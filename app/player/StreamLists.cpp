#include "player/StreamLists.h"

#include <algorithm>
#include <charconv>

namespace tw::app {

namespace {

std::string ItemText(const char* AKind, int32_t AIndex) { return std::string(AKind) + "#" + std::to_string(AIndex); }

// The item naming stream AIndex, -1 when there is none (AIndex -1 names "Subtitle#-1").
int IndexOfItem(const TStreamList& AList, int32_t AIndex) {
  const auto found = std::find_if(AList.Items.begin(), AList.Items.end(), [AIndex](const std::string& AItem) {
    int32_t index = 0;
    return StreamIndexOfItem(AItem, index) && index == AIndex;
  });
  return found == AList.Items.end() ? -1 : static_cast<int>(found - AList.Items.begin());
}

}  // namespace

TStreamLists BuildStreamLists(const std::vector<TStreamKind>& AKinds, int32_t AVideoIndex, int32_t AAudioIndex,
                              int32_t ASubtitleIndex, const std::vector<TSubtitleFileItem>& ASubtitleFiles) {
  TStreamLists lists;
  for (size_t i = 0; i < AKinds.size(); ++i) {
    const int32_t index = static_cast<int32_t>(i);
    switch (AKinds[i]) {
      case TStreamKind::Video: lists.Video.Items.push_back(ItemText("Video", index)); break;
      case TStreamKind::Audio: lists.Audio.Items.push_back(ItemText("Audio", index)); break;
      case TStreamKind::Subtitle: lists.Subtitle.Items.push_back(ItemText("Subtitle", index)); break;
      case TStreamKind::Other: break;
    }
  }
  for (const TSubtitleFileItem& file : ASubtitleFiles) {
    std::string text = ItemText("Subtitle", file.StreamIndex);
    if (!file.Name.empty()) text += ": " + file.Name;
    lists.Subtitle.Items.push_back(std::move(text));
  }

  // A choice only between two streams or more, and only when one of that kind plays.
  lists.Video.Enabled = lists.Video.Items.size() >= 2 && AVideoIndex >= 0;
  lists.Video.Selected = IndexOfItem(lists.Video, AVideoIndex);
  lists.Audio.Enabled = lists.Audio.Items.size() >= 2 && AAudioIndex >= 0;
  lists.Audio.Selected = IndexOfItem(lists.Audio, AAudioIndex);

  // Subtitles are offered whenever a picture is shown, with "none" as a choice of its own.
  lists.Subtitle.Enabled = !lists.Subtitle.Items.empty() && AVideoIndex >= 0;
  if (lists.Subtitle.Enabled) {
    lists.Subtitle.Items.insert(lists.Subtitle.Items.begin(), ItemText("Subtitle", -1));
    lists.Subtitle.Selected = IndexOfItem(lists.Subtitle, ASubtitleIndex < 0 ? -1 : ASubtitleIndex);
  }
  return lists;
}

bool StreamIndexOfItem(const std::string& AText, int32_t& AIndex) {
  const size_t hash = AText.find('#');
  if (hash == std::string::npos) return false;
  const char* begin = AText.data() + hash + 1;
  const char* end = AText.data() + AText.size();
  if (begin == end) return false;
  int32_t value = 0;
  const auto [ptr, ec] = std::from_chars(begin, end, value);
  if (ec != std::errc()) return false;
  // A name may follow the number: "Subtitle#3: film.srt".
  if (ptr != end && (end - ptr < 2 || ptr[0] != ':' || ptr[1] != ' ')) return false;
  AIndex = value;
  return true;
}

}  // namespace tw::app

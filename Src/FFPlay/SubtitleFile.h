// Subtitle files: those that go with a video (beside it, under its name) and the reading of one
// into a track of text events.
#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "FFLoad/FFLoad.h"
#include "FFPlay/TextSubtitles.h"

namespace tw {

// The endings of the subtitle files that are found and taken by name.
bool IsSubtitleFileName(const TPathFileName& AFile);

// The subtitle files of the local file AVideo: in its folder, its name without its extension
// followed by ".srt", ".ass", ".ssa" or ".vtt" (any case), or by a language tag and one of
// them ("film.en.srt", "film.pt-BR.ass"). The one without a tag first, then by name. None for
// an address.
std::vector<TPathFileName> FindSubtitleFiles(const TPathFileName& AVideo);

// Files larger than this are not read as subtitles.
constexpr size_t kMaxSubtitleFileBytes = size_t{64} << 20;

// Reads the subtitle file AFile (SubRip, ASS/SSA, WebVTT and the other text formats FFmpeg
// reads) into a track; its text in ACharset, or detected when empty (SubtitleTextToUtf8).
// Null with the reason in AError when it cannot be read, is no subtitle file, or libass is
// missing. Events that cannot be decoded are left out (ALog hears of them once) and the rest
// is kept.
std::unique_ptr<TTextSubtitles> LoadSubtitleFile(const TPathFileName& AFile, const std::string& ACharset,
                                                 const TPathFileName& ALibraryFolder, const TTextSubtitles::TLog& ALog,
                                                 std::string& AError);

}  // namespace tw

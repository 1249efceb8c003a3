// Subtitle files in a playback: read when the video opens or when the host adds one, offered as
// subtitle streams after the file's own, and shown in place of the subtitle stream.
#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "FFLog/FFLog.h"
#include "FFPlay/Player.h"
#include "FFPlay/SubtitleFile.h"
#include "FFPlay/TextSubtitles.h"

namespace tw {

// FSubtitleFilesLock guards both the charset and the pending file list; the charset is copied out
// under the lock.
std::string TCustomPlayer::SubtitleCharset() const {
  std::lock_guard<std::mutex> guard(FSubtitleFilesLock);
  return FSubtitleCharset;
}

void TCustomPlayer::SetSubtitleCharset(const std::string& AValue) {
  std::lock_guard<std::mutex> guard(FSubtitleFilesLock);
  FSubtitleCharset = AValue;
}

std::shared_ptr<TTextSubtitles> TCustomPlayer::ReadSubtitleFile(
    const std::vector<TVideoState::TAttachedFont>& AFonts, const TPathFileName& AFile, std::string& AError) {
  // The file is read and parsed without any playback lock. Every font the video carries is added
  // to the track, and the renderer is prepared before the track is handed out.
  std::shared_ptr<TTextSubtitles> track =
      LoadSubtitleFile(AFile, SubtitleCharset(), FFLoader().LibraryPath(),
                       [this](TLogLevel ALevel, const std::string& AMsg) { LogMsg(this, ALevel, AMsg); }, AError);
  if (!track) return nullptr;
  // The fonts a file carries serve the subtitles beside it too.
  for (const TVideoState::TAttachedFont& font : AFonts) track->AddFont(font.Name, font.Data->data(), font.Data->size());
  track->PrepareRenderer();
  return track;
}

bool TCustomPlayer::AddSubtitleFile(const TPathFileName& AFile) {
  TVideoState* is = FVideoState.load(std::memory_order_acquire);
  // With no playback, the file is queued for OpenSubtitleFiles to read when the next video opens,
  // and true means only that it was queued.
  if (!is) {
    std::lock_guard<std::mutex> guard(FSubtitleFilesLock);
    FPendingSubtitleFiles.push_back(AFile);
    return true;
  }
  // The playback may end while the file is read: what is needed of it is taken first.
  std::vector<TVideoState::TAttachedFont> fonts;
  // The fonts are copied so that the slow read runs without FDataLock, which is released whatever
  // LockPlayback answered.
  if (LockPlayback(is)) fonts = is->attached_fonts;
  FDataLock.unlock();
  std::string error;
  std::shared_ptr<TTextSubtitles> track = ReadSubtitleFile(fonts, AFile, error);
  if (!track) {
    ReportError(AFile + ": " + error, true);
    return false;
  }
  // Offered under the next index after the file's streams and the files before it, and shown.
  int32_t index = -1;
  if (LockPlayback(is)) {
    if (const AVFormatContext* ic = is->ic) {
      std::lock_guard<std::mutex> guard(is->text_subs_lock);
      is->sub_files.push_back(TVideoState::TSubtitleFile{AFile, std::move(track)});
      // The file gets the index after the container's streams and the earlier files: with 3
      // streams and this as the second file, it is 3 + 2 - 1 = 4.
      index = static_cast<int32_t>(ic->nb_streams + is->sub_files.size() - 1);
    }
  }
  FDataLock.unlock();
  // A playback that ended during the read has no format context, so the track is dropped and an
  // error is reported.
  if (index < 0) {
    ReportError(AFile + ": the playback has ended", true);
    return false;
  }
  PostStreamSwitch(*is, AVMEDIA_TYPE_SUBTITLE, index, true);
  return true;
}

std::vector<TCustomPlayer::TSubtitleFileEntry> TCustomPlayer::SubtitleFiles() {
  std::vector<TSubtitleFileEntry> entries;
  TVideoState* is = FVideoState.load(std::memory_order_acquire);
  if (!is) return entries;
  if (LockPlayback(is)) {
    if (const AVFormatContext* ic = is->ic) {
      std::lock_guard<std::mutex> guard(is->text_subs_lock);
      for (size_t k = 0; k < is->sub_files.size(); ++k)
        entries.push_back(TSubtitleFileEntry{static_cast<int32_t>(ic->nb_streams + k), is->sub_files[k].Name});
    }
  }
  FDataLock.unlock();
  return entries;
}

void TCustomPlayer::OpenSubtitleFiles(TVideoState& is, const TPathFileName& AVideo, bool AStreamChosen) {
  std::vector<TPathFileName> names;
  {
    std::lock_guard<std::mutex> guard(FSubtitleFilesLock);
    names.swap(FPendingSubtitleFiles);
  }
  // Queued files come first, and found files are added unless the exact same name is already
  // listed.
  if (FAutoSubtitleFiles)
    for (TPathFileName& found : FindSubtitleFiles(AVideo))
      if (std::find(names.begin(), names.end(), found) == names.end()) names.push_back(std::move(found));
  // The pending list is already emptied here, so queued files are dropped without being read when
  // there is no video stream or subtitles or display are disabled.
  if (names.empty() || is.video_stream < 0 || Fsubtitle_disable || Fdisplay_disable) return;
  for (const TPathFileName& name : names) {
    // The abort flag is checked between files, so a closing playback does not wait for the
    // remaining reads.
    if (is.abort_request.load(std::memory_order_acquire)) return;
    std::string error;
    std::shared_ptr<TTextSubtitles> track = ReadSubtitleFile(is.attached_fonts, name, error);
    if (!track) {
      LogMsg(this, llWarning, "subtitle file " + name + " left out: " + error);
      continue;
    }
    LogMsg(this, llInfo, "subtitle file " + name);
    std::lock_guard<std::mutex> guard(is.text_subs_lock);
    is.sub_files.push_back(TVideoState::TSubtitleFile{name, std::move(track)});
  }
  bool any;
  {
    std::lock_guard<std::mutex> guard(is.text_subs_lock);
    any = !is.sub_files.empty();
  }
  // The first file replaces the container's subtitle stream only when the host has not chosen a
  // stream; that stream's decoder is closed first.
  if (any && !AStreamChosen) {
    if (is.subtitle_stream >= 0) CloseStreamDecoder(is, is.subtitle_stream);
    ShowSubtitleFile(is, 0);
  }
}

void TCustomPlayer::ShowSubtitleFile(TVideoState& is, int32_t AFile) {
  {
    std::lock_guard<std::mutex> guard(is.text_subs_lock);
    // An out-of-range index hides the file track, and does nothing (no refresh) when none is
    // shown.
    if (AFile < 0 || static_cast<size_t>(AFile) >= is.sub_files.size()) {
      if (is.sub_file_shown < 0) return;
      is.text_subs.reset();
      is.sub_file_shown = -1;
    } else {
      is.text_subs = is.sub_files[static_cast<size_t>(AFile)].Track;
      is.sub_file_shown = AFile;
    }
  }
  // The picture on screen gets its text, or loses it, now.
  is.force_refresh = 1;
  WakePlayThread();
}

}  // namespace tw

// The media prober: opens an input (or is handed one that someone else reads), reads its stream
// information and answers questions about the container, its programs and its streams. It is
// the base of the frame decoder TFFDecoder.
//
// Where the answers come from
// ---------------------------
// Every query (counts, first indexes, the info records, names, size, the information text)
// answers from a TMediaInfo snapshot, never from the format context. UpdateStreamInfo reads the
// context and replaces the snapshot under FInfoLock; queries take the current snapshot under the
// same lock and read their copy without it. UpdateStreamInfo must run on the thread that reads
// the context, while nothing else reads it:
//  - a file the decoder opened itself (LoadFile) is read by the decoder's own caller;
//  - a context handed in with SetFileHandle belongs to whoever reads it. The player attaches its
//    demuxer on its input thread before reading starts, and its input thread calls
//    RefreshStreamInfo after a read that added streams (some formats, MPEG-TS for one, add
//    streams and reallocate the stream array while packets are read). The application's thread
//    can therefore ask the player's decoder at any time and gets a consistent answer, at worst
//    one read old.
// The snapshot is never written into the library's records: corrections such as a zero time
// base denominator are made on local copies.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "FFBase/FFBaseComponent.h"
#include "FFDecode/StreamInfo.h"
#include "FFLoad/FFLoad.h"

struct AVFormatContext;

namespace tw {

class TFFOptions;

class TCustomDecoder : public TFFBaseComponent {
 public:
  explicit TCustomDecoder(TComponent* AOwner);
  // Closes the file (CloseFile of this class: a derived class closes its own state in its own
  // destructor), then frees the options.
  ~TCustomDecoder() override;

  // --- media libraries ---
  // Whether the decoder's libraries (every library but the device and filter libraries) are loaded.
  bool AVLibLoaded() const;
  // Sets the loader's library folder to APath, loads the decoder's libraries and starts the
  // options afresh; false with the loader's reason in LastErrMsg.
  bool LoadAVLib(const TPathFileName& APath);
  // Frees the options and releases the libraries; refused while the decoder has an input.
  void UnloadAVLib();

  // --- options for the next LoadFile ---
  // Sets one media-library option; false with the reason in LastErrMsg ("libav not loaded."
  // without the libraries).
  bool opt_default(const std::string& opt, const std::string& arg);
  // Applies a command-line style option string ("-name value ..."); false if any option failed.
  bool DefaultOptions(const std::string& AOptions);

  // --- the input ---
  // Opens AFileName, forcing the input format AFormatName when it is not empty, and reads its
  // stream information. False with the reason in LastErrMsg; a failed load leaves no input.
  // Throws ELibraryNotLoaded without the libraries.
  bool LoadFile(const TPathFileName& AFileName, const std::string& AFormatName = "");
  // Forgets the input, closing it only when the decoder opened it (OwnHandle).
  virtual void CloseFile();
  // The format context read, or null. The pointer is the owner's: reading through it is safe
  // only on the thread that reads the input.
  AVFormatContext* FileHandle() const { return FFileHandle.load(std::memory_order_acquire); }
  // Attaches a context opened and read by someone else (null detaches). The decoder never closes
  // it. Call on the thread that reads the context, before or between reads. Throws
  // ELibraryNotLoaded without the libraries.
  virtual void SetFileHandle(AVFormatContext* AValue);
  // True when the current context was opened by LoadFile and is closed by the decoder.
  bool OwnHandle() const { return FOwnHandle.load(std::memory_order_acquire); }
  // Re-reads the stream information of AContext when it is the attached context; for the thread
  // that reads AContext, after a read that changed its streams. Other contexts are ignored, and
  // answers read from a context that is detached meanwhile are dropped. (A file the decoder
  // reads itself is refreshed with UpdateStreamInfo.)
  void RefreshStreamInfo(AVFormatContext* AContext);
  // Reads the stream information of the current context into a new snapshot (the counts and
  // first indexes are -1 without a context). See the header comment for the thread rule.
  virtual void UpdateStreamInfo();

  // --- answers (from the snapshot) ---
  std::string FileName() const;        // "file not loaded." (warning) and "" without an input
  std::string FormatName() const;      // the same
  std::string FormatLongName() const;  // the same
  std::string ForceFormat() const;     // the format name given to the last successful LoadFile
  int64_t FileSize() const;            // -1 without an input
  int32_t StreamCount() const;
  int32_t ProgramCount() const;
  int32_t AudioStreamCount() const;
  int32_t VideoStreamCount() const;
  int32_t SubtitleStreamCount() const;
  int32_t FirstAudioStreamIndex() const;
  int32_t FirstVideoStreamIndex() const;
  int32_t FirstSubtitleStreamIndex() const;
  // The container record; without an input the empty record and "file not loaded." (warning).
  TFileStreamInfo FileStreamInfo() const;
  // The container's chapters in its order (times in microseconds); empty without an input (and
  // "file not loaded.", warning) or when the file has none.
  std::vector<TChapterInfo> Chapters() const;
  // The information text; without an input "" and "file not loaded." (warning).
  std::string FileInfoText() const;
  // The program at AIndex, or the empty record with "file not loaded." (warning), "no program
  // found." or "program index #%d is invalid." (error).
  TAVProgram Programs(int32_t AIndex) const;
  // The stream AIndex (negative: the first of its kind), or the empty record with
  // "file not loaded." (warning), "no audio stream.", "stream index #%d is invalid.",
  // "stream #%d is not audio stream." (error) and likewise for video and subtitle.
  TAudioStreamInfo AudioStreamInfos(int32_t AIndex) const;
  TVideoStreamInfo VideoStreamInfos(int32_t AIndex) const;
  TSubtitleStreamInfo SubtitleStreamInfos(int32_t AIndex) const;
  TAudioStreamInfo FirstAudioStreamInfo() const { return AudioStreamInfos(-1); }
  TVideoStreamInfo FirstVideoStreamInfo() const { return VideoStreamInfos(-1); }
  TSubtitleStreamInfo FirstSubtitleStreamInfo() const { return SubtitleStreamInfos(-1); }
  // The kind of stream AStreamIndex; false with "file not loaded." (warning) or
  // "stream index #%d is invalid." (error).
  bool IsAudioStream(int32_t AStreamIndex) const;
  bool IsVideoStream(int32_t AStreamIndex) const;
  bool IsSubtitleStream(int32_t AStreamIndex) const;
  // The whole current snapshot (null without an input).
  std::shared_ptr<const TMediaInfo> MediaInfo() const;

  std::string LastErrMsg() const;

  // --- published properties ---
  // Raise OnBeforeFindStreamInfo on the main thread (default true).
  bool TriggerEventInMainThread() const { return FTriggerEventInMainThread; }
  void SetTriggerEventInMainThread(bool AValue) { FTriggerEventInMainThread = AValue; }
  // Raised by LoadFile after the input opened and before its stream information is read.
  TBeforeFindStreamInfoEvent OnBeforeFindStreamInfo() const;
  void SetOnBeforeFindStreamInfo(const TBeforeFindStreamInfoEvent& AValue);

 protected:
  // Sets LastErrMsg to AText and logs it with the decoder as sender at the logger level of the
  // media-library level ALevel (16 error, 24 warning, 32 information).
  void ReportError(int ALevel, const std::string& AText) const;
  void ReportErrorFmt(int ALevel, const char* AFormat, ...) const __attribute__((format(printf, 3, 4)));
  void SetLastErrMsg(const std::string& AValue) const;
  TFFOptions& Options() { return *FOptions; }
  // Raises "Library %s not loaded." when one of the decoder's libraries is missing.
  void CheckLibAV() const;

  // The read time-out: stamp the start of every blocking library call on the input (read, seek,
  // avio_size, close) with BeginBlockingCall and end it with EndBlockingCall, so that the
  // interrupt callback measures only the call in progress and an idle decoder is never timed out.
  void BeginBlockingCall();
  void EndBlockingCall() { FLastRead.store(kNoBlockingCall, std::memory_order_release); }
  // Both, as a scope.
  class TBlockingCall {
   public:
    explicit TBlockingCall(TCustomDecoder& ADecoder) : FDecoder(ADecoder) { FDecoder.BeginBlockingCall(); }
    ~TBlockingCall() { FDecoder.EndBlockingCall(); }
    TBlockingCall(const TBlockingCall&) = delete;
    TBlockingCall& operator=(const TBlockingCall&) = delete;

   private:
    TCustomDecoder& FDecoder;
  };
  // FLastRead's value while no blocking call runs.
  static constexpr int64_t kNoBlockingCall = INT64_MAX;

  // The interrupt callback LoadFile installs, with the decoder as AOpaque: 1 (abort) when a
  // blocking call has run longer than ReadTimeout milliseconds (ReadTimeout > 0), logging
  // "connecting/reading timeout", or when FLastRead is 0 (cancellation), logging
  // "connecting/reading canceled"; else 0.
  static int InterruptCallback(void* AOpaque);

  // Called by LoadFile after the stream information was read, with the scaler flags of the
  // options ("sws_flags") when they are not negative. The frame decoder gives them to its
  // picture converter; the prober ignores them.
  virtual void ApplyScalerFlags(int64_t AFlags);

  // Start time of the blocking call in progress (microseconds, av_gettime), kNoBlockingCall
  // when none runs, 0 to cancel the call in progress.
  std::atomic<int64_t> FLastRead{kNoBlockingCall};

 private:
  // Makes AInfo the answers when AFor is still the context (null: no context).
  void PublishInfo(AVFormatContext* AFor, std::shared_ptr<const TMediaInfo> AInfo);
  // The snapshot, or null after reporting "file not loaded." (warning).
  std::shared_ptr<const TMediaInfo> LoadedInfo() const;
  // The stream AIndex of kind AKind (negative: the first one), or null after reporting why not.
  const TMediaInfo::TStream* StreamOf(const TMediaInfo& AInfo, int32_t AIndex, AVMediaType AKind) const;
  bool IsStreamOf(int32_t AStreamIndex, AVMediaType AKind) const;
  // Closes an owned context (under the blocking-call stamp) and forgets the context.
  void ReleaseHandle();

  std::atomic<AVFormatContext*> FFileHandle{nullptr};
  std::unique_ptr<TFFOptions> FOptions;
  std::atomic<bool> FOwnHandle{false};  // written by the reading thread, read by any
  mutable std::mutex FTextLock;  // FLastErrMsg, FForceFormat, FOnBeforeFindStreamInfo
  mutable std::string FLastErrMsg;
  std::string FForceFormat;
  bool FTriggerEventInMainThread = true;
  TBeforeFindStreamInfoEvent FOnBeforeFindStreamInfo;
  mutable std::mutex FInfoLock;  // FInfo
  std::shared_ptr<const TMediaInfo> FInfo;
};

}  // namespace tw

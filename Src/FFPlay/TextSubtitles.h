// The text subtitles of a playback: their events kept in a track of libass and drawn, for the
// picture on screen, at the size it is shown.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "Ass/AssEntries.h"
#include "FFLoad/FFLoad.h"
#include "FFLog/FFLog.h"
#include "FFPlay/TextOverlay.h"

namespace tw {

// Limits on what one event may ask of the renderer: a hostile or broken file must not make it
// draw for seconds. The text of an event is cut at kMaxEventBytes, and override tags that grow
// the glyphs or their borders are held to a size the screen can show (in the script's own
// units, APlayResY its height): font size to the height, scales to 400 %, borders and shadows to
// an eighth of the height, blur to 50.
constexpr size_t kMaxEventBytes = 16384;
std::string TameTextEvent(std::string_view ALine, int APlayResY);

class TTextSubtitles {
 public:
  using TLog = std::function<void(TLogLevel ALevel, const std::string& AMsg)>;

  // A track set up with AHeader (the script's header; FFmpeg's text decoders give one), or null
  // with the reason in AError when libass is missing or cannot start.
  // libass is looked for in ALibraryFolder first (the media libraries' folder), then as the
  // system finds it; once loaded it stays for the process.
  static std::unique_ptr<TTextSubtitles> Create(const TPathFileName& ALibraryFolder, const std::string& AHeader,
                                                TLog ALog, std::string& AError);
  ~TTextSubtitles();
  TTextSubtitles(const TTextSubtitles&) = delete;
  TTextSubtitles& operator=(const TTextSubtitles&) = delete;

  // A font attached to the file (before PrepareRenderer).
  void AddFont(const std::string& AName, const uint8_t* AData, size_t ASize);
  // Finds the fonts (fontconfig: slow the first time in a process). Nothing is drawn before.
  void PrepareRenderer();
  bool RendererReady();

  // One event as FFmpeg's decoders give it ("ReadOrder,Layer,Style,Name,MarginL,MarginR,MarginV,
  // Effect,Text"), shown from AStartMs for ADurationMs; a negative duration: until the next event
  // starts, at most kOpenEventMs. An event seen before (a seek back decodes it again) is kept once.
  void AddEvent(const std::string& ALine, int64_t AStartMs, int64_t ADurationMs);
  static constexpr int64_t kOpenEventMs = 10000;
  // The events of a subtitle a text decoder gave, of time APts (seconds). True when it had any.
  bool AddDecoded(const AVSubtitle& ASub, double APts);

  // The text due at ATimeMs, drawn for an area of AWidth x AHeight that shows a picture of
  // APictureWidth x APictureHeight. Composed again only when the text or the size changed.
  // For one thread (the display's); the overlay stays valid until its next call.
  const TTextOverlay& Render(int64_t ATimeMs, int AWidth, int AHeight, int APictureWidth, int APictureHeight);
  // The same, into AOverlay, for a capture at another size; any thread.
  void RenderInto(int64_t ATimeMs, int AWidth, int AHeight, TTextOverlay& AOverlay);

 private:
  TTextSubtitles() = default;
  // Holds the styles of the header to TameTextEvent's limits.
  void TameStyles();
  ASS_Image* RenderLocked(int64_t ATimeMs, int AWidth, int AHeight, int APictureWidth, int APictureHeight,
                          int& AChanged);
  static void OnMessage(int ALevel, const char* AFormat, va_list AArgs, void* AData);

  TAssEntries FAss;
  TLog FLog;
  std::mutex FLock;
  ASS_Library* FLibrary = nullptr;
  ASS_Renderer* FRenderer = nullptr;
  ASS_Track* FTrack = nullptr;
  bool FReady = false;
  std::unordered_set<std::string> FSeen;
  int FOpenEvent = -1;  // the event shown until the next one starts
  bool FLongReported = false;
  static constexpr int kMaxMessages = 20;
  std::atomic<int> FMessages{0};
  int FFrameWidth = 0;
  int FFrameHeight = 0;
  int FStorageWidth = 0;
  int FStorageHeight = 0;
  bool FForceCompose = true;
  TTextOverlay FOverlay;
};

}  // namespace tw

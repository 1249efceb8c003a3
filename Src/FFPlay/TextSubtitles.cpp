/*
 * Keeps one libass track and renderer for a stream of text subtitles. Create loads libass, reads
 * the codec header into the track and clamps its styles; fonts come in through AddFont.
 * PrepareRenderer must succeed before any drawing, since until then FReady is false and rendering
 * yields nothing. Decoded events pass through AddDecoded and AddEvent, which drop repeats, end
 * open events and clamp sizes named in override tags. Render keeps its own overlay and composes it
 * only when libass reports a change, while RenderInto composes into a caller's overlay at a
 * picture's size. All of this runs under FLock.
 */
#include "FFPlay/TextSubtitles.h"

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Ass/AssLoader.h"

namespace tw {

namespace {

// The text of an event without its read order (the first field): the decoder numbers events
// afresh after a seek.
std::string EventKey(const std::string& ALine, int64_t AStartMs, int64_t ADurationMs) {
  // The first field is the read order, so it is dropped. Line "3,0,Default,,0,0,0,,Hi" at 1000 ms
  // lasting 2000 ms gives "1000/2000/0,Default,,0,0,0,,Hi".
  const size_t comma = ALine.find(',');
  std::string key = std::to_string(AStartMs) + '/' + std::to_string(ADurationMs) + '/';
  key.append(comma == std::string::npos ? ALine : ALine.substr(comma + 1));
  return key;
}

// The length of ALine cut to at most AMax bytes without splitting a UTF-8 sequence.
size_t CutPoint(std::string_view ALine, size_t AMax) {
  if (ALine.size() <= AMax) return ALine.size();
  size_t cut = AMax;
  while (cut > 0 && (static_cast<unsigned char>(ALine[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

// One override tag whose number is clamped: Name follows the backslash, and Max is either absolute
// or a fraction of the script's height.
struct TTagLimit {
  std::string_view Name;
  double Max;  // of the script's height when Relative
  bool Relative;
};

// Longer names first: "\fscx" is not "\fs" followed by "cx".
constexpr TTagLimit kTagLimits[] = {
    {"fscx", 400, false}, {"fscy", 400, false}, {"xbord", 0.125, true}, {"ybord", 0.125, true},
    {"xshad", 0.125, true}, {"yshad", 0.125, true}, {"bord", 0.125, true}, {"shad", 0.125, true},
    {"blur", 50, false},   {"fs", 1.0, true},
};

// Clamps the number at AText[APos...] to +-AMax, in place; returns the position after it.
size_t ClampNumber(std::string& AText, size_t APos, double AMax) {
  size_t end = APos;
  // A leading sign is taken as part of the number.
  if (end < AText.size() && (AText[end] == '-' || AText[end] == '+')) ++end;
  const size_t digits = end;
  const auto isDigit = [&](size_t i) { return i < AText.size() && AText[i] >= '0' && AText[i] <= '9'; };
  while (isDigit(end) || (end < AText.size() && AText[end] == '.')) ++end;
  // With no digits or dots after the sign, nothing is changed and the position after the sign is
  // returned.
  if (end == digits) return end;
  // An exponent counts: the renderer reads one.
  if (end < AText.size() && (AText[end] == 'e' || AText[end] == 'E')) {
    size_t exponent = end + 1;
    if (exponent < AText.size() && (AText[exponent] == '-' || AText[exponent] == '+')) ++exponent;
    // An e only counts when digits follow it. Otherwise the number ends before the e.
    if (isDigit(exponent)) {
      while (isDigit(exponent)) ++exponent;
      end = exponent;
    }
  }
  const double value = std::strtod(AText.substr(APos, end - APos).c_str(), nullptr);
  // The negated test also lets a NaN through unchanged.
  if (!(std::fabs(value) > AMax)) return end;
  char limited[32];
  // The bound is written without decimals. For \fs5000 in a script 720 high, the bound is 720 and
  // the tag becomes \fs720.
  std::snprintf(limited, sizeof limited, "%.0f", value < 0 ? -AMax : AMax);
  AText.replace(APos, end - APos, limited);
  // The returned position lies after the replacement, since the text may have shrunk.
  return APos + std::strlen(limited);
}

}  // namespace

std::string TameTextEvent(std::string_view ALine, int APlayResY) {
  // The event is first cut to kMaxEventBytes on a character boundary.
  std::string text(ALine.substr(0, CutPoint(ALine, kMaxEventBytes)));
  // A script that gives no PlayResY is measured against a height of 288.
  const double height = APlayResY > 0 ? APlayResY : 288;
  bool inBlock = false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '{') inBlock = true;
    if (text[i] == '}') inBlock = false;
    // Only backslashes inside an override block {...} are looked at; text outside blocks is left
    // alone.
    if (!inBlock || text[i] != '\\') continue;
    for (const TTagLimit& tag : kTagLimits) {
      if (text.compare(i + 1, tag.Name.size(), tag.Name) != 0) continue;
      const size_t end = ClampNumber(text, i + 1 + tag.Name.size(), tag.Relative ? tag.Max * height : tag.Max);
      // The loop's ++i then resumes right after the clamped number, so the replacement is not
      // scanned again.
      i = end - 1;
      break;
    }
  }
  return text;
}

std::unique_ptr<TTextSubtitles> TTextSubtitles::Create(const TPathFileName& ALibraryFolder, const std::string& AHeader,
                                                       TLog ALog, std::string& AError) {
  // On any failure, AError holds the reason and null is returned. Whatever was already made is
  // released by the destructor, which checks each handle.
  if (!AssLoader().Load(ALibraryFolder)) {
    AError = AssLoader().LastErrMsg();
    return nullptr;
  }
  std::unique_ptr<TTextSubtitles> text(new TTextSubtitles());
  text->FAss = AssLoader().Entries();
  text->FLog = std::move(ALog);
  const TAssEntries& ass = text->FAss;
  text->FLibrary = ass.ass_library_init();
  if (!text->FLibrary) {
    AError = "libass could not start";
    return nullptr;
  }
  // The callback gets the object's heap address, which stays fixed for its lifetime.
  ass.ass_set_message_cb(text->FLibrary, &TTextSubtitles::OnMessage, text.get());
  // Tells libass to take fonts embedded in the track's own data as well.
  ass.ass_set_extract_fonts(text->FLibrary, 1);
  text->FTrack = ass.ass_new_track(text->FLibrary);
  if (!text->FTrack) {
    AError = "libass could not make a track";
    return nullptr;
  }
  if (!AHeader.empty()) {
    // The header is copied into a writable buffer for libass.
    std::vector<char> header(AHeader.begin(), AHeader.end());
    ass.ass_process_codec_private(text->FTrack, header.data(), static_cast<int>(header.size()));
  }
  // Runs after the header is read, so the styles defined there are clamped before any event uses
  // them.
  text->TameStyles();
  // Events keep their read order across seeks (the decoder is told not to reset it); duplicates
  // are caught by their text and times instead.
  if (ass.ass_set_check_readorder) ass.ass_set_check_readorder(text->FTrack, 0);
  return text;
}

TTextSubtitles::~TTextSubtitles() {
  // Track and renderer are released before the library they came from.
  if (FTrack) FAss.ass_free_track(FTrack);
  if (FRenderer) FAss.ass_renderer_done(FRenderer);
  if (FLibrary) FAss.ass_library_done(FLibrary);
}

void TTextSubtitles::OnMessage(int ALevel, const char* AFormat, va_list AArgs, void* AData) {
  auto* self = static_cast<TTextSubtitles*>(AData);
  if (!self || !self->FLog || !AFormat) return;
  char text[512];
  // Messages longer than the buffer are cut to 511 characters.
  std::vsnprintf(text, sizeof text, AFormat, AArgs);
  // libass: 0 fatal .. 7 debug; its notes about font choices (4 and up) are for debugging.
  // The fall back from a font the script names to one this machine has is no news to a user.
  const bool fontChoice = std::strncmp(text, "fontselect:", 11) == 0;
  // Levels 0 and 1 become errors, 2 and 3 warnings, and higher levels or font choices become
  // debug.
  const TLogLevel level = fontChoice || ALevel > 3 ? llDebug : ALevel <= 1 ? llError : llWarning;
  // A damaged file could say the same thing for each of its events: the log hears the first few.
  if (level != llDebug) {
    // fetch_add hands back the count before this message. The first kMaxMessages messages pass,
    // the next one also logs a single notice, and every later one is dropped. Debug messages are
    // never counted.
    const int said = self->FMessages.fetch_add(1, std::memory_order_relaxed);
    if (said == kMaxMessages) self->FLog(llWarning, "libass: further messages about these subtitles left out");
    if (said >= kMaxMessages) return;
  }
  self->FLog(level, std::string("libass: ") + text);
}

void TTextSubtitles::TameStyles() {
  // The same bounds as the override tags: font size up to the height, scale up to 4, outline and
  // shadow up to an eighth of the height, blur up to 50.
  const double height = FTrack->PlayResY > 0 ? FTrack->PlayResY : 288;
  const auto limit = [](double& AValue, double AMax) {
    // The negated test turns a NaN into the maximum.
    if (!(AValue <= AMax)) AValue = AMax;
    if (AValue < -AMax) AValue = -AMax;
  };
  for (int i = 0; i < FTrack->n_styles; ++i) {
    ASS_Style& style = FTrack->styles[i];
    limit(style.FontSize, height);
    limit(style.ScaleX, 4.0);
    limit(style.ScaleY, 4.0);
    limit(style.Outline, height / 8);
    limit(style.Shadow, height / 8);
    limit(style.Blur, 50);
  }
}

void TTextSubtitles::AddFont(const std::string& AName, const uint8_t* AData, size_t ASize) {
  // Sizes that cannot fit in libass's int length are refused.
  if (!AData || ASize == 0 || ASize > INT32_MAX) return;
  std::lock_guard<std::mutex> guard(FLock);
  FAss.ass_add_font(FLibrary, AName.c_str(), reinterpret_cast<const char*>(AData), static_cast<int>(ASize));
}

void TTextSubtitles::PrepareRenderer() {
  std::lock_guard<std::mutex> guard(FLock);
  // Returns at once when a renderer already exists, so calling this again does nothing.
  if (FRenderer) return;
  FRenderer = FAss.ass_renderer_init(FLibrary);
  if (!FRenderer) {
    if (FLog) FLog(llError, "libass could not make a renderer: text subtitles are off");
    return;
  }
  // Fonts libass cannot find fall back to the sans-serif family, looked up through the system's
  // font provider.
  FAss.ass_set_fonts(FRenderer, nullptr, "sans-serif", ASS_FONTPROVIDER_AUTODETECT, nullptr, 1);
  // FReady is set only here, and only after the renderer and fonts are set up.
  FReady = true;
}

bool TTextSubtitles::RendererReady() {
  std::lock_guard<std::mutex> guard(FLock);
  return FReady;
}

void TTextSubtitles::AddEvent(const std::string& ALine, int64_t AStartMs, int64_t ADurationMs) {
  std::lock_guard<std::mutex> guard(FLock);
  // Events already seen, with the same text and times, are dropped before anything else. FSeen
  // keeps every key it is given.
  if (!FSeen.insert(EventKey(ALine, AStartMs, ADurationMs)).second) return;
  // Only the first long event is reported; later ones are cut without a word.
  if (ALine.size() > kMaxEventBytes && !FLongReported && FLog) {
    FLog(llWarning, "a subtitle event of " + std::to_string(ALine.size()) + " bytes was cut to " +
                        std::to_string(kMaxEventBytes));
    FLongReported = true;
  }
  // An event without an end gives way to the next one.
  if (FOpenEvent >= 0 && FOpenEvent < FTrack->n_events) {
    ASS_Event& open = FTrack->events[FOpenEvent];
    // Only a start inside the open event's time shortens it. An open event at 5000 ms followed by
    // one at 7000 ms gets a duration of 2000. A start at or before 5000 leaves it alone.
    if (AStartMs > open.Start && AStartMs - open.Start < open.Duration) open.Duration = AStartMs - open.Start;
  }
  FOpenEvent = -1;
  // A negative duration marks an event with no end. It is given kOpenEventMs for now and becomes
  // the open event only if libass added exactly one event for it.
  const bool open = ADurationMs < 0;
  const std::string tamed = TameTextEvent(ALine, FTrack->PlayResY);
  std::vector<char> line(tamed.begin(), tamed.end());
  const int before = FTrack->n_events;
  FAss.ass_process_chunk(FTrack, line.data(), static_cast<int>(line.size()), AStartMs,
                         open ? kOpenEventMs : ADurationMs);
  if (open && FTrack->n_events == before + 1) FOpenEvent = before;
}

bool TTextSubtitles::AddDecoded(const AVSubtitle& ASub, double APts) {
  // A pts that is not finite, or is beyond 1e9 seconds, is refused, keeping the milliseconds well
  // within int64.
  if (!std::isfinite(APts) || std::fabs(APts) > 1e9) return false;
  // A pts of 12.5 s with start_display_time 200 gives 12700 ms.
  const int64_t start = static_cast<int64_t>(std::llround(APts * 1000.0)) + ASub.start_display_time;
  // No end (0, or not after the start): shown until the next one.
  const int64_t duration = ASub.end_display_time > ASub.start_display_time && ASub.end_display_time != UINT32_MAX
                               ? static_cast<int64_t>(ASub.end_display_time) - ASub.start_display_time
                               : -1;
  bool added = false;
  for (unsigned i = 0; i < ASub.num_rects; ++i) {
    const AVSubtitleRect* rect = ASub.rects ? ASub.rects[i] : nullptr;
    // Only ASS rects with text are taken. The result is true if any was passed on, repeats
    // included.
    if (!rect || rect->type != SUBTITLE_ASS || !rect->ass) continue;
    AddEvent(rect->ass, start, duration);
    added = true;
  }
  return added;
}

// FLock must be held. The returned images belong to libass and are valid only until its next
// render, so callers compose them right away.
ASS_Image* TTextSubtitles::RenderLocked(int64_t ATimeMs, int AWidth, int AHeight, int APictureWidth,
                                        int APictureHeight, int& AChanged) {
  AChanged = 0;
  if (!FReady || AWidth <= 0 || AHeight <= 0) return nullptr;
  if (AWidth != FFrameWidth || AHeight != FFrameHeight) {
    FAss.ass_set_frame_size(FRenderer, AWidth, AHeight);
    FFrameWidth = AWidth;
    FFrameHeight = AHeight;
    // A new size counts as a full change (2), so the overlay is composed again even when libass
    // reports none.
    AChanged = 2;
  }
  if (APictureWidth > 0 && APictureHeight > 0 &&
      (APictureWidth != FStorageWidth || APictureHeight != FStorageHeight)) {
    // The storage size is only set for a positive picture size; otherwise the previous one stays.
    FAss.ass_set_storage_size(FRenderer, APictureWidth, APictureHeight);
    FStorageWidth = APictureWidth;
    FStorageHeight = APictureHeight;
    AChanged = 2;
  }
  int changed = 0;
  ASS_Image* images = FAss.ass_render_frame(FRenderer, FTrack, static_cast<long long>(ATimeMs), &changed);
  // A change reported by libass replaces the size flag, and none keeps it.
  if (changed) AChanged = changed;
  return images;
}

const TTextOverlay& TTextSubtitles::Render(int64_t ATimeMs, int AWidth, int AHeight, int APictureWidth,
                                           int APictureHeight) {
  std::lock_guard<std::mutex> guard(FLock);
  int changed = 0;
  ASS_Image* images = RenderLocked(ATimeMs, AWidth, AHeight, APictureWidth, APictureHeight, changed);
  // An unchanged frame reuses the last composed overlay. FForceCompose stays set for as long as
  // the renderer is not ready.
  if (changed || FForceCompose) {
    if (FReady) ComposeTextImages(images, AWidth, AHeight, FOverlay);
    FForceCompose = !FReady;
  }
  // The reference stays valid for the object's lifetime, but its contents change with later calls.
  return FOverlay;
}

void TTextSubtitles::RenderInto(int64_t ATimeMs, int AWidth, int AHeight, TTextOverlay& AOverlay) {
  std::lock_guard<std::mutex> guard(FLock);
  int changed = 0;
  // The display's frame size is recorded before RenderLocked replaces it with the capture's.
  const int frameWidth = FFrameWidth;
  const int frameHeight = FFrameHeight;
  ASS_Image* images = RenderLocked(ATimeMs, AWidth, AHeight, AWidth, AHeight, changed);
  // Always composed, even without a change, since AOverlay is the caller's and may hold anything.
  // When the renderer is not ready it comes out empty.
  ComposeTextImages(images, AWidth, AHeight, AOverlay);
  // The display's size comes back with its next picture, composed afresh.
  if (frameWidth > 0 && frameHeight > 0 && (frameWidth != AWidth || frameHeight != AHeight)) FForceCompose = true;
}

}  // namespace tw

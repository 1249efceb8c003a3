// The player component: plays one media input at a time in a window, with its sound, and reports
// its progress through events. TRUDuzivu is the component the application places; it adds no
// behaviour to TCustomPlayer.
#pragma once
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/avutil.h>
}

#include "FFBase/FFBaseComponent.h"
#include "FFLoad/FFLoad.h"
#include "FFPlay/HookGate.h"
#include "FFPlay/PlayerTypes.h"
#include "FFPlay/ScreenConverter.h"
#include "FFPlay/VideoFilters.h"
#include "FFPlay/VideoState.h"
#include "Platform/Sync.h"
#include "SDL/SDLEntries.h"
#include "SDL/SDLEvents.h"

struct AVInputFormat;
struct AVFormatContext;
struct AVPacket;
struct SDL_Surface;
struct SDL_Texture;

namespace tw {

class TFFOptions;
struct TTextOverlay;
class TFFDecoder;
class TFormatConverter;
class TSDLLoader;
class TPlayEvent;
class TEventThread;
class TNativeFilterChain;

// Maps ARect, given in the coordinates of the window in which a picture is drawn, to the
// coordinates of the picture: ADisplayRect is where the picture was drawn, AFrameWidth and
// AFrameHeight its size. The rectangle is ordered, clipped to ADisplayRect and moved so that
// ADisplayRect's corner is the origin; each axis is scaled when both the drawn extent and the
// picture extent along it are positive.
TRect DisplayToPictureRect(TRect ARect, const TRect& ADisplayRect, int32_t AFrameWidth, int32_t AFrameHeight);

// ---------------------------------------------------------------------------------------------
// Input in the player's own window (Open without a window handle), handed to the host, which
// decides what it means. An adopted window's input stays with the host's own toolkit.

// Modifier keys held with a key press (TKeyDownEvent's AModifiers).
enum TKeyModifier : uint32_t { kmShift = 1, kmCtrl = 2, kmAlt = 4, kmGui = 8 };
// A key pressed in the player's own window. AKey is SDL's key code (SDLK_*): a character key is
// its unshifted character ('a', '9', ' '), the others SDLK_RIGHT, SDLK_ESCAPE and so on.
// AModifiers holds the TKeyModifier bits; ARepeat is set for the repeats of a key held down.
using TKeyDownEvent = std::function<void(TObject* Sender, int32_t AKey, uint32_t AModifiers, bool ARepeat)>;
// A double click of mouse button AButton (1 left, 2 middle, 3 right) at AX, AY in the window.
using TDblClickEvent = std::function<void(TObject* Sender, int32_t AButton, int32_t AX, int32_t AY)>;

// The title of the player's own window for AFileName: its last path component ("clip.mp4" for
// "/media/clip.mp4" or "http://host/clip.mp4"), or the whole name when that component is empty.
std::string WindowTitleOf(const TPathFileName& AFileName);

class TCustomPlayer : public TFFBaseComponent {
 public:
  explicit TCustomPlayer(TComponent* AOwner);
  ~TCustomPlayer() override;

  // --- libraries ---
  // The media libraries are loaded and, when SDL is to be loaded with them, SDL too.
  bool AVLibLoaded() const;
  // Loads the media libraries from APath (then the system's search order) and, with
  // AAutoLoadSDL, SDL from the same folder.
  bool LoadAVLib(const TPathFileName& APath, bool AAutoLoadSDL = true);
  void UnloadAVLib();
  bool SDLLibLoaded() const;
  bool LoadSDLLib(const TPathFileName& APath, const TPathFileName& AFile);
  void UnloadSDLLib();
  // The host resized its output window (an adopted window) to AWidth x AHeight, or it needs
  // repainting. SDL does not notice either on its own: the request is recorded and the play
  // thread applies it and redraws. Safe on any thread; without a playback only recorded.
  void ScreenResized(int32_t AWidth, int32_t AHeight);
  void ScreenExposed();

  // --- playback ---
  // Opens AFileName and plays it in the window AScreenHandle (0: a window of the player's own);
  // APaused opens it paused on its first picture. False with the reason in LastErrMsg.
  bool Open(const TPathFileName& AFileName, TWindowHandle AScreenHandle = 0, bool APaused = false);
  // Opens AFileName as Open does, without waiting for the input: returns at once, and AOnDone
  // runs later, once, on the main thread, with the outcome (true once the file plays, after
  // OnFileOpen; false with the reason in LastErrMsg). Main thread only. Stop, another Open or
  // OpenAsync, or destroying the player gives a pending attempt up at once (AOnDone(false) with
  // "connecting/reading canceled"; not called when the player is being destroyed), even when
  // the input is stuck in a call that cannot be interrupted (opening a named pipe nobody
  // writes): its thread is then left behind and ends on its own, without touching the player.
  // False, with the reason in LastErrMsg and AOnDone never called, when it could not start.
  using TOpenDoneEvent = std::function<void(bool AOpened)>;
  bool OpenAsync(const TPathFileName& AFileName, TWindowHandle AScreenHandle, bool APaused, TOpenDoneEvent AOnDone);
  // An OpenAsync is waiting for its input.
  bool OpenPending() const;
  // Ends the playback; with AWaitForStop only returns once it has ended.
  void Stop(bool AWaitForStop = false);
  void Pause();
  void Resume();
  void TogglePause();
  void StepToNextFrame();
  // Seeks to APTS (microseconds from the start, or a byte offset with sfByte).
  void Seek(int64_t APTS, TSeekFlags ASeekFlags = {}, bool AWaitForSeekEnd = false);
  void Seek(int32_t APTS, TSeekFlags ASeekFlags = {}, bool AWaitForSeekEnd = false) {
    Seek(static_cast<int64_t>(APTS), ASeekFlags, AWaitForSeekEnd);
  }
  // Seeks ADelta seconds from the current position.
  void Seek(double ADelta, TSeekFlags ASeekFlags = {}, bool AWaitForSeekEnd = false);
  void FlushQueue();
  void ToggleAudioDisplay();
  // Sends a command to a filter of the running video filter graph; true when there is no graph.
  bool SendVideoFilterCommand(const std::string& ATarget, const std::string& ACmd, const std::string& AArg,
                              int32_t AFlags);
  // Tells the video window that the host moved it.
  void UpdateScreenPosition();

  // --- options for the next Open ---
  // Sets one media-library option; false with the reason in LastErrMsg.
  bool opt_default(const std::string& opt, const std::string& arg);
  // Applies a command-line style option string ("-name value ..."); false if any option failed.
  bool DefaultOptions(const std::string& AOptions);

  // --- the picture on screen ---
  // The picture on screen (empty without a video stream), and its position in microseconds in
  // APTS (-1 without a picture). The bitmap stays valid until the next call.
  const TBitmap& CurrentFrame(int64_t& APTS);
  const TBitmap& CurrentFrame();
  // Maps a rectangle of the video window to picture coordinates; empty without a playback.
  TRect DisplayToActualRect(const TRect& ADisplayRect);

  // How the display kept up: pictures shown, dropped before decoding finished (early) and at
  // display time (late), and for each shown picture the distance (ms) between its time and the
  // master clock when it was drawn (none when the video clock is the master). Of the running
  // playback, or of the last one after it ended.
  struct TDisplayStatistics {
    int32_t Shown = 0;
    int32_t EarlyDrops = 0;
    int32_t LateDrops = 0;
    std::vector<float> AVDiffMs;
  };
  TDisplayStatistics DisplayStatistics() const;
  // The pictures put on screen since the player was made: how many, when the last one was
  // presented (std::chrono::steady_clock, microseconds since its epoch) and its time in seconds.
  // Cheap enough to poll from any thread.
  struct TShownPicture {
    int64_t Count = 0;
    int64_t PresentedAtUs = 0;
    double Pts = 0.0;
  };
  TShownPicture LastShownPicture() const;

  // --- properties ---
  TPathFileName FileName() const;
  std::string ForceFormat() const;
  void SetForceFormat(const std::string& AValue);
  int32_t FrameWidth() const { return FFrameWidth; }
  int32_t FrameHeight() const { return FFrameHeight; }
  int32_t ScreenWidth() const { return Fscreen_width; }
  void SetScreenWidth(int32_t AValue) { Fscreen_width = AValue; }
  int32_t ScreenHeight() const { return Fscreen_height; }
  void SetScreenHeight(int32_t AValue) { Fscreen_height = AValue; }
  std::string LastErrMsg() const;
  TWindowHandle ScreenHandle() const { return FScreenHandle; }
  // Kept for hosts written against the window-procedure model; they change nothing here. Under
  // X11 an adopted window's events reach the host and SDL alike, so nothing is routed between
  // them: the host keeps its own input handling and cursor, tells the player about resizes and
  // exposes (ScreenResized, ScreenExposed), and SDL draws.
  bool HijackWndProc() const { return FHijackWndProc; }
  void SetHijackWndProc(bool AValue) { FHijackWndProc = AValue; }
  bool HijackCursor() const { return FHijackCursor; }
  void SetHijackCursor(bool AValue) { FHijackCursor = AValue; }
  bool DisableAudio() const { return Faudio_disable; }
  void SetDisableAudio(bool AValue) { Faudio_disable = AValue; }
  bool DisableVideo() const { return Fvideo_disable; }
  void SetDisableVideo(bool AValue) { Fvideo_disable = AValue; }
  bool DisableSubtitle() const { return Fsubtitle_disable; }
  void SetDisableSubtitle(bool AValue) { Fsubtitle_disable = AValue; }
  bool DisableDisplay() const { return Fdisplay_disable; }
  void SetDisableDisplay(bool AValue) { Fdisplay_disable = AValue; }
  // The open stream of each type; -1 when none or nothing plays. Writing another index switches
  // the stream of the running playback.
  int32_t AudioStreamIndex() const;
  void SetAudioStreamIndex(int32_t AValue);
  int32_t VideoStreamIndex() const;
  void SetVideoStreamIndex(int32_t AValue);
  int32_t SubtitleStreamIndex() const;
  void SetSubtitleStreamIndex(int32_t AValue);
  // Seconds by which subtitles come later than their times say (earlier when negative), kept
  // within +-kMaxSubtitleDelay; takes effect at once, paused too.
  double SubtitleDelay() const { return FSubtitleDelay.load(std::memory_order_relaxed); }
  void SetSubtitleDelay(double ASeconds);
  static constexpr double kMaxSubtitleDelay = 3600.0;
  // The playback's speed: 1 plays in real time, 2 twice as fast, 0.5 at half the speed, the
  // sound at its own pitch. Values are held within kMinPlaybackSpeed..kMaxPlaybackSpeed (a value
  // that is no number is ignored). Kept from one Open to the next; a running playback changes
  // at once, without a seek: the pictures and the clocks at once, the sound after what the
  // device already holds. Positions stay media time: a second at 2x moves them by two.
  double PlaybackSpeed() const { return FPlaybackSpeed.load(std::memory_order_relaxed); }
  void SetPlaybackSpeed(double AValue);
  static constexpr double kMinPlaybackSpeed = 0.5;
  static constexpr double kMaxPlaybackSpeed = 2.0;
  // Subtitle files. Files beside the video under its name (SubtitleFile.h) are read when it opens
  // while AutoSubtitleFiles holds, and the first is shown unless a subtitle stream of the file
  // was asked for (wanted_subtitle_stream). Each file read counts as a subtitle stream after
  // the file's own: SubtitleStreamIndex and SetSubtitleStreamIndex take StreamIndex there.
  // AddSubtitleFile reads AFile now and shows it when a playback runs (false with the reason in
  // LastErrMsg when it cannot be read), else keeps it for the next Open, where it comes before
  // the files found. SubtitleCharset: the character set of the files' text, "" to detect it.
  struct TSubtitleFileEntry {
    int32_t StreamIndex = -1;
    TPathFileName FileName;
  };
  bool AddSubtitleFile(const TPathFileName& AFile);
  std::vector<TSubtitleFileEntry> SubtitleFiles();
  bool AutoSubtitleFiles() const { return FAutoSubtitleFiles; }
  void SetAutoSubtitleFiles(bool AValue) { FAutoSubtitleFiles = AValue; }
  std::string SubtitleCharset() const;
  void SetSubtitleCharset(const std::string& AValue);
  TFFDecoder* Decoder() const { return FDecoder.get(); }
  // The display aspect ratio (width / height): 0 the picture's own shape, -1 the output area's,
  // else kMinDisplayAspect..kMaxDisplayAspect (Display.h). Other values are refused: false, with
  // the reason reported and kept in LastErrMsg, and the ratio as it was.
  float AspectRatio() const { return FAspectRatio; }
  bool SetAspectRatio(float AValue);
  TAudioDriver AudioDriver() const { return FAudioDriver; }
  void SetAudioDriver(TAudioDriver AValue) { FAudioDriver = AValue; }
  TVideoDriver VideoDriver() const { return FVideoDriver; }
  void SetVideoDriver(TVideoDriver AValue) { FVideoDriver = AValue; }
  // Read when a playback opens.
  TVideoOutput VideoOutput() const { return FVideoOutput; }
  void SetVideoOutput(TVideoOutput AValue) { FVideoOutput = AValue; }
  bool AudioHook() const { return FAudioHook; }
  void SetAudioHook(bool AValue) { FAudioHook = AValue; }
  bool VideoHook() const { return FVideoHook; }
  void SetVideoHook(bool AValue) { FVideoHook = AValue; }
  bool FrameHook() const { return FFrameHook; }
  void SetFrameHook(bool AValue) { FFrameHook = AValue; }
  TAudioVolume AudioVolume() const { return FAudioVolume; }
  // Values above 128 are taken as 128.
  void SetAudioVolume(int32_t AValue);
  // Colours as 0x00BBGGRR.
  uint32_t BackColor() const;
  void SetBackColor(uint32_t AValue);
  uint32_t WaveColor() const;
  void SetWaveColor(uint32_t AValue);
  bool Mute() const { return FMute; }
  void SetMute(bool AValue) { FMute = AValue; }
  int64_t CurrentPTS() const { return FCurrentPTS; }
  bool CheckIOEOF() const { return FCheckIOEOF; }
  void SetCheckIOEOF(bool AValue) { FCheckIOEOF = AValue; }
  bool CheckIOERR() const { return FCheckIOERR; }
  void SetCheckIOERR(bool AValue) { FCheckIOERR = AValue; }
  bool NegativeOneAsEOF() const { return FNegativeOneAsEOF; }
  void SetNegativeOneAsEOF(bool AValue) { FNegativeOneAsEOF = AValue; }
  bool Deinterlace() const { return FDeinterlace; }
  void SetDeinterlace(bool AValue) { FDeinterlace = AValue; }
  // True when nothing plays or the playback is paused.
  bool Paused() const;
  TPlayState PlayState() const { return FState; }
  int64_t PlayTime() const { return FPlayTime; }
  void SetPlayTime(int64_t AValue) { FPlayTime = AValue; }
  // Bytes in the audio and video packet queues; -1 when nothing plays.
  int32_t QueueSize() const;
  TRepeatType RepeatType() const { return FRepeatType; }
  void SetRepeatType(TRepeatType AValue) { FRepeatType = AValue; }
  bool Seeking() const { return FSeeking; }
  TShowMode ShowMode() const { return FShowMode; }
  void SetShowMode(TShowMode AValue);
  // Where the next Open starts (microseconds, AV_NOPTS_VALUE: from the beginning). Writing a new
  // value while a playback runs seeks there.
  int64_t StartTime() const { return Fstart_time; }
  void SetStartTime(int64_t AValue);
  bool TriggerEventInMainThread() const { return FTriggerEventInMainThread; }
  void SetTriggerEventInMainThread(bool AValue) { FTriggerEventInMainThread = AValue; }
  bool UseAudioPosition() const { return FUseAudioPosition; }
  void SetUseAudioPosition(bool AValue) { FUseAudioPosition = AValue; }
  bool VerticalFlip() const { return FVerticalFlip; }
  void SetVerticalFlip(bool AValue) { FVerticalFlip = AValue; }
  std::string VideoFilters() const;
  void SetVideoFilters(const std::string& AValue);
  // Bits per pixel of the bitmaps of CurrentFrame and of the video hook (8, 15, 16, 24, 32).
  int32_t VideoHookBitsPixel() const;
  void SetVideoHookBitsPixel(int32_t AValue);

  bool is_full_screen() const { return Fis_full_screen; }
  void Setis_full_screen(bool AValue) { Fis_full_screen = AValue; }
  int32_t wanted_video_stream() const { return Fwanted_stream[WantedIndex(AVMEDIA_TYPE_VIDEO)]; }
  void Setwanted_video_stream(int32_t AValue) { Fwanted_stream[WantedIndex(AVMEDIA_TYPE_VIDEO)] = AValue; }
  int32_t wanted_audio_stream() const { return Fwanted_stream[WantedIndex(AVMEDIA_TYPE_AUDIO)]; }
  void Setwanted_audio_stream(int32_t AValue) { Fwanted_stream[WantedIndex(AVMEDIA_TYPE_AUDIO)] = AValue; }
  int32_t wanted_subtitle_stream() const { return Fwanted_stream[WantedIndex(AVMEDIA_TYPE_SUBTITLE)]; }
  void Setwanted_subtitle_stream(int32_t AValue) { Fwanted_stream[WantedIndex(AVMEDIA_TYPE_SUBTITLE)] = AValue; }
  int32_t seek_by_bytes() const { return Fseek_by_bytes; }
  void Setseek_by_bytes(int32_t AValue) { Fseek_by_bytes = AValue; }
  // The same setting as StartTime, written without seeking.
  int64_t start_time() const { return Fstart_time; }
  void Setstart_time(int64_t AValue) { Fstart_time = AValue; }
  int32_t workaround_bugs() const { return Fworkaround_bugs; }
  void Setworkaround_bugs(int32_t AValue) { Fworkaround_bugs = AValue; }
  int32_t lowres() const { return Flowres; }
  void Setlowres(int32_t AValue) { Flowres = AValue; }
  int32_t idct_algo() const { return Fidct_algo; }
  void Setidct_algo(int32_t AValue) { Fidct_algo = AValue; }
  int32_t error_concealment() const { return Ferror_concealment; }
  void Seterror_concealment(int32_t AValue) { Ferror_concealment = AValue; }
  bool fast() const { return Ffast; }
  void Setfast(bool AValue) { Ffast = AValue; }
  bool genpts() const { return Fgenpts; }
  void Setgenpts(bool AValue) { Fgenpts = AValue; }
  int32_t decoder_reorder_pts() const { return Fdecoder_reorder_pts; }
  void Setdecoder_reorder_pts(int32_t AValue) { Fdecoder_reorder_pts = AValue; }
  int32_t framedrop() const { return Fframedrop; }
  void Setframedrop(int32_t AValue) { Fframedrop = AValue; }
  int32_t infinite_buffer() const { return Finfinite_buffer; }
  void Setinfinite_buffer(int32_t AValue) { Finfinite_buffer = AValue; }
  std::string audio_codec_name() const;
  void Setaudio_codec_name(const std::string& AValue);
  std::string video_codec_name() const;
  void Setvideo_codec_name(const std::string& AValue);
  std::string subtitle_codec_name() const;
  void Setsubtitle_codec_name(const std::string& AValue);
  double rdftspeed() const { return Frdftspeed; }
  void Setrdftspeed(double AValue) { Frdftspeed = AValue; }
  Tav_sync_type av_sync_type() const { return Fav_sync_type; }
  void Setav_sync_type(Tav_sync_type AValue) { Fav_sync_type = AValue; }

  // --- events ---
  TFileOpenEvent OnFileOpen() const;
  void SetOnFileOpen(TFileOpenEvent AValue);
  TPositionEvent OnPosition() const;
  void SetOnPosition(TPositionEvent AValue);
  TPlayStateEvent OnState() const;
  void SetOnState(TPlayStateEvent AValue);
  TBeforeFindStreamInfoEvent OnBeforeFindStreamInfo() const;
  void SetOnBeforeFindStreamInfo(TBeforeFindStreamInfoEvent AValue);
  TAudioHookEvent OnAudioHook() const;
  void SetOnAudioHook(TAudioHookEvent AValue);
  TVideoHookEvent OnVideoHook() const;
  void SetOnVideoHook(TVideoHookEvent AValue);
  TFrameHookEvent OnFrameHook() const;
  void SetOnFrameHook(TFrameHookEvent AValue);

 protected:
  // Logs AMsg at error level with the player as sender and, with AStore, keeps it in LastErrMsg.
  void ReportError(const std::string& AMsg, bool AStore);
  // The teardown of a playback; without one it only resets the player. Safe to repeat.
  void EndPlayback();
  // Returns the player to its state between playbacks. The per-file settings return to their
  // defaults too, unless Open is stopping a previous playback (FLoading).
  void ResetPlayer();
  TFFOptions& Options() { return *FOptions; }
  // The converters of CurrentFrame and of the video hook.
  TFormatConverter& RGBConverter() { return *FRGBConverter; }
  TFormatConverter& HookConverter() { return *FHookConverter; }
  bool HasPlayback() const { return FVideoState.load(std::memory_order_acquire) != nullptr; }

  // --- input side ---
  // Creates the playback state for AFileName (AFormat forced when not null; APaused opens it
  // paused), starts its input thread and waits, serving main-thread calls, until the input is
  // open or opening failed. True with the playback published (FVideoState) when at least one of
  // video and audio plays; false with the reason in LastErrMsg, the state freed and its thread
  // joined. A Stop during the wait (FCancelOpen) makes it fail.
  bool OpenPlayback(const TPathFileName& AFileName, const AVInputFormat* AFormat, bool APaused);
  // OpenPlayback's parts. StartInput creates the state and starts its input thread (null with
  // the reason reported); AOpenSettled, when set, is called by that thread once the outcome of
  // the open has settled. FinishInput, once it has: publishes the playback, or ends the thread
  // and frees the state (false). EndOpeningInput gives up the open of an unpublished state: it
  // waits a little for the thread to end and joins it (false), or leaves it behind when it is
  // stuck in a call that cannot be interrupted (true: the state is the thread's from then on).
  TVideoState* StartInput(const TPathFileName& AFileName, const AVInputFormat* AFormat, bool APaused,
                          std::function<void()> AOpenSettled);
  bool FinishInput(TVideoState* AState);
  bool EndOpeningInput(TVideoState& AState);
  // Asks the input thread of AState to end (abort_request) and wakes it.
  void AbortInput(TVideoState& AState);
  // AbortInput, then waits for the input thread to end (serving main-thread calls on the main
  // thread) and joins it. When it returns, the thread has closed the stream decoders and the
  // demuxer. Safe to repeat, and on a state whose thread never started.
  void JoinInputThread(TVideoState& AState);
  // The demuxer's interrupt callback; AOpaque is the TVideoState being read. Non-zero ends the
  // pending demuxer call: the playback is aborted, the open is cancelled, or the call took
  // longer than ReadTimeout.
  static int InterruptCallback(void* AOpaque);

  // The stream components. OpenStreamDecoder: 0 when stream AIndex of AState's input now plays
  // (decoder open, queue started, consumer running), else a negative error code.
  // CloseStreamDecoder ends the consumer and closes the decoder of stream AIndex when it is the
  // open stream of its type; anything else is ignored.
  int OpenStreamDecoder(TVideoState& AState, int32_t AIndex);
  void CloseStreamDecoder(TVideoState& AState, int32_t AIndex);
  // Stream switches: the open stream of AType (video, audio or subtitle; subtitle AIndex -1
  // switches subtitles off) replaced by stream AIndex. PostStreamSwitch queues the request for
  // the input thread (under FDataLock, AState current); the input thread checks it against the
  // demuxer's stream table between two reads and switches (ServeStreamSwitches), the teardown
  // answers what is left (CloseStreamSwitches). AwaitStreamSwitch waits for the answer without
  // any lock, serving main-thread calls, and reports a refusal (stored); true when the stream
  // plays or already played, also when its new decoder failed to open.
  // A detached request is not waited for: the input thread reports its refusal.
  std::shared_ptr<TStreamSwitch> PostStreamSwitch(TVideoState& AState, AVMediaType AType, int32_t AIndex,
                                                  bool ADetached);
  bool AwaitStreamSwitch(const TStreamSwitch& ARequest);
  // Reports (stored) what a refused switch was refused for; true for a switch carried out.
  bool ReportSwitchVerdict(int32_t AVerdict);
  TStreamSwitchVerdict ServeStreamSwitch(TVideoState& AState, const TStreamSwitch& ARequest);
  void ServeStreamSwitches(TVideoState& AState);
  void CloseStreamSwitches(TVideoState& AState);

  // The audio output of a stream component: OpenAudioDevice / CloseAudioDevice (Audio.h).
  // Virtual so that a host without a sound device can stand in for it.
  virtual int OpenAudioOutput(TVideoState& AState, int AChannels, const AVChannelLayout& ALayout, int ASampleRate,
                              TAudioParams& AParams);
  virtual void CloseAudioOutput(TVideoState& AState);
  // The consumers of the video and subtitle queues, started by OpenStreamDecoder into
  // video_tid / subtitle_tid. A thread started here sets video_tid_ended / subtitle_tid_ended
  // as its last act.
  void StartVideoThread(TVideoState& AState);
  void StartSubtitleThread(TVideoState& AState);

  // --- playback control ---
  // Raises OnFileOpen for the playback Open has just opened. (An output size still unset after
  // it becomes the adopted window's size when the play thread adopts the window.)
  void FireFileOpen();
  // Stop's wait: asks the play thread again and again to end, serving main-thread calls, and
  // tears the playback down itself when the thread does not react (more than 10 passes while the
  // input thread is inside a read call, or more than 20); returns once the play thread has ended.
  void WaitForStop();
  // Ends the threads of AState (input thread, and through it the stream decoders and the audio
  // device) and releases what they held. AState must no longer be published.
  void ClosePlayback(TVideoState& AState);
  // Hands a seek to the input thread: APos and ARel in microseconds (bytes with sfByte). A
  // request made while another is pending is dropped (false). With AWait returns once the input
  // thread has carried it out and, with video, the first picture after it has been queued.
  bool RequestSeek(int64_t APos, int64_t ARel, TSeekFlags AFlags, bool AWait);
  // Position tracking: reports the position, the end of the input and applies the play-time
  // limit. Called on the play thread (about every 10 ms) and the video thread.
  void UpdatePosition();

  // --- clocks and pause (protected) ---
  // Pauses the playback AState when it runs, resumes it when it is paused; the clocks stand still
  // while it is paused and run on without a jump. Waits up to kPauseHandshakeMs for a seek in
  // progress and, before pausing a playback with video, as long for the video thread's picture
  // (serving main-thread calls on the main thread). Does nothing when AState is null or no longer
  // the current playback. Any thread.
  void SwitchPause(TVideoState* AState);

  // --- SDL (protected) ---
  // What a window event of SDL means for the playback (ScreenEventOf).
  enum class TScreenEvent { Ignore, Redraw, Resized, Close };

  // Prepares SDL, on Open's thread, for a playback in the window AScreenHandle (an X11 window
  // id, adopted here) or, with 0, in a window of SDL's own, which the play thread makes
  // (OpenScreenWindow): drivers, subsystems, event filtering and the player's event types.
  // Takes SDLGlobalLock. False with "Could not initialize SDL with ScreenHandle(%u): %s"
  // reported and stored.
  bool InitSDL(TWindowHandle AScreenHandle);
  // Destroys the renderer and the window (an adopted window stays the host's) and quits the
  // subsystems InitSDL started. On the thread that made the window (the play thread), or once
  // no window is left. Safe to repeat.
  void QuitSDL();
  // The window of the playback; null with DisableDisplay or before OpenScreenWindow.
  SDL_Window* ScreenWindow() const { return FSDLWindow; }
  // The renderer of ScreenWindow, created on first use on the calling thread, which must be the
  // play thread; null without a window or when SDL can create no renderer. With the window's
  // surface as output (voSurface) it draws into that surface, and only PresentScreen shows it.
  SDL_Renderer* ScreenRenderer();
  // Shows what ScreenRenderer drew.
  void PresentScreen();
  // Play thread, on the player's refresh event: applies a resize the host reported
  // (SDL_SetWindowSize, ScreenWidth/ScreenHeight) and answers Resized; Redraw for an expose
  // request; Ignore when nothing was requested.
  TScreenEvent ApplyScreenRequests();
  // Play thread, for an event SDL generated: what it means for this player's window. A click
  // into the window gives it the input focus. SDL_QUIT and closing an adopted window never end
  // a playback; closing SDL's own window answers Close.
  TScreenEvent ScreenEventOf(const SDL_Event& AEvent);
  // Pushes AEvent for the current playback; false without one or when SDL refuses it.
  bool PushPlayerEvent(TPlayerEvent AEvent);

  // The player's copy of the bound SDL entry points (all null while SDL is not loaded).
  TSDLEntries FSDL;

  // --- audio ---
  // The audio device, its callback and the audio decoder (Audio.h) read the volume, mute and
  // callback time, use FSDL and report through ReportError.
  friend class TPlayerAudio;

  // --- play and event threads (protected) ---
  // Sets PlayState at once, on the calling thread, and queues the change for OnState. Without
  // an OnState handler psStop queues a quit entry instead, so the event thread still ends.
  void SetPlayState(TPlayState AState);
  // The event ring (TPlayEvent): AKind is a TPlayEventKind, AValue its position or state.
  void PushPlayEvent(int32_t AKind, int64_t AValue);
  void ClearPlayEvents();
  TPlayEvent& PlayEvents() { return *FPlayEvent; }
  // Makes AState, created by the caller, the running playback; the teardown frees it. A playback
  // must not already run.
  void PublishPlayback(TVideoState* AState);
  // Starts an event thread for the ring (ending the previous one first).
  void StartEventThread();
  // Starts the event thread, then the play thread of the published playback, and waits (serving
  // main-thread calls) until the play loop runs or the play thread has already ended. False,
  // with the reason reported, when a thread cannot be created.
  bool StartThreads();
  // Asks the event thread to end and waits for it, serving main-thread calls meanwhile; it
  // delivers psStop first unless it already has. Called from one of its own handlers, it only
  // asks: the thread is collected later, before a new event thread delivers anything.
  void TerminateEventThread();
  bool EventThreadRunning() const;
  // Waits for the play thread to end (serving main-thread calls) and frees it.
  void ReapPlayThread();
  bool PlayThreadRunning() const;

  // One entry per media type from AVMEDIA_TYPE_UNKNOWN (-1) to AVMEDIA_TYPE_NB (5); entry n+1
  // holds type n.
  static constexpr size_t kWantedStreamCount = 7;
  static constexpr size_t WantedIndex(AVMediaType AType) { return static_cast<size_t>(AType + 1); }

  std::atomic<bool> FLoading{false};

 private:
  void SetLastErrMsg(const std::string& AValue);
  void ClearHandlers();
  // The open stream of AType (-1 when none or nothing plays), and the switch of the property
  // setters: only while a playback exists and AIndex differs from the open stream.
  int32_t OpenStreamIndex(AVMediaType AType) const;
  void SwitchOpenStream(AVMediaType AType, int32_t AIndex);
  // Asks the play thread to draw the output again (AClearBackground: the background too).
  void RequestRedraw(bool AClearBackground);
  // Pause or Resume: switches only when the playback is not in that state already.
  void SwitchPauseTo(bool APause);

  // --- opening (private) ---
  // Open's steps before the input opens: the previous playback ended, SDL prepared for
  // AScreenHandle, the forced input format in AFormat. False with the reason reported. After
  // true, EndOpenAttempt ends the attempt whatever its outcome (FOpening set until then).
  bool BeginOpen(TWindowHandle AScreenHandle, const AVInputFormat*& AFormat);
  // Open's steps once the input has opened and the playback is published: OnFileOpen and the
  // threads. False when it was cancelled or the threads did not start.
  bool CompleteOpen(const TPathFileName& AFileName, TWindowHandle AScreenHandle);
  void FailOpen(TWindowHandle APreviousHandle);
  void EndOpenAttempt();
  // OpenAsync's attempt, pending until its input has settled.
  struct TOpenAttempt {
    TCustomPlayer* Player = nullptr;
    TVideoState* State = nullptr;  // not published while the attempt is pending
    TPathFileName FileName;
    TWindowHandle ScreenHandle = 0;
    TWindowHandle PreviousHandle = 0;
    TOpenDoneEvent OnDone;
  };
  void SettleOpen(const std::shared_ptr<TOpenAttempt>& AAttempt);
  void CancelPendingOpen();
  std::shared_ptr<TOpenAttempt> FPendingOpen;  // main thread

  // --- input side (private) ---
  // The input thread of AState (InputThread.cpp).
  void InputThread(TVideoState* AState);
  // Opening, then the reading loop; the result code of the thread (0, or -1 when the input did
  // not open).
  int OpenInput(TVideoState& AState, bool& AReadError);
  void ReadLoop(TVideoState& AState, bool& AReadError);
  // The input thread's exit: decoders, demuxer, the open handshake.
  void CloseInput(TVideoState& AState, int AResult);
  // OpenInput's result when the opener left the thread behind: the state is the thread's to free.
  static constexpr int kInputOrphaned = -2;
  // The input thread is back from a call marked InBlockingCall; true when it was left behind
  // meanwhile.
  static bool LeaveBlockingCall(TVideoState& AState);
  // The opener leaves the input thread of AState behind, when it is inside a call marked
  // InBlockingCall; false (nothing done) otherwise.
  bool LeaveBehindInput(TVideoState& AState);
  // Input thread: a pending seek or flush request, and a pending stream switch.
  void ServeSeekRequest(TVideoState& AState, bool& AEndOfFile);
  void ServeFlushRequest(TVideoState& AState);
  void FlushStreamQueues(TVideoState& AState);
  // OnBeforeFindStreamInfo, on the main thread with TriggerEventInMainThread.
  void RaiseBeforeFindStreamInfo(AVFormatContext* AContext);
  // An Open in progress was cancelled by Stop.
  bool OpenCancelled() const { return FCancelOpen.load(std::memory_order_acquire); }

  // --- clocks and pause (private) ---
  // Takes FDataLock, serving main-thread calls while it waits on the main thread, and answers
  // whether AState is still the current playback; the lock is held in either case.
  bool LockPlayback(TVideoState* AState);

  // --- playback control (private) ---
  // The seek request of RequestSeek for AState; FDataLock is held and AState is current.
  bool PostSeekLocked(TVideoState& AState, int64_t APos, int64_t ARel, TSeekFlags AFlags);
  // Works out a seek target with ATarget (false: no seek) under the data lock and posts it;
  // with AWait returns once the seek has been carried out.
  using TSeekTarget = std::function<bool(TVideoState&, int64_t& APos, int64_t& ARel)>;
  bool PostSeek(TSeekFlags AFlags, bool AWait, const TSeekTarget& ATarget);
  // Seek to a position; true when the request was posted (false: none runs, or one is pending).
  bool SeekTo(int64_t APTS, TSeekFlags ASeekFlags, bool AWaitForSeekEnd);
  // RequestSeek's wait, for as long as AState stays the current playback.
  void WaitForSeekEnd(TVideoState* AState, bool AHasVideo);
  // The calling thread is the play thread of the current playback.
  bool OnPlayThread() const;
  // One teardown at a time: the play thread's and a forced one from WaitForStop.
  std::mutex FEndPlaybackLock;
  // The display statistics of the last playback, kept by its teardown.
  mutable std::mutex FStatisticsLock;
  TDisplayStatistics FLastStatistics;
  static TDisplayStatistics StatisticsOf(TVideoState& AState);

  // --- SDL (private) ---
  SDL_Window* FSDLWindow = nullptr;
  SDL_Renderer* FSDLRenderer = nullptr;
  bool FSDLForeignWindow = false;  // FSDLWindow adopts the host's window
  uint32_t FSDLInitFlags = 0;      // the subsystems InitSDL started, for QuitSDL
  // A resize reported by the host, not yet applied: bit 63 set, width in bits 32..62, height
  // in bits 0..31. 0: none.
  std::atomic<uint64_t> FScreenResize{0};
  std::atomic<bool> FScreenExpose{false};

  // --- play and event threads (private) ---
  friend class TEventThread;
  friend class TPlayThread;
  // Event thread: hands FEventPTS to OnPosition, FEventState to OnState.
  void DeliverPosition(const TEventThread& AThread);
  void DeliverState(const TEventThread& AThread);
  // Play thread: the event loop of the playback; ends with its teardown.
  void PlayLoop();
  // Ends the play thread's wait between two refreshes early (any thread).
  void WakePlayThread();
  // Play thread: waits ASeconds, or less when WakePlayThread is called.
  void WaitForRefresh(double ASeconds);
  // Play thread, with nothing to show until something changes (paused): sleeps until woken, or
  // until an event of the player's own window arrives.
  void WaitIdle();
  std::mutex FPlayWakeLock;
  std::condition_variable FPlayWake;
  bool FPlayWakePending = false;
  // The play thread sleeps in SDL's event wait: a wake has to come as an event.
  std::atomic<bool> FWaitingForSDL{false};
  // Play thread: serves SDL's pending events for the playback AState (events of other players
  // go back into SDL's queue through AOthers); true when one ends the playback.
  bool ServeEvents(TVideoState* AState, std::vector<SDL_Event>& AOthers);

  // --- video (VideoDecoder.cpp) ---
  void VideoThread(TVideoState& is);
  // The next picture to show: 1 with it in AFrame (its time in stream units in APts, the queue
  // generation in ASerial), 0 when there is none (dropped early, a flush, an error), -1 when the
  // queue was stopped.
  int GetVideoFrame(TVideoState& is, AVFrame* AFrame, AVPacket* APacket, int64_t& APts, int32_t& ASerial);
  // Hands the filtered picture AFrame (its reference is taken) to the picture queue; waits for
  // room. 0, or -1 when the queue was stopped.
  int QueuePicture(TVideoState& is, AVFrame* AFrame, double APts, int64_t APos, int32_t ASerial);
  TVideoFilterSettings CurrentFilterSettings() const;
  // What happens to a filtered picture before it is queued: the native filters, the vertical
  // flip, then the video and the frame hook. 0, or a negative AVERROR when it is dropped.
  int PreparePicture(TVideoState& is, TNativeFilterChain& ANatives, AVFrame* AFrame, double APts);
  // The video hook: the handler gets an RGB bitmap of AFrame and may draw on it; with AUpdate
  // left true the drawing replaces the picture. True when it did.
  bool CallVideoHook(TVideoState& is, AVFrame* AFrame, double APts);
  // The frame hook: the handler gets AFrame's YUV 4:2:0 planes to write in place.
  void CallFrameHook(TVideoState& is, AVFrame* AFrame, double APts);
  // A picture's time for the hooks: microseconds from the start of the input.
  static int64_t HookPts(const TVideoState& is, double APts);

  // --- refresh and display (Display.cpp), play thread ---
  void RefreshPictures(TVideoState& is, double& ARemaining);
  void AdvancePicture(TVideoState& is);
  // Draws the picture of AEntry (null: the picture on screen again) or the sound's display.
  void DrawOutput(TVideoState& is, TPictureQueueEntry* AEntry);
  void DrawPicture(TVideoState& is, TPictureQueueEntry* AEntry);
  void DrawAudioVisual(TVideoState& is);
  // Sizes and shows the output window for the picture of AEntry (when given) and measures the
  // output area; false without a window or renderer.
  bool OpenVideoSurface(TVideoState& is, const TPictureQueueEntry* AEntry, bool AForce);
  bool UploadPicture(const AVFrame* AFrame);
  // Puts AFrame into ARect of the output (the rest of the area in the background colour) and
  // shows it; AUpload false: the renderer's texture holds it already. False when nothing could
  // be shown. ScreenOutput.cpp.
  // AText: text subtitles drawn over the picture (placed in ARect), or null.
  bool PresentPicture(TVideoState& is, const AVFrame* AFrame, bool AUpload, const SDL_Rect& ARect,
                      const TTextOverlay* AText);
  bool PresentOnSurface(TVideoState& is, const AVFrame* AFrame, const SDL_Rect& ARect, const TTextOverlay* AText);

  // --- text subtitles (TextSubtitleStream.cpp) ---
  // Sets up the track of a text subtitle stream whose decoder AContext has just opened (input
  // thread); without libass says once that text subtitles are off.
  void StartTextSubtitles(TVideoState& is, const AVCodecContext* AContext);
  // Input thread, before any stream opens: fills attached_fonts.
  void FindAttachedFonts(TVideoState& is);
  // The text of AText due with the picture of time APts drawn for ARect, which shows a picture
  // of APictureWidth x APictureHeight; null when there is none. Valid while AText lives and until
  // its next use. Play thread.
  const TTextOverlay* TextOverlayFor(class TTextSubtitles* AText, double APts, const SDL_Rect& ARect,
                                     int APictureWidth, int APictureHeight);
  // Lays AText over the part ARect of the window's surface (its lock held) or, on the renderer's
  // path, copies it over the picture through a texture.
  void DrawTextOnSurface(SDL_Surface* ASurface, const TTextOverlay& AText, const SDL_Rect& ARect);
  void DrawTextWithRenderer(SDL_Renderer* ARenderer, const TTextOverlay& AText, const SDL_Rect& ARect);
  // A picture with its text for a capture: AFrame copied with the text of its time APts blended
  // in, or null when there is no text (the caller frees the copy).
  AVFrame* FrameWithText(TVideoState& is, const AVFrame* AFrame, double APts);
  // Subtitle thread: text of ASub (time APts) was added; the picture on screen is drawn again
  // when the text belongs to it (it came after the picture, as after a seek or while paused).
  void TextArrivedFor(TVideoState& is, const AVSubtitle& ASub, double APts);
  SDL_Texture* FTextTexture = nullptr;
  int FTextTextureWidth = 0;
  int FTextTextureHeight = 0;
  uint64_t FTextTextureGeneration = 0;
  std::atomic<bool> FTextOffReported{false};
  // Input thread: reads the files kept by AddSubtitleFile and, with AutoSubtitleFiles, those
  // beside AVideo, and shows the first unless AStreamChosen.
  void OpenSubtitleFiles(TVideoState& is, const TPathFileName& AVideo, bool AStreamChosen);
  // Input thread: shows subtitle file AFile (an index into sub_files) instead of the subtitle
  // stream, or none.
  void ShowSubtitleFile(TVideoState& is, int32_t AFile);
  // Reads AFile into a track with the fonts AFonts (those attached to the input).
  std::shared_ptr<TTextSubtitles> ReadSubtitleFile(const std::vector<TVideoState::TAttachedFont>& AFonts,
                                                   const TPathFileName& AFile, std::string& AError);
  mutable std::mutex FSubtitleFilesLock;
  std::vector<TPathFileName> FPendingSubtitleFiles;  // for the next Open
  std::string FSubtitleCharset;
  std::atomic<bool> FAutoSubtitleFiles{true};
  std::atomic<double> FSubtitleDelay{0.0};
  std::atomic<double> FPlaybackSpeed{1.0};
  // The window's surface for voSurface (null otherwise, or when SDL gives none: the renderer
  // takes over). A new surface (after a resize) drops the renderer drawing into the old one.
  SDL_Surface* ScreenSurface();
  // Lets go of the renderer, its textures and the converter (play thread, or no thread left).
  void ReleaseScreenOutput();
  bool FSurfaceOutput = false;         // voSurface chosen for this playback and still working
  SDL_Surface* FScreenSurface = nullptr;  // what FSDLRenderer draws into with FSurfaceOutput
  int FScreenSurfaceWidth = 0;
  int FScreenSurfaceHeight = 0;
  // The background around the picture is drawn for this output geometry (surface, area and
  // picture rectangle); anything else fills it again.
  bool FBordersValid = false;
  SDL_Rect FBordersArea{};
  SDL_Rect FBordersRect{};
  TScreenConverter FScreenConverter;
  // Fills the whole output area with the background colour (nothing is shown).
  void PaintBackground(TVideoState& is);
  void SetDisplayRect(const SDL_Rect& ARect);
  SDL_Texture* FVideoTexture = nullptr;
  int FVideoTextureWidth = 0;
  int FVideoTextureHeight = 0;
  SDL_Texture* FVisTexture = nullptr;
  int FVisTextureWidth = 0;
  int FVisTextureHeight = 0;
  bool FSurfaceOpen = false;
  bool FSurfaceFullScreen = false;
  int FSurfaceWidth = 0;
  int FSurfaceHeight = 0;
  // LastShownPicture: the count is stored last, so a reader seeing it changed sees the rest.
  std::atomic<int64_t> FShownCount{0};
  std::atomic<int64_t> FShownAtUs{0};
  std::atomic<double> FShownPts{0.0};
  // Guards FEventThread, FRetiredEventThreads and FPlayThread; never held while waiting.
  mutable std::mutex FThreadLock;
  // Terminated event threads that could not be waited for (asked to end from their own handler).
  std::vector<std::unique_ptr<TEventThread>> FRetiredEventThreads;
  std::unique_ptr<class TPlayThread> FPlayThread;

  // The fields follow the order in which the player's parts meet them: settings for opening and
  // decoding, SDL, the running playback, then the presentation settings.
  std::atomic<int64_t> Fsws_flags{4};  // set by Open, read by the video thread
  std::unique_ptr<TFFOptions> FOptions;
  const AVInputFormat* Ffile_iformat = nullptr;
  std::string FForceFormatName;  // Ffile_iformat's name, readable without the library
  TPathFileName Finput_filename;
  int32_t Ffs_screen_width = 0;
  int32_t Ffs_screen_height = 0;
  int32_t Fdefault_width = 640;
  int32_t Fdefault_height = 480;
  std::atomic<int32_t> Fscreen_width{0};
  std::atomic<int32_t> Fscreen_height{0};
  std::atomic<bool> Faudio_disable{false};
  std::atomic<bool> Fvideo_disable{false};
  std::atomic<bool> Fsubtitle_disable{false};
  std::array<std::atomic<int32_t>, kWantedStreamCount> Fwanted_stream;
  std::atomic<int32_t> Fseek_by_bytes{-1};
  std::atomic<bool> Fdisplay_disable{false};
  std::atomic<Tav_sync_type> Fav_sync_type{Tav_sync_type::AV_SYNC_AUDIO_MASTER};
  std::atomic<int64_t> Fstart_time{AV_NOPTS_VALUE};
  std::atomic<int32_t> Fworkaround_bugs{1};
  std::atomic<bool> Ffast{false};
  std::atomic<bool> Fgenpts{false};
  std::atomic<int32_t> Flowres{0};
  std::atomic<int32_t> Fidct_algo{0};
  std::atomic<int32_t> Fskip_frame{0};
  std::atomic<int32_t> Fskip_idct{0};
  std::atomic<int32_t> Fskip_loop_filter{0};
  std::atomic<int32_t> Ferror_concealment{3};
  std::atomic<int32_t> Fdecoder_reorder_pts{-1};
  std::atomic<int32_t> Fframedrop{-1};
  std::atomic<int32_t> Finfinite_buffer{-1};
  std::string Faudio_codec_name;
  std::string Fvideo_codec_name;
  std::string Fsubtitle_codec_name;
  std::atomic<double> Frdftspeed{0.02};
  std::string Fvfilters;
  std::atomic<bool> Fis_full_screen{false};
  std::atomic<int64_t> Faudio_callback_time{0};
  AVPacket* Fflush_pkt = nullptr;
  SDL_Surface* Fscreen = nullptr;
  std::unique_ptr<TSDLLoader> FSDLLoader;
  bool FAutoLoadSDL = true;
  void* FObjectInstance = nullptr;
  std::atomic<bool> FHijackWndProc{true};
  std::atomic<bool> FHijackCursor{true};
  void* FScreenWndProc = nullptr;
  void* FSDLWndProc = nullptr;
  TWindowHandle FScreenHandle = 0;
  TWindowPos FScreenPos;
  std::atomic<TVideoState*> FVideoState{nullptr};
  std::atomic<TVideoState*> FVideoStateCB{nullptr};
  std::atomic<int64_t> FLastRead{INT64_MAX};
  std::atomic<int32_t> FFrameWidth{0};
  std::atomic<int32_t> FFrameHeight{0};
  std::string FLastErrMsg;
  std::atomic<int64_t> FLastPTS{AV_NOPTS_VALUE};
  std::atomic<int64_t> FCurrentPTS{-1};
  std::unique_ptr<TFFDecoder> FDecoder;
  std::atomic<bool> FUseAudioPosition{false};
  // Held only for short looks at the playback; its holders never wait for other threads, and
  // their main-thread calls (log lines) are queued rather than waited for.
  platform::TMutex FDataLock{true};
  platform::TEvent FSeekEvent{true};
  platform::TEvent FPictEvent{true};
  platform::TEvent FStopEvent{true};
  std::unique_ptr<TPlayEvent> FPlayEvent;
  std::atomic<TPlayState> FEventState{psStop};
  std::atomic<int64_t> FEventPTS{0};
  std::atomic<bool> FSeeking{false};
  platform::TCriticalSection FUpdateRectLock;
  std::atomic<float> FAspectRatio{0.0f};
  std::atomic<TAudioVolume> FAudioVolume{kMaxAudioVolume};
  std::atomic<TShowMode> FShowMode{smNone};
  std::atomic<uint8_t> FBackColorR{0};
  std::atomic<uint8_t> FBackColorG{0};
  std::atomic<uint8_t> FBackColorB{0};
  std::atomic<uint8_t> FWaveColorR{255};
  std::atomic<uint8_t> FWaveColorG{255};
  std::atomic<uint8_t> FWaveColorB{255};
  std::atomic<bool> FCheckIOEOF{true};
  std::atomic<bool> FCheckIOERR{true};
  std::atomic<bool> FNegativeOneAsEOF{true};
  std::atomic<bool> FDeinterlace{false};
  std::atomic<bool> FMute{false};
  std::atomic<int64_t> FPlayTime{AV_NOPTS_VALUE};
  std::atomic<TRepeatType> FRepeatType{rtRewind};
  std::atomic<bool> FVerticalFlip{false};
  std::atomic<TAudioDriver> FAudioDriver{adDefault};
  std::atomic<TVideoDriver> FVideoDriver{vdDefault};
  std::atomic<TVideoOutput> FVideoOutput{voSurface};
  std::atomic<bool> FAudioHook{false};
  std::unique_ptr<TFormatConverter> FRGBConverter;
  std::unique_ptr<TFormatConverter> FHookConverter;
  // Guard the converters against VideoHookBitsPixel's setter: CurrentFrame converts into
  // FRGBConverter on any thread, the video thread into FHookConverter. Taken after FDataLock,
  // and nothing is waited for while one is held.
  mutable std::mutex FRGBConverterLock;
  std::mutex FHookConverterLock;
  // The thread inside the video hook (holding FHookConverterLock), so that a handler that sets
  // VideoHookBitsPixel does not wait for itself.
  std::atomic<std::thread::id> FHookConverterOwner{};
  // The hook calls in flight: replacing a handler waits for them.
  THookGate FAudioHookGate;
  THookGate FVideoHookGate;
  THookGate FFrameHookGate;
  std::atomic<bool> FVideoHook{false};
  std::atomic<bool> FFrameHook{false};
  std::atomic<bool> FTriggerEventInMainThread{true};
  AVFormatContext* FAVFormatContext = nullptr;
  std::atomic<TPlayState> FState{psStop};
  std::unique_ptr<TEventThread> FEventThread;
  std::atomic<bool> FLooping{false};
  mutable platform::TCriticalSection FDisplayRectLock;
  TRect FDisplayRect;

  // The texts above (error, codec names, filters) are written and read on several threads.
  mutable std::mutex FTextLock;
  // The option dictionaries: set on the main thread, read by the input thread when it opens the
  // input and the streams, reset by the teardown on the play thread and by Open.
  std::recursive_mutex FOptionsLock;

  // Handlers are replaced on the main thread while worker threads read them.
  mutable std::mutex FHandlerLock;
  TAudioHookEvent FOnAudioHook;
  TVideoHookEvent FOnVideoHook;
  TFrameHookEvent FOnFrameHook;
  TFileOpenEvent FOnFileOpen;
  TPositionEvent FOnPosition;
  TPlayStateEvent FOnPlayState;
  TBeforeFindStreamInfoEvent FOnBeforeFindStreamInfo;

  // Set first thing in the destructor: nothing more is started or handed to the application.
  std::atomic<bool> FClosing{false};
  // An Open is between its start and its result; Stop then cancels it.
  std::atomic<bool> FOpening{false};
  std::atomic<bool> FCancelOpen{false};

  // ---------------------------------------------------------------------------------------------
  // The playback's window on the play thread, and the own window's input for the host
 public:
  // Key presses and double clicks in the player's own window; delivered like OnState (on the
  // main thread with TriggerEventInMainThread), in the order they happened.
  TKeyDownEvent OnKeyDown() const;
  void SetOnKeyDown(TKeyDownEvent AValue);
  TDblClickEvent OnDblClick() const;
  void SetOnDblClick(TDblClickEvent AValue);
  // Switches the own window between full screen and its window size (is_full_screen). A running
  // playback applies it at once, also while paused.
  void SetFullScreen(bool AValue);

 protected:
  // Play thread, before its loop: makes the window of SDL's own that InitSDL prepared for (hidden
  // until the display shows it, titled WindowTitleOf(FileName())); an adopted window's size
  // becomes ScreenWidth/ScreenHeight when those are unset. Nothing without a display. False with
  // "Could not initialize SDL with ScreenHandle(0): %s" reported and stored; the play thread then
  // ends and Open fails. The window belongs to the calling thread: the teardown (QuitSDL)
  // destroys it on the same thread.
  bool OpenScreenWindow();
  // Play thread: a key press or a double click in the own window, queued for OnKeyDown or
  // OnDblClick when the host handles it.
  void QueueWindowInput(const SDL_Event& AEvent);

 private:
  struct TWindowInput {
    bool Click = false;  // a double click, else a key press
    int32_t Key = 0;     // the key, or the mouse button of a click
    uint32_t Modifiers = 0;
    bool Repeat = false;
    int32_t X = 0;
    int32_t Y = 0;
  };
  // Event thread: hands the queued input to OnKeyDown and OnDblClick.
  void DeliverWindowInput(const TEventThread& AThread);
  mutable std::mutex FWindowInputLock;
  std::deque<TWindowInput> FWindowInputs;
  TKeyDownEvent FOnKeyDown;      // under FHandlerLock
  TDblClickEvent FOnDblClick;    // under FHandlerLock
  bool FScreenWanted = false;    // InitSDL: the playback has a display, so a window
  TWindowHandle FScreenTarget = 0;  // InitSDL: the window to adopt, 0 for one of SDL's own
  // The play thread could not create the window: StartThreads fails the Open.
  std::atomic<bool> FScreenFailed{false};
};

class TRUDuzivu : public TCustomPlayer {
 public:
  explicit TRUDuzivu(TComponent* AOwner) : TCustomPlayer(AOwner) {}
};

}  // namespace tw

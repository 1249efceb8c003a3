// The playback state of one open input, shared by the threads of that playback.
//
// One TVideoState exists per open input. The player allocates it when a playback opens, every
// thread of the playback gets a pointer to it, and the teardown releases it after those threads
// have ended. Fields that several threads read and write without a lock are std::atomic (their
// operators are sequentially consistent, which gives release on every write and acquire on every
// read); the rest are guarded by the lock named beside them or belong to one thread.
#pragma once
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/tx.h>
#include <libavutil/rational.h>
#include <libavutil/samplefmt.h>
}
#include <SDL_rect.h>

#include "FFLoad/FFLoad.h"
#include "FFPlay/PacketQueue.h"
#include "FFPlay/PlayerTypes.h"

struct AVInputFormat;
struct AVFormatContext;
struct AVStream;
struct AVFrame;
struct AVFilterContext;
struct AVFilterGraph;
struct SwrContext;

namespace tw {

class TAudioTempo;
class TTextSubtitles;

// The answer to a stream switch request (TStreamSwitch::Verdict).
enum TStreamSwitchVerdict : int32_t {
  ssPending,          // not served yet
  ssDone,             // the stream plays (or was already the open one); a decoder that failed
                      // to open has reported its own error
  ssTypeMismatch,     // the stream is not of the requested type, or the type is not switchable
  ssCurrentInvalid,   // no stream of that type is open to switch from
  ssIndexInvalid,     // no such stream
  ssAudioInvalid,     // an audio stream without sample rate or channels
  ssGone,             // the playback ended before the request was served
};

// Marks the calling thread, for the scope's life, as a consumer of a playback's stream: the audio
// callback, the video and the subtitle thread. Closing a stream waits for its consumer, so such a
// thread never waits for a stream switch.
class TStreamConsumerScope {
 public:
  TStreamConsumerScope();
  ~TStreamConsumerScope();
  TStreamConsumerScope(const TStreamConsumerScope&) = delete;
  TStreamConsumerScope& operator=(const TStreamConsumerScope&) = delete;
  static bool Active();
};

// One stream switch request. Type and Index are set before it is queued; Verdict is written
// once, by the input thread or by the teardown.
struct TStreamSwitch {
  int32_t Type = -1;
  int32_t Index = -1;
  std::atomic<int32_t> Verdict{ssPending};
  // Nobody waits for the answer (asked by a thread that must not wait): the input thread
  // reports a refusal itself.
  bool Detached = false;
};

class TCustomPlayer;

// What the output area shows. The numbering is that of TShowMode.
enum TVideoShowMode : int32_t {
  SHOW_MODE_NONE = 0,
  SHOW_MODE_VIDEO = 1,
  SHOW_MODE_WAVES = 2,
  SHOW_MODE_RDFT = 3,
  SHOW_MODE_NB = 4,
};

// Open handshake between the opening thread and the input thread (TVideoState::FileOpened).
enum : int32_t {
  kFileOpening = 0,
  kFileOpenedOK = 1,
  kFileOpenFailed = -1,      // the input thread is still cleaning up
  kFileOpenFinished = -2,    // the input thread has ended after a failure
};

// The longest file name a playback takes, in UTF-16 code units.
constexpr size_t kMaxFileNameUnits = 1024;
constexpr size_t kPictureQueueSize = 4;
constexpr size_t kSubpictureQueueSize = 4;
constexpr size_t kSilenceBufferSize = 1024;
constexpr int32_t kSampleArraySize = 8 * 65536;

// The reader stops reading while the queues hold more than this many bytes (unless it is told to
// buffer without limit) ...
constexpr int64_t kMaxQueueSize = 15 * 1024 * 1024;
// ... or while every queue holds more than this many packets (or belongs to no open stream) ...
constexpr int32_t kMinFrames = 5;
// ... and, in every case, while the three queues together hold more than this many bytes: a live
// source read without limit must not grow memory without bound.
constexpr int64_t kMaxQueueSizeHard = 256LL * 1024 * 1024;

// An audio format: that of the decoded audio, or that of the audio device.
struct TAudioParams {
  int32_t freq = 0;
  int32_t channels = 0;
  int64_t channel_layout = 0;  // channel mask; 0 = the default layout for channels
  AVSampleFormat fmt = AV_SAMPLE_FMT_NONE;
};

// One entry of the picture queue. The entry holds a reference to the filtered frame; the play
// thread draws from it.
struct TPictureQueueEntry {
  double pts = 0.0;               // presentation time, seconds
  int64_t pos = -1;               // byte position of the source packet, -1 when not known
  AVFrame* frame = nullptr;       // the picture, owned by the entry
  int32_t width = 0;
  int32_t height = 0;
  AVRational sample_aspect_ratio{0, 1};
  int32_t allocated = 0;          // 1 when the entry holds a picture of width x height
  int32_t serial = 0;             // videoq serial of the packet the picture came from
  int32_t alloc_failed = 0;
};

// One entry of the subtitle queue.
struct TSubtitleQueueEntry {
  double pts = 0.0;               // presentation time, seconds
  AVSubtitle subtitle{};          // owned by the entry (avsubtitle_free)
  int32_t serial = 0;
  // The canvas the rectangles are placed on (the decoder's size when the subtitle was decoded);
  // 0 when not known.
  int32_t canvas_width = 0;
  int32_t canvas_height = 0;
};

// Wakes a thread that waits with a time-out. A signal given while nobody waits is kept for the
// next wait, so it is never lost between the waiter's check and its wait.
class TWakeup {
 public:
  void Signal();
  // Waits until signalled or until ATimeoutMs has passed; true when signalled. Consumes the
  // signal.
  bool WaitFor(int ATimeoutMs);

 private:
  std::mutex FLock;
  std::condition_variable FCond;
  bool FSignaled = false;
};

// A bell any number of threads wait on for a condition of their own: whoever changes what the
// condition reads rings it afterwards. The condition is checked under the bell's lock, so a
// ring between the check and the wait is never lost.
class TBell {
 public:
  void Ring();
  // Waits until ADone() holds or ATimeoutMs has passed; what ADone() says last.
  template <typename TDone>
  bool WaitUntil(TDone ADone, int ATimeoutMs) {
    std::unique_lock<std::mutex> guard(FLock);
    return FCond.wait_for(guard, std::chrono::milliseconds(ATimeoutMs), ADone);
  }

 private:
  std::mutex FLock;
  std::condition_variable FCond;
};

// A seek request, as stored in the playback state.
struct TSeekRequest {
  int64_t pos = 0;    // microseconds, or a byte position with AVSEEK_FLAG_BYTE
  int64_t rel = 0;    // signed distance from the current position, same unit
  int32_t flags = 0;  // AVSEEK_FLAG_*
};

struct TVideoState {
  // The queues wake the input thread when they make room, and the decoding threads when they
  // stop.
  TVideoState();
  // Releases what the playback still holds: queued packets, queued pictures and subtitles,
  // the audio buffers, frame and resampler, the spectrum context. The threads must have been
  // joined (a joinable thread here is a programming error and ends the process).
  ~TVideoState();
  TVideoState(const TVideoState&) = delete;
  TVideoState& operator=(const TVideoState&) = delete;

  std::thread read_tid;
  std::thread video_tid;
  // Set by each thread of the playback as its last act, so that a join on the main thread can
  // keep serving main-thread calls until the thread has really ended.
  std::atomic<int32_t> read_tid_ended{0};
  std::atomic<int32_t> video_tid_ended{0};
  std::atomic<int32_t> subtitle_tid_ended{0};
  const AVInputFormat* iformat = nullptr;  // forced input format; null = probe
  std::atomic<int32_t> no_background{0};
  std::atomic<int32_t> abort_request{0};
  std::atomic<int32_t> force_refresh{0};
  std::atomic<int32_t> paused{0};
  int32_t last_paused = 0;  // input thread only
  std::atomic<int32_t> queue_attachments_req{0};

  // The seek request. seek_pos, seek_rel and seek_flags are written only while seek_req is 0 and
  // are published by setting seek_req; use PostSeekRequest / PendingSeekRequest /
  // FinishSeekRequest below.
  std::atomic<int32_t> seek_req{0};
  std::atomic<int32_t> seek_flags{0};
  std::atomic<int64_t> seek_pos{0};
  std::atomic<int64_t> seek_rel{0};
  std::mutex seek_lock;  // serialises requesters

  std::atomic<int32_t> read_pause_return{0};
  std::atomic<AVFormatContext*> ic{nullptr};
  std::atomic<int32_t> realtime{0};

  std::atomic<int32_t> audio_stream{-1};
  Tav_sync_type av_sync_type = Tav_sync_type::AV_SYNC_AUDIO_MASTER;  // set before the threads start

  // The external clock. Its four values form one anchor and are read and written only under
  // external_clock_lock (Clock.h).
  mutable std::mutex external_clock_lock;
  double external_clock = std::numeric_limits<double>::quiet_NaN();
  double external_clock_drift = std::numeric_limits<double>::quiet_NaN();
  int64_t external_clock_time = 0;
  double external_clock_speed = 1.0;  // a live input's adjustment (AdjustExternalClockSpeed)
  double external_clock_rate = 1.0;   // the playback's speed, which the adjustment multiplies

  // The playback's speed (1 normal, kMinPlaybackSpeed..kMaxPlaybackSpeed): pictures are shown at
  // it, the video and the external clock run at it, and the sound is stretched to it. Set before
  // the threads start, then under the player's data lock (ChangePlaybackSpeed).
  std::atomic<double> speed{1.0};
  // The audio and the video clock: each reads pts + (now - set) * its speed, where set is the
  // time it was set (pts - drift; at speed 1 simply now + drift). The three values of each clock
  // are written together under av_clock_lock, and read under it (Clock.h).
  mutable std::mutex av_clock_lock;
  std::atomic<double> audio_clock_speed{1.0};
  std::atomic<double> video_clock_speed{1.0};

  // Audio decoding (audio callback thread, and the stream open before the device starts).
  double audio_clock = 0.0;
  std::atomic<int32_t> audio_clock_serial{-1};
  double audio_diff_cum = 0.0;
  double audio_diff_avg_coef = 0.0;
  double audio_diff_threshold = 0.0;
  int32_t audio_diff_avg_count = 0;
  std::atomic<AVStream*> audio_st{nullptr};
  // The audio decoder: opened and freed by the stream component, used by the audio callback.
  AVCodecContext* audio_avctx = nullptr;
  // The SDL audio device of this playback (SDL_AudioDeviceID); 0 while none is open. Written by
  // OpenAudioDevice / CloseAudioDevice only.
  std::atomic<uint32_t> audio_dev{0};
  // The audio decoder has given out every frame of the current generation after the end of the
  // input (it answered AVERROR_EOF to the drain). Written by the audio callback, read by the
  // input thread, which reports the end of the input only then.
  std::atomic<int32_t> audio_drained{0};
  // The audio fields are prepared for the callback of the open device (released by the stream
  // component once it has filled them, acquired by the callback before it reads them).
  std::atomic<int32_t> audio_ready{0};
  TPacketQueue audioq;
  std::atomic<int32_t> audio_hw_buf_size{0};
  // How many of the device's buffers are ahead of what is heard when the callback runs: 2 for a
  // sound card or server (one playing, one queued), 1 for SDL's disk and dummy drivers, which
  // take the buffer the moment the callback returns and then wait as long as it lasts.
  std::atomic<int32_t> audio_device_buffers{2};
  // Until this time (ClockTimeMicroseconds; 0: not at all) the device plays silence and the sound
  // waits, unless the first picture has been shown before: a clock that ran while the video
  // decoder filled its pipeline would leave the first pictures late, and they would be dropped.
  std::atomic<int64_t> audio_hold_until_us{0};
  std::array<uint8_t, kSilenceBufferSize> silence_buf{};
  uint8_t* audio_buf = nullptr;
  uint8_t* audio_buf1 = nullptr;  // owned; av_freep
  uint32_t audio_buf_size = 0;
  uint32_t audio_buf1_size = 0;
  int32_t audio_buf_index = 0;
  // Silence still to play before audio_buf, for sound that starts after the pictures (bytes),
  // and the audio queue generation it was decided for. Audio thread only.
  int64_t audio_silence_left = 0;
  int32_t audio_gap_serial = -1;
  std::atomic<int32_t> audio_write_buf_size{0};
  AVPacket* audio_pkt_temp = nullptr;  // owned; av_packet_free
  AVPacket* audio_pkt = nullptr;       // owned; av_packet_free
  int32_t audio_pkt_temp_serial = 0;
  TAudioParams audio_src;
  TAudioParams audio_tgt;
  SwrContext* swr_ctx = nullptr;  // owned; swr_free
  // The sound at another speed than 1: the tempo filter, a decoded frame held back while the
  // filter of the previous speed drains, and the speed the sound in audio_buf was made for
  // (a second of it covers that many seconds of the media). Audio thread.
  std::unique_ptr<TAudioTempo> audio_tempo;
  AVFrame* audio_tempo_held = nullptr;  // owned; av_frame_free
  double audio_buf_speed = 1.0;
  std::atomic<double> audio_current_pts{0.0};
  std::atomic<double> audio_current_pts_drift{0.0};
  std::atomic<int32_t> frame_drops_early{0};
  std::atomic<int32_t> frame_drops_late{0};
  AVFrame* frame = nullptr;  // audio decoding frame, owned; av_frame_free

  std::atomic<TVideoShowMode> show_mode{SHOW_MODE_NONE};
  // The samples of the wave and spectrum displays, as played: written by the audio callback
  // (StoreDisplaySamples), read by the display. Both hold sample_array_lock while they copy.
  std::mutex sample_array_lock;
  std::array<int16_t, kSampleArraySize> sample_array{};
  std::atomic<int32_t> sample_array_index{0};
  int32_t last_i_start = 0;
  // The spectrum display's real transform of 2^rdft_bits samples, its input (two channels one
  // after the other) and its output (2^(rdft_bits-1) + 1 complex values per channel).
  AVTXContext* rdft = nullptr;        // owned; av_tx_uninit
  av_tx_fn rdft_fn = nullptr;
  int32_t rdft_bits = 0;
  float* rdft_data = nullptr;         // owned; av_freep
  AVComplexFloat* rdft_out = nullptr; // owned; av_freep
  int32_t xpos = 0;
  double last_vis_time = 0.0;

  std::thread subtitle_tid;
  std::atomic<int32_t> subtitle_stream{-1};
  int32_t subtitle_stream_changed = 0;  // guarded by subpq_mutex
  std::atomic<AVStream*> subtitle_st{nullptr};
  // The subtitle decoder: opened and freed by the stream component, used by the subtitle thread.
  AVCodecContext* subtitle_avctx = nullptr;
  TPacketQueue subtitleq;
  // Guarded by subpq_mutex; subpq_cond is signalled when subpq_size changes.
  std::array<TSubtitleQueueEntry, kSubpictureQueueSize> subpq{};
  int32_t subpq_size = 0;
  int32_t subpq_rindex = 0;
  int32_t subpq_windex = 0;
  std::mutex subpq_mutex;
  std::condition_variable subpq_cond;
  // The events of a text subtitle stream, drawn over the picture at its size on screen; null for
  // bitmap subtitles or without libass. Set while the stream opens, dropped when it closes; the
  // display and captures take a reference under text_subs_lock.
  std::shared_ptr<TTextSubtitles> text_subs;
  std::mutex text_subs_lock;
  std::shared_ptr<TTextSubtitles> TextSubtitles() {
    std::lock_guard<std::mutex> guard(text_subs_lock);
    return text_subs;
  }
  // Subtitle files read for this playback, offered as subtitle streams after the file's own
  // (index nb_streams + k); guarded by text_subs_lock. sub_file_shown: the one shown, -1 none.
  struct TSubtitleFile {
    std::string Name;
    std::shared_ptr<TTextSubtitles> Track;
  };
  std::vector<TSubtitleFile> sub_files;
  std::atomic<int32_t> sub_file_shown{-1};
  // The fonts attached to the input, for every text track of the playback: found by the input
  // thread before any stream opens and left alone from then on (a copy of the list may be
  // taken under the player's data lock and used after it).
  struct TAttachedFont {
    std::string Name;
    std::shared_ptr<const std::vector<uint8_t>> Data;
  };
  std::vector<TAttachedFont> attached_fonts;

  // Video timing: written by the play thread (under the player's data lock) and by the pause
  // toggle (under the same lock); read by other threads.
  std::atomic<double> frame_timer{0.0};
  std::atomic<double> frame_last_pts{0.0};
  std::atomic<double> frame_last_duration{0.0};
  std::atomic<double> frame_last_dropped_pts{0.0};
  double frame_last_returned_time = 0.0;  // video thread only
  double frame_last_filter_delay = 0.0;   // video thread only
  // Pictures without a time stamp (raw elementary streams have none) each come one frame of
  // video_frame_rate after the one before, from video_start_pts on. Both are set before the video
  // thread starts: the video stream's guessed rate (0/1 when not known) and its start time in its
  // time base (0 when not known). The other two are the video thread's: the time of the last
  // picture that had a stamp, or of the first picture of the queue generation (AV_NOPTS_VALUE
  // before it), and the count of pictures without a stamp since.
  AVRational video_frame_rate{0, 1};
  int64_t video_start_pts = 0;
  int64_t video_stamped_pts = AV_NOPTS_VALUE;
  int64_t video_unstamped = 0;
  std::atomic<int64_t> frame_last_dropped_pos{0};
  std::atomic<int32_t> video_stream{-1};
  std::atomic<AVStream*> video_st{nullptr};
  // The video decoder: opened and freed by the stream component, used by the video thread.
  AVCodecContext* video_avctx = nullptr;
  TPacketQueue videoq;
  std::atomic<double> video_current_pts{0.0};
  std::atomic<double> video_current_pts_drift{0.0};
  std::atomic<int64_t> video_current_pos{0};
  std::atomic<double> max_frame_duration{0.0};
  std::atomic<int32_t> video_clock_serial{-1};

  // Guarded by pictq_mutex; pictq_cond is signalled when pictq_size changes.
  std::array<TPictureQueueEntry, kPictureQueueSize> pictq{};
  int32_t pictq_size = 0;
  int32_t pictq_rindex = 0;
  int32_t pictq_windex = 0;
  std::mutex pictq_mutex;
  std::condition_variable pictq_cond;
  SDL_Rect last_display_rect{0, 0, 0, 0};  // play thread
  // The picture on screen, kept apart from the queue once it has been shown, so that a redraw
  // and CurrentFrame never read an entry the video thread may be writing. shown_lock guards the
  // four fields; the play thread writes them, CurrentFrame reads them.
  std::mutex shown_lock;
  AVFrame* shown_frame = nullptr;  // owned; av_frame_free
  double shown_pts = 0.0;
  AVRational shown_sar{0, 1};
  // The video decoder has given out every frame of the current generation after the end of the
  // input. Written by the video thread, read by the input thread.
  std::atomic<int32_t> video_drained{0};
  // Display statistics: pictures shown, and the difference between each shown picture's time
  // and the master clock (ms, absolute) when the master is not the video clock.
  std::atomic<int32_t> frames_shown{0};
  std::mutex av_diff_lock;
  std::vector<float> av_diff_ms;

  // The name given to Open, as UTF-8; at most kMaxFileNameUnits UTF-16 code units (SetFileName).
  TPathFileName filename;
  std::atomic<int32_t> width{0};
  std::atomic<int32_t> height{0};
  std::atomic<int32_t> xleft{0};
  std::atomic<int32_t> ytop{0};
  std::atomic<int32_t> step{0};

  // The video filter graph: the video thread holds filter_graph_lock while it feeds, drains,
  // rebuilds or frees the graph; others take it before they use FilterGraph.
  std::mutex filter_graph_lock;
  AVFilterContext* in_video_filter = nullptr;
  AVFilterContext* out_video_filter = nullptr;
  int32_t use_dr1 = 0;
  AVFilterGraph* FilterGraph = nullptr;

  std::atomic<int32_t> last_video_stream{-1};
  std::atomic<int32_t> last_audio_stream{-1};
  std::atomic<int32_t> last_subtitle_stream{-1};
  // Wakes the input thread: a queue has room, a request waits, the playback ends.
  TWakeup continue_read_thread;
  // Rung when the decoding threads held back by a pause may go on: the pause ends, a seek or
  // an open wants a picture while paused, or a queue stops.
  TBell run_bell;

  // Stream switches, checked and carried out by the input thread between two reads, in the
  // order they were asked for. The requester keeps its own reference to the request and waits
  // on it alone, so it never touches the playback after it let go of the player's lock. Once
  // switch_closed is set (the input thread has closed its streams) nothing more is queued and
  // whatever was left has been answered ssGone.
  std::mutex switch_lock;
  std::deque<std::shared_ptr<TStreamSwitch>> switch_requests;  // guarded by switch_lock
  bool switch_closed = false;                                  // guarded by switch_lock
  TCustomPlayer* Owner = nullptr;

  std::atomic<int32_t> FileOpened{kFileOpening};
  // Called by the input thread once FileOpened has settled (kFileOpenedOK, or kFileOpenFinished
  // after a failure): how an open that does not wait hears of its outcome. Set before the thread
  // starts.
  std::function<void()> OpenSettled;
  // An open that was given up while the input thread was stuck in a call that cannot be
  // interrupted (open(2) on a pipe nobody writes, a hung network file system): the opener left
  // the thread behind (read_tid detached) and the thread frees this state itself once the call
  // returns, touching the player no more. InBlockingCall marks those calls; Orphaned is set, and
  // read after such a call and by the interrupt callback, under OrphanLock.
  std::mutex OrphanLock;
  bool Orphaned = false;
  std::atomic<bool> InBlockingCall{false};
  std::atomic<int64_t> StartTime{0};
  std::atomic<int64_t> FileDuration{-1};
  std::atomic<int64_t> AudioDuration{-1};
  std::atomic<int32_t> IsImage2{0};
  std::atomic<int32_t> SinglePicture{0};  // one still picture: it ends once, whatever seeks follow
  std::atomic<int32_t> IsDevice{0};
  std::atomic<int32_t> IOEOFLog{0};
  std::atomic<int32_t> IOERRLog{0};
  std::atomic<int32_t> EndEventDone{0};
  // The play-time limit's seeking action (loop, rewind) has run and waits for the position to
  // come back under the limit before it may run again: the clocks report the old position until the first data
  // after the action's seek arrives. Guarded by the player's data lock.
  bool RepeatDone = false;
  // The picture's texture could not be created: reported once, and the playback ends.
  std::atomic<int32_t> texture_failed{0};
  std::atomic<int32_t> ReachEOF{0};
  std::atomic<int32_t> Reading{0};
  std::atomic<int32_t> open_paused{0};
  std::atomic<int32_t> open_paused_reported{0};  // psPause of an open in paused state was raised
  std::atomic<int32_t> seek_paused{0};
  // Stop was asked for: the playback ends, nothing pauses or rewinds it any more.
  std::atomic<int32_t> stop_requested{0};
  std::atomic<int32_t> seek_done{0};
  std::atomic<int32_t> seek_flushed{0};
  std::atomic<int32_t> flush_req{0};
  std::atomic<int32_t> pictq_cindex{0};
  std::atomic<double> frame_delay{0.0};
};

// Stores the name given to Open. False, leaving the state alone, when it is longer than
// kMaxFileNameUnits UTF-16 code units: a shortened name would name a different file.
bool SetFileName(TVideoState& AState, const TPathFileName& AFileName);
// The length of a UTF-8 text in UTF-16 code units.
size_t Utf16Length(const std::string& AText);

// Stores a seek request and publishes it to the input thread. False when a request is already
// pending (it is then left as it is). Safe from any number of threads.
bool PostSeekRequest(TVideoState& AState, const TSeekRequest& ARequest);
// The input thread: true and the pending request in ARequest when there is one.
bool PendingSeekRequest(const TVideoState& AState, TSeekRequest& ARequest);
// The input thread, after it has handled the pending request: lets the next one in.
void FinishSeekRequest(TVideoState& AState);

// True when the reader is to wait instead of reading more packets: the queues hold enough (more
// than kMaxQueueSize bytes, or every queue more than kMinFrames packets, is aborted or belongs
// to no open stream) unless AInfiniteBuffer is 1 or more; and always when they hold more than
// kMaxQueueSizeHard bytes.
bool QueuesFull(const TVideoState& AState, int32_t AInfiniteBuffer);

}  // namespace tw

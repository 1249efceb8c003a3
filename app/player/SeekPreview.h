// Small pictures of a file at chosen times, for the seek bar's hover preview. A frame decoder of
// its own, on a worker thread of its own, opens the file being played and answers a request with
// the key frame at or before the asked time (no exact decode: the seek alone, for speed). Only
// the latest request waits: a new one supersedes the one not yet started, and an answer that
// arrives after a newer request (or after the file changed) is dropped. Answers are kept in a
// small cache by 1/100 of the duration, so moving back over the bar answers at once.
//
// The object lives on the window's thread; its answers come back there as a queued call. Nothing
// here waits for the worker except the destructor.
#pragma once
#include <QImage>
#include <QObject>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tw::app {

class TSeekPreview : public QObject {
  Q_OBJECT
 public:
  // The width of the pictures answered; the height follows the picture's display aspect.
  static constexpr int kPictureWidth = 160;
  // The most pictures kept for one file.
  static constexpr size_t kCacheSize = 64;

  explicit TSeekPreview(QObject* AParent = nullptr);
  // Ends the worker (closing its file) and waits for it.
  ~TSeekPreview() override;

  // Pictures come from AFileName (a local file; the name's bytes) of ADuration microseconds from
  // now on; an empty name closes the file. Requests and answers of the file before are dropped
  // and the cache is emptied. A name that is no regular file is not opened: its requests get no
  // answer.
  void SetFile(const std::string& AFileName, int64_t ADuration);
  void CloseFile() { SetFile({}, 0); }
  // Asks for the picture at ATime (microseconds from the start). Answered by Ready with the
  // number returned: at once from the cache, else later from the worker, with a null picture
  // when the file cannot give one. 0 when there is no file to ask.
  quint64 Request(int64_t ATime);
  // The request waiting or in progress is given up: its answer is dropped.
  void Cancel();
  // The number of the latest request, the only one answered (0 after Cancel or SetFile). A
  // cache hit is answered inside Request, before its number is returned: a receiver compares
  // with this.
  quint64 LatestRequest() const { return FLatest; }

  // Pictures decoded by the worker so far (cache hits decode none).
  int DecodeCount() const { return FDecodeCount.load(); }
  // The worker calls AHook with the asked time before each decode, on its own thread (tests hold
  // it there to see what waits meanwhile). Set it while no file is open.
  void SetDecodeHook(std::function<void(int64_t)> AHook);

 signals:
  // The answer to request ARequest: the picture (null when none could be made) whose time is
  // AFrameTime (microseconds, -1 when unknown) for the asked time ATime.
  void Ready(quint64 ARequest, qint64 ATime, qint64 AFrameTime, const QImage& APicture);

 private:
  struct TAnswer {
    int64_t Bucket = 0;
    int64_t FrameTime = -1;
    QImage Picture;
    uint64_t Age = 0;
  };
  struct TWanted {
    bool Pending = false;
    int64_t Time = 0;
    quint64 Serial = 0;
    uint64_t FileSerial = 0;
  };

  void Run();
  // On the window's thread: emits the answer when it is still the one wanted.
  void Deliver(quint64 ASerial, uint64_t AFileSerial, qint64 ATime, qint64 AFrameTime, const QImage& APicture);
  // The cache slot of ATime for the current file (FLock held).
  int64_t BucketOf(int64_t ATime) const;
  const TAnswer* Cached(int64_t ABucket);
  void Store(TAnswer AAnswer);

  mutable std::mutex FLock;  // everything below up to the thread
  std::condition_variable FWake;
  bool FStop = false;
  std::string FFileName;
  int64_t FDuration = 0;
  uint64_t FFileSerial = 0;  // counts SetFile calls
  TWanted FWanted;
  std::vector<TAnswer> FCache;
  uint64_t FAge = 0;
  std::function<void(int64_t)> FDecodeHook;
  // The window's thread only: the latest request number (0 after Cancel).
  quint64 FLatest = 0;
  quint64 FSerial = 0;
  std::atomic<int> FDecodeCount{0};
  std::atomic<int32_t> FEnded{0};
  std::thread FThread;
};

}  // namespace tw::app

#include "player/SeekPreview.h"

#include <QMetaObject>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <memory>
#include <system_error>

#include "FFDecode/Decoder.h"
#include "Platform/MainThread.h"

namespace tw::app {

namespace {

// The decoder's current picture at kPictureWidth pixels wide, at the picture's display aspect.
QImage PreviewPicture(TFFDecoder& ADecoder) {
  TBitmap bitmap;
  if (!ADecoder.CopyToBitmap(bitmap) || bitmap.Empty() || bitmap.BitsPixel != 32) return {};
  const QImage picture(bitmap.Pixels.data(), bitmap.Width, bitmap.Height, bitmap.RowBytes(), QImage::Format_RGB32);
  // The sample aspect stretches the stored width; a picture stood upright from a quarter turn
  // has it on its height.
  double width = bitmap.Width;
  double height = bitmap.Height;
  const int32_t stream = ADecoder.FrameInfo().StreamIndex;
  if (stream >= 0 && ADecoder.IsVideoStream(stream)) {
    const TVideoStreamInfo info = ADecoder.VideoStreamInfos(stream);
    if (info.SAR.num > 0 && info.SAR.den > 0) {
      const double sar = static_cast<double>(info.SAR.num) / info.SAR.den;
      if (info.Width == bitmap.Width)
        width *= sar;
      else
        height *= sar;
    }
  }
  const int scaledHeight =
      std::clamp(static_cast<int>(TSeekPreview::kPictureWidth * height / width + 0.5), 1, 4 * TSeekPreview::kPictureWidth);
  // The image answered owns its pixels: the bitmap goes away with this function. (A picture of
  // the size asked already is not scaled: scaled() would hand back the bitmap's own pixels.)
  if (picture.width() == TSeekPreview::kPictureWidth && picture.height() == scaledHeight) return picture.copy();
  return picture.scaled(TSeekPreview::kPictureWidth, scaledHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

bool IsRegularFile(const std::string& AName) {
  std::error_code ec;
  return !AName.empty() && std::filesystem::is_regular_file(std::filesystem::path(AName), ec);
}

}  // namespace

TSeekPreview::TSeekPreview(QObject* AParent) : QObject(AParent) {
  setObjectName(QStringLiteral("SeekPreview"));
  FThread = std::thread([this] { Run(); });
}

TSeekPreview::~TSeekPreview() {
  {
    std::lock_guard<std::mutex> lock(FLock);
    FStop = true;
  }
  FWake.notify_all();
  // The worker's decoder may be waiting for this thread to take a log line.
  platform::JoinServingMainThread(FThread, FEnded);
}

void TSeekPreview::SetDecodeHook(std::function<void(int64_t)> AHook) {
  std::lock_guard<std::mutex> lock(FLock);
  FDecodeHook = std::move(AHook);
}

void TSeekPreview::SetFile(const std::string& AFileName, int64_t ADuration) {
  {
    std::lock_guard<std::mutex> lock(FLock);
    // Only a local file is read a second time; anything else gets no pictures.
    FFileName = IsRegularFile(AFileName) ? AFileName : std::string();
    FDuration = std::max<int64_t>(ADuration, 0);
    ++FFileSerial;
    FWanted = TWanted{};
    FCache.clear();
  }
  FLatest = 0;
  FWake.notify_all();
}

int64_t TSeekPreview::BucketOf(int64_t ATime) const {
  ATime = std::max<int64_t>(ATime, 0);
  // Hundredths of the duration; by the second when the duration is unknown.
  if (FDuration > 0) return static_cast<int64_t>(static_cast<double>(ATime) * 100.0 / static_cast<double>(FDuration));
  return ATime / 1000000;
}

const TSeekPreview::TAnswer* TSeekPreview::Cached(int64_t ABucket) {
  for (TAnswer& answer : FCache)
    if (answer.Bucket == ABucket) {
      answer.Age = ++FAge;
      return &answer;
    }
  return nullptr;
}

void TSeekPreview::Store(TAnswer AAnswer) {
  AAnswer.Age = ++FAge;
  for (TAnswer& answer : FCache)
    if (answer.Bucket == AAnswer.Bucket) {
      answer = std::move(AAnswer);
      return;
    }
  if (FCache.size() >= kCacheSize) {
    // The least recently used picture makes room.
    auto oldest = std::min_element(FCache.begin(), FCache.end(),
                                   [](const TAnswer& A, const TAnswer& B) { return A.Age < B.Age; });
    *oldest = std::move(AAnswer);
    return;
  }
  FCache.push_back(std::move(AAnswer));
}

quint64 TSeekPreview::Request(int64_t ATime) {
  std::unique_lock<std::mutex> lock(FLock);
  if (FFileName.empty()) return 0;
  const quint64 serial = ++FSerial;
  FLatest = serial;
  if (const TAnswer* hit = Cached(BucketOf(ATime))) {
    // Answered from the cache: whatever waited is not wanted any more.
    FWanted.Pending = false;
    const qint64 frameTime = hit->FrameTime;
    const QImage picture = hit->Picture;
    lock.unlock();
    emit Ready(serial, ATime, frameTime, picture);
    return serial;
  }
  FWanted = TWanted{true, ATime, serial, FFileSerial};
  lock.unlock();
  FWake.notify_all();
  return serial;
}

void TSeekPreview::Cancel() {
  {
    std::lock_guard<std::mutex> lock(FLock);
    FWanted.Pending = false;
  }
  FLatest = 0;
}

void TSeekPreview::Deliver(quint64 ASerial, uint64_t AFileSerial, qint64 ATime, qint64 AFrameTime,
                           const QImage& APicture) {
  {
    std::lock_guard<std::mutex> lock(FLock);
    if (AFileSerial != FFileSerial) return;
  }
  if (ASerial == 0 || ASerial != FLatest) return;
  emit Ready(ASerial, ATime, AFrameTime, APicture);
}

void TSeekPreview::Run() {
  std::unique_ptr<TFFDecoder> decoder;
  bool opened = false;
  uint64_t openSerial = 0;
  std::unique_lock<std::mutex> lock(FLock);
  for (;;) {
    FWake.wait(lock, [&] { return FStop || FFileSerial != openSerial || FWanted.Pending; });
    if (FStop) break;
    if (FFileSerial != openSerial) {
      // Another file (or none): the decoder closes the old one and opens the new one here, on
      // its own thread, the only one that uses it.
      openSerial = FFileSerial;
      const std::string name = FFileName;
      lock.unlock();
      opened = false;
      if (decoder) decoder->CloseFile();
      if (!name.empty()) {
        if (!decoder) decoder = std::make_unique<TFFDecoder>(nullptr);
        try {
          // The window's player has loaded the libraries: without them there are no pictures.
          opened = decoder->AVLibLoaded() && decoder->LoadFile(name) && decoder->VideoStreamCount() > 0;
        } catch (const std::exception&) {
          opened = false;
        }
        if (!opened) decoder->CloseFile();
      }
      lock.lock();
      continue;
    }
    const TWanted wanted = FWanted;
    FWanted.Pending = false;
    if (wanted.FileSerial != openSerial) continue;
    const std::function<void(int64_t)> hook = FDecodeHook;
    lock.unlock();

    if (hook) hook(wanted.Time);
    TAnswer answer;
    if (opened) {
      ++FDecodeCount;
      // The key frame at or before the time: the seek lands on it, the next picture is it.
      if (decoder->Seek(wanted.Time, TSeekFlags{sfBackward}) && decoder->Decode()) {
        const int64_t pts = decoder->FrameInfo().PTS;
        answer.FrameTime = pts == AV_NOPTS_VALUE ? -1 : pts;
        answer.Picture = PreviewPicture(*decoder);
      }
    }

    lock.lock();
    if (FFileSerial != wanted.FileSerial) continue;  // the file changed meanwhile: nobody wants it
    answer.Bucket = BucketOf(wanted.Time);
    if (opened) Store(answer);
    const quint64 serial = wanted.Serial;
    const uint64_t fileSerial = wanted.FileSerial;
    const qint64 time = wanted.Time;
    const qint64 frameTime = answer.FrameTime;
    const QImage picture = answer.Picture;
    lock.unlock();
    // To the window's thread, which drops it when a newer request or another file came meanwhile.
    QMetaObject::invokeMethod(
        this, [this, serial, fileSerial, time, frameTime, picture] { Deliver(serial, fileSerial, time, frameTime, picture); },
        Qt::QueuedConnection);
    lock.lock();
  }
  lock.unlock();
  decoder.reset();
  FEnded.store(1, std::memory_order_release);
}

}  // namespace tw::app

// The seek bar's hover preview: the worker answers the latest request only, from its cache
// without decoding, with the key frame at or before the time, never holding up the window's
// thread; the window's popup shows the time under the pointer and that moment's picture, and goes
// when the pointer leaves the bar or the file closes.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTemporaryFile>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "PlayerWindowFixture.h"
#include "player/SeekBarPreview.h"
#include "player/SeekPreview.h"
#include "player/SeekPreviewPopup.h"
#include "player/TimeText.h"

namespace tw::test {
namespace {

// window-chapters.mkv: luma 40 + 40 * whole seconds, a key frame each 0.5 s, 4.5 s long.
constexpr int64_t kDuration = 4500000;
constexpr int64_t kKeyInterval = 500000;
// The grey (full range) of the picture at AFrameTime.
int LumaAt(int64_t AFrameTime) {
  const int luma = 40 + 40 * static_cast<int>(AFrameTime / 1000000);  // studio range
  return (luma - 16) * 255 / 219;
}

// A gate the worker waits at in its decode hook until the test opens it.
struct TGate {
  std::mutex Lock;
  std::condition_variable Cond;
  bool Open = false;
  std::atomic<int> Waiting{0};
  void Wait() {
    std::unique_lock<std::mutex> lock(Lock);
    ++Waiting;
    Cond.wait(lock, [&] { return Open; });
    --Waiting;
  }
  void Release() {
    {
      std::lock_guard<std::mutex> lock(Lock);
      Open = true;
    }
    Cond.notify_all();
  }
};

// Opens AGate when it goes out of scope: a worker held there is never left waiting when a test
// ends early (declared after the worker, so it runs before the worker is joined).
struct TReleaseAtEnd {
  std::shared_ptr<TGate> Gate;
  ~TReleaseAtEnd() { Gate->Release(); }
};

struct TAnswer {
  quint64 Request;
  qint64 Time;
  qint64 FrameTime;
  QImage Picture;
};

class SeekPreview : public PlayerWindowTest {
 public:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(PlayerWindowTest::SetUp());
    // The window's player loads the media libraries the preview's decoder uses.
    ASSERT_NO_FATAL_FAILURE(OpenAndPlay("window-chapters.mkv"));
  }
  // A worker of the test's own on window-chapters.mkv, its answers collected.
  std::unique_ptr<app::TSeekPreview> MakeWorker(const std::shared_ptr<TGate>& AGate = nullptr) {
    auto worker = std::make_unique<app::TSeekPreview>();
    if (AGate) worker->SetDecodeHook([AGate](int64_t) { AGate->Wait(); });
    QObject::connect(worker.get(), &app::TSeekPreview::Ready,
                     [this](quint64 ARequest, qint64 ATime, qint64 AFrameTime, const QImage& APicture) {
                       Answers.push_back(TAnswer{ARequest, ATime, AFrameTime, APicture});
                     });
    worker->SetFile(MediaFile("window-chapters.mkv"), kDuration);
    return worker;
  }
  app::TSeekBarPreview* BarPreview() const { return Child<app::TSeekBarPreview>("SeekBarPreview"); }
  app::TSeekPreviewPopup* Popup() const { return Child<app::TSeekPreviewPopup>("SeekPreviewPopup"); }

  std::vector<TAnswer> Answers;
};

// The grey of the middle of APicture.
int MiddleGrey(const QImage& APicture) { return qGray(APicture.pixel(APicture.width() / 2, APicture.height() / 2)); }

TEST_F(SeekPreview, AnswersWithTheKeyFrameAtOrBeforeTheTime) {
  auto worker = MakeWorker();
  for (const int64_t time : {300000LL, 1700000LL, 2400000LL, 3999000LL, 4200000LL}) {
    Answers.clear();
    const quint64 request = worker->Request(time);
    ASSERT_NE(request, 0u);
    ASSERT_TRUE(WaitUntil([&] { return !Answers.empty(); }, 5000)) << time;
    const TAnswer& answer = Answers.back();
    EXPECT_EQ(answer.Request, request);
    EXPECT_EQ(answer.Time, time);
    ASSERT_FALSE(answer.Picture.isNull()) << time;
    // 160 pixels wide at the picture's 4:3.
    EXPECT_EQ(answer.Picture.width(), app::TSeekPreview::kPictureWidth);
    EXPECT_EQ(answer.Picture.height(), 120);
    EXPECT_LE(answer.FrameTime, time);
    EXPECT_GT(answer.FrameTime, time - kKeyInterval - 1000) << "not the key frame before " << time;
    EXPECT_NEAR(MiddleGrey(answer.Picture), LumaAt(answer.FrameTime), 12) << time;
  }
}

TEST_F(SeekPreview, OnlyTheLatestRequestIsDecodedAndAnswered) {
  auto gate = std::make_shared<TGate>();
  auto worker = MakeWorker(gate);
  TReleaseAtEnd release{gate};
  // The worker takes the first request and is held in it; twenty more come meanwhile.
  const quint64 first = worker->Request(200000);
  ASSERT_TRUE(WaitUntil([&] { return gate->Waiting.load() == 1; }, 5000));
  quint64 last = 0;
  for (int i = 0; i < 20; ++i) last = worker->Request(1000000 + i * 150000);  // up to 3.85 s
  EXPECT_GT(last, first);
  gate->Release();
  ASSERT_TRUE(WaitUntil([&] { return !Answers.empty(); }, 5000));
  QTest::qWait(300);  // anything else would have come by now
  ASSERT_EQ(Answers.size(), 1u) << "an answer to a superseded request was given";
  EXPECT_EQ(Answers[0].Request, last);
  EXPECT_EQ(Answers[0].Time, 1000000 + 19 * 150000);
  EXPECT_NEAR(MiddleGrey(Answers[0].Picture), LumaAt(3500000), 12);
  EXPECT_EQ(worker->DecodeCount(), 2) << "the one in progress and the latest, nothing between";

  // The same hundredth of the duration again: answered at once from the cache, nothing decoded.
  Answers.clear();
  const quint64 again = worker->Request(1000000 + 19 * 150000 + 10000);
  ASSERT_EQ(Answers.size(), 1u) << "a cached picture is answered without waiting";
  EXPECT_EQ(Answers[0].Request, again);
  EXPECT_NEAR(MiddleGrey(Answers[0].Picture), LumaAt(3500000), 12);
  EXPECT_EQ(worker->DecodeCount(), 2);
}

TEST_F(SeekPreview, TheWindowsThreadGoesOnWhileTheWorkerDecodes) {
  auto gate = std::make_shared<TGate>();
  auto worker = MakeWorker(gate);
  TReleaseAtEnd release{gate};
  worker->Request(2000000);
  ASSERT_TRUE(WaitUntil([&] { return gate->Waiting.load() == 1; }, 5000));
  // The worker is busy for as long as the test likes: requests, a file change and the event
  // loop all go on.
  QElapsedTimer clock;
  clock.start();
  for (int i = 0; i < 50; ++i) worker->Request(100000 * i);
  int ticks = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
  timer.start(10);
  QTest::qWait(300);
  EXPECT_GE(ticks, 10) << "the event loop stood still";
  EXPECT_LT(clock.elapsed(), 2000);
  EXPECT_TRUE(Answers.empty());
  gate->Release();
  EXPECT_TRUE(WaitUntil([&] { return !Answers.empty(); }, 5000));
}

TEST_F(SeekPreview, AnAnswerForAClosedOrChangedFileIsDropped) {
  for (const bool reopen : {false, true}) {
    SCOPED_TRACE(reopen ? "another file" : "closed");
    auto gate = std::make_shared<TGate>();
    auto worker = MakeWorker(gate);
    TReleaseAtEnd release{gate};
    worker->Request(3200000);
    ASSERT_TRUE(WaitUntil([&] { return gate->Waiting.load() == 1; }, 5000));
    if (reopen)
      worker->SetFile(MediaFile("window-grey.mkv"), 8000000);
    else
      worker->CloseFile();
    EXPECT_EQ(reopen, worker->Request(1000000) != 0) << "a closed file takes no requests";
    worker->Cancel();
    gate->Release();
    QTest::qWait(500);
    EXPECT_TRUE(Answers.empty()) << "a late answer came through";
    Answers.clear();
  }
}

TEST_F(SeekPreview, AFileWithoutPicturesAnswersWithoutOne) {
  auto worker = MakeWorker();
  // Not a media file: the time is answered, without a picture.
  QTemporaryFile garbage;
  ASSERT_TRUE(garbage.open());
  garbage.write(QByteArray(4096, '\x5a'));
  garbage.close();
  worker->SetFile(garbage.fileName().toStdString(), kDuration);
  const quint64 request = worker->Request(1000000);
  ASSERT_NE(request, 0u);
  ASSERT_TRUE(WaitUntil([&] { return !Answers.empty(); }, 5000));
  EXPECT_EQ(Answers.back().Request, request);
  EXPECT_TRUE(Answers.back().Picture.isNull());
  // No such file, or no local one: nothing is asked at all.
  for (const char* name : {"/nonexistent/clip.mkv", "http://127.0.0.1:9/clip.mkv", ""}) {
    worker->SetFile(name, kDuration);
    EXPECT_EQ(worker->Request(1000000), 0u) << name;
  }
}

// The pointer over the bar of the playing file: the popup above it shows the time under the
// pointer and the picture of that moment.
TEST_F(SeekPreview, HoveringOverTheBarShowsTimeAndPicture) {
  app::TTrackBar* bar = TrackBar();
  app::TSeekPreviewPopup* popup = Popup();
  ASSERT_NE(popup, nullptr);
  EXPECT_FALSE(popup->isVisible());
  const QRect groove = SliderPart(bar, QStyle::SC_SliderGroove);
  // The last one is back where the pointer was first: its picture comes from the cache.
  for (const int percent : {20, 55, 85, 20}) {
    SCOPED_TRACE(percent);
    const QPoint at(groove.left() + groove.width() * percent / 100, groove.center().y());
    QTest::mouseMove(bar, at);
    const int64_t time = kDuration * bar->ValueAt(at.x()) / bar->maximum();
    ASSERT_TRUE(WaitUntil([&] { return popup->isVisible() && popup->TimeText() == app::ClockText(time, false); }, 3000))
        << "no popup, or \"" << popup->TimeText().toStdString() << "\" for " << time;
    ASSERT_TRUE(WaitUntil([&] { return !popup->Picture().isNull() && popup->PictureTime() <= time &&
                                       popup->PictureTime() > time - kKeyInterval - 1000; },
                          5000))
        << "picture of " << popup->PictureTime() << " for " << time;
    EXPECT_NEAR(MiddleGrey(popup->Picture()), LumaAt(popup->PictureTime()), 12);
    // Above the bar, over the pointer.
    const QRect frame = popup->frameGeometry();
    EXPECT_LE(frame.bottom(), bar->mapToGlobal(QPoint(0, 0)).y());
    EXPECT_NEAR(frame.center().x(), bar->mapToGlobal(at).x(), 2);
  }
  // Off the bar: gone.
  QTest::mouseMove(Window->VideoPanel(), QPoint(10, 10));
  EXPECT_TRUE(WaitUntil([&] { return !popup->isVisible(); }, 3000)) << "the popup stays after the pointer left";
}

TEST_F(SeekPreview, ClosingTheFileHidesThePopupAndDropsALateAnswer) {
  app::TTrackBar* bar = TrackBar();
  app::TSeekPreviewPopup* popup = Popup();
  auto gate = std::make_shared<TGate>();
  TReleaseAtEnd release{gate};
  app::TSeekPreview* worker = BarPreview()->Worker();
  // The window's own worker held in its next decode (its file is opened again to take the hook).
  worker->SetFile({}, 0);
  worker->SetDecodeHook([gate](int64_t) { gate->Wait(); });
  worker->SetFile(MediaFile("window-chapters.mkv"), kDuration);
  const QRect groove = SliderPart(bar, QStyle::SC_SliderGroove);
  QTest::mouseMove(bar, QPoint(groove.left() + groove.width() * 2 / 3, groove.center().y()));
  ASSERT_TRUE(WaitUntil([&] { return popup->isVisible() && gate->Waiting.load() == 1; }, 5000));
  Button("btnStop")->click();  // no mouse: the pointer stays over the bar
  EXPECT_TRUE(WaitUntil([&] { return !popup->isVisible(); }, 3000)) << "the popup stays after Stop";
  gate->Release();
  QTest::qWait(500);
  EXPECT_FALSE(popup->isVisible());
  EXPECT_TRUE(popup->Picture().isNull()) << "the late picture reached the popup";
  // No file: hovering shows nothing.
  QTest::mouseMove(bar, QPoint(groove.left() + groove.width() / 3, groove.center().y()));
  QTest::qWait(200);
  EXPECT_FALSE(popup->isVisible());
  worker->SetFile({}, 0);
  worker->SetDecodeHook({});
  gate->Release();
}

}  // namespace
}  // namespace tw::test

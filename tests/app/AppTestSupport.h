// What the application's tests share: a display of their own (Xvfb with openbox, started before
// the QApplication), waiting while the event loop runs, and the test media.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <QColor>
#include <QImage>

class QWidget;

namespace tw::test {

// True when the tests run on an X display (their own Xvfb, or DISPLAY).
bool AppHasDisplay();
// True when a window manager runs on that display.
bool AppHasWindowManager();
// The display's name (":5"), empty without one.
std::string AppDisplayName();

// Runs the event loop until APredicate answers true or ATimeoutMs passes; its last answer.
bool WaitUntil(const std::function<bool()>& APredicate, int ATimeoutMs);
// Runs the event loop for AMs milliseconds.
void Pump(int AMs);

// What the X server shows of AWidget's area now (what SDL drew into a native widget included).
QImage GrabWidget(QWidget* AWidget);
// The mean colour of AImage's centre (the middle half in each direction).
QColor MeanCentreColour(const QImage& AImage);

inline std::string MediaFile(const std::string& AName) { return std::string(TW_MEDIA_DIR) + "/" + AName; }

}  // namespace tw::test

#define TW_REQUIRE_DISPLAY()                                             \
  do {                                                                  \
    if (!::tw::test::AppHasDisplay()) GTEST_SKIP() << "no X display";   \
  } while (0)

#include "player/MainLoop.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "Platform/MainThread.h"

namespace tw::app {

void ServeMainThreadCallsFromQt() {
  platform::RestartMainThreadCalls();
  platform::SetMainThreadWakeup([] {
    // Any thread: a queued call on the application object runs in its event loop.
    if (auto* app = QCoreApplication::instance())
      QMetaObject::invokeMethod(app, [] { platform::ProcessMainThreadCalls(); }, Qt::QueuedConnection);
  });
  // Calls queued before the wakeup was installed.
  platform::ProcessMainThreadCalls();
}

void StopServingMainThreadCalls() {
  platform::SetMainThreadWakeup({});
  platform::ShutdownMainThreadCalls();
}

}  // namespace tw::app

// The engine's main-thread call queue served by the Qt event loop: a call queued by a worker
// wakes the loop, which runs the queue.
#pragma once

namespace tw::app {

// Called once on the main thread after the QApplication exists.
void ServeMainThreadCallsFromQt();
// Called when the event loop has ended: later calls are refused and waiting workers released.
void StopServingMainThreadCalls();

}  // namespace tw::app

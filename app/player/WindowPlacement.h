// Where the application's dialogs appear.
#pragma once

class QWidget;

namespace tw::app {

// Moves the top-level AWindow so that its frame is centred on AOwner's window (on the primary
// screen without an owner), kept inside that screen's available area. Before AWindow's first
// show its frame is not known yet and its client area is centred instead.
void CentreOnOwner(QWidget* AWindow, QWidget* AOwner);

}  // namespace tw::app

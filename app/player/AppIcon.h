// The application's icon, drawn in code so it is sharp at every size.
#pragma once
#include <QIcon>
#include <QImage>

namespace tw::app {

// The icon as an ASize x ASize picture with a transparent background.
QImage AppIconImage(int ASize);
// The icon in the sizes a window manager asks for.
QIcon AppIcon();

}  // namespace tw::app

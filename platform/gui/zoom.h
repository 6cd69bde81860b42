#pragma once

// The handheld screen is drawn at an integer zoom: the Qt scale factor, set
// before the application object exists, so that every size in the program
// stays in handheld pixels.

#include <QSize>

namespace qarn::platform {

// The largest zoom at which the window (handheld screen plus a title bar)
// fits into the available desktop area; at least 1.
int FittingZoom(const QSize& available);

// The fitting zoom of the primary screen, found with a short-lived
// application object; 1 when no screen can be asked. Call before the
// program's own application object is created.
int DesktopZoom(int argc, char** argv);

// Makes zoom the scale factor of the application object created next.
void ApplyZoom(int zoom);

}  // namespace qarn::platform

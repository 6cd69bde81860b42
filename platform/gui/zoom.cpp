#include "platform/gui/zoom.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <vector>

#include "platform/gui/main_window.h"

namespace qarn::platform {

namespace {
// Room for the desktop's title bar and frame around the window, in desktop pixels.
constexpr int kFrameAllowance = 40;
}  // namespace

int FittingZoom(const QSize& available) {
    const int byWidth = available.width() / kScreenWidth;
    const int byHeight = (available.height() - kFrameAllowance) / (kClientHeight + kMenuBarHeight);
    return std::max(1, std::min(byWidth, byHeight));
}

int DesktopZoom(int argc, char** argv) {
    if (QGuiApplication::instance())
        return 1;
    // The probe may take its options out of the list it is given; the
    // program's own application object must still see them.
    std::vector<char*> arguments(argv, argv + argc);
    arguments.push_back(nullptr);
    int count = argc;
    QGuiApplication probe(count, arguments.data());
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? FittingZoom(screen->availableGeometry().size()) : 1;
}

void ApplyZoom(int zoom) {
    qputenv("QT_SCALE_FACTOR", QByteArray::number(std::max(1, zoom)));
}

}  // namespace qarn::platform

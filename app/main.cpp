// QarnIdentify: the companion program of the pocket radiation detector.

#include <QApplication>
#include <QPainter>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/shell_exports.h"
#include "platform/gui/main_window.h"
#include "platform/gui/message_box.h"
#include "platform/gui/single_instance.h"
#include "platform/gui/zoom.h"
#include "state/program_state.h"
#include "ui/kit/controls.h"
#include "ui/kit/menu_bar.h"
#include "ui/kit/shared_objects.h"
#include "ui/kit/strings.h"

namespace {

constexpr const char* kVersion = QARN_VERSION_TEXT;

void PrintHelp() {
    std::printf(
        "Usage: QarnIdentify [--zoom N] [measure | spectrum | identify] [Qt options]\n"
        "\n"
        "The companion program of the pocket radiation detector.\n"
        "\n"
        "  --zoom N     draw the 240-pixel handheld screen N times enlarged\n"
        "               (default: as large as fits the desktop)\n"
        "  --version    print the version and exit\n"
        "  --help       print this help and exit\n"
        "\n"
        "The Qt platform is chosen as usual (-platform or QT_QPA_PLATFORM:\n"
        "xcb, wayland, offscreen, vnc, eglfs, linuxfb).\n");
}

struct Options {
    int zoom = 0;  // 0: fit the desktop
    bool version = false;
    bool help = false;
    std::string error;
};

Options ParseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (!std::strcmp(arg, "--version")) {
            options.version = true;
        } else if (!std::strcmp(arg, "--help") || !std::strcmp(arg, "-h")) {
            options.help = true;
        } else if (!std::strcmp(arg, "--zoom") || !std::strncmp(arg, "--zoom=", 7)) {
            const char* value = arg[6] == '=' ? arg + 7 : (i + 1 < argc ? argv[++i] : nullptr);
            char* end = nullptr;
            const long zoom = value ? std::strtol(value, &end, 10) : 0;
            if (!value || *end || zoom < 1 || zoom > 16) {
                options.error = "--zoom takes a whole number from 1 to 16";
                return options;
            }
            options.zoom = int(zoom);
        }
    }
    return options;
}

// Until the screen machine takes over, the window shows the connection
// screen's frame: the blue client area and the start popup.
bool StartDispatcher(MainWindow& window, const Message& message) {
    switch (message.kind) {
        case MessageKind::Create:
            CreateSharedObjects();
            BuildMenuBar(&window, Program(), 0);
            return true;
        case MessageKind::Destroy:
            DestroyControls(CurrentControls(), window.Client());
            DeleteSharedObjects();
            return true;
        case MessageKind::Paint:
            if (!Shared())
                return false;
            message.painter->fillRect(window.Client()->rect(), Shared()->screenBrush);
            return true;
        case MessageKind::ControlColour:
            return ControlColour(message);
        case MessageKind::VerticalScroll:
            ScrollScreen(message.id, message.position);
            return true;
        case MessageKind::Close:
        case MessageKind::Command:
            if (message.kind == MessageKind::Command && message.id != kCmdExit)
                return false;
            {
                const int base = Program().languageBase;
                if (ShowMessageBox(&window, LoadString(base, 40113), LoadString(base, 40112),
                                   QARN_MB_YESNO | QARN_MB_ICONWARNING) == QARN_ID_YES)
                    window.DestroyWindow();
            }
            return true;
        default:
            return false;
    }
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = ParseOptions(argc, argv);
    if (!options.error.empty()) {
        std::fprintf(stderr, "QarnIdentify: %s\n", options.error.c_str());
        return 2;
    }
    if (options.version) {
        std::printf("QarnIdentify %s\n", kVersion);
        return 0;
    }
    if (options.help) {
        PrintHelp();
        return 0;
    }

    if (options.zoom)
        ApplyZoom(options.zoom);
    else if (qEnvironmentVariableIsEmpty("QT_SCALE_FACTOR"))
        ApplyZoom(DesktopZoom(argc, argv));

    QApplication app(argc, argv);
    QApplication::setApplicationName("QarnIdentify");
    QApplication::setApplicationVersion(kVersion);
    QApplication::setFont(FontOfHeight(16, 400));

    const QString title = LoadString(0, 40103);
    if (title.isNull())
        return 0;

    SingleInstance instance(MainWindow::kClassName);
    if (instance.Acquire() != SingleInstance::Claim::First)
        return 0;

    MainWindow window(title + " /KV ZIR/");
    QObject::connect(&instance, &SingleInstance::RaiseRequested, &window,
                     &MainWindow::RaiseToFront);
    window.SetDispatcher([&window](const Message& m) { return StartDispatcher(window, m); });
    BindShellWindow(&window);
    window.Create();
    window.show();
    const int code = app.exec();
    BindShellWindow(nullptr);
    return code;
}

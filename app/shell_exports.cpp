/*
 * Carries out calls from loaded libraries on the user-interface thread, against the window last
 * given to BindShellWindow. Icon calls are posted and return at once. The message box call waits,
 * because its caller needs the answer.
 */
#include "app/shell_exports.h"

#include <QPointer>
#include <QString>
#include <type_traits>

#include "platform/gui/main_window.h"
#include "platform/gui/message_box.h"
#include "platform/gui/soft_key_bar.h"
#include "platform/gui/ui_thread.h"

// Libraries call through these function types, so a changed signature must fail to compile here.
static_assert(std::is_same_v<decltype(&QarnShellSetStatusIcon), QarnShellSetStatusIconFn>);
static_assert(std::is_same_v<decltype(&QarnShellRemoveStatusIcon), QarnShellRemoveStatusIconFn>);
static_assert(std::is_same_v<decltype(&QarnShellMessageBox), QarnShellMessageBoxFn>);

namespace qarn::app {

namespace {

// Read and written on the user-interface thread only.
QPointer<platform::MainWindow> g_window;

QString FromUtf16(const char16_t* text) {
    return text ? QString::fromUtf16(text) : QString();
}

}  // namespace

void BindShellWindow(platform::MainWindow* window) {
    g_window = window;
}

}  // namespace qarn::app

extern "C" void QarnShellSetStatusIcon(int32_t owner, int32_t image) {
    qarn::platform::PostToUi([owner, image] {
        // Tested when the posted work runs, because the window may be unbound or destroyed after
        // posting; QPointer then reads as null.
        if (qarn::app::g_window)
            qarn::app::g_window->MenuBar()->SetStatusIcon(owner, image);
    });
}

extern "C" void QarnShellRemoveStatusIcon(int32_t owner) {
    qarn::platform::PostToUi([owner] {
        if (qarn::app::g_window)
            qarn::app::g_window->MenuBar()->RemoveStatusIcon(owner);
    });
}

extern "C" int32_t QarnShellMessageBox(const char16_t* text, const char16_t* caption,
                                       uint32_t style) {
    // Copied here: the caller's buffers need not outlive the call's first step.
    const QString message = qarn::app::FromUtf16(text);
    const QString title = qarn::app::FromUtf16(caption);
    int32_t answer = qarn::platform::EscapeAnswer(style);
    // Capturing locals by reference relies on RunOnUi finishing the work before it returns.
    qarn::platform::RunOnUi([&] {
        answer = qarn::platform::ShowMessageBox(qarn::app::g_window.data(), message, title, style);
    });
    return answer;
}

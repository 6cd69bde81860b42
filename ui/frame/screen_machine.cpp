/*
 * Keeps one window on one current screen: the history says which screen is current, the table what
 * it consists of, and Enter replaces the old controls with the new ones. Navigate changes only the
 * history, so Enter has to follow it; Open and GoBack do both and recover when a screen can't be
 * entered. Messages arrive in Dispatch, which deals with the window's own, swallows the others on
 * the modal pseudo-screen and passes the rest to DispatchToScreen. m_shown is the screen really
 * painted and can differ from the current one.
 */
#include "ui/frame/screen_machine.h"

#include <QPainter>

#include "platform/gui/message_box.h"
#include "platform/gui/ui_thread.h"
#include "ui/frame/frame_log.h"
#include "ui/frame/mode_commands.h"
#include "ui/frame/screen_numbers.h"
#include "ui/frame/services.h"
#include "ui/kit/shared_objects.h"

namespace qarn::frame {

namespace {

constexpr int kTextProgramName = 40103;
constexpr int kTitleOverrideLimit = 260;

}  // namespace

Q_LOGGING_CATEGORY(lcFrame, "qarn.frame", QtWarningMsg)

ScreenMachine::ScreenMachine(Services& services) : m_services(services) {}

ScreenMachine::~ScreenMachine() {
    // The dispatcher captures this, so it must come off a window that may outlive the machine.
    BindWindow(nullptr);
}

void ScreenMachine::BindWindow(platform::MainWindow* window) {
    if (m_window && m_window != window)
        m_window->SetDispatcher(nullptr);
    m_window = window;
    m_history = {};
    m_pollInterval = 0;
    m_titleOverride.clear();
    m_shown = kNoScreenShown;
    if (window)
        window->SetDispatcher([this](const platform::Message& m) { return Dispatch(m); });
}

int ScreenMachine::Navigate(int target) {
    return frame::Navigate(m_history, m_table, target);
}

bool ScreenMachine::Enter(int screen) {
    const ScreenDefinition* definition = m_table.Find(screen);
    // A screen that is not built is unknown: nothing on the window changes.
    if (!m_window || !definition || !m_table.Built(screen))
        return false;
    // Copied: the painter may register anew or enter another screen.
    const ScreenDefinition entered = *definition;

    // The timers of the screen being left end here; the poll timer starts again below only for a
    // positive interval.
    m_window->StopTimer(kTimerPoll);
    m_window->StopTimer(kTimerSending);
    m_services.Controls().Destroy();
    m_shown = kNoScreenShown;

    if (!entered.keepsTitleOverride)
        m_titleOverride.clear();
    // Set before the painter runs and read again after it, so a painter can change the interval or
    // the title override for its own screen.
    m_pollInterval = entered.pollIntervalMs;
    m_pollContinues = false;
    // The modal pseudo-screen counts as painted without a painter call.
    const bool painted = screen == kScreenModal || entered.paint(m_services);
    if (painted) {
        m_shown = screen;
        NoteScreenPainted(m_history, screen);
    }
    qCDebug(lcFrame, "screen %d (%s) %s", screen, entered.name,
            painted ? "entered" : "not painted");
    // The window may have gone while the painter ran.
    if (!m_window)
        return painted;
    // Menu, timer and title are set even after a failed painter; going back is left to the caller.
    RebuildMenuBar(screen);
    if (m_pollInterval > 0)
        m_window->StartTimer(kTimerPoll, m_pollInterval);
    m_window->setWindowTitle(m_titleOverride.isEmpty() ? DefaultTitle() : m_titleOverride);
    return painted;
}

bool ScreenMachine::Open(int target) {
    Navigate(target);
    if (Enter(CurrentScreen()))
        return true;
    Navigate(kScreenBack);
    // Going back can land on another screen than the one shown (a root screen
    // reset the history), and a failed painter leaves nothing shown: repaint.
    if (CurrentScreen() != m_shown)
        Enter(CurrentScreen());
    return false;
}

void ScreenMachine::GoBack() {
    Navigate(kScreenBack);
    // Enter leaves the window alone when a screen is not built, so its failure matters only if the
    // current screen is not the one shown. Then the first connection screen is the way out.
    if (!Enter(CurrentScreen()) && CurrentScreen() != m_shown) {
        Navigate(kScreenConnectionFirst);
        Enter(kScreenConnectionFirst);
    }
}

void ScreenMachine::SetPollInterval(int milliseconds) {
    // Only stores the value: a running timer keeps its pace until the next poll step arms it
    // again. Zero or less ends the polling at that point.
    m_pollInterval = std::max(0, milliseconds);
}

void ScreenMachine::SetTitleOverride(const QString& title) {
    m_titleOverride = title.left(kTitleOverrideLimit);
}

QString ScreenMachine::DefaultTitle() const {
    return m_services.Text(kTextProgramName) + " /KV ZIR/";
}

platform::MenuBarModel ScreenMachine::MenuFor(int screen) const {
    return frame::MenuFor(m_table, kit::MenuBarStateFor(m_services.Program(), screen,
                                                        kit::FirstKeyText(m_window.data())));
}

void ScreenMachine::RebuildMenuBar(int screen) {
    kit::ApplyMenuBar(m_window.data(), MenuFor(screen));
}

void ScreenMachine::PaintBackground(const platform::Message& message) const {
    if (message.painter && kit::Shared() && m_window)
        message.painter->fillRect(m_window->Client()->rect(), kit::Shared()->screenBrush);
}

bool ScreenMachine::Dispatch(const platform::Message& message) {
    using platform::MessageKind;
    // These kinds come before the modal test, so scrolling, creation and destruction are still
    // carried out while a box is up.
    switch (message.kind) {
        case MessageKind::VerticalScroll:
            m_services.Controls().Scroll(message.id, message.position);
            return true;
        case MessageKind::Create:
            // The shared objects come first because the screen entered below is painted with them
            // in place; Destroy goes the other way, controls before shared objects.
            kit::CreateSharedObjects();
            m_history = {};
            Navigate(kScreenConnectionFirst);
            Enter(kScreenConnectionFirst);
            return true;
        case MessageKind::Destroy:
            m_services.Controls().Destroy();
            m_shown = kNoScreenShown;
            kit::DeleteSharedObjects();
            return true;
        default:
            break;
    }
    const int screen = CurrentScreen();
    if (screen == kScreenModal) {
        // Everything waits while the box is up; only the background is kept.
        if (message.kind == MessageKind::Paint)
            PaintBackground(message);
        return true;
    }
    const ScreenDefinition* definition = m_table.Find(screen);
    if (!definition || !definition->Built())
        return false;
    // Copied: the handler may enter another screen or register anew.
    const ScreenDefinition current = *definition;
    return DispatchToScreen(current, message);
}

bool ScreenMachine::DispatchToScreen(const ScreenDefinition& screen,
                                     const platform::Message& message) {
    using platform::MessageKind;
    switch (message.kind) {
        case MessageKind::Paint:
            PaintBackground(message);
            return true;
        case MessageKind::ControlColour:
            return m_services.Controls().ControlColour(message);
        case MessageKind::Timer:
            if (message.id == kTimerPoll) {
                RunPollStep();
                return true;
            }
            if (const auto it = m_timers.find(message.id); it != m_timers.end() && it->second) {
                // Copied, so the handler may replace its own entry through SetTimerHandler while
                // it runs. A timer id without a handler goes on to the screen.
                const std::function<void()> handler = it->second;
                handler();
                return true;
            }
            break;
        case MessageKind::Close:
            // The desktop's close button asks as the Exit command does.
            RequestExit(true);
            return true;
        case MessageKind::Command:
            // The MODE commands come before the screen's handler, which gets the message only when
            // ModeCommand returns false.
            if (screen.modeMenu && ModeCommand(m_services, message.id))
                return true;
            break;
        default:
            break;
    }
    if (screen.handle && screen.handle(m_services, message))
        return true;
    // The reporting items are the bridge's wherever the screen leaves them.
    if (message.kind == MessageKind::Command &&
        (message.id == kit::kCmdSendToRir || message.id == kit::kCmdSendToOrnet) &&
        m_services.Steps().reportingCommand)
        return m_services.Steps().reportingCommand(screen.number, message.id);
    // A screen with a handler has the last word, so the common OK key below serves only screens
    // without one.
    if (screen.handle)
        return false;
    // The common OK-only handler: OK goes back.
    if (screen.handler == ScreenHandler::kOkOnly && message.kind == MessageKind::Command &&
        message.id == platform::kFirstKeyCommand) {
        GoBack();
        return true;
    }
    return false;
}

void ScreenMachine::RunPollStep() {
    m_pollContinues = false;
    if (!m_window)
        return;
    // Stopped before the step, so a step that outlasts the interval or lets messages through is
    // not started again by its own timer.
    m_window->StopTimer(kTimerPoll);
    const ScreenDefinition* definition = m_table.Find(CurrentScreen());
    const PollFunction poll = definition ? definition->poll : nullptr;
    if (!poll) {
        platform::RestoreCursor();
        return;
    }
    const PollResult result = poll(m_services);
    m_pollContinues = result == PollResult::kContinue;
    switch (result) {
        case PollResult::kRearm:
            // The interval is read after the step, which may have changed it through
            // SetPollInterval.
            if (m_window && m_pollInterval > 0)
                m_window->StartTimer(kTimerPoll, m_pollInterval);
            break;
        case PollResult::kContinue:
            if (m_window)
                m_window->StartTimer(kTimerPoll, 0);
            break;
        case PollResult::kFailed:
            qCInfo(lcFrame, "poll step of screen %d failed: back to the connection screen",
                   CurrentScreen());
            Navigate(kScreenConnectionFirst);
            Enter(kScreenConnectionFirst);
            break;
        case PollResult::kEntered:
            break;
    }
    platform::RestoreCursor();
}

int ScreenMachine::ModalMessageBox(const QString& text, const QString& caption, uint32_t style) {
    // Entering the modal screen destroys the current controls and leaving it paints them anew, so
    // a caller must read what it needs from a control before asking.
    Navigate(kScreenModal);
    Enter(kScreenModal);
    const int answer = platform::ShowMessageBox(m_window.data(), text, caption, style);
    Navigate(kScreenBack);
    Enter(CurrentScreen());
    return answer;
}

void ScreenMachine::SetTimerHandler(int id, std::function<void()> handler) {
    m_timers[id] = std::move(handler);
}

void ScreenMachine::SetExitOperation(std::function<void(bool askFirst)> exitOperation) {
    m_exitOperation = std::move(exitOperation);
}

void ScreenMachine::RequestExit(bool askFirst) {
    // Copied, so the operation may be replaced while it runs. With none set the window is
    // destroyed at once, whatever askFirst says.
    const std::function<void(bool)> exitOperation = m_exitOperation;
    if (exitOperation)
        exitOperation(askFirst);
    else if (m_window)
        m_window->DestroyWindow();
}

}  // namespace qarn::frame

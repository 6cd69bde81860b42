/*
 * Runs the screens of the main window from one shared Machine, which holds the history, the hooks
 * table, the poll interval, the title and the number of the screen shown. Screens are registered
 * and the window bound before it is created, because its Create message paints the first screen.
 * From then on messages pass through DispatchScreenMessage to the hooks of the current screen, and
 * timer 2 leads to RunPollStep. Navigate moves the history while Enter redraws the window, so
 * Open, GoBack and ModalMessageBox always pair the two.
 */
#include "app/screens.h"

#include <QPainter>
#include <QPointer>
#include <map>

#include "app/mode_commands.h"
#include "platform/gui/main_window.h"
#include "platform/gui/message_box.h"
#include "platform/gui/ui_thread.h"
#include "platform/shell/shell_api.h"
#include "state/program_state.h"
#include "ui/kit/controls.h"
#include "ui/kit/menu_bar.h"
#include "ui/kit/shared_objects.h"
#include "ui/kit/strings.h"

namespace qarn::app {

namespace {

constexpr int kTextProgramName = 40103;
constexpr int kTitleOverrideLimit = 260;
// Equals no screen number, so the comparisons with shown in Open and GoBack come out unequal after
// a failed painter and lead to a repaint.
constexpr int kNoScreenShown = -1;

struct Machine {
    // Becomes null by itself when the window is deleted, which is why users test it again after
    // running outside code.
    QPointer<platform::MainWindow> window;
    ScreenHistory history;
    int pollInterval = 0;
    QString titleOverride;
    // The screen whose controls are on the window; none after a failed painter.
    int shown = kNoScreenShown;
    std::map<int, ScreenHooks> table;
    std::map<int, std::function<void()>> timers;
    std::function<void(bool)> exitOperation;
};

Machine& M() {
    static Machine machine;
    return machine;
}

// The pointer leads into the table: ClearScreenTable invalidates it, and registering the same
// number again changes what it points to. Callers copy what they need before running a hook.
const ScreenHooks* HooksOf(int screen) {
    const auto it = M().table.find(screen);
    return it == M().table.end() ? nullptr : &it->second;
}

void PaintBackground(const platform::Message& message) {
    if (message.painter && kit::Shared() && M().window)
        message.painter->fillRect(M().window->Client()->rect(), kit::Shared()->screenBrush);
}

}  // namespace

void RegisterScreen(int number, ScreenHooks hooks) {
    M().table[number] = std::move(hooks);
}

void ClearScreenTable() {
    M().table.clear();
}

bool ScreenBuilt(int number) {
    const ScreenHooks* hooks = HooksOf(number);
    return hooks && hooks->paint;
}

void BindScreenWindow(platform::MainWindow* window) {
    Machine& m = M();
    m.window = window;
    m.history = {};
    m.pollInterval = 0;
    m.titleOverride.clear();
    m.shown = kNoScreenShown;
    if (window)
        window->SetDispatcher(DispatchScreenMessage);
}

platform::MainWindow* ScreenWindow() {
    return M().window.data();
}

int CurrentScreen() {
    return M().history.Current();
}

const ScreenHistory& History() {
    return M().history;
}

int Navigate(int target) {
    return Navigate(M().history, target);
}

bool Enter(platform::MainWindow* window, int screen) {
    Machine& m = M();
    const ScreenInfo* info = FindScreen(screen);
    const bool modal = screen == kScreenModal;
    // A screen that is not built (yet) is unknown: nothing on the window changes.
    if (!window || !info || (!modal && !ScreenBuilt(screen)))
        return false;
    // Copied out of the table, so a painter that registers screens does not replace the function
    // it is running in.
    const std::function<bool()> paint = modal ? nullptr : HooksOf(screen)->paint;

    window->StopTimer(kTimerPoll);
    window->StopTimer(kTimerSending);
    kit::DestroyControls(kit::CurrentControls(), window->Client());
    m.shown = kNoScreenShown;

    // Title and interval are settled before the painter runs, so the painter can change either;
    // the timer and window title below use what it left.
    if (!info->keepsTitleOverride)
        m.titleOverride.clear();
    m.pollInterval = info->pollIntervalMs;
    const bool painted = modal || paint();
    if (painted) {
        m.shown = screen;
        NoteScreenPainted(m.history, screen);
    }
    // Takes the number asked for, not CurrentScreen(): once painted, screen 0 has become 3 in the
    // history, but its menu is still the one for 0.
    kit::BuildMenuBar(window, state::Program(), screen);
    if (m.pollInterval > 0)
        window->StartTimer(kTimerPoll, m.pollInterval);
    window->setWindowTitle(m.titleOverride.isEmpty() ? DefaultTitle() : m.titleOverride);
    return painted;
}

bool Enter(int screen) {
    return Enter(M().window.data(), screen);
}

bool Open(int target) {
    Navigate(target);
    if (Enter(CurrentScreen()))
        return true;
    Navigate(kScreenBack);
    // Going back can land on another screen than the one shown (a root screen
    // reset the history), and a failed painter leaves nothing shown: repaint.
    if (CurrentScreen() != M().shown)
        Enter(CurrentScreen());
    return false;
}

void GoBack() {
    Navigate(kScreenBack);
    // The connection screen is the last resort, used only when the window does not already show
    // the current screen.
    if (!Enter(CurrentScreen()) && CurrentScreen() != M().shown) {
        Navigate(kScreenConnectionFirst);
        Enter(kScreenConnectionFirst);
    }
}

int PollInterval() {
    return M().pollInterval;
}

void SetPollInterval(int milliseconds) {
    // Negative values become 0, which means no polling. A timer already running keeps its old
    // interval; the new one counts when the timer is next armed.
    M().pollInterval = std::max(0, milliseconds);
}

void SetTitleOverride(const QString& title) {
    // Only stored here, so 300 characters are kept as 260; the window shows it at the next Enter,
    // unless that screen clears it.
    M().titleOverride = title.left(kTitleOverrideLimit);
}

QString TitleOverride() {
    return M().titleOverride;
}

QString DefaultTitle() {
    return Text(kTextProgramName) + " /KV ZIR/";
}

QString Text(int id) {
    return kit::LoadString(state::Program().languageBase, id);
}

bool DispatchScreenMessage(const platform::Message& message) {
    Machine& m = M();
    switch (message.kind) {
        case platform::MessageKind::VerticalScroll:
            kit::ScrollScreen(message.id, message.position);
            return true;
        case platform::MessageKind::Create:
            // Painters take fonts and brushes from the shared objects, so these come first.
            // Destroy goes the other way round and removes the controls before the brushes they
            // point to.
            kit::CreateSharedObjects();
            m.history = {};
            Navigate(kScreenConnectionFirst);
            Enter(kScreenConnectionFirst);
            return true;
        case platform::MessageKind::Destroy:
            if (m.window)
                kit::DestroyControls(kit::CurrentControls(), m.window->Client());
            m.shown = kNoScreenShown;
            kit::DeleteSharedObjects();
            return true;
        default:
            break;
    }

    const int screen = CurrentScreen();
    if (screen == kScreenModal) {
        // Everything waits while the box is up; only the background is kept.
        if (message.kind == platform::MessageKind::Paint)
            PaintBackground(message);
        return true;
    }
    const ScreenHooks* hooks = HooksOf(screen);
    if (!hooks)
        return false;
    // Copied: the handler may enter another screen or register anew.
    const ScreenHooks current = *hooks;
    switch (message.kind) {
        case platform::MessageKind::Paint:
            PaintBackground(message);
            return true;
        case platform::MessageKind::ControlColour:
            return kit::ControlColour(message);
        case platform::MessageKind::Timer:
            if (message.id == kTimerPoll) {
                RunPollStep();
                return true;
            }
            if (const auto it = m.timers.find(message.id); it != m.timers.end() && it->second) {
                // Copied because the handler may replace or clear its own entry while it runs.
                const std::function<void()> handler = it->second;
                handler();
                return true;
            }
            break;
        case platform::MessageKind::Close:
            // The desktop's close button asks as the Exit command does.
            RequestExit(true);
            return true;
        case platform::MessageKind::Command:
            if (current.modeMenu && ModeCommand(message.id))
                return true;
            break;
        default:
            break;
    }
    return current.handle ? current.handle(message) : false;
}

void RunPollStep() {
    Machine& m = M();
    if (!m.window)
        return;
    // Stopped before the work, so a step that processes events cannot be entered again by its own
    // timer.
    m.window->StopTimer(kTimerPoll);
    const ScreenHooks* hooks = HooksOf(CurrentScreen());
    const std::function<PollResult()> poll = hooks ? hooks->poll : nullptr;
    if (!poll) {
        platform::RestoreCursor();
        return;
    }
    switch (poll()) {
        case PollResult::kRearm:
            // Window and interval are read again after the step, which may have closed the window
            // or changed the interval.
            if (m.window && m.pollInterval > 0)
                m.window->StartTimer(kTimerPoll, m.pollInterval);
            break;
        case PollResult::kFailed:
            Navigate(kScreenConnectionFirst);
            Enter(kScreenConnectionFirst);
            break;
        case PollResult::kEntered:
            break;
    }
    platform::RestoreCursor();
}

// Entering the modal screen destroys the current controls, and returning paints new ones. Callers
// must read what they need from the controls beforehand and not keep widget pointers across the
// call.
int ModalMessageBox(const QString& text, const QString& caption, uint32_t style) {
    platform::MainWindow* window = M().window.data();
    Navigate(kScreenModal);
    Enter(window, kScreenModal);
    const int answer = platform::ShowMessageBox(window, text, caption, style);
    Navigate(kScreenBack);
    Enter(window, CurrentScreen());
    return answer;
}

void SetTimerHandler(int id, std::function<void()> handler) {
    M().timers[id] = std::move(handler);
}

void SetExitOperation(std::function<void(bool askFirst)> exitOperation) {
    M().exitOperation = std::move(exitOperation);
}

void RequestExit(bool askFirst) {
    const std::function<void(bool)> exitOperation = M().exitOperation;
    // With no exit operation set, the window is destroyed directly and askFirst has no effect.
    if (exitOperation)
        exitOperation(askFirst);
    else if (M().window)
        M().window->DestroyWindow();
}

}  // namespace qarn::app

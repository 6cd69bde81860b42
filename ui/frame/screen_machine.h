#pragma once

// The screen machine on the main window: the current screen and its history,
// Navigate and Enter, the dispatcher that hands every window message to the
// current screen, the poll step of timer 2 and the modal message box.

#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>

#include "platform/gui/main_window.h"
#include "ui/frame/navigation.h"
#include "ui/frame/screen_table.h"

namespace qarn::frame {

class Services;

class ScreenMachine {
  public:
    explicit ScreenMachine(Services& services);
    ~ScreenMachine();
    ScreenMachine(const ScreenMachine&) = delete;
    ScreenMachine& operator=(const ScreenMachine&) = delete;

    ScreenTable& Table() { return m_table; }
    const ScreenTable& Table() const { return m_table; }

    // The main window the machine runs on; its dispatcher becomes the
    // machine's. Null unbinds (and forgets the history, poll interval and
    // title override).
    void BindWindow(platform::MainWindow* window);
    platform::MainWindow* Window() const { return m_window.data(); }

    int CurrentScreen() const { return m_history.Current(); }
    const ScreenHistory& History() const { return m_history; }

    // Changes the current screen and the history only; kScreenBack goes back.
    int Navigate(int target);
    // Paints the screen and arms its poll timer; false when the painter
    // failed, or at once (nothing changed) for a screen that is not built.
    bool Enter(int screen);
    // Navigate(target) and Enter; when Enter fails, goes back, and repaints
    // the screen it went back to unless that screen is still the one shown.
    bool Open(int target);
    // Back to the previous screen, repainted; when that cannot be painted,
    // the connection screen.
    void GoBack();

    // Poll interval of the current screen in milliseconds; the connection
    // sequence slows it down after a failed attempt.
    int PollInterval() const { return m_pollInterval; }
    void SetPollInterval(int milliseconds);

    // The window text while set; otherwise the default title.
    void SetTitleOverride(const QString& title);
    QString TitleOverride() const { return m_titleOverride; }
    // String 40103 in the current language followed by " /KV ZIR/".
    QString DefaultTitle() const;

    // The keys of the screen for the program's state; the start keys for a
    // number outside the table.
    platform::MenuBarModel MenuFor(int screen) const;
    // Puts the screen's keys on the window's menu bar.
    void RebuildMenuBar(int screen);

    // The main window's procedure.
    bool Dispatch(const platform::Message& message);
    // The procedure of timer 2.
    void RunPollStep();
    // The last poll step had more to do and runs again as soon as it can.
    bool PollContinues() const { return m_pollContinues; }

    // A message box shown on the modal pseudo-screen (1), which swallows
    // every window message while the box is up; afterwards the previous
    // screen is current again and repainted. Returns the answer.
    int ModalMessageBox(const QString& text, const QString& caption, uint32_t style);

    // Timers besides the poll timer (idle reset, battery check) with handlers
    // of their own, whatever the screen (except the modal one).
    void SetTimerHandler(int id, std::function<void()> handler);

    // The exit operation (ask first or not), handed in by app/.
    void SetExitOperation(std::function<void(bool askFirst)> exitOperation);
    void RequestExit(bool askFirst);

  private:
    static constexpr int kNoScreenShown = -1;

    void PaintBackground(const platform::Message& message) const;
    bool DispatchToScreen(const ScreenDefinition& screen, const platform::Message& message);

    Services& m_services;
    ScreenTable m_table;
    QPointer<platform::MainWindow> m_window;
    ScreenHistory m_history;
    int m_pollInterval = 0;
    bool m_pollContinues = false;
    QString m_titleOverride;
    // The screen whose controls are on the window; none after a failed painter.
    int m_shown = kNoScreenShown;
    std::map<int, std::function<void()>> m_timers;
    std::function<void(bool)> m_exitOperation;
};

}  // namespace qarn::frame

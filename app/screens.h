#pragma once

// The screen machine on the main window: the screen numbers, Navigate and
// Enter, the dispatcher that hands every window message to the current
// screen, and the poll step of timer 2. Screens plug their painter, handler
// and poll work into one table; a screen without an entry is unknown and
// cannot be entered.

#include <QString>
#include <cstdint>
#include <functional>

#include "app/navigation.h"
#include "platform/gui/message.h"

namespace qarn::platform {
class MainWindow;
}

namespace qarn::app {

// Screen numbers.
enum ScreenNumber : int {
    kScreenConnectionFirst = 0,  // the connection screen before its first paint
    // kScreenModal (1) is in app/navigation.h
    kScreenConnection = 3,
    kScreenSelection = 4,
    kScreenConnectSelected = 5,
    kScreenBuiltInCalibration = 6,
    kScreenCalibration = 7,
    kScreenTest = 8,
    kScreenSearch = 9,
    kScreenSearchSwitched = 10,
    kScreenHistoryView = 11,
    kScreenPassword = 13,
    kScreenSettingsMenu = 14,
    kScreenSound = 15,
    kScreenCoeffGamma = 16,
    kScreenCoeffNeutron = 17,
    kScreenThreshold = 18,
    kScreenIsotopeLibrary = 19,
    kScreenPower = 20,
    kScreenAbout = 21,
    kScreenDoseRate = 22,
    kScreenNeutron = 23,
    kScreenPreAccumulation = 24,
    kScreenAccumulation = 25,
    kScreenIdentification = 26,
    kScreenLanguages = 33,
    kScreenHistorySettings = 34,
    kScreenLock = 35,
    kScreenCommunication = 38,
    kScreenIdentifySettings = 42,
};

// Timers of the main window.
enum TimerId : int {
    kTimerPoll = 2,
    kTimerSending = 3,
    kTimerIdle = 4,
    kTimerBattery = 6,
};

// What a poll step did.
enum class PollResult {
    kRearm,    // succeeded: timer 2 runs again with the poll interval
    kFailed,   // failed: back to the connection screen
    kEntered,  // entered a screen itself, which armed its own timer
};

// What a screen plugs into the table.
struct ScreenHooks {
    // Creates the screen's controls; false when it could not.
    std::function<bool()> paint;
    // The screen's own messages (after the ones every screen shares); true when handled.
    std::function<bool(const platform::Message&)> handle;
    // The poll work of a screen with a poll interval.
    std::function<PollResult()> poll;
    // Commands go to the MODE-menu handler first (screens with the MODE or start popup).
    bool modeMenu = false;
};

// Plugs a screen in, replacing what was there for the number.
void RegisterScreen(int number, ScreenHooks hooks);
// Empties the table (a fresh frame, tests).
void ClearScreenTable();
// Whether the number has a painter in the table.
bool ScreenBuilt(int number);

// The main window the machine runs on; its dispatcher becomes the machine's.
// Null unbinds (and forgets the history, poll interval and title override).
void BindScreenWindow(platform::MainWindow* window);
platform::MainWindow* ScreenWindow();

int CurrentScreen();
const ScreenHistory& History();

// Changes the current screen and the history only; kScreenBack goes back.
int Navigate(int target);

// Paints the screen on the window and arms its poll timer; false when the
// painter failed, or at once (nothing changed) for a screen not in the table.
bool Enter(platform::MainWindow* window, int screen);
bool Enter(int screen);

// Navigate(target) and Enter; when Enter fails, goes back, and repaints the
// screen it went back to unless that screen is still the one shown.
bool Open(int target);
// Back to the previous screen, repainted.
void GoBack();

// Poll interval of the current screen in milliseconds; the connection
// sequence slows it down after a failed attempt.
int PollInterval();
void SetPollInterval(int milliseconds);

// The window text while set; otherwise the default title.
void SetTitleOverride(const QString& title);
QString TitleOverride();
// String 40103 in the current language followed by " /KV ZIR/".
QString DefaultTitle();

// The main window's procedure.
bool DispatchScreenMessage(const platform::Message& message);
// The procedure of timer 2.
void RunPollStep();

// A message box shown on the modal pseudo-screen (1), which swallows every
// window message while the box is up; afterwards the previous screen is
// current again and repainted. Returns the answer.
int ModalMessageBox(const QString& text, const QString& caption, uint32_t style);

// A text of the current language.
QString Text(int id);

// Timers besides the poll timer (idle reset, battery check) with handlers of
// their own, whatever the screen (except the modal one).
void SetTimerHandler(int id, std::function<void()> handler);

// What the frame hands to the machine: the exit operation (ask first or not).
void SetExitOperation(std::function<void(bool askFirst)> exitOperation);
void RequestExit(bool askFirst);

}  // namespace qarn::app

/*
 * Joins the screens to the window, the link and the settings file, and gives a plain answer where
 * one is absent: timers do nothing and saving gives false. Window calls go through the window
 * bound to the screen machine, so Services holds no window pointer of its own.
 */
#include "ui/frame/services.h"

#include "link/instrument_link.h"
#include "platform/gui/main_window.h"
#include "platform/gui/message_box.h"
#include "platform/shell/shell_api.h"
#include "ui/frame/lock_rules.h"
#include "ui/frame/screen_numbers.h"
#include "ui/kit/strings.h"

namespace qarn::frame {

// The machine gets *this before the members declared after it exist, so its constructor must not
// use those.
Services::Services(state::ProgramState& program) : m_program(program), m_machine(*this) {}

Services::~Services() {
    // Both workers have ended before the window is unbound and the members are destroyed.
    m_identification.CancelAndWait();
    m_sending.CancelAndWait();
    m_machine.BindWindow(nullptr);
}

bool Services::BuildControls() {
    platform::MainWindow* window = Window();
    return window && m_controls.Build(window->Client());
}

std::optional<link::InstrumentCommands> Services::Commands() {
    if (!m_link)
        return std::nullopt;
    return m_link->Commands();
}

void Services::CancelSendingAndWait() {
    // Stopped first, so that no tick of the timer is left to start a send after the cancel.
    StopTimer(kTimerSending);
    m_sending.CancelAndWait();
}

bool Services::LockCheck() {
    if (SettingsUnlocked(m_program.settings))
        return true;
    ModalMessageBox(Text(kTextSettingLocked), Text(kTextWarningCaption),
                    QARN_MB_OK | QARN_MB_ICONINFORMATION);
    return false;
}

bool Services::SaveSettings() {
    return m_settingsStore && m_settingsStore->Save();
}

bool Services::RestoreFactorySettings() {
    return m_settingsStore && m_settingsStore->RestoreFactory();
}

void Services::StartTimer(int id, int milliseconds) {
    if (platform::MainWindow* window = Window())
        window->StartTimer(id, milliseconds);
}

void Services::StopTimer(int id) {
    if (platform::MainWindow* window = Window())
        window->StopTimer(id);
}

bool Services::TimerActive(int id) const {
    const platform::MainWindow* window = Window();
    return window && window->TimerActive(id);
}

int Services::MessageBox(const QString& text, const QString& caption, uint32_t style) {
    return platform::ShowMessageBox(Window(), text, caption, style);
}

QString Services::Text(int id) const {
    // The base is read at each call, so a change of language shows in the next text.
    return kit::LoadString(m_program.languageBase, id);
}

}  // namespace qarn::frame

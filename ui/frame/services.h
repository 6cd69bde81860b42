#pragma once

// The services object: everything a screen reaches beyond its own controls,
// in one place. app/ builds it, wires the parts it owns (the instrument link,
// the settings file, the notification, the window) and registers the screens;
// every painter, handler, poll step and menu function gets it.
//
// Parts that belong to higher subsystems (tone patterns, the identification
// library, the reporting bridge) are kept as typed slots: the folder that
// owns a part defines its interface, app/ provides the object with
// Provide<T>(), and any screen finds it with Find<T>(). The frame knows none
// of them.

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "link/commands.h"
#include "link/settings_image.h"
#include "state/file_layout.h"
#include "state/program_state.h"
#include "ui/frame/mode_commands.h"
#include "ui/frame/screen_machine.h"
#include "ui/frame/workers.h"
#include "ui/kit/controls.h"

namespace qarn::link {
struct InstrumentLink;
}
namespace qarn::platform {
class MainWindow;
class UserNotification;
}  // namespace qarn::platform

namespace qarn::frame {

// The settings file as the screens use it; app/ implements it.
class SettingsStore {
  public:
    virtual ~SettingsStore() = default;
    // Writes the settings file now; false when it could not be written (the
    // user has been told why).
    virtual bool Save() = 0;
    // "Factory settings": the factory copies of the settings file and the
    // setup file replace the program's own and the instrument gets its
    // factory settings image back; true when all of it worked.
    virtual bool RestoreFactory() = 0;
};

class Services {
  public:
    explicit Services(state::ProgramState& program);
    ~Services();
    Services(const Services&) = delete;
    Services& operator=(const Services&) = delete;

    // The screen machine: Navigate, Enter, Open, GoBack, the poll interval,
    // the title, the menu bar, the screen table.
    ScreenMachine& Screens() { return m_machine; }
    const ScreenMachine& Screens() const { return m_machine; }
    // The controls of the screen shown.
    kit::ScreenControls& Controls() { return m_controls; }
    // Builds the current control list into the window's client area.
    bool BuildControls();

    // The window; its dispatcher becomes the screen machine's.
    void BindWindow(platform::MainWindow* window) { m_machine.BindWindow(window); }
    platform::MainWindow* Window() const { return m_machine.Window(); }

    // Program state and settings.
    state::ProgramState& Program() { return m_program; }
    const state::ProgramState& Program() const { return m_program; }
    state::Settings& Settings() { return m_program.settings; }
    // The program's copy of the connected instrument's settings image.
    link::InstrumentSettings& Instrument() { return m_instrument; }
    const link::InstrumentSettings& Instrument() const { return m_instrument; }
    // The names and places of the program's files.
    const state::FileLayout& Files() const { return m_files; }
    void SetFiles(state::FileLayout files) { m_files = std::move(files); }

    // The instrument link; null when the program runs without one (then no
    // instrument is ever found).
    link::InstrumentLink* Link() const { return m_link; }
    void SetLink(link::InstrumentLink* link) { m_link = link; }
    // Whether an instrument is connected (its kind is known).
    bool Connected() const { return m_program.instrumentKind != state::kKindNone; }
    // The commands of the catalogue over the link; nothing without a link.
    std::optional<link::InstrumentCommands> Commands();

    // The window's one user notification (the low-battery notice); null: none.
    platform::UserNotification* Notification() const { return m_notification; }
    void SetNotification(platform::UserNotification* notification) {
        m_notification = notification;
    }

    // The two workers; each runs at most once at a time.
    Worker& IdentificationWorker() { return m_identification; }
    Worker& SendingWorker() { return m_sending; }
    // Stops timer 3 (delayed sending), then cancels the sending worker and waits.
    void CancelSendingAndWait();

    // True when the settings are unlocked; otherwise says so on the modal
    // screen (40265, "Warning!", information icon) and gives false.
    bool LockCheck();
    // The settings file; without a store nothing is written and both give false.
    bool SaveSettings();
    bool RestoreFactorySettings();
    void SetSettingsStore(SettingsStore* store) { m_settingsStore = store; }

    // Timers of the main window by identifier.
    void StartTimer(int id, int milliseconds);
    void StopTimer(int id);
    bool TimerActive(int id) const;
    // The handler of a timer other than the poll timer.
    void SetTimerHandler(int id, std::function<void()> handler) {
        m_machine.SetTimerHandler(id, std::move(handler));
    }

    // A message box over the current screen, owned by the window.
    int MessageBox(const QString& text, const QString& caption, uint32_t style);
    // A message box on the modal pseudo-screen (see ScreenMachine).
    int ModalMessageBox(const QString& text, const QString& caption, uint32_t style) {
        return m_machine.ModalMessageBox(text, caption, style);
    }

    // A text of the current language.
    QString Text(int id) const;

    // The steps of the frame's commands and screens that the subsystems supply.
    SubsystemSteps& Steps() { return m_steps; }

    // Typed slots: a part of a higher subsystem, not owned.
    template <class T>
    void Provide(T* part) {
        if (part)
            m_slots[std::type_index(typeid(T))] = part;
        else
            m_slots.erase(std::type_index(typeid(T)));
    }
    // A part that the services keep alive as long as they live (beyond the
    // workers, which may still use it while they end).
    template <class T>
    void Provide(std::shared_ptr<T> part) {
        Provide<T>(part.get());
        m_kept.push_back(std::move(part));
    }
    template <class T>
    T* Find() const {
        const auto it = m_slots.find(std::type_index(typeid(T)));
        return it == m_slots.end() ? nullptr : static_cast<T*>(it->second);
    }

  private:
    state::ProgramState& m_program;
    kit::ScreenControls m_controls;
    ScreenMachine m_machine;
    state::FileLayout m_files;
    link::InstrumentSettings m_instrument;
    link::InstrumentLink* m_link = nullptr;
    platform::UserNotification* m_notification = nullptr;
    SettingsStore* m_settingsStore = nullptr;
    SubsystemSteps m_steps;
    std::vector<std::shared_ptr<void>> m_kept;
    Worker m_identification;
    Worker m_sending;
    std::unordered_map<std::type_index, void*> m_slots;
};

}  // namespace qarn::frame

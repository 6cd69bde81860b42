#pragma once

// Start-up and exit of the program around its message loop: the start
// request, the single instance, the main window on screen 0, the folders and
// file names, the settings, the instrument link, the idle reset, the report
// buffer and the tone output; and the exit operation that undoes them in
// order. The frame owns the program state and the services object and wires
// its parts into it.

#include <QString>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/start_request.h"
#include "platform/bluetooth/bluetooth_stack.h"
#include "state/file_layout.h"
#include "state/program_state.h"
#include "ui/frame/services.h"

namespace qarn::platform {
class ExitSignals;
class MainWindow;
class ScreenSaverInhibit;
class SingleInstance;
class ToneOutput;
class ToolkitTranslations;
class UserNotification;
}  // namespace qarn::platform
namespace qarn::state {
class SettingsFile;
}
namespace qarn::link {
struct InstrumentLink;
}

namespace qarn::app {

// Size of the report text buffer, in UTF-16 characters.
constexpr size_t kReportBufferSize = 80010;
constexpr int kIdleResetMs = 30000;
// An unusable data folder lists at most this many problems in its message box.
constexpr size_t kProblemsShown = 5;

// The message box text of an unusable data folder: the first kProblemsShown
// problems and how many more there are, so that the box fits the window.
QString DataProblemsText(const std::vector<std::string>& problems);

struct StartOptions {
    CommandLine commandLine;
    // The Bluetooth stack of the instrument link; nothing: the program runs without one.
    std::optional<platform::BluetoothOptions> bluetooth;
    // The program's full path; empty: the running program.
    std::filesystem::path programFile;
    // The ALSA device of the tones; empty: the default one.
    std::string toneDevice;
};

class AppFrame : private frame::SettingsStore {
  public:
    AppFrame();
    ~AppFrame() override;
    AppFrame(const AppFrame&) = delete;
    AppFrame& operator=(const AppFrame&) = delete;

    // Everything up to the message loop. False when start-up stops early (the
    // program then ends with status 0, having shown nothing).
    bool Start(const StartOptions& options);

    // The exit operation: with askFirst the user is asked on the modal screen
    // and "No" returns to the screen shown before.
    void Exit(bool askFirst);

    state::ProgramState& Program() { return m_program; }
    frame::Services& Services() { return m_services; }
    platform::MainWindow* Window() const { return m_window.get(); }
    const state::FileLayout& Layout() const { return m_layout; }
    // The buffer in which the identification report and the library view are
    // composed; null once the program exits.
    char16_t* ReportBuffer() const { return m_reportBuffer.get(); }
    const platform::ToneOutput* Tone() const { return m_tone.get(); }
    const platform::UserNotification* BatteryNotification() const { return m_batteryNotice.get(); }

  private:
    bool Save() override;
    bool RestoreFactory() override;
    void ReportDataProblems(const std::vector<std::string>& problems);

    state::ProgramState m_program;
    std::unique_ptr<platform::SingleInstance> m_instance;
    std::unique_ptr<platform::MainWindow> m_window;
    state::FileLayout m_layout;
    std::unique_ptr<state::SettingsFile> m_settingsFile;
    std::unique_ptr<link::InstrumentLink> m_link;
    std::unique_ptr<char16_t[]> m_reportBuffer;
    std::unique_ptr<platform::ScreenSaverInhibit> m_idle;
    std::unique_ptr<platform::UserNotification> m_batteryNotice;
    std::unique_ptr<platform::ToneOutput> m_tone;
    std::unique_ptr<platform::ToolkitTranslations> m_translations;
    std::unique_ptr<platform::ExitSignals> m_exitSignals;
    bool m_dataProblemShown = false;
    bool m_exiting = false;
    // Last, so that it goes first: its workers stop and it lets go of the
    // window before the parts it reaches are destroyed.
    frame::Services m_services{m_program};
};

}  // namespace qarn::app

#pragma once

// Start-up and exit of the program around its message loop: the start
// request, the single instance, the main window on screen 0, the folders and
// file names, the settings, the instrument link, the idle reset, the report
// buffer and the tone output; and the exit operation that undoes them in order.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/file_layout.h"
#include "app/start_request.h"
#include "platform/bluetooth/bluetooth_stack.h"
#include "platform/tone/tone_output.h"

namespace qarn::platform {
class MainWindow;
class ScreenSaverInhibit;
class SingleInstance;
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

struct StartOptions {
    CommandLine commandLine;
    // The Bluetooth stack of the instrument link; nothing: the program runs without one.
    std::optional<platform::BluetoothOptions> bluetooth;
    // The program's full path; empty: the running program.
    std::filesystem::path programFile;
    // The ALSA device of the tones; empty: the default one.
    std::string toneDevice;
};

// Plugs the frame's screens into the screen table.
void RegisterFrameScreens();

class AppFrame {
  public:
    AppFrame();
    ~AppFrame();
    AppFrame(const AppFrame&) = delete;
    AppFrame& operator=(const AppFrame&) = delete;

    // Everything up to the message loop. False when start-up stops early (the
    // program then ends with status 0, having shown nothing).
    bool Start(const StartOptions& options);

    // The exit operation: with askFirst the user is asked on the modal screen
    // and "No" returns to the screen shown before.
    void Exit(bool askFirst);

    platform::MainWindow* Window() const { return m_window.get(); }
    const FileLayout& Layout() const { return m_layout; }
    // The buffer in which the identification report and the library view are
    // composed; null once the program exits.
    char16_t* ReportBuffer() const { return m_reportBuffer.get(); }
    const platform::ToneOutput* Tone() const { return m_tone.get(); }
    const platform::UserNotification* BatteryNotification() const { return m_batteryNotice.get(); }

  private:
    void ReportDataProblems(std::vector<std::string> problems);
    void SaveSettings();

    std::unique_ptr<platform::SingleInstance> m_instance;
    std::unique_ptr<platform::MainWindow> m_window;
    FileLayout m_layout;
    std::unique_ptr<state::SettingsFile> m_settingsFile;
    std::unique_ptr<link::InstrumentLink> m_link;
    std::unique_ptr<char16_t[]> m_reportBuffer;
    std::unique_ptr<platform::ScreenSaverInhibit> m_idle;
    std::unique_ptr<platform::UserNotification> m_batteryNotice;
    std::unique_ptr<platform::ToneOutput> m_tone;
    bool m_dataProblemShown = false;
    bool m_exiting = false;
};

}  // namespace qarn::app

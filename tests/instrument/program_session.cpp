/*
 * Runs the program in-process against emulator processes, with all files in one temporary folder.
 * Instruments are started first, because their links are written into the Bluetooth options when
 * the program starts; settings are likewise saved to disk at that point. After that nothing polls
 * by itself here: the test calls the step methods, which run the current screen's poll step and
 * then the Qt events, and acts on the window between them. What the instruments received is read
 * back from their transcripts.
 */
#include "tests/instrument/program_session.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/gui/test_app.h"
#include "state/settings_file.h"
#include "ui/frame/screen_numbers.h"

namespace qarn::test {

namespace fs = std::filesystem;

ProgramSession::ProgramSession() {
    platform::TestApp();
    const QString runtime = m_temp.filePath("runtime");
    QDir().mkpath(runtime);
    // Qt expects the runtime directory to be accessible to its owner alone, so the permissions are
    // narrowed before the variable names it.
    QFile::setPermissions(runtime,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
    // No desktop: the low-battery notice is the window's banner.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    m_settings = state::DefaultSettings();
    m_settings.programMode = state::kAdvancedMode;
    m_settings.usable = true;
}

ProgramSession::~ProgramSession() {
    // The frame is null when no program was started. It is destroyed here, before the emulators
    // stop and while the tone recorder it was given still exists.
    if (m_frame)
        m_frame->Exit(false);
    m_frame.reset();
    for (auto& [name, instrument] : m_instruments)
        StopInstrument(name);
}

fs::path ProgramSession::DataFolder() const {
    return fs::path(m_temp.filePath("data").toStdString());
}

bool ProgramSession::StartInstrument(const std::string& name,
                                     const std::vector<std::string>& options) {
    // The number of instruments so far makes the file names: the first gets 0.tty, 0.sock and
    // 0.transcript, the second 1.tty and so on.
    const std::string base = m_temp.filePath(QString::number(m_instruments.size())).toStdString();
    Instrument instrument;
    instrument.link = base + ".tty";
    instrument.control = base + ".sock";
    instrument.transcript = base + ".transcript";
    instrument.arguments = {"--name",       name,
                            "--link",       instrument.link,
                            "--control",    instrument.control,
                            "--transcript", instrument.transcript};
    instrument.arguments.insert(instrument.arguments.end(), options.begin(), options.end());
    // Stored before the start, since RestartInstrument looks the arguments up by name.
    m_instruments[name] = std::move(instrument);
    return RestartInstrument(name);
}

void ProgramSession::StopInstrument(const std::string& name) {
    const auto it = m_instruments.find(name);
    if (it == m_instruments.end() || !it->second.process)
        return;
    // The map entry stays, so RestartInstrument can use the same arguments and paths again.
    it->second.process->Stop();
    // The pty's number may soon be another's: the link goes with the instrument.
    std::error_code ignored;
    fs::remove(it->second.link, ignored);
}

bool ProgramSession::RestartInstrument(const std::string& name) {
    const auto it = m_instruments.find(name);
    if (it == m_instruments.end())
        return false;
    // The assignment destroys the previous process object before the new one starts on the same
    // link and socket.
    it->second.process = std::make_unique<EmulatorProcess>();
    return it->second.process->Start(it->second.arguments);
}

std::filesystem::path ProgramSession::Folder(const std::string& name) const {
    const fs::path folder = fs::path(m_temp.filePath(QString::fromStdString(name)).toStdString());
    fs::create_directories(folder);
    return folder;
}

bool ProgramSession::StartProgram(const std::filesystem::path& programFolder) {
    const fs::path data = DataFolder();
    fs::create_directories(data);
    // The program gets its settings through this file, so changes to Settings() have to be made
    // before this call; later ones go to Program().settings.
    state::SettingsFile(data / "IniSetting.ini", data / "Lib").SaveSettings(m_settings);
    app::StartOptions options;
    options.commandLine.dataDir = data;
    options.programFile =
        (programFolder.empty() ? fs::path(qEnvironmentVariable("QARN_BIN_DIR").toStdString())
                               : programFolder) /
        "QarnIdentify";
    options.toneDevice = "null";
    std::string instruments;
    // Gives name=link pairs split by semicolons, such as A=/tmp/x/0.tty;B=/tmp/x/1.tty, in the
    // map's name order and not in the order of starting.
    for (const auto& [name, instrument] : m_instruments)
        instruments += (instruments.empty() ? "" : ";") + name + "=" + instrument.link;
    options.bluetooth =
        platform::BluetoothOptions{.backend = "emulator", .emulatorInstruments = instruments};
    m_frame = std::make_unique<app::AppFrame>();
    // Watched before Start, so that the watch is already in place during start-up.
    boxes.Watch(m_frame->Services());
    if (!m_frame->Start(options))
        return false;
    // recordTones is read only here; changing it after the program has started has no effect.
    if (recordTones)
        Services().Provide<platform::TonePlayer>(&tones);
    return true;
}

bool ProgramSession::Press(int key) {
    return app::PressSoftKey(*m_frame->Window(), key);
}

bool ProgramSession::Choose(int key, const QString& item) {
    return app::ChooseFromPopup(*m_frame->Window(), key, item);
}

bool ProgramSession::SelectLine(int listId, const QString& line) {
    auto* list = qobject_cast<QListWidget*>(Services().Controls().ById(listId));
    if (!list)
        return false;
    // The whole line must match. Of equal lines the first is taken, and it is only made current;
    // opening it takes a key press afterwards.
    const QList<QListWidgetItem*> found = list->findItems(line, Qt::MatchExactly);
    if (found.isEmpty())
        return false;
    list->setCurrentItem(found.front());
    return true;
}

void ProgramSession::Type(int editId, const QString& text) {
    kit::SetTextIfChanged(Services().Controls().ById(editId), text);
}

void ProgramSession::Command(int id) {
    m_frame->Window()->Dispatch({.kind = platform::MessageKind::Command, .id = id});
}

// An unknown control gives an invalid QColor.
QColor ProgramSession::TextColour(int controlId) {
    QWidget* control = Services().Controls().ById(controlId);
    return control ? control->palette().color(QPalette::WindowText) : QColor();
}

bool ProgramSession::StartSearching(const std::string& name,
                                    const std::vector<std::string>& options) {
    if (!StartInstrument(name, options))
        return false;
    // Each byte becomes one UTF-16 unit, which is right for ASCII names only. The assignment
    // replaces the whole list, leaving this instrument alone in it.
    m_settings.deviceList = std::u16string(name.begin(), name.end()) + u"\r\n";
    return StartProgram() && StepUntil([this] { return Screen() == frame::kScreenSearch; });
}

void ProgramSession::Step() {
    // A step that has more to do goes on at once, as the window's timer runs it.
    constexpr int kMostSteps = 100;
    frame::ScreenMachine& screens = Services().Screens();
    int steps = 0;
    do {
        screens.RunPollStep();
        QApplication::processEvents();
    } while (screens.PollContinues() && ++steps < kMostSteps);
}

bool ProgramSession::StepUntil(const std::function<bool()>& done, int timeoutMs) {
    // Real time from the steady clock, so a test that moves the program's clock does not shorten
    // the wait. The condition is checked before the deadline, so one already met returns without a
    // step.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        Step();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

void ProgramSession::StepFor(int milliseconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < end) {
        Step();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::string ProgramSession::Control(const std::string& name, const std::string& line) {
    const auto it = m_instruments.find(name);
    if (it == m_instruments.end())
        return "no such instrument";
    return ControlCommand(it->second.control, line).value_or("no answer");
}

std::vector<std::string> ProgramSession::Sent(const std::string& name) {
    std::vector<std::string> commands;
    const auto it = m_instruments.find(name);
    if (it == m_instruments.end())
        return commands;
    std::ifstream transcript(it->second.transcript);
    // "<seconds> > <name> $<sequence> <command> CRC=<checksum>"
    for (std::string line; std::getline(transcript, line);) {
        // For "3.1 > A $7 GET X CRC=1F" the command starts after the space behind $7 and ends
        // before " CRC=", giving "GET X". Lines without these marks are skipped. With no command,
        // as in "$7 CRC=1F", the space found is the one that begins " CRC=", so that line is
        // dropped too.
        const size_t request = line.find(" > ");
        const size_t sequence = line.find(" $", request);
        const size_t crc = line.rfind(" CRC=");
        if (request == std::string::npos || sequence == std::string::npos ||
            crc == std::string::npos)
            continue;
        const size_t command = line.find(' ', sequence + 2);
        if (command == std::string::npos || command >= crc)
            continue;
        commands.push_back(line.substr(command + 1, crc - command - 1));
    }
    return commands;
}

// Reads the file as it is on disk now; the result is empty when it cannot be opened.
std::string ProgramSession::SettingsFile() {
    std::ifstream file(DataFolder() / "IniSetting.ini", std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace qarn::test

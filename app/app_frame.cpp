#include "app/app_frame.h"

#include <new>

#include "app/connection.h"
#include "app/factory_settings.h"
#include "app/info_screens.h"
#include "app/screens.h"
#include "app/settings_screens.h"
#include "app/shell_exports.h"
#include "link/commands.h"
#include "link/instrument_link.h"
#include "platform/gui/main_window.h"
#include "platform/gui/message_box.h"
#include "platform/gui/notification.h"
#include "platform/gui/screen_saver.h"
#include "platform/gui/single_instance.h"
#include "platform/gui/ui_thread.h"
#include "platform/shell/shell_api.h"
#include "state/program_state.h"
#include "state/settings_file.h"
#include "ui/kit/strings.h"

namespace qarn::app {

namespace {

constexpr int kTextProgramName = 40103;
constexpr int kTextWarning = 40112;
constexpr int kTextAskExit = 40113;

}  // namespace

void RegisterFrameScreens() {
    RegisterConnectionScreens();
    RegisterSettingsScreens();
    RegisterInfoScreens();
}

AppFrame::AppFrame() = default;

AppFrame::~AppFrame() {
    // A frame that did not exit still takes its screen down in order.
    if (m_window)
        m_window->DestroyWindow();
    SetExitOperation(nullptr);
    SetFactoryReset(nullptr);
    SetTimerHandler(kTimerIdle, nullptr);
    BindShellWindow(nullptr);
    BindScreenWindow(nullptr);
    SetInstrumentLink(nullptr);
    SetBatteryNotification(nullptr);
    m_batteryNotice.reset();
    m_link.reset();
    m_window.reset();
}

bool AppFrame::Start(const StartOptions& options) {
    state::ProgramState& program = state::Program();
    program = state::ProgramState{};
    program.startRequest = options.commandLine.startRequest;

    // The language is not known yet: the title is English.
    const QString programName = kit::LoadString(state::kLanguageEnglish, kTextProgramName);
    if (programName.isNull())
        return false;
    const QString title = programName + " /KV ZIR/";

    m_instance = std::make_unique<platform::SingleInstance>(platform::MainWindow::kClassName);
    if (m_instance->Acquire() != platform::SingleInstance::Claim::First)
        return false;

    // The window paints screen 0 and its menu bar as it is created.
    m_window = std::make_unique<platform::MainWindow>(title);
    QObject::connect(m_instance.get(), &platform::SingleInstance::RaiseRequested, m_window.get(),
                     &platform::MainWindow::RaiseToFront);
    RegisterFrameScreens();
    m_batteryNotice = std::make_unique<platform::UserNotification>(m_window->Client());
    SetBatteryNotification(m_batteryNotice.get());
    SetExitOperation([this](bool askFirst) { Exit(askFirst); });
    BindScreenWindow(m_window.get());
    BindShellWindow(m_window.get());
    m_window->Create();
    m_window->show();

    const std::filesystem::path programFile =
        options.programFile.empty() ? RunningProgramFile() : options.programFile;
    m_layout = MakeFileLayout(
        programFile,
        ResolveDataFolder(programFile, InstallPrefix(), DataHome(), options.commandLine.dataDir));
    std::vector<std::string> problems = PrepareDataFolder(m_layout).errors;

    m_settingsFile =
        std::make_unique<state::SettingsFile>(m_layout.settingsFile, m_layout.libraryFolder);
    m_settingsFile->LoadSettings(program.settings);
    if (auto problem = m_settingsFile->TakeUnreportedProblem())
        problems.push_back(std::move(*problem));

    if (options.bluetooth) {
        std::string error;
        std::unique_ptr<platform::BluetoothStack> stack =
            platform::CreateBluetoothStack(*options.bluetooth, error);
        if (stack) {
            m_link = std::make_unique<link::InstrumentLink>(std::move(stack), state::Program());
            m_link->finder.SetReconnectByAddress(program.settings.btAddrLo != 0);
        } else {
            qWarning("QarnIdentify: no instrument link: %s", error.c_str());
        }
    }
    SetInstrumentLink(m_link.get());
    SetFactoryReset(
        [this] { return RestoreFactorySettings(m_layout, *m_settingsFile, m_link.get()); });

    StoreProgramPaths(m_layout, program.settings);
    program.languageBase = state::LanguageBaseFor(program.settings.language);

    m_reportBuffer.reset(new (std::nothrow) char16_t[kReportBufferSize]());
    if (!m_reportBuffer)
        return false;

    m_idle = std::make_unique<platform::ScreenSaverInhibit>();
    m_idle->Reset();
    SetTimerHandler(kTimerIdle, [this] { m_idle->Reset(); });
    m_window->StartTimer(kTimerIdle, kIdleResetMs);

    m_tone = std::make_unique<platform::ToneOutput>(options.toneDevice);
    m_tone->Open();

    ReportDataProblems(std::move(problems));
    return true;
}

void AppFrame::ReportDataProblems(std::vector<std::string> problems) {
    if (problems.empty() || m_dataProblemShown)
        return;
    m_dataProblemShown = true;
    QString text = QStringLiteral("The data folder cannot be used as it should:\n");
    for (const std::string& problem : problems)
        text += "\n" + QString::fromStdString(problem);
    text += QStringLiteral("\n\nThe program goes on; changed settings last until it ends.");
    ModalMessageBox(text, Text(kTextWarning), QARN_MB_OK | QARN_MB_ICONWARNING);
}

void AppFrame::SaveSettings() {
    if (!m_settingsFile)
        return;
    m_settingsFile->SaveSettings(state::Program().settings);
    if (auto problem = m_settingsFile->TakeUnreportedProblem())
        ReportDataProblems({std::move(*problem)});
}

void AppFrame::Exit(bool askFirst) {
    if (m_exiting || !m_window)
        return;
    const QString question = Text(kTextAskExit);
    const QString caption = Text(kTextWarning);
    SaveSettings();

    if (askFirst) {
        Navigate(kScreenModal);
        Enter(kScreenModal);
        const int answer = platform::ShowMessageBox(m_window.get(), question, caption,
                                                    QARN_MB_YESNO | QARN_MB_ICONWARNING);
        if (answer != QARN_ID_YES) {
            Navigate(kScreenBack);
            Enter(CurrentScreen());
            return;
        }
    }
    m_exiting = true;

    RemoveBatteryNotification();
    platform::ShowWaitCursor();
    m_window->StopTimer(kTimerPoll);
    m_window->StopTimer(kTimerIdle);
    if (m_idle)
        m_idle->Release();

    state::ProgramState& program = state::Program();
    if (m_link) {
        link::InstrumentCommands commands(m_link->exchange, program);
        const int mode = program.instrumentMode;
        if (mode == state::kModeSpectrum || mode == state::kModeSpectrumContinued ||
            mode == state::kModeBuiltInCalibration)
            commands.SetSearchMode();
        if (program.instrumentKind != state::kKindNone)
            commands.ReleaseControl();
    }
    // The reporting and identification libraries are loaded by features that
    // come later; nothing of theirs is open yet.
    m_reportBuffer.reset();
    if (m_link)
        m_link->finder.Shutdown();

    platform::RestoreCursor();
    Navigate(kScreenConnectionFirst);
    m_window->DestroyWindow();
    if (m_tone)
        m_tone->Close();
}

}  // namespace qarn::app

/*
 * Brings the program up in a fixed order, writes its settings and takes it down again. Start
 * creates the window and its screens first, then the data folder, settings, link, translations,
 * idle timer and tone, and passes the parts that screens use to the services object as they
 * appear. Exit runs its shutdown part once, whether a screen or a signal asked for it, and stops
 * the parts while the window object still exists. Problems with the data folder, found by Start or
 * by Save, go through one report that is shown once in a run.
 */
#include "app/app_frame.h"

#include <QObject>
#include <cstdio>
#include <new>

#include "app/all_screens.h"
#include "app/app_log.h"
#include "app/factory_settings.h"
#include "app/shell_exports.h"
#include "bridge/reporting_bridge.h"
#include "link/commands.h"
#include "link/instrument_link.h"
#include "platform/folders/program_folders.h"
#include "platform/gui/exit_signals.h"
#include "platform/gui/main_window.h"
#include "platform/gui/message_box.h"
#include "platform/gui/notification.h"
#include "platform/gui/screen_saver.h"
#include "platform/gui/single_instance.h"
#include "platform/gui/toolkit_translations.h"
#include "platform/gui/ui_thread.h"
#include "platform/shell/shell_api.h"
#include "platform/tone/tone_output.h"
#include "state/settings_file.h"
#include "ui/frame/screen_numbers.h"
#include "ui/kit/strings.h"

namespace qarn::app {

namespace {

constexpr int kTextProgramName = 40103;
constexpr int kTextWarning = 40112;
constexpr int kTextAskExit = 40113;

}  // namespace

// Enabled from warnings up by default, so the info line about an ending signal appears only when
// the logging rules switch it on.
Q_LOGGING_CATEGORY(lcApp, "qarn.app", QtWarningMsg)

QString DataProblemsText(const std::vector<std::string>& problems) {
    QString text = QStringLiteral("The data folder cannot be used as it should:\n");
    // With 12 problems, 5 are listed and the closing line counts the other 7; with 5 or fewer that
    // line is left out.
    const size_t shown = std::min(problems.size(), kProblemsShown);
    for (size_t i = 0; i < shown; ++i)
        text += "\n" + QString::fromStdString(problems[i]);
    if (problems.size() > shown)
        text += QStringLiteral("\n... and %1 more.").arg(problems.size() - shown);
    text += QStringLiteral("\n\nThe program goes on; changed settings last until it ends.");
    return text;
}

// Defined here because the header only forward-declares most of the owned types, and their
// unique_ptr members need the complete types.
AppFrame::AppFrame() = default;

AppFrame::~AppFrame() {
    // A frame that did not exit still takes its screen down in order.
    if (m_window)
        m_window->DestroyWindow();
    // The members, the window among them, are destroyed after this body, so the shell's pointer to
    // the window has to be cleared first.
    BindShellWindow(nullptr);
}

bool AppFrame::Start(const StartOptions& options) {
    // Reset by assignment: the services object was constructed on this m_program, so the object
    // has to stay the same one.
    m_program = state::ProgramState{};
    m_program.startRequest = options.commandLine.startRequest;

    // The language is not known yet: the title is English.
    const QString programName = kit::LoadString(state::kLanguageEnglish, kTextProgramName);
    if (programName.isNull())
        return false;
    const QString title = programName + " /KV ZIR/";

    m_instance = std::make_unique<platform::SingleInstance>(platform::MainWindow::kClassName);
    // Claimed before the window is made, so a second start ends here without one.
    if (m_instance->Acquire() != platform::SingleInstance::Claim::First)
        return false;

    // The window paints screen 0 and its menu bar as it is created.
    m_window = std::make_unique<platform::MainWindow>(title);
    QObject::connect(m_instance.get(), &platform::SingleInstance::RaiseRequested, m_window.get(),
                     &platform::MainWindow::RaiseToFront);
    // The screens, the exit operation and both window bindings must be in place before Create,
    // which already draws through them. The program state still holds its defaults at that point.
    RegisterAllScreens(m_services);
    m_batteryNotice = std::make_unique<platform::UserNotification>(m_window->Client());
    m_services.SetNotification(m_batteryNotice.get());
    m_services.Screens().SetExitOperation([this](bool askFirst) { Exit(askFirst); });
    m_services.BindWindow(m_window.get());
    BindShellWindow(m_window.get());
    m_window->Create();
    m_window->show();

    const std::filesystem::path programFile =
        options.programFile.empty() ? platform::RunningProgramFile() : options.programFile;
    m_layout = state::MakeFileLayout(
        programFile, state::ResolveDataFolder(programFile, platform::InstallPrefix(),
                                              state::DataHome(), options.commandLine.dataDir));
    m_services.SetFiles(m_layout);
    // Collected here and reported at the end of Start, when the language is known and the window
    // and signals can serve the box.
    std::vector<std::string> problems = state::PrepareDataFolder(m_layout).errors;

    m_settingsFile =
        std::make_unique<state::SettingsFile>(m_layout.settingsFile, m_layout.libraryFolder);
    m_settingsFile->LoadSettings(m_program.settings);
    if (auto problem = m_settingsFile->TakeUnreportedProblem())
        problems.push_back(std::move(*problem));
    m_services.SetSettingsStore(this);

    if (options.bluetooth) {
        std::string error;
        std::unique_ptr<platform::BluetoothStack> stack =
            platform::CreateBluetoothStack(*options.bluetooth, error);
        if (stack) {
            m_link = std::make_unique<link::InstrumentLink>(std::move(stack), m_program);
            // Needs the loaded settings, so the link is made after LoadSettings. Without a stack
            // m_link stays null and the program runs on.
            m_link->finder.SetReconnectByAddress(m_program.settings.btAddrLo != 0);
        } else {
            qCWarning(lcApp, "no instrument link: %s", error.c_str());
        }
    }
    m_services.SetLink(m_link.get());

    // Follows LoadSettings, so the paths of this run replace those that came from the settings
    // file.
    state::StoreProgramPaths(m_layout, m_program.settings);
    m_program.languageBase = state::LanguageBaseFor(m_program.settings.language);
    m_translations = std::make_unique<platform::ToolkitTranslations>();
    m_translations->Install(m_program.settings.language);
    // After the language: the GPS data transfer takes its texts' offset.
    if (auto* reporting = m_services.Find<bridge::ReportingBridge>())
        reporting->StartUp();

    // The trailing parentheses zero the whole buffer. The nothrow form turns a failed allocation
    // into a false return instead of an exception.
    m_reportBuffer.reset(new (std::nothrow) char16_t[kReportBufferSize]());
    if (!m_reportBuffer)
        return false;

    m_idle = std::make_unique<platform::ScreenSaverInhibit>();
    m_idle->Reset();
    m_services.SetTimerHandler(frame::kTimerIdle, [this] { m_idle->Reset(); });
    m_window->StartTimer(frame::kTimerIdle, kIdleResetMs);

    m_tone = std::make_unique<platform::ToneOutput>(options.toneDevice);
    m_tone->Open();
    m_services.Provide<platform::TonePlayer>(m_tone.get());

    // A logout, a kill or a Ctrl-C ends the program as Exit does, without asking.
    m_exitSignals = std::make_unique<platform::ExitSignals>();
    QObject::connect(m_exitSignals.get(), &platform::ExitSignals::Received, m_window.get(),
                     [this](int signalNumber) {
                         qCInfo(lcApp, "signal %d: the program ends", signalNumber);
                         Exit(false);
                     });

    ReportDataProblems(problems);
    return true;
}

// Later calls return at once. The flag is set before the box opens, so a Save that fails while the
// box is up adds no second one.
void AppFrame::ReportDataProblems(const std::vector<std::string>& problems) {
    if (problems.empty() || m_dataProblemShown)
        return;
    m_dataProblemShown = true;
    std::fprintf(stderr, "QarnIdentify: the data folder cannot be used as it should:\n");
    for (const std::string& problem : problems)
        std::fprintf(stderr, "  %s\n", problem.c_str());
    std::fflush(stderr);

    m_services.ModalMessageBox(DataProblemsText(problems), m_services.Text(kTextWarning),
                               QARN_MB_OK | QARN_MB_ICONWARNING);
}

// Returns false before Start has made the settings file. The result tells the caller of each
// failure, while the box appears only for the first.
bool AppFrame::Save() {
    if (!m_settingsFile)
        return false;
    const bool saved = m_settingsFile->SaveSettings(m_program.settings);
    if (auto problem = m_settingsFile->TakeUnreportedProblem())
        ReportDataProblems({std::move(*problem)});
    return saved;
}

bool AppFrame::RestoreFactory() {
    return m_settingsFile &&
           RestoreFactorySettings(m_layout, *m_settingsFile, m_program, m_link.get());
}

void AppFrame::Exit(bool askFirst) {
    if (m_exiting || !m_window)
        return;
    frame::ScreenMachine& screens = m_services.Screens();
    const QString question = m_services.Text(kTextAskExit);
    const QString caption = m_services.Text(kTextWarning);
    // Saved ahead of the question, so the settings are on disk even if the user answers No.
    Save();

    if (askFirst) {
        // Moving to the modal screen keeps the former one as the target of kScreenBack. After any
        // answer but Yes, Navigate selects it and Enter draws it again.
        screens.Navigate(frame::kScreenModal);
        screens.Enter(frame::kScreenModal);
        const int answer = platform::ShowMessageBox(m_window.get(), question, caption,
                                                    QARN_MB_YESNO | QARN_MB_ICONWARNING);
        if (answer != QARN_ID_YES) {
            screens.Navigate(frame::kScreenBack);
            screens.Enter(screens.CurrentScreen());
            return;
        }
    }
    // Set only after the answer, so a No leaves a later Exit possible; from here on further calls
    // return at the top.
    m_exiting = true;

    if (m_batteryNotice && m_batteryNotice->Shown())
        m_batteryNotice->Remove();
    platform::ShowWaitCursor();
    // Stopped first, so no poll step runs into parts that are being shut down.
    m_window->StopTimer(frame::kTimerPoll);
    m_window->StopTimer(frame::kTimerIdle);
    if (m_idle)
        m_idle->Release();

    if (m_link) {
        // These commands need a working link, so they go out before the finder shuts down. An
        // instrument in a spectrum or built-in calibration mode is switched to search mode before
        // control is released.
        link::InstrumentCommands commands = m_link->Commands();
        const int mode = m_program.instrumentMode;
        if (mode == state::kModeSpectrum || mode == state::kModeSpectrumContinued ||
            mode == state::kModeBuiltInCalibration)
            commands.SetSearchMode();
        if (m_program.instrumentKind != state::kKindNone)
            commands.ReleaseControl();
    }
    if (auto* reporting = m_services.Find<bridge::ReportingBridge>())
        reporting->ShutDown();
    m_reportBuffer.reset();
    if (m_link)
        m_link->finder.Shutdown();

    platform::RestoreCursor();
    // Navigate without Enter changes the current screen but draws nothing, as the window goes
    // next.
    screens.Navigate(frame::kScreenConnectionFirst);
    m_window->DestroyWindow();
    if (m_tone)
        m_tone->Close();
}

}  // namespace qarn::app

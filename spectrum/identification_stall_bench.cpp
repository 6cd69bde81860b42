// How long the user-interface thread is kept from its messages while quick
// identifications run: the program's screens on kv-emulator with a Cs-137
// source, the quick identification screen shown and, as the simple-mode
// search does, a full readout and an identification started every 15 s.
// Every event the user-interface thread handles is timed (the dispatcher's
// messages, the posted results of the worker, painting); events that hold
// instrument exchanges are told apart, since the readouts exchange on that
// thread by design, each exchange with the link's 10 ms line-end pause.
// A timed run, not a test:
//
//     identification_stall_bench [--seconds N]

#include <QApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "link/instrument_link.h"
#include "link/settings_image.h"
#include "platform/bluetooth/emulator_stack.h"
#include "platform/clock/clock.h"
#include "platform/folders/program_folders.h"
#include "platform/gui/main_window.h"
#include "spectrum/identification.h"
#include "spectrum/readout.h"
#include "spectrum/spectrum_screens.h"
#include "spectrum/spectrum_state.h"
#include "state/file_layout.h"
#include "tests/instrument/emulator_session.h"
#include "ui/frame/frame_screens.h"
#include "ui/frame/screen_numbers.h"
#include "ui/frame/services.h"

namespace {

using namespace qarn;

constexpr int kRunEveryMs = 15000;

struct Longest {
    double ms = 0;
    std::string what;

    void Note(double duration, const std::string& name) {
        if (duration > ms) {
            ms = duration;
            what = name;
        }
    }
};

struct Figures {
    Longest withExchanges;     // events that talked to the instrument
    Longest withoutExchanges;  // everything else
    Longest whileRunning;      // events that began while a run was under way
    int events = 0;
    int eventsWhileRunning = 0;
    int exchanges = 0;
    int runs = 0;
    double longestRunMs = 0;
    int cesiumShown = 0;
};

Figures* g_figures = nullptr;  // the log handler's and the application's, set once in main
QtMessageHandler g_previous = nullptr;

// Counts the exchanges (qarn.link) and the finished runs (qarn.identify).
void Count(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (g_figures && context.category && std::strcmp(context.category, "qarn.link") == 0 &&
        text.startsWith("exchange ")) {
        ++g_figures->exchanges;
        return;
    }
    if (g_figures && context.category && std::strcmp(context.category, "qarn.identify") == 0 &&
        text.startsWith("identification run of")) {
        ++g_figures->runs;
        g_figures->longestRunMs =
            std::max(g_figures->longestRunMs, text.section(' ', 3, 3).toDouble());
        return;
    }
    if (g_previous)
        g_previous(type, context, text);
}

// The application whose every outermost event is timed.
class TimedApplication : public QApplication {
  public:
    using QApplication::QApplication;
    std::function<bool()> runUnderWay;

    bool notify(QObject* receiver, QEvent* event) override {
        if (depth_++ > 0 || !g_figures) {
            const bool handled = QApplication::notify(receiver, event);
            --depth_;
            return handled;
        }
        // Named first: the event may delete its receiver.
        const std::string what = std::string(receiver->metaObject()->className()) + " event " +
                                 std::to_string(int(event->type()));
        const int exchangesBefore = g_figures->exchanges;
        const bool running = runUnderWay && runUnderWay();
        QElapsedTimer timer;
        timer.start();
        const bool handled = QApplication::notify(receiver, event);
        const double ms = timer.nsecsElapsed() / 1e6;
        --depth_;
        ++g_figures->events;
        if (g_figures->exchanges != exchangesBefore)
            g_figures->withExchanges.Note(
                ms, what + ", " + std::to_string(g_figures->exchanges - exchangesBefore) +
                        " exchanges");
        else
            g_figures->withoutExchanges.Note(ms, what);
        if (running) {
            ++g_figures->eventsWhileRunning;
            g_figures->whileRunning.Note(ms, what);
        }
        return handled;
    }

  private:
    int depth_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    int seconds = 75;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--seconds")
            seconds = std::max(16, std::atoi(argv[i + 1]));
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    TimedApplication app(argc, argv);
    QLoggingCategory::setFilterRules(
        QStringLiteral("qarn.identify.info=true\nqarn.link.debug=true"));
    Figures figures;
    g_previous = qInstallMessageHandler(Count);

    namespace fs = std::filesystem;
    // The program, its library, the emulator and the factory data beside this tool.
    const fs::path bin = platform::RunningProgramFile().parent_path();
    qputenv("QARN_BIN_DIR", QByteArray::fromStdString(bin.string()));
    QTemporaryDir data;
    fs::copy(bin / "data", data.path().toStdString(), fs::copy_options::recursive);

    test::EmulatorProcess emulator;
    if (!emulator.Start({"--kind", "gn", "--source", "Cs137:1.0"})) {
        std::fprintf(stderr, "kv-emulator did not start\n");
        return 1;
    }
    state::ProgramState program;
    program.settings.programMode = state::kAdvancedMode;
    program.settings.library = u"Roziz.lib";
    program.settings.deviceName = u"KV7711#00000001";
    program.settings.removeBackgroundSubstitution = 1;
    program.instrumentKind = state::kKindGammaNeutron;
    link::InstrumentLink instrumentLink(std::make_unique<platform::EmulatorBluetoothStack>(
                                            std::vector<platform::EmulatedInstrument>{}),
                                        program);
    if (!instrumentLink.port.ConnectDirect(emulator.Terminal())) {
        std::fprintf(stderr, "the emulator's pty did not open\n");
        return 1;
    }
    frame::Services services(program);
    services.SetFiles(state::MakeFileLayout(bin / "QarnIdentify", data.path().toStdString()));
    services.SetLink(&instrumentLink);
    frame::RegisterFrameScreens(services);
    spectrum::RegisterSpectrumScreens(services);
    platform::MainWindow window("QarnIdentify");
    services.BindWindow(&window);
    window.Create();
    window.StopTimer(frame::kTimerPoll);

    link::InstrumentCommands commands = instrumentLink.Commands();
    link::SettingsImage image(commands, std::nullopt, "KV7711#00000001");
    if (image.ReadImage(link::ImageSource::kSettings, services.Instrument()) !=
            link::ImageReadResult::kGood ||
        spectrum::CheckIdentificationAtConnection(services) != 0 || !commands.StartAccumulation()) {
        std::fprintf(stderr, "the emulated instrument is not ready\n");
        return 1;
    }
    program.instrumentMode = state::kModeSpectrum;
    program.accumulationGoal = state::kGoalQuickIdentification;
    spectrum::SpectrumState& spectrumState = *services.Find<spectrum::SpectrumState>();
    spectrumState.record.Clear();
    spectrumState.timing = {platform::TheClock().TickCount() / 1000, 0, 0};

    app.runUnderWay = [&] { return spectrum::IdentificationUnderWay(services); };
    if (!services.Screens().Open(frame::kScreenIdentification)) {
        std::fprintf(stderr, "screen 26 did not open\n");
        return 1;
    }

    // The simple-mode search's periodic identification, on the same worker.
    QTimer periodic;
    QObject::connect(&periodic, &QTimer::timeout, [&] {
        if (services.Controls().TextOf(spectrum::kIdentificationResultControl).contains("Cs137"))
            ++figures.cesiumShown;
        if (!spectrum::IdentificationUnderWay(services) &&
            spectrum::ReadFullSpectrum(commands, spectrumState.record))
            spectrum::StartQuickIdentification(services);
    });
    periodic.start(kRunEveryMs);
    QTimer::singleShot(seconds * 1000, &app, &QApplication::quit);
    g_figures = &figures;
    app.exec();
    g_figures = nullptr;

    std::printf(
        "%d s on kv-emulator: %d identification runs (the longest %.1f ms on the worker), "
        "%d events, %d exchanges\n",
        seconds, figures.runs, figures.longestRunMs, figures.events, figures.exchanges);
    std::printf("longest event without instrument exchanges: %.2f ms (%s)\n",
                figures.withoutExchanges.ms, figures.withoutExchanges.what.c_str());
    std::printf("longest event begun while a run was under way: %.2f ms (%s), %d such events\n",
                figures.whileRunning.ms, figures.whileRunning.what.c_str(),
                figures.eventsWhileRunning);
    std::printf("longest event with instrument exchanges: %.2f ms (%s)\n", figures.withExchanges.ms,
                figures.withExchanges.what.c_str());
    std::printf("Cs137 on the screen at %d of the periodic starts\n", figures.cesiumShown);
    window.DestroyWindow();
    services.BindWindow(nullptr);
    return figures.runs > 0 ? 0 : 1;
}

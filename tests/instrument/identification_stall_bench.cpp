// How long the user-interface thread is kept from its messages while quick
// identifications run: the whole program on kv-emulator with a Cs-137
// source, first on the quick identification screen (a quick readout every
// 15 s, then the full readout and an identification), then on the simple
// mode's search with its identification every 15 s. Every event the
// user-interface thread handles is timed (the dispatcher's messages, the
// poll steps, the posted results of the worker, painting); events that hold
// instrument exchanges are told apart. A timed run, not a test:
//
//     QARN_BIN_DIR=build/bin build/bin/identification_stall_bench [--seconds N]
//
// N: the seconds of each of the two parts (default 75). kv-emulator gathers
// its spectrum only while it is in the spectrum mode, so the simple mode's
// runs, on the spectrum of the short stretches between its readouts, find
// little.

#include <QApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include "platform/clock/clock.h"
#include "platform/folders/program_folders.h"
#include "spectrum/identification.h"
#include "spectrum/spectrum_state.h"
#include "tests/instrument/program_session.h"
#include "ui/frame/screen_numbers.h"
#include "ui/frame/services.h"

namespace {

using namespace qarn;

constexpr int kLookEveryMs = 15000;
const std::string kInstrument = "KV_PAGER#00000042";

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
    std::string commands;  // those of the event under way
    int runs = 0;
    double longestRunMs = 0;
    int cesiumShown = 0;
};

Figures* g_figures = nullptr;  // the log handler's and the application's, set once in main
QtMessageHandler g_previous = nullptr;

// Counts the exchanges (qarn.link) and the finished runs (qarn.identify);
// their lines are not printed.
void Count(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    const bool link = context.category && std::strcmp(context.category, "qarn.link") == 0;
    const bool identify = context.category && std::strcmp(context.category, "qarn.identify") == 0;
    if (link && text.startsWith("exchange ")) {
        if (g_figures) {
            ++g_figures->exchanges;
            g_figures->commands += ' ' + text.section('"', 1, 1).toStdString();
        }
        return;
    }
    if (identify && text.startsWith("identification run of")) {
        if (g_figures) {
            ++g_figures->runs;
            g_figures->longestRunMs =
                std::max(g_figures->longestRunMs, text.section(' ', 3, 3).toDouble());
        }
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
        g_figures->commands.clear();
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
                        " exchanges:" + g_figures->commands);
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

// One part of the run: the session's program on its screen for `seconds`
// of the event loop, then its figures.
void RunFor(TimedApplication& app, test::ProgramSession& session, Figures& figures, int seconds,
            const char* title) {
    app.runUnderWay = [&] { return spectrum::IdentificationUnderWay(session.Services()); };
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (session.Text(spectrum::kIdentificationResultControl).contains("Cs137"))
            ++figures.cesiumShown;
    });
    look.start(kLookEveryMs);
    // exit, not quit: quit would close the window, which asks the user first.
    QTimer::singleShot(seconds * 1000, &app, [&app] { app.exit(0); });
    g_figures = &figures;
    app.exec();
    g_figures = nullptr;
    app.runUnderWay = nullptr;

    std::printf(
        "%s, %d s on kv-emulator: %d identification runs (the longest %.1f ms on the "
        "worker), %d events, %d exchanges\n",
        title, seconds, figures.runs, figures.longestRunMs, figures.events, figures.exchanges);
    std::printf("  longest event without instrument exchanges: %.2f ms (%s)\n",
                figures.withoutExchanges.ms, figures.withoutExchanges.what.c_str());
    std::printf("  longest event begun while a run was under way: %.2f ms (%s), %d such events\n",
                figures.whileRunning.ms, figures.whileRunning.what.c_str(),
                figures.eventsWhileRunning);
    std::printf("  longest event with instrument exchanges: %.2f ms (%s)\n",
                figures.withExchanges.ms, figures.withExchanges.what.c_str());
    std::printf("  Cs137 on the screen at %d of %d looks\n", figures.cesiumShown,
                seconds * 1000 / kLookEveryMs);
}

bool Searching(test::ProgramSession& session, uint32_t programMode) {
    session.Settings().programMode = programMode;
    session.Settings().library = u"Roziz.lib";
    session.Settings().removeBackgroundSubstitution = 1;
    return session.StartSearching(kInstrument, {"--kind", "gn", "--source", "Cs137:1.0"});
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = 75;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--seconds")
            seconds = std::max(16, std::atoi(argv[i + 1]));
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    if (qEnvironmentVariableIsEmpty("QARN_BIN_DIR"))
        qputenv("QARN_BIN_DIR",
                QByteArray::fromStdString(platform::RunningProgramFile().parent_path().string()));
    TimedApplication app(argc, argv);
    QLoggingCategory::setFilterRules(
        QStringLiteral("qarn.identify.info=true\nqarn.link.debug=true"));
    g_previous = qInstallMessageHandler(Count);

    Figures quick;
    {
        test::ProgramSession session;
        if (!Searching(session, state::kAdvancedMode)) {
            std::fprintf(stderr, "the program did not come to its search on kv-emulator\n");
            return 1;
        }
        // Screen 24's OK, as far as screen 26 needs it.
        frame::Services& services = session.Services();
        std::optional<link::InstrumentCommands> commands = services.Commands();
        if (!commands || !commands->StartAccumulation()) {
            std::fprintf(stderr, "the emulated instrument did not start accumulating\n");
            return 1;
        }
        session.Program().instrumentMode = state::kModeSpectrum;
        session.Program().accumulationGoal = state::kGoalQuickIdentification;
        spectrum::SpectrumState& spectrumState = *services.Find<spectrum::SpectrumState>();
        spectrumState.record.Clear();
        spectrumState.timing = {platform::TheClock().TickCount() / 1000, 0, 0};
        if (!services.Screens().Open(frame::kScreenIdentification)) {
            std::fprintf(stderr, "screen 26 did not open\n");
            return 1;
        }
        RunFor(app, session, quick, seconds, "quick identification screen");
    }
    Figures simple;
    {
        test::ProgramSession session;
        if (!Searching(session, state::kSimpleMode)) {
            std::fprintf(stderr, "the program did not come to its simple search on kv-emulator\n");
            return 1;
        }
        RunFor(app, session, simple, seconds, "simple-mode search");
    }
    return quick.runs > 0 && simple.runs > 0 ? 0 : 1;
}

// One full repaint of the spectrum view as the user sees it: the redraw
// request (layout, cells) and the graph painted, at zoom 2, on the offscreen
// platform, for 512 channels on the logarithmic scale with the reference
// lines of europium-152. Run by hand: build/bin/spectrum_view_bench

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEvent>
#include <QListWidget>
#include <cmath>

#include "platform/folders/program_folders.h"
#include "platform/gui/main_window.h"
#include "spectrum/spectrum_screens.h"
#include "spectrum/spectrum_state.h"
#include "state/file_layout.h"
#include "ui/frame/screen_numbers.h"
#include "ui/frame/services.h"

namespace {

using namespace qarn;

constexpr int kGraph = 60250;
constexpr int kReferenceList = 60431;
constexpr int kCommandReferenceLines = 20015;

// Counts the paint events a widget gets, so that the figure is known to
// include the painting.
class PaintCounter : public QObject {
  public:
    int paints = 0;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

void FillSpectrum(spectrum::SpectrumState& state) {
    state.record.Clear();
    for (int c = 0; c < spectrum::kInstrumentChannels; ++c) {
        const double continuum = 4000 * std::exp(-c / 90.0) + 40;
        const double peak = 2500 * std::exp(-(c - 117.3) * (c - 117.3) / 32.0);
        state.record.channels[static_cast<size_t>(c)] = static_cast<uint32_t>(continuum + peak);
    }
    state.record.accumulationTime = 300;
    state.calibration.a = 4.0;
    state.calibration.b = 5.6;
    state.view.logScale = true;
    state.view.markerX = 120;
}

void BM_SpectrumViewRepaint(benchmark::State& state) {
    platform::MainWindow window{"QarnIdentify /KV ZIR/"};
    state::ProgramState program;
    program.instrumentMode = state::kModeStoredSpectrum;
    frame::Services services{program};
    state::FileLayout files;
    // The factory libraries beside the program.
    files.libraryFolder = platform::ProgramFolder() / state::kFactoryFolderName / "Lib";
    services.SetFiles(files);
    spectrum::RegisterSpectrumScreens(services);
    services.BindWindow(&window);
    window.Create();
    window.show();

    FillSpectrum(*services.Find<spectrum::SpectrumState>());
    services.Screens().Open(frame::kScreenAccumulation);
    // Europium-152 of the library in use, chosen on its screen as a user does.
    window.Dispatch({.kind = platform::MessageKind::Command, .id = kCommandReferenceLines});
    auto* list = qobject_cast<QListWidget*>(services.Controls().ById(kReferenceList));
    const QList<QListWidgetItem*> europium =
        list ? list->findItems("Eu152", Qt::MatchExactly) : QList<QListWidgetItem*>();
    if (europium.isEmpty()) {
        state.SkipWithError("the library in use has no Eu152");
        return;
    }
    list->setCurrentItem(europium.front());
    window.Dispatch({.kind = platform::MessageKind::Command, .id = platform::kFirstKeyCommand});
    QWidget* graph = services.Controls().ById(kGraph);
    if (!graph || graph->accessibleDescription().indexOf("Eu152") < 0) {
        state.SkipWithError("no spectrum view with reference lines");
        return;
    }
    QApplication::processEvents();
    PaintCounter counter;
    graph->installEventFilter(&counter);

    for (auto _ : state) {
        window.Dispatch({.kind = platform::MessageKind::Redraw,
                         .id = platform::kRedrawRequest,
                         .control = graph});
        graph->repaint();
    }
    graph->removeEventFilter(&counter);
    state.counters["device_width"] = graph->width() * graph->devicePixelRatio();
    state.counters["paints_per_repaint"] =
        static_cast<double>(counter.paints) / static_cast<double>(state.iterations());
    window.DestroyWindow();
    services.BindWindow(nullptr);
}
BENCHMARK(BM_SpectrumViewRepaint)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

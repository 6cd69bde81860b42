// Laying out a server form and showing its first page: 200 elements, the size
// of a large real form, and 10 000, far past any real one. Runs offscreen; the
// memory the layout takes is the counter rss_growth_MB (resident set after the
// first layout less before).

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <QApplication>
#include <QWidget>
#include <cstdio>
#include <filesystem>

#include "browser/browser_window.h"
#include "browser/form_builder.h"
#include "browser/form_view.h"
#include "platform/gui/main_window.h"

namespace qarn::browser {

namespace {

namespace fs = std::filesystem;

double ResidentMegabytes() {
    long pages = 0;
    long resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) {
            resident = 0;
        }
        std::fclose(statm);
    }
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1e6;
}

// A mix of the kinds a form holds: a text, a button, a check box, a choice
// list of three items and an input field, in turn.
std::vector<FormElement> Elements(int count) {
    std::vector<FormElement> elements;
    for (int i = 0; i < count; ++i) {
        FormElement e;
        e.name = "e" + std::to_string(i);
        e.title = "Element " + std::to_string(i) + " of the form, with a title of two lines";
        e.value = TypedValue{TypedValue::Type::String, "v"};
        switch (i % 5) {
            case 0:
                e.type = "static text";
                break;
            case 1:
                e.type = "button";
                e.buttonValue = "Form.Button";
                break;
            case 2:
                e.type = "check box";
                break;
            case 3:
                e.type = "combo box";
                e.items = {{"One", e.value}, {"Two", e.value}, {"Three", e.value}};
                break;
            default:
                e.type = "edit box";
                e.requiredInfo = "text";
                break;
        }
        elements.push_back(std::move(e));
    }
    return elements;
}

struct Fixture {
    explicit Fixture(int count) {
        canvas.setFont(BrowserFont());
        canvas.resize(227, 268);
        store.Create((folder / ("MyHeap" + std::to_string(count) + ".dat")).string());
        BuildForm(store, Elements(count), state);
    }
    fs::path folder = fs::temp_directory_path();
    NodeStore store;
    FormState state;
    QWidget canvas;
    FormView view{&canvas, folder / "file.tmp", {}};
};

void LayOutForm(benchmark::State& state) {
    Fixture form(static_cast<int>(state.range(0)));
    // What earlier steps freed goes back first, so that the layout cannot hide in it.
    ::malloc_trim(0);
    const double before = ResidentMegabytes();
    form.view.Layout(form.store, form.state, 240);
    form.view.ShowArea(0, platform::kClientHeight);
    state.counters["rss_growth_MB"] = ResidentMegabytes() - before;
    state.counters["controls"] = static_cast<double>(form.view.Controls().size());
    for (auto _ : state) {
        state.PauseTiming();
        form.view.Clear();
        state.ResumeTiming();
        benchmark::DoNotOptimize(form.view.Layout(form.store, form.state, 240));
        form.view.ShowArea(0, platform::kClientHeight);
    }
}

// Scrolling a page at a time from the top of the form to its end.
void ScrollThroughForm(benchmark::State& state) {
    Fixture form(static_cast<int>(state.range(0)));
    const int height = form.view.Layout(form.store, form.state, 240);
    int pages = 0;
    for (auto _ : state) {
        for (int top = 0; top < height; top += platform::kClientHeight, ++pages) {
            form.view.ShowArea(top, top + platform::kClientHeight);
        }
    }
    state.counters["per_page"] = benchmark::Counter(
        static_cast<double>(pages), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BuildFormNodes(benchmark::State& state) {
    const std::vector<FormElement> elements = Elements(static_cast<int>(state.range(0)));
    NodeStore store;
    store.Create((fs::temp_directory_path() / "MyHeapBuild.dat").string());
    for (auto _ : state) {
        store.Reset();
        FormState form;
        benchmark::DoNotOptimize(BuildForm(store, elements, form));
    }
}

// Reading a reply of that many elements, from the file to the elements.
void ReadFormReply(benchmark::State& state) {
    std::string reply =
        "<?xml version=\"1.0\"?><methodResponse><params><param><value><struct>"
        "<member><name>function</name><value><string>F</string></value></member>"
        "<member><name>data</name><value><struct><member><name>single</name><value><array><data>";
    for (int i = 0; i < state.range(0); ++i) {
        reply +=
            "<value><struct><member><name>type</name><value><string>static text</string>"
            "</value></member><member><name>name</name><value><string>t" +
            std::to_string(i) +
            "</string></value></member><member><name>title</name><value><string>Element " +
            std::to_string(i) + "</string></value></member></struct></value>";
    }
    reply +=
        "</data></array></value></member></struct></value></member></struct></value></param>"
        "</params></methodResponse>";
    const fs::path file = fs::temp_directory_path() / "browser_benchmark_reply.xml";
    if (FILE* out = std::fopen(file.c_str(), "wb")) {
        std::fwrite(reply.data(), 1, reply.size(), out);
        std::fclose(out);
    }
    for (auto _ : state) {
        ReplySession session;
        Reply read;
        benchmark::DoNotOptimize(ReadReply(file, session, read));
    }
    fs::remove(file);
}

BENCHMARK(LayOutForm)->Arg(200)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(ScrollThroughForm)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BuildFormNodes)->Arg(200)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadFormReply)->Arg(200)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace qarn::browser

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

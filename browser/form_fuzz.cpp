// Fuzzer of the forms the RIR server sends: every input is a reply file, read,
// built into the nodes of the form, laid out as the form's controls (offscreen),
// filled with a measurement, a spectrum and an identification result, checked
// and written back as the next request, as the browser does with a reply.
// Beyond not crashing: the store is reset empty after every form.

#include <QApplication>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <string>

#include "browser/browser_window.h"
#include "browser/form_builder.h"
#include "browser/form_view.h"
#include "browser/reply_reader.h"
#include "browser/request_writer.h"
#include "platform/gui/test_app.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/input_file.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    qarn::platform::TestApp();
    return 0;
}

namespace qarn::browser {
namespace {

constexpr char kIdentificationResult[] =
    "medical Tc99m###nuclear U235###industrial Cs137, Co60###normal K40###not_category X###";

void ShowAndSendForm(const uint8_t* data, size_t size) {
    const auto file = test::WriteFuzzInputFile("form-fuzz.xml", data, size);
    ReplySession session{"session", "Sentravix.Start"};
    Reply reply;
    if (!ReadReply(file, session, reply) || reply.isFault) {
        return;
    }
    NodeStore store;
    test::FuzzCheck(store.Create(test::FuzzFilePath("MyHeap.dat").string()));
    FormState state;
    state.multiSelection = reply.multiSelection;
    if (BuildForm(store, reply.elements, state)) {
        static QWidget* canvas = [] {
            auto* widget = new QWidget;
            widget->setFont(BrowserFont());
            widget->resize(227, 268);
            return widget;
        }();
        FormView view(canvas, test::FuzzFilePath("file.tmp"), {});
        const int height = view.Layout(store, state, 240);
        view.ShowArea(0, height);
        view.FillMeasurement(QStringLiteral("0.12 uSv/h"));
        view.FillSpectrum(QString::fromStdString(file.string()), kNoOffset);
        view.FillIdentification(QString::fromLatin1(kIdentificationResult));
        view.Check(nullptr);
        std::string request;
        EncodeRequest(store, {session.method, session.sessionId, true}, &view,
                      "2026-06-22T10:00:00+03:00", request);
        view.Clear();
    }
    test::FuzzCheck(store.Reset());
    test::FuzzCheck(store.ListHead() == kNoOffset);
}

}  // namespace
}  // namespace qarn::browser

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qarn::browser::ShowAndSendForm(data, size);
    return 0;
}

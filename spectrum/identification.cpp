/*
 * Runs the nuclide identification on a worker thread and brings its result back to the
 * user-interface thread. Start hands the worker a copy of the request; the worker runs the
 * library, parses the report, assigns the categories and posts an Outcome; Finish then drops it,
 * or shows it in the result field or on the report screen. One run goes at a time, and one more
 * may wait in m_pending. The library is shared with the check at connection, which therefore waits
 * for the worker first.
 */
#include "spectrum/identification.h"

#include <QString>
#include <algorithm>
#include <chrono>
#include <new>
#include <thread>

#include "link/text_format.h"
#include "platform/gui/message_box.h"
#include "platform/gui/ui_thread.h"
#include "platform/shell/shell_api.h"
#include "spectrum/categories.h"
#include "spectrum/identification_settings.h"
#include "spectrum/identify_log.h"
#include "spectrum/readout.h"
#include "spectrum/reported_nuclides.h"
#include "spectrum/spectrum_state.h"
#include "ui/frame/screen_numbers.h"
#include "ui/frame/services.h"
#include "ui/kit/controls.h"

namespace qarn::spectrum {

namespace {

constexpr int kTextErrorCaption = 40117;
// The labels of the categories in the result field, by category.
constexpr std::array<int, kCategoryCount> kCategoryLabels = {40157, 40153, 40154, 40155, 40156};
constexpr const char* kCategoryNames[kCategoryCount] = {"not categorised", "nuclear", "medical",
                                                        "industrial", "natural"};

std::array<QString, kCategoryCount> CategoryLabels(const frame::Services& services) {
    std::array<QString, kCategoryCount> labels;
    for (size_t i = 0; i < labels.size(); ++i)
        labels[i] = services.Text(kCategoryLabels[i]);
    return labels;
}

// Multi-line fields break lines at "\n".
QString Displayed(QString text) {
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// Words the outcome for the log. The order of the checks matters: a nonzero result rules out the
// rest, and a result of 0 that was not read means the run was told to stop before its report was
// parsed.
std::string Found(int result, bool read, const std::vector<IdentifiedNuclide>& nuclides) {
    if (result != 0)
        return "the library could not be loaded";
    if (!read)
        return "its report was not read";
    if (nuclides.empty())
        return "no nuclides";
    std::string text;
    for (const IdentifiedNuclide& nuclide : nuclides) {
        if (!text.empty())
            text += ", ";
        const int category = std::clamp(nuclide.category, 0, kCategoryCount - 1);
        text += QString::fromStdU16String(nuclide.name).toStdString() + " (" +
                CertaintyText(nuclide.certainty) + ", " + kCategoryNames[category] + ")";
    }
    return text;
}

}  // namespace

// Both buffers have the same size because Finish swaps them: the report last kept becomes the
// buffer the next run writes into.
Identification::Identification()
    : m_report(kReportBufferSize, u'\0'), m_runReport(kReportBufferSize, u'\0') {}

// Start clears m_underWay again when the worker does not start, so returning it tells the caller
// whether a run really began.
bool Identification::StartQuick(frame::Services& services, IdentificationRequest request) {
    if (m_underWay)
        return false;
    Start(services, {Purpose::kQuick, services.Screens().CurrentScreen(), std::move(request), {}});
    return m_underWay;
}

// The screen is noted when the command is given, as Finish later compares it with the current one.
// There is room for one waiting run: a further command replaces it.
void Identification::StartReport(frame::Services& services, IdentificationRequest request) {
    Run run{Purpose::kReport, services.Screens().CurrentScreen(), std::move(request), {}};
    if (m_underWay) {
        // Another command: the run under way is cancelled and this one follows it.
        Cancel(services);
        m_pending = std::move(run);
        return;
    }
    Start(services, std::move(run));
}

// Only asks for the stop. m_underWay stays true until Finish has come in for this run, so no new
// run starts in between.
void Identification::Cancel(frame::Services& services) {
    if (!m_underWay)
        return;
    m_cancelled = true;
    services.IdentificationWorker().RequestStop();
}

void Identification::Start(frame::Services& services, Run run) {
    frame::Worker& worker = services.IdentificationWorker();
    // The last run handed its result over as its thread's last step.
    while (worker.Running())
        std::this_thread::yield();
    // The run keeps the counts it began with, while the worker gets its own copy of the request,
    // whose counts may change. Finish needs the unchanged set to tell whether the record still
    // holds the same spectrum.
    run.original = run.request.counts;
    IdentificationRequest request = run.request;
    const std::filesystem::path setupPath = services.Files().identifySetup;
    const std::filesystem::path categoryFile = services.Files().categoryFile;
    std::shared_ptr<Identification> self = shared_from_this();
    frame::Services* owner = &services;
    m_current = std::move(run);
    m_underWay = true;
    m_cancelled = false;
    const bool started = worker.Start([self, owner, request = std::move(request), setupPath,
                                       categoryFile](const std::atomic<bool>& stop) mutable {
        const auto begin = std::chrono::steady_clock::now();
        SetupFile setup(setupPath, &self->m_setupEdits);
        // A request with a language writes it to the setup before the run, and English is set
        // again afterwards, so the choice lasts for this run only.
        if (request.language)
            setup.SetSetupValues(LanguageSetupValues(*request.language));
        Outcome outcome;
        outcome.result = RunIdentification(self->m_library, setup, request, self->m_runReport);
        if (request.language)
            setup.SetSetupValues(LanguageSetupValues(ReportLanguage::kEnglish));
        if (outcome.result == 0 && !stop) {
            outcome.read = true;
            try {
                outcome.nuclides = ParseIdentifiedNuclides(self->m_runReport.data());
                AssignCategories(outcome.nuclides, categoryFile, link::Pause);
            } catch (const std::bad_alloc&) {
                outcome.nuclides.clear();
                outcome.memoryError = true;
            }
        }
        outcome.counts = std::move(request.counts);
        outcome.milliseconds =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin)
                .count();
        // The posted call must not keep the object alive, so it holds a weak pointer, and a result
        // that finds no Identification is discarded. owner is a plain pointer: the services have
        // to outlive the call.
        std::weak_ptr<Identification> weak = self;
        platform::PostToUi([weak, owner, outcome = std::move(outcome)]() mutable {
            if (std::shared_ptr<Identification> identification = weak.lock())
                identification->Finish(*owner, std::move(outcome));
        });
    });
    if (!started) {
        m_underWay = false;
        m_current.reset();
    }
}

void Identification::Finish(frame::Services& services, Outcome outcome) {
    if (!m_current)
        return;
    const Run run = std::move(*m_current);
    m_current.reset();
    m_underWay = false;
    const bool dropped = m_cancelled || services.IdentificationWorker().StopRequested() ||
                         services.Screens().CurrentScreen() != run.screen;
    qCInfo(lcIdentify, "identification run of %.1f ms: %s%s", outcome.milliseconds,
           Found(outcome.result, outcome.read, outcome.nuclides).c_str(),
           dropped ? " (dropped: cancelled, or its screen was left)" : "");
    // Takes back the wait cursor that IdentifyCommand set; a dropped run needs this as well, so it
    // stands outside the test below.
    if (run.purpose == Purpose::kReport)
        platform::RestoreCursor();
    if (!dropped) {
        // Only a kept run replaces m_report; a dropped one leaves its text in m_runReport, to be
        // overwritten by the next.
        m_report.swap(m_runReport);
        // The record takes the counts as the run left them, unless it holds
        // another spectrum by now.
        SpectrumState* spectrum = services.Find<SpectrumState>();
        const std::span<uint32_t> counts =
            spectrum ? spectrum->record.Counts() : std::span<uint32_t>();
        // The comparison covers lengths as well as values, so a spectrum that gained even one
        // count since the start stays as it is. The second size test guards the copy, as the run's
        // counts must fit the record exactly.
        if (outcome.result == 0 && std::ranges::equal(counts, run.original) &&
            outcome.counts.size() == counts.size())
            std::ranges::copy(outcome.counts, counts.begin());
        // The memory error comes first: its result is 0 and its list is empty, which would
        // otherwise be shown as a run that found no nuclides.
        if (outcome.memoryError)
            services.MessageBox(QStringLiteral("Memory error!"), services.Text(kTextErrorCaption),
                                QARN_MB_OK | QARN_MB_ICONERROR);
        else if (run.purpose == Purpose::kQuick)
            TakeQuickResult(services, outcome, run.request.accumulationTime);
        else if (outcome.result == 0)
            services.Screens().Open(frame::kScreenReport);
    }
    if (m_pending) {
        Run next = std::move(*m_pending);
        m_pending.reset();
        // The command that asked for it was given on a screen that is gone: dropped.
        if (next.screen != services.Screens().CurrentScreen()) {
            platform::RestoreCursor();
            return;
        }
        platform::ShowWaitCursor();
        Start(services, std::move(next));
    }
}

void Identification::TakeQuickResult(frame::Services& services, const Outcome& outcome,
                                     int32_t accumulationTime) {
    // A library failure leaves the field as it was; the next run tries again.
    SpectrumState* spectrum = services.Find<SpectrumState>();
    if (outcome.result != 0 || !spectrum)
        return;
    std::u16string& reported = spectrum->reportedNuclides;
    // The list and the text are worked out before the test for a send, so reportedNuclides is
    // brought up to date even when the fields may not be touched.
    PruneReportedList(reported, outcome.nuclides);
    const QString text =
        outcome.nuclides.empty()
            ? EmptyResultText()
            : ResultText(ShownByCategory(reported, outcome.nuclides), CategoryLabels(services));
    // The network send owns the screen while it runs.
    if (services.SendingWorker().Running())
        return;
    kit::SetTextIfChanged(services.Controls().ById(kIdentificationResultControl), Displayed(text));
    if (services.Program().SimpleMode()) {
        // 3725 seconds give 3725 / 3600 = 1, 62 % 60 = 2 and 3725 % 60 = 5, shown as 01:02:05; a
        // negative time counts as 0.
        const int32_t seconds = std::max(0, accumulationTime);
        kit::SetTextIfChanged(
            services.Controls().ById(kIdentificationTimeControl),
            QString::fromStdString(link::FormatText("%02d:%02d:%02d", seconds / 3600,
                                                    seconds / 60 % 60, seconds % 60)));
    }
}

// Creates the object on first use. It has to be owned by a shared pointer, because Start calls
// shared_from_this(); the reference returned relies on the services keeping the object they were
// provided with.
Identification& IdentificationOf(frame::Services& services) {
    if (Identification* identification = services.Find<Identification>())
        return *identification;
    auto identification = std::make_shared<Identification>();
    services.Provide(identification);
    return *identification;
}

bool StartQuickIdentification(frame::Services& services) {
    Identification& identification = IdentificationOf(services);
    SpectrumState* spectrum = services.Find<SpectrumState>();
    // Tested before the post-processing, so a request that is turned down leaves the spectrum
    // untouched.
    if (identification.RunUnderWay() || !spectrum)
        return false;
    PostProcessFullSpectrum(*spectrum, services.Instrument());
    return identification.StartQuick(
        services, MakeIdentificationRequest(*spectrum, services.Instrument(), services.Program(),
                                            services.Files()));
}

bool IdentificationUnderWay(frame::Services& services) {
    return IdentificationOf(services).RunUnderWay();
}

void CancelIdentification(frame::Services& services) {
    IdentificationOf(services).Cancel(services);
}

void IdentifyCommand(frame::Services& services) {
    SpectrumState* spectrum = services.Find<SpectrumState>();
    if (!spectrum)
        return;
    platform::ShowWaitCursor();
    if (services.Program().instrumentMode == state::kModeSpectrum) {
        // The accumulation goes on: the spectrum is read, not stopped.
        std::optional<link::InstrumentCommands> commands = services.Commands();
        if (!commands || !ReadFullSpectrum(*commands, spectrum->record)) {
            platform::RestoreCursor();
            return;
        }
        PostProcessFullSpectrum(*spectrum, services.Instrument());
    }
    IdentificationRequest request = MakeIdentificationRequest(*spectrum, services.Instrument(),
                                                              services.Program(), services.Files());
    request.language = services.Program().languageBase == state::kLanguageRussian
                           ? ReportLanguage::kRussian
                           : ReportLanguage::kEnglish;
    IdentificationOf(services).StartReport(services, std::move(request));
}

// Returns false and leaves summary alone when there is no report or it names no nuclides. The
// category file is read again on the calling thread, which may take two pauses of 100 ms if the
// file is busy.
bool BuildCategorySummary(frame::Services& services, std::u16string& summary) {
    const std::u16string_view report = IdentificationOf(services).LastReport();
    if (report.empty())
        return false;
    std::vector<IdentifiedNuclide> nuclides = ParseIdentifiedNuclides(report);
    SpectrumState* spectrum = services.Find<SpectrumState>();
    std::u16string unkept;
    std::u16string& reported = spectrum ? spectrum->reportedNuclides : unkept;
    PruneReportedList(reported, nuclides);
    if (nuclides.empty())
        return false;
    AssignCategories(nuclides, services.Files().categoryFile, link::Pause);
    summary = CategorySummaryText(ShownByCategory(reported, nuclides));
    return true;
}

int CheckIdentificationAtConnection(frame::Services& services) {
    // The library serves one caller at a time: a run still under way ends first.
    services.IdentificationWorker().CancelAndWait();
    Identification& identification = IdentificationOf(services);
    const link::SettingsRecord& settings = services.Instrument().record;
    const double fwhm1 = settings.fwhm1;
    const double fwhm2 = settings.fwhm2;
    if (SpectrumState* spectrum = services.Find<SpectrumState>()) {
        spectrum->record.fwhm1 = fwhm1;
        spectrum->record.fwhm2 = fwhm2;
    }
    SetupFile setup = identification.Setup(services.Files());
    // The setup object goes into the load below, so the connection's values have to be in it by
    // then.
    setup.SetSetupValues(ConnectionSetupValues(settings));
    const int result = identification.Library().LoadIdentificationLibrary(
        IdentificationFilesOf(services.Files(), services.Settings().library), fwhm1, fwhm2, setup);
    qCInfo(lcIdentify, "identification library checked at connection: %d", result);
    return result;
}

}  // namespace qarn::spectrum

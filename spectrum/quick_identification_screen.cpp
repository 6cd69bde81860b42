// The quick identification (26): while the instrument accumulates, the poll
// step reads the quick spectrum every 15 s and, once its statistic has fallen
// to 62.5 % of what the last run started on (at the latest after 60 s), reads
// the spectrum in full and starts an identification on the worker. The
// result field shows the nuclides found, by category.

#include <QFontMetrics>
#include <QProgressBar>

#include "link/text_format.h"
#include "platform/clock/clock.h"
#include "platform/gui/main_window.h"
#include "spectrum/identification.h"
#include "spectrum/identification_reporting.h"
#include "spectrum/identification_screens.h"
#include "spectrum/readout.h"
#include "spectrum/record.h"
#include "spectrum/spectrum_state.h"
#include "ui/frame/screen_numbers.h"
#include "ui/frame/services.h"
#include "ui/kit/menu_bar.h"
#include "ui/kit/shared_objects.h"

namespace qarn::spectrum {

namespace {

constexpr int kTextTime = 40143;
constexpr int kTextStatistic = 40144;

constexpr int kTimeLabel = 60521;
constexpr int kStatisticLabel = 60522;
constexpr int kTimeValue = 60524;
constexpr int kStatisticValue = 60525;
constexpr int kProgress = 60526;

constexpr int kCmdIsotopeLibrary = 20007;
constexpr int kCmdStartNew = 20001;

// Compared with elapsed whole seconds times 1000, and only when a poll comes round. With a poll
// every 2 s a readout due at 15 s happens at about 16 s.
constexpr int kQuickReadoutEveryMs = 15000;
constexpr int64_t kLatestRunSeconds = 60;
constexpr double kStatisticDrop = 0.625;
constexpr int kProgressBarHeight = 10;

// Whole seconds, the fraction dropped. Only differences of two such values are used, so the
// starting point of the tick count does not matter.
int64_t TickSeconds() {
    return platform::TheClock().TickCount() / 1000;
}

// Lays the screen out from the bottom up: the row of values, the row of captions above it, the
// progress bar above that. The result field gets whatever height is left, so a larger font takes
// its space from the result.
bool Paint(frame::Services& services) {
    kit::ScreenControls& controls = services.Controls();
    const QFont* font = kit::SharedFont(kit::kFont14Bold);
    // One row is the font height plus a tenth, in integer arithmetic: a height of 20 gives 22.
    // Without the shared font 18 stands in, so the layout still works.
    const int row = font ? QFontMetrics(*font).height() * 11 / 10 : 18;
    const int half = platform::kScreenWidth / 2;
    const int valuesTop = platform::kClientHeight - row;
    const int labelsTop = valuesTop - 1 - row;
    const int barTop = labelsTop - kProgressBarHeight;

    kit::ControlDescription& result =
        controls.AddField(kIdentificationResultControl, 'i', QString(9, QChar(u'\n')));
    result.right = platform::kScreenWidth;
    result.bottom = barTop - 3;
    kit::ControlDescription& bar = controls.AddField(kProgress, 'g');
    bar.extra = 100;
    bar.top = barTop;
    bar.right = platform::kScreenWidth;
    bar.bottom = barTop + kProgressBarHeight;
    const auto place = [&](kit::ControlDescription& d, int left, int top) {
        d.left = left;
        d.right = left + half;
        d.top = top;
        d.bottom = top + row;
    };
    place(controls.AddLabel(kTimeLabel, services.Text(kTextTime), 'c'), 0, labelsTop);
    place(controls.AddLabel(kStatisticLabel, services.Text(kTextStatistic), 'c'), half, labelsTop);
    place(controls.AddLabel(kTimeValue, QStringLiteral("00:00"), 'c'), 0, valuesTop);
    place(controls.AddLabel(kStatisticValue, QStringLiteral("99 %"), 'c'), half, valuesTop);
    return services.BuildControls();
}

// qobject_cast yields null for a missing control as well as for one of another type, and the value
// is then dropped.
void SetProgress(frame::Services& services, int value) {
    if (auto* bar = qobject_cast<QProgressBar*>(services.Controls().ById(kProgress)))
        bar->setValue(value);
}

// One exchange of the full readout per poll step, so that the screen stays
// responsive while the blocks come in; the identification starts on the
// spectrum once it is whole.
frame::PollResult StepFullReadout(frame::Services& services, SpectrumState& spectrum) {
    // Poll calls this only while quickReadout is set, and the code relies on that. Each way out
    // other than kContinue resets it, so that the next poll goes back to the quick readings
    // instead of stepping a finished readout.
    std::optional<link::InstrumentCommands> commands = services.Commands();
    if (!commands) {
        spectrum.quickReadout.reset();
        return frame::PollResult::kFailed;
    }
    switch (spectrum.quickReadout->readout.Step(*commands)) {
        case FullReadout::Progress::kMore:
            return frame::PollResult::kContinue;
        case FullReadout::Progress::kFailed:
            spectrum.quickReadout.reset();
            return frame::PollResult::kRearm;
        case FullReadout::Progress::kRead:
            break;
    }
    // TakeRecord replaces the whole record, so the statistic has to be written after it, and both
    // have to be fetched before reset() destroys the readout that holds them. From here on
    // lastStatistic is the value the next run is measured against.
    spectrum.record = spectrum.quickReadout->readout.TakeRecord();
    spectrum.record.lastStatistic = spectrum.quickReadout->statistic;
    spectrum.quickReadout.reset();
    StartQuickIdentification(services);
    return frame::PollResult::kRearm;
}

// The order of the checks matters. A full readout in progress comes first, then a running
// identification, and only when neither is there do the clock, the bar and the quick reading get
// their turn.
frame::PollResult Poll(frame::Services& services) {
    state::ProgramState& program = services.Program();
    SpectrumState* spectrum = services.Find<SpectrumState>();
    if (program.instrumentMode != state::kModeSpectrum || !spectrum)
        return frame::PollResult::kFailed;
    if (spectrum->quickReadout)
        return StepFullReadout(services, *spectrum);
    if (IdentificationUnderWay(services))
        return frame::PollResult::kRearm;
    QuickIdentificationTiming& timing = spectrum->timing;
    // c counts from the start of the present round, totalSeconds holds the rounds before it. With
    // 70 s behind and c = 25 the field shows 95 s as 01:35. Minutes are not carried into hours:
    // 3700 s reads 61:40.
    const int64_t c = TickSeconds() - timing.startSecond;
    const int64_t shown = timing.totalSeconds + c;
    kit::SetTextIfChanged(
        services.Controls().ById(kTimeValue),
        QString::fromStdString(link::FormatText("%.2d:%.2d", int(shown / 60), int(shown % 60))));
    // The bar fills over kLatestRunSeconds: c = 15 leaves 45 s, 45000 / 600 = 75, so it stands at
    // 25. Beyond 60 s it stays at 100.
    SetProgress(services, c <= kLatestRunSeconds
                              ? 100 - static_cast<int>((kLatestRunSeconds - c) * 1000 / 600)
                              : 100);

    // A new round moves startSecond, so c falls behind the time noted in the old one: a mark of
    // 30000 against c = 2 would hold off the next reading for 45 s. Back at 0 it is due 15 s into
    // the round.
    if (c * 1000 < timing.lastQuickReadoutMs)
        timing.lastQuickReadoutMs = 0;
    if (c * 1000 - timing.lastQuickReadoutMs < kQuickReadoutEveryMs)
        return frame::PollResult::kRearm;
    std::optional<link::InstrumentCommands> commands = services.Commands();
    if (!commands)
        return frame::PollResult::kFailed;
    spectrum->readoutCompression = 8;
    // A failed reading leaves lastQuickReadoutMs as it was, so the next poll tries again at once
    // instead of waiting another 15 s.
    switch (ReadQuickSpectrum(*commands, *spectrum, services.Instrument(), 0, 0)) {
        case QuickReadout::kStopped:
            return frame::PollResult::kFailed;
        case QuickReadout::kFailed:
            return frame::PollResult::kRearm;
        case QuickReadout::kRead:
            break;
    }
    timing.lastQuickReadoutMs = c * 1000;

    SpectrumRecord& record = spectrum->record;
    const int statistic = SpectrumStatistic(record.channels, record.channelCount);
    if (statistic < record.lastStatistic)
        kit::SetTextIfChanged(services.Controls().ById(kStatisticValue),
                              QString::fromStdString(link::FormatText("%.2d %%", statistic)));
    // With a last statistic of 80 the limit is 50: 51 waits, 50 starts a run. From 60 s on the
    // value no longer matters, but it still takes a successful quick reading to get here.
    if (c < kLatestRunSeconds && statistic > kStatisticDrop * record.lastStatistic)
        return frame::PollResult::kRearm;

    // The round's seconds move into totalSeconds as its start is set anew, so the time shown goes
    // on counting while c begins at 0 for the next round.
    timing.startSecond = TickSeconds();
    timing.totalSeconds += c;
    spectrum->readoutCompression = 1;
    // FullReadout works on a copy, so the quick spectrum stays in the record until the full one is
    // whole. The statistic travels along because it becomes lastStatistic only if the readout
    // succeeds.
    spectrum->quickReadout.emplace(
        QuickIdentificationReadout{FullReadout(record), static_cast<uint8_t>(statistic)});
    return frame::PollResult::kContinue;
}

// Mode and goal change only once BringIntoSearch has succeeded, and before the screen opens. If a
// step before that fails, the program state stays as it was.
void StartNew(frame::Services& services) {
    if (!services.Screens().Table().Built(frame::kScreenPreAccumulation))
        return;
    std::optional<link::InstrumentCommands> commands = services.Commands();
    if (!commands || !commands->BringIntoSearch())
        return;
    services.Program().instrumentMode = state::kModeSpectrum;
    services.Program().accumulationGoal = state::kGoalQuickIdentification;
    services.Screens().Open(frame::kScreenPreAccumulation);
}

// Whatever the user asks for next, neither the run nor the readout under way
// is wanted.
void StopWhatIsUnderWay(frame::Services& services) {
    CancelIdentification(services);
    if (SpectrumState* spectrum = services.Find<SpectrumState>())
        spectrum->quickReadout.reset();
}

// Returns true for the commands it takes, even if the work behind them could not be done, for
// example when no IdentificationReporting is present. In each case the run is stopped before
// anything else is opened or sent.
bool Handle(frame::Services& services, const platform::Message& message) {
    if (message.kind != platform::MessageKind::Command)
        return false;
    switch (message.id) {
        case kCmdIsotopeLibrary:
            StopWhatIsUnderWay(services);
            services.Screens().Open(frame::kScreenIsotopeLibrary);
            return true;
        case kCmdStartNew:
            StopWhatIsUnderWay(services);
            StartNew(services);
            return true;
        case kit::kCmdSendToRir:
            StopWhatIsUnderWay(services);
            if (IdentificationReporting* reporting = services.Find<IdentificationReporting>())
                reporting->SendToRir(services);
            return true;
        default:
            return false;
    }
}

}  // namespace

frame::ScreenDefinition QuickIdentificationScreen() {
    return {.number = frame::kScreenIdentification,
            .name = "identification accumulation",
            .pollIntervalMs = 2000,
            .root = true,
            .pollStep = frame::PollStep::kIdentificationAccumulation,
            .menu =
                [](const kit::MenuBarState& s) {
                    return kit::MenuAndModeKeys(s, kit::IdentificationPopup(s));
                },
            .paint = Paint,
            .handle = Handle,
            .poll = Poll,
            .modeMenu = true};
}

}  // namespace qarn::spectrum

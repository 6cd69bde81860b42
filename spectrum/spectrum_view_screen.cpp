// The spectrum accumulation and view (25): the current spectrum as a filled
// graph with its marker, the marker's position and counts and the
// accumulation time under it; the marker keys, taps and zoom keys; the
// accumulation's poll step; and the commands of the screen's menu.

#include <QWidget>

#include "link/text_format.h"
#include "platform/gui/main_window.h"
#include "platform/shell/shell_api.h"
#include "spectrum/accumulation_commands.h"
#include "spectrum/auto_calibration_run.h"
#include "spectrum/identification.h"
#include "spectrum/peak_fit.h"
#include "spectrum/readout.h"
#include "spectrum/reference_lines.h"
#include "spectrum/spectrum_plot.h"
#include "spectrum/spectrum_reporting.h"
#include "spectrum/spectrum_state.h"
#include "spectrum/spectrum_store.h"
#include "spectrum/spectrum_view.h"
#include "spectrum/view_screens.h"
#include "ui/frame/screen_numbers.h"
#include "ui/frame/services.h"
#include "ui/kit/menu_bar.h"
#include "ui/kit/shared_objects.h"

namespace qarn::spectrum {

namespace {

// Controls.
constexpr int kGraph = 60250;
constexpr int kMarkerLabel = 60251;
constexpr int kMarkerPosition = 60252;
constexpr int kMarkerCounts = 60253;
constexpr int kTimeLabel = 60254;
constexpr int kTime = 60255;

// Commands of the spectrum popup.
constexpr int kCmdChannelEnergy = 20002;
constexpr int kCmdLinearLog = 20003;
constexpr int kCmdZoomReset = 20004;
constexpr int kCmdIdentify = 20005;
constexpr int kCmdReportOptions = 20006;
constexpr int kCmdIsotopeLibrary = 20007;
constexpr int kCmdDelete = 20008;
constexpr int kCmdStopAccumulation = 20009;
constexpr int kCmdContinueAccumulation = 20010;
constexpr int kCmdViewLibrary = 20011;
constexpr int kCmdSaveSpectrum = 20012;
constexpr int kCmdSpectrumInfo = 20013;
constexpr int kCmdPeakInfo = 20014;
constexpr int kCmdReferenceLines = 20015;

constexpr int kTextError = 40117;
constexpr int kTextSec = 40206;
constexpr int kTextNone = 40212;
constexpr int kTextCounts = 40213;
constexpr int kTextKeV = 40214;
constexpr int kTextChannels = 40215;
constexpr int kTextAccumulationTime = 40216;
constexpr int kTextMarker = 40217;
constexpr int kTextPeakInfo = 40405;
constexpr int kTextPeakNotFound = 40406;

constexpr int kAccumulationPollMs = 10000;

// What the screen keeps between its messages: the spectrum it shows, the
// reference lines, and the plot the last drawing laid out.
struct ViewScreen {
    // The same object the other spectrum screens and the services' slot hold, so its contents can
    // change between two messages of this screen.
    std::shared_ptr<SpectrumState> spectrum;
    // Shared with the reference lines screen; a choice made there appears at the next Draw.
    std::shared_ptr<ReferenceLines> references;
    // Empty until a layout has succeeded. Later failures leave the previous plot here.
    std::optional<SpectrumPlot> plot;
};

// A continued accumulation is not included, although it is polled. Code that decides about the
// poll timer therefore has to ask Polls instead.
bool Accumulating(int instrumentMode) {
    return instrumentMode == state::kModeSpectrum ||
           instrumentMode == state::kModeAutoCalibrationAccumulation;
}

// The accumulation view polls while the instrument accumulates or was asked to go on.
bool Polls(int instrumentMode) {
    return Accumulating(instrumentMode) || instrumentMode == state::kModeSpectrumContinued;
}

// The second popup depends on whether an accumulation runs, which is why the menu bar has to be
// rebuilt when one ends while this screen stays open.
platform::MenuBarModel Keys(const kit::MenuBarState& s) {
    return kit::Keys(
        s, kit::PopupKey(s, 40102, kit::SpectrumPopup(s)),
        kit::PopupKey(s, 40104,
                      kit::Accumulating(s) ? kit::AccumulationPopup(s) : kit::ModePopup(s)));
}

// Reads the marker's channel, not its pixel position, so it is right only after the layout has
// brought the channel up to date.
QString PositionText(frame::Services& services, const SpectrumState& spectrum) {
    const SpectrumView& view = spectrum.view;
    if (view.channelLabels)
        return QString::number(view.markerChannel) + ' ' + services.Text(kTextChannels);
    const double energy = spectrum.calibration.EnergyOf(view.markerChannel);
    return QString::fromStdString(link::FormatText("%.1f", energy)) + ' ' + services.Text(kTextKeV);
}

// An accumulation time of zero is shown as the "none" text instead of a number of seconds.
QString TimeText(frame::Services& services, const SpectrumRecord& record) {
    if (record.accumulationTime < 1)
        return services.Text(kTextNone);
    return QString::number(record.accumulationTime) + ' ' + services.Text(kTextSec);
}

// DrawSpectrum: lays the spectrum out on the graph, repaints it and fills the cells.
void Draw(frame::Services& services, ViewScreen& screen) {
    QWidget* graph = services.Controls().ById(kGraph);
    if (!graph)
        return;
    SpectrumState& spectrum = *screen.spectrum;
    // The layout has to come before the cells are filled: it derives the marker's channel from its
    // pixel position, and the position and counts texts below read the result from the view.
    std::optional<SpectrumPlot> plot =
        LayOutSpectrum(spectrum.record, spectrum.view, spectrum.calibration,
                       screen.references->Shown(), graph->size());
    // Without a layout the old plot and the old cell texts both stay, so they keep matching each
    // other.
    if (!plot)
        return;
    screen.plot = std::move(plot);
    // Puts the drawing into words on the widget. The repaint benchmark looks here for the nuclide
    // whose lines are shown.
    graph->setAccessibleDescription(DescribeSpectrum(spectrum.view, *screen.plot));
    // Only schedules a paint event; the graph's paint callback then draws the stored plot, which
    // therefore has to be in place by now.
    graph->update();
    kit::SetTextIfChanged(services.Controls().ById(kMarkerPosition),
                          PositionText(services, spectrum));
    kit::SetTextIfChanged(
        services.Controls().ById(kMarkerCounts),
        QString::number(spectrum.view.markerCounts) + ' ' + services.Text(kTextCounts));
    kit::SetTextIfChanged(services.Controls().ById(kTime), TimeText(services, spectrum.record));
}

// The redraw request, posted to the window as every view change does.
void RequestRedraw(frame::Services& services) {
    // Nothing is drawn here. The posted message comes back to Handle, which calls Draw, so marker,
    // zoom and scale changes all take the same way to the screen.
    if (platform::MainWindow* window = services.Window())
        window->PostRedraw(services.Controls().ById(kGraph));
}

bool Paint(frame::Services& services, const std::shared_ptr<ViewScreen>& screen) {
    const SpectrumState& spectrum = *screen->spectrum;
    // A spectrum that came from no file is titled with its date text.
    services.Screens().SetTitleOverride(QString::fromStdU16String(
        spectrum.fileName.empty() ? spectrum.record.dateText : spectrum.fileName));
    // The screen's definition asks for polling every 10 s; a held or stored spectrum has nothing
    // to poll, so the interval is switched off for it.
    if (!Polls(services.Program().instrumentMode))
        services.Screens().SetPollInterval(0);

    kit::ScreenControls& controls = services.Controls();
    const QFont* font = kit::SharedFont(kit::kFont14Bold);
    // Row height follows the font, with 17 pixels as a stand-by when there is none. The graph gets
    // what three rows leave: with 17 that is the client height less 51.
    const int row = font ? kit::TextHeight(QString(), *font, 0, 'l') : 17;
    const int rows = platform::kClientHeight - 3 * row;
    const int half = platform::kScreenWidth / 2;

    kit::ControlDescription& graph = controls.Add('s', QStringLiteral("Spectrum"));
    graph.id = kGraph;
    graph.right = platform::kScreenWidth;
    graph.bottom = rows;
    graph.font = kit::SharedFont(kit::kFont14Regular);
    // The callback shares ownership of the screen's data, so the plot outlives this function. It
    // draws only the stored plot and never reads the record, so a changed spectrum shows only
    // after Draw has laid it out again.
    graph.paint = [screen](QPainter& painter, QWidget&) {
        if (screen->plot)
            PaintSpectrum(painter, *screen->plot);
    };
    // Each cell takes the left or right half of the width. Row 0 starts at the graph's lower edge
    // and row 2 ends exactly at the client's bottom. Capturing by reference is fine because the
    // lambda is used only within this call.
    auto cell = [&](int id, const QString& text, int rowIndex, bool right) {
        kit::ControlDescription& label = controls.AddLabel(id, text, right ? 'r' : 'l');
        label.left = right ? half : 0;
        label.right = right ? platform::kScreenWidth : half;
        label.top = rows + rowIndex * row;
        label.bottom = label.top + row;
    };
    cell(kMarkerLabel, services.Text(kTextMarker), 0, false);
    // The value cells start empty; Draw fills them once the widgets exist.
    cell(kMarkerPosition, QString(), 1, false);
    cell(kMarkerCounts, QString(), 1, true);
    cell(kTimeLabel, services.Text(kTextAccumulationTime), 2, false);
    cell(kTime, QString(), 2, true);
    if (!services.BuildControls())
        return false;
    // Draws directly instead of posting a request, so the screen appears with its graph and
    // values. It has to follow BuildControls, since Draw looks the widgets up by their
    // identifiers.
    Draw(services, *screen);
    // Reporting is optional. When it is there, every painting of this screen starts its send
    // interval afresh.
    if (auto* reporting = services.Find<SpectrumReporting>())
        reporting->RestartSpectrumInterval();
    return true;
}

void ShowPeakInfo(frame::Services& services, const SpectrumState& spectrum) {
    const std::span<const uint32_t> counts = spectrum.record.Counts();
    // The search starts from the channel the last drawing gave the marker. If no region is found
    // there, or the fit on it fails, the user gets the same "not found" message.
    const std::optional<PeakRegion> region = FindPeakRegion(counts, spectrum.view.markerChannel);
    const std::optional<PeakFit> fit =
        region ? FitPeak(counts, region->first, region->last) : std::nullopt;
    if (!fit) {
        services.MessageBox(services.Text(kTextPeakNotFound), services.Text(kTextError),
                            QARN_MB_OK | QARN_MB_ICONERROR);
        return;
    }
    // In keV whatever the marker is labelled in.
    const EnergyCalibration& calibration = spectrum.calibration;
    const double centre = fit->centroid;
    const auto centroid = static_cast<float>(calibration.EnergyOf(centre));
    // The width is fitted in channels and converted as the difference of two energies, so a
    // constant part of the energy scale cancels out. For a centroid of 100 and a width of 6 it is
    // the energy at 103 less the energy at 97.
    const auto fwhm = static_cast<float>(calibration.EnergyOf(centre + fit->fwhm / 2.0) -
                                         calibration.EnergyOf(centre - fit->fwhm / 2.0));
    const std::string unit = services.Text(kTextKeV).toStdString();
    const std::string text =
        link::FormatText("Centroide:\t%0.2f %s\nFWHM:\t\t%0.2f %s\n", static_cast<double>(centroid),
                         unit.c_str(), static_cast<double>(fwhm), unit.c_str());
    services.MessageBox(QString::fromStdString(text), services.Text(kTextPeakInfo),
                        QARN_MB_OK | QARN_MB_ICONINFORMATION);
}

// The spectrum is held in memory now: no more polling, the keys of a stopped
// accumulation, and the graph of the spectrum read in full.
void ShowHeldSpectrum(frame::Services& services) {
    services.StopTimer(frame::kTimerPoll);
    services.Screens().SetPollInterval(0);
    // The keys depend on whether an accumulation runs, so the instrument mode must already have
    // changed when this function is called.
    services.Screens().RebuildMenuBar(frame::kScreenAccumulation);
    RequestRedraw(services);
}

// Stopping means two things here: an auto-calibration run is brought to its completion early, the
// same one Poll triggers when the time is up, while an ordinary accumulation is read in full and
// held.
void StopOrComplete(frame::Services& services, ViewScreen& screen) {
    SpectrumState& spectrum = *screen.spectrum;
    if (services.Program().instrumentMode == state::kModeAutoCalibrationAccumulation) {
        // Only a failed completion leaves the screen from here; the other outcomes need no further
        // step.
        if (CompleteCalibrationAccumulation(services, spectrum) == CalibrationCompletion::kFailed)
            services.Screens().GoBack();
        return;
    }
    // If the stop fails, the polling, keys and graph stay as they were.
    if (StopAccumulation(services, spectrum))
        ShowHeldSpectrum(services);
}

// "Send to RIR" when the program was started for a spectrum: the spectrum
// read in full and held, written as "Spectrum.spe" for the RIR browser.
void SendToRir(frame::Services& services, SpectrumState& spectrum) {
    // Both conditions are checked before the instrument is touched, so a command that cannot be
    // carried out does not end the accumulation.
    auto* reporting = services.Find<SpectrumReporting>();
    if (!reporting || services.Program().startRequest != state::kStartSpectrum)
        return;
    const std::optional<std::filesystem::path> file = WriteRirSpectrumFile(services, spectrum);
    if (!file)
        return;
    // The screen is switched to the held spectrum only after the file exists, and before the file
    // is handed on.
    ShowHeldSpectrum(services);
    reporting->SendSpectrumToRir(*file);
}

// "Send to ORNET": a snapshot of the instrument's spectrum, held, and sent by
// the sending worker.
void SendToOrnet(frame::Services& services, SpectrumState& spectrum) {
    auto* reporting = services.Find<SpectrumReporting>();
    // Without reporting the snapshot is not even attempted, because taking it replaces the current
    // record and puts the instrument into search mode.
    if (!reporting || !TakeSpectrumSnapshot(services, spectrum))
        return;
    // TakeSpectrumSnapshot does not change the program's mode, so it is set here, ahead of
    // ShowHeldSpectrum, which picks the keys by it.
    services.Program().instrumentMode = state::kModeSpectrumHeld;
    ShowHeldSpectrum(services);
    reporting->SendSnapshotToOrnet();
}

// Returns true for every command it knows, even when the present mode rules the action out, and
// false only for unknown ones. The mode is read once, before the command runs, so the cases judge
// the state the user acted in.
bool HandleCommand(frame::Services& services, ViewScreen& screen, int command) {
    SpectrumState& spectrum = *screen.spectrum;
    const int mode = services.Program().instrumentMode;
    switch (command) {
        case kCmdChannelEnergy:
            spectrum.view.channelLabels = !spectrum.view.channelLabels;
            RequestRedraw(services);
            return true;
        case kCmdLinearLog:
            spectrum.view.logScale = !spectrum.view.logScale;
            RequestRedraw(services);
            return true;
        case kCmdZoomReset:
            // While accumulating, the reset chooses the coarsest compression so that a quick
            // readout covers as many channels as it can; otherwise it is 1.
            ResetZoom(spectrum, Accumulating(mode));
            RequestRedraw(services);
            return true;
        case kCmdPeakInfo:
            ShowPeakInfo(services, spectrum);
            return true;
        case kCmdIdentify:
            IdentifyCommand(services);
            return true;
        case kCmdReportOptions:
            services.Screens().Open(frame::kScreenReportOptions);
            return true;
        case kCmdIsotopeLibrary:
            services.Screens().Open(frame::kScreenIsotopeLibrary);
            return true;
        case kCmdViewLibrary:
            services.Screens().Open(frame::kScreenViewLibrary);
            return true;
        case kCmdReferenceLines:
            services.Screens().Open(frame::kScreenReferenceLines);
            return true;
        case kCmdStopAccumulation:
            // In any other mode the command is swallowed without effect.
            if (Accumulating(mode))
                StopOrComplete(services, screen);
            return true;
        case kCmdContinueAccumulation:
            // Only a spectrum held in memory can be continued; one opened from a file has no
            // accumulation behind it.
            if (mode == state::kModeSpectrumHeld) {
                ContinueAccumulation(services, spectrum);
                // Painted anew: the keys of an accumulation, and its poll timer.
                services.Screens().Enter(frame::kScreenAccumulation);
            }
            return true;
        case kCmdSaveSpectrum:
            // A spectrum opened from a file is not saved again under a new name; the command is
            // ignored for it.
            if (mode == state::kModeSpectrumHeld || mode == state::kModeOtherSpectrum)
                services.Screens().Open(frame::kScreenSpectrumName);
            return true;
        case kCmdDelete:
            // Excludes the accumulating modes and the two modes that allow saving, so that
            // deletion is left for spectra such as stored ones, whose file name the state holds.
            if (!Accumulating(mode) && mode != state::kModeSpectrumHeld &&
                mode != state::kModeOtherSpectrum)
                DeleteShownSpectrum(services, spectrum);
            return true;
        case kCmdSpectrumInfo:
            services.Screens().Open(frame::kScreenSpectrumInfo);
            return true;
        case kit::kCmdSendToRir:
            SendToRir(services, spectrum);
            return true;
        case kit::kCmdSendToOrnet:
            // The snapshot puts the instrument into search mode, so it is not taken while an
            // accumulation is running.
            if (!Accumulating(mode))
                SendToOrnet(services, spectrum);
            return true;
        default:
            return false;
    }
}

bool Handle(frame::Services& services, ViewScreen& screen, const platform::Message& message) {
    using platform::MessageKind;
    SpectrumView& view = screen.spectrum->view;
    switch (message.kind) {
        case MessageKind::Command:
            return HandleCommand(services, screen, message.id);
        case MessageKind::Redraw:
            Draw(services, screen);
            return true;
        case MessageKind::Tap:
            // Only the horizontal position counts. The marker's channel and counts follow when the
            // redraw is handled.
            PlaceMarker(view, message.point.x());
            RequestRedraw(services);
            return true;
        case MessageKind::KeyDown:
            switch (message.id) {
                case platform::kKeyLeft:
                case platform::kKeyRight:
                    // A held key arrives as repeated presses, and the count kept in the view makes
                    // the steps grow from 1 to 5 to 10 pixels until the key is released.
                    MoveMarker(view, message.id == platform::kKeyLeft ? -1 : 1);
                    RequestRedraw(services);
                    return true;
                case platform::kKeyUp:
                    // Up widens the window and Down narrows it. At either limit nothing has
                    // changed, so no redraw is asked for, but the key still counts as handled.
                    if (ZoomOut(*screen.spectrum))
                        RequestRedraw(services);
                    return true;
                case platform::kKeyDown:
                    if (ZoomIn(*screen.spectrum))
                        RequestRedraw(services);
                    return true;
                default:
                    return false;
            }
        case MessageKind::KeyUp:
            // Only the marker keys carry a press count; releases of other keys are passed back as
            // not handled.
            if (message.id != platform::kKeyLeft && message.id != platform::kKeyRight)
                return false;
            ReleaseMarkerKey(view);
            return true;
        default:
            return false;
    }
}

// Every 10 s while the instrument accumulates: the quick readout around the
// marker, the graph redrawn, the auto-calibration completed once its time has
// run, and the periodic spectrum send.
frame::PollResult Poll(frame::Services& services, ViewScreen& screen) {
    using frame::PollResult;
    SpectrumState& spectrum = *screen.spectrum;
    const int mode = services.Program().instrumentMode;
    // The mode may have changed since the timer was armed, so it is checked again before the
    // instrument is asked for anything.
    if (!Polls(mode))
        return PollResult::kEntered;  // not armed again
    // No command channel means no connected instrument, which ends the polling as a failure.
    auto commands = services.Commands();
    if (!commands)
        return PollResult::kFailed;
    // A quick readout covers 128 values times the compression, so 4 takes in 512 channels. The
    // marker's channel tells it where to read, which keeps the part the user looks at up to date.
    switch (ReadQuickSpectrum(*commands, spectrum, services.Instrument(),
                              QuickReadoutScale(spectrum.readoutCompression),
                              spectrum.view.markerChannel)) {
        case QuickReadout::kStopped:
            return PollResult::kFailed;
        // A single failed readout does not end the polling: this tick is given up without a
        // redraw, and the next one tries again.
        case QuickReadout::kFailed:
            return PollResult::kRearm;
        case QuickReadout::kRead:
            break;
    }
    RequestRedraw(services);
    // The check comes after the readout, so it sees the values this tick has just brought in.
    if (mode == state::kModeAutoCalibrationAccumulation &&
        CalibrationAccumulationDone(services, spectrum)) {
        // When the completion could not be read, the program's mode is looked up anew instead of
        // using the copy from the start of the tick, because the attempt itself may have cleared
        // it.
        switch (CompleteCalibrationAccumulation(services, spectrum)) {
            case CalibrationCompletion::kNotRead:
                // Again at the next tick, unless the link went down.
                return services.Program().instrumentMode == state::kModeNone ? PollResult::kFailed
                                                                             : PollResult::kRearm;
            case CalibrationCompletion::kFailed:
                return PollResult::kFailed;
            case CalibrationCompletion::kDone:
                return PollResult::kEntered;
        }
    }
    // Spectra accumulated for an auto-calibration are not sent. The call is made on every tick,
    // and the reporting decides whether a send is due.
    if (mode == state::kModeSpectrum)
        if (auto* reporting = services.Find<SpectrumReporting>())
            reporting->SendSpectrumWhenDue();
    return PollResult::kRearm;
}

}  // namespace

frame::ScreenDefinition SpectrumViewScreen(std::shared_ptr<SpectrumState> spectrum,
                                           std::shared_ptr<ReferenceLines> references) {
    // One ViewScreen serves the paint, handle and poll callbacks, each holding a share of it. The
    // plot laid out while handling one message is therefore still there for the next, for as long
    // as the definition exists.
    auto screen = std::make_shared<ViewScreen>();
    screen->spectrum = std::move(spectrum);
    screen->references = std::move(references);
    return {.number = frame::kScreenAccumulation,
            .name = "spectrum accumulation",
            .pollIntervalMs = kAccumulationPollMs,
            .root = true,
            .keepsTitleOverride = true,
            .pollStep = frame::PollStep::kAccumulation,
            .menu = Keys,
            .paint = [screen](frame::Services& services) { return Paint(services, screen); },
            .handle =
                [screen](frame::Services& services, const platform::Message& message) {
                    return Handle(services, *screen, message);
                },
            .poll = [screen](frame::Services& services) { return Poll(services, *screen); },
            .modeMenu = true};
}

}  // namespace qarn::spectrum

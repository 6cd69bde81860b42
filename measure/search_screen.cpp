// The search screens: numbers (9) and graph (10), in the advanced mode with
// the gamma and neutron count rates, in the simple mode with the count rate,
// the dose rate and the identification panel.

#include <QPainter>

#include "link/commands.h"
#include "measure/dose_rate.h"
#include "measure/measure_controls.h"
#include "measure/measure_screens.h"
#include "measure/measurement_state.h"
#include "measure/screen_layout.h"
#include "measure/search_step.h"
#include "measure/simple_mode.h"
#include "platform/gui/main_window.h"
#include "ui/frame/screen_numbers.h"
#include "ui/frame/services.h"
#include "ui/kit/shared_objects.h"

namespace qarn::measure {

namespace {

using frame::Services;

constexpr int kTextGammaCount = 40137;    // "GAMMA COUNT"
constexpr int kTextNeutronCount = 40138;  // "NEUTRON COUNT"
constexpr int kTextCps = 40139;           // "cps"
constexpr int kTextDoseRate = 40140;      // "MEASUREMENT GAMMA"

// These ids have meaning within this screen's handler: 20001 switches the view here, while the
// neutron screen uses the same number to clear its statistics.
enum Command : int {
    kSwitchView = 20001,
    kCalibration = 20002,
    kClearStatistic = 20003,
    kSoundOff = 20006,
    kCoeffGamma = 20007,
    kCoeffNeutron = 20008,
};

constexpr int kWidth = platform::kScreenWidth;
// The value column of a row and the unit column beside it.
constexpr int kValueRight = 150;
// Leaves a gap of 6 pixels after the right-aligned value, which ends at 150.
constexpr int kUnitLeft = 156;

// Lives only as long as one Paint call. The functions it stores in the controls therefore refer to
// members of the measurement state, not to the Layout, and the state must outlive those controls.
struct Layout {
    Services& services;
    MeasurementState& state;

    kit::ControlDescription& Label(int id, const QString& text, int left, int top, int right,
                                   int bottom, int font, char align = 'l') {
        return AddLabelAt(services.Controls(), id, text, {left, top, right, bottom}, font, align);
    }

    kit::ControlDescription& Graph(int id, const QString& name, int top, int bottom,
                                   kit::GraphPainter paint) {
        kit::ControlDescription& d =
            Place(services.Controls().Add('s', name), {2, top, kWidth - 2, bottom});
        // Add takes only a kind and a name, so the id is set afterwards; without it Redraw in the
        // poll step could not find the graph.
        d.id = id;
        // The brush belongs to the shared objects and is only pointed to; it stays null when they
        // do not exist.
        d.brush = kit::Shared() ? &kit::Shared()->graphBrush : nullptr;
        d.paint = std::move(paint);
        return d;
    }

    // A titled count rate: the title, the value in a large font with its
    // alarm colour, and "cps" with the error beside it.
    void CountRate(int titleText, int valueId, int errorId, int top, int height, int valueFont,
                   const ShownAlarm& alarm) {
        // Id 0 is used for fixed texts that nobody looks up later. The value and the error get
        // real ids because the poll step rewrites them.
        Label(0, services.Text(titleText), 0, top, kWidth, top + 20, kit::kFont16Bold, 'c');
        // With top 0 and height 30 the title takes 0 to 20, the value 22 to 52, "cps" 24 to 37 and
        // the error 37 to 52. The block thus ends at top + 22 + height, which whatever is placed
        // below must respect.
        const int valueTop = top + 22;
        kit::ControlDescription& value =
            Label(valueId, {}, 0, valueTop, kValueRight, valueTop + height, valueFont, 'r');
        // The alarm is stored as a function, so the control asks for the present state instead of
        // keeping the one from the time of painting.
        value.alarm = [&alarm] { return alarm.on; };
        const int half = height / 2;
        Label(0, services.Text(kTextCps), kUnitLeft, valueTop + 2, kWidth, valueTop + half,
              kit::kFont18Bold);
        Label(errorId, {}, kUnitLeft, valueTop + half, kWidth, valueTop + height, kit::kFont18Bold);
    }

    void RingGraph(int id, const QString& name, const HistoryRing& ring, int top, int bottom) {
        // The ring is captured by reference: each repaint draws what the poll step has appended
        // since, at the control's current size.
        Graph(id, name, top, bottom, [&ring](QPainter& painter, QWidget& control) {
            PaintRingGraph(painter, ring, control.width(), control.height());
        });
    }

    void DoseRate(int top) {
        Label(0, services.Text(kTextDoseRate), 0, top, kWidth, top + 20, kit::kFont16Bold, 'c');
        kit::ControlDescription& value =
            Label(kDoseRateValue, {}, 0, top + 22, kValueRight, top + 62, kit::kFont34Bold, 'r');
        // The capture binds to the alarm inside the state itself, so it remains valid after this
        // Layout is gone.
        value.alarm = [&alarm = state.doseRateAlarm] { return alarm.on; };
        Label(kDoseRateUnit, {}, kUnitLeft, top + 24, kWidth, top + 42, kit::kFont16Bold);
        Label(kDoseRateError, {}, kUnitLeft, top + 44, kWidth, top + 62, kit::kFont16Bold);
    }

    void DoseRateBar(int top, int bottom) {
        Graph(kDoseRateBar, services.Text(kTextDoseRate), top, bottom,
              [&shown = state](QPainter& painter, QWidget& control) {
                  PaintDoseRateBar(painter, shown.barDoseRate, shown.barThreshold, control.width(),
                                   control.height());
              });
    }

    void IdentificationPanel(int top) {
        // The text ends 24 pixels above the bottom and the time starts 22 above it, which leaves 2
        // pixels between them.
        Label(kIdentificationText, {}, 4, top, kWidth - 4, platform::kClientHeight - 24,
              kit::kFont14Bold);
        Label(kIdentificationTime, {}, 0, platform::kClientHeight - 22, kWidth,
              platform::kClientHeight - 2, kit::kFont16Bold, 'c');
    }
};

// Chooses the layout from the program mode, the view and the instrument kind. The poll step relies
// on the same choices when it decides which graphs to redraw.
bool Paint(Services& services, MeasurementState& state, SearchView view) {
    // The view is recorded before the controls are built, since the poll step and the view switch
    // both read it.
    state.view = view;
    Layout layout{services, state};
    const bool neutrons = services.Program().instrumentKind == state::kKindGammaNeutron;
    const bool graph = view == SearchView::kGraph;
    if (services.Program().SimpleMode()) {
        // In the graph view the block ends at 22 + 30 = 52, above the ring at 56. In the numbers
        // view it ends at 22 + 40 = 62, above the dose rate at 66, whose own rows end at 128,
        // above the panel at 134.
        layout.CountRate(kTextGammaCount, kGammaValue, kGammaError, 0, graph ? 30 : 40,
                         graph ? kit::kFont24Bold : kit::kFont34Bold, state.gammaAlarm);
        if (graph) {
            layout.RingGraph(kGammaGraph, services.Text(kTextGammaCount), state.gammaRing, 56, 120);
            layout.DoseRateBar(126, 144);
            layout.IdentificationPanel(150);
        } else {
            layout.DoseRate(66);
            layout.IdentificationPanel(134);
        }
    } else if (graph) {
        // Without a neutron channel the gamma ring takes the whole remaining height. With one it
        // stops at 124, to leave room for the neutron title at 130 and the neutron ring from 154.
        const int bottom = neutrons ? 124 : platform::kClientHeight - 4;
        layout.CountRate(kTextGammaCount, kGammaValue, kGammaError, 0, 30, kit::kFont24Bold,
                         state.gammaAlarm);
        layout.RingGraph(kGammaGraph, services.Text(kTextGammaCount), state.gammaRing, 56, bottom);
        if (neutrons) {
            // The graph view has only a title for the neutrons; their value and error labels exist
            // in the numbers view alone.
            layout.Label(0, services.Text(kTextNeutronCount), 0, 130, kWidth, 150, kit::kFont16Bold,
                         'c');
            layout.RingGraph(kNeutronGraph, services.Text(kTextNeutronCount), state.neutronRing,
                             154, platform::kClientHeight - 4);
        }
    } else {
        layout.CountRate(kTextGammaCount, kGammaValue, kGammaError, 8, 56, kit::kFont48Bold,
                         state.gammaAlarm);
        if (neutrons)
            layout.CountRate(kTextNeutronCount, kNeutronValue, kNeutronError, 110, 56,
                             kit::kFont48Bold, state.neutronAlarm);
    }
    // A failed build returns before the sending state is touched.
    if (!services.BuildControls())
        return false;
    // Opening the numbers view starts the alarm sending afresh, while opening the graph leaves it
    // as it was.
    if (view == SearchView::kNumbers)
        state.sending = AlarmSending::kIdle;
    return true;
}

// A command that is known but not possible at the moment still returns true; false is left for
// messages this screen does not know.
bool Handle(Services& services, MeasurementState& state, SimpleMode& simpleMode,
            const platform::Message& message) {
    if (message.kind != platform::MessageKind::Command)
        return false;
    state::ProgramState& program = services.Program();
    switch (message.id) {
        case kSwitchView:
            // The view is turned over first and the screen is then chosen from the new value. The
            // opened screen's Paint writes the view once more from its own number.
            state.view =
                state.view == SearchView::kNumbers ? SearchView::kGraph : SearchView::kNumbers;
            services.Screens().Open(state.view == SearchView::kGraph ? frame::kScreenSearchSwitched
                                                                     : frame::kScreenSearch);
            return true;
        case kCalibration:
            // The connection step shows the calibration's progress.
            program.instrumentMode = state::kModeCalibration;
            // The connection screen opens only when there is a command channel and the calibration
            // was started. The mode set above already makes the search step return kFailed, as it
            // works in kModeSearch only.
            if (std::optional<link::InstrumentCommands> commands = services.Commands();
                commands && commands->StartCalibration())
                services.Screens().Open(frame::kScreenConnectionFirst);
            return true;
        case kClearStatistic:
            // The simple mode also accumulates for the identification, so that is restarted
            // together with the statistics.
            if (program.SimpleMode())
                simpleMode.RestartIdentificationAccumulation(services);
            ResetStatistics(services, state);
            return true;
        case kSoundOff:
            if (program.SimpleMode())
                simpleMode.SoundOff(services);
            return true;
        case kCoeffGamma:
            // The gamma coefficient needs a connected instrument, the neutron coefficient below an
            // instrument with a neutron channel.
            if (services.Connected())
                services.Screens().Open(frame::kScreenCoeffGamma);
            return true;
        case kCoeffNeutron:
            if (program.instrumentKind == state::kKindGammaNeutron)
                services.Screens().Open(frame::kScreenCoeffNeutron);
            return true;
        default:
            return false;
    }
}

}  // namespace

frame::ScreenDefinition SearchScreen(int number, std::shared_ptr<MeasurementState> state,
                                     std::shared_ptr<SimpleMode> simpleMode) {
    // Any number other than kScreenSearchSwitched gives the numbers view.
    const bool graph = number == frame::kScreenSearchSwitched;
    const SearchView view = graph ? SearchView::kGraph : SearchView::kNumbers;
    // The stored functions share ownership of the state and the simple mode, so both search
    // screens can work on the same objects, and the rings and alarms survive a change of view.
    return {
        .number = number,
        .name = graph ? "search, switched view" : "search",
        .pollIntervalMs = 100,
        .root = true,
        .handler = frame::ScreenHandler::kSearch,
        .pollStep = frame::PollStep::kSearch,
        .menu =
            [](const kit::MenuBarState& s) { return kit::MenuAndModeKeys(s, kit::SearchPopup(s)); },
        .paint = [state, view](Services& services) { return Paint(services, *state, view); },
        .handle =
            [state, simpleMode](Services& services, const platform::Message& message) {
                return Handle(services, *state, *simpleMode, message);
            },
        .poll = [state, simpleMode](
                    Services& services) { return SearchStep(services, *state, *simpleMode); },
        .modeMenu = true};
}

}  // namespace qarn::measure

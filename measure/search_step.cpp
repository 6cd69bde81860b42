/*
 * Carries out one poll of the search: it reads the instrument's status, adds the rates to the
 * rings, shows values and alarms, sounds the tones and then runs the rules for sending. Work the
 * simple mode has under way takes the whole poll, and the instrument's status is not read by this
 * step. Gamma is handled before neutrons because the neutron tone depends on the gamma alarm just
 * set. The repeat rule and the sending triggers come last, so they see the alarms of this reading,
 * and they share one tick count.
 */
#include "measure/search_step.h"

#include <algorithm>
#include <cstdint>

#include "link/commands.h"
#include "measure/alarm_sound.h"
#include "measure/dose_rate.h"
#include "measure/measure_controls.h"
#include "measure/measurement_state.h"
#include "measure/search_texts.h"
#include "measure/sending_triggers.h"
#include "measure/simple_mode.h"
#include "measure/value_labels.h"
#include "platform/clock/clock.h"
#include "spectrum/spectrum_state.h"
#include "ui/frame/services.h"

namespace qarn::measure {

namespace {

using frame::PollResult;
using frame::Services;

constexpr int kTextOverload = 40145;  // "OVL"
// The neutron alarm's tone, when the gamma alarm does not sound.
constexpr double kNeutronAlarmStrength = 100;

void Redraw(Services& services, int id) {
    // update() only asks Qt for a repaint, which then draws from the rings as they are at that
    // time.
    if (QWidget* control = services.Controls().ById(id))
        control->update();
}

// A report sent while no alarm is on any more: the state waits for the next alarm.
void EndSentWithoutAlarm(MeasurementState& state) {
    // The neutron alarm is not tested here, so callers must see to it: ShowNeutrons calls this
    // only when the neutrons raise no alarm.
    if (!state.gammaAlarm.on && !state.doseRateAlarm.on && state.sending == AlarmSending::kSent)
        state.sending = AlarmSending::kIdle;
}

void ShowGamma(Services& services, MeasurementState& state, const link::GammaReading& gamma,
               bool hasNeutrons) {
    // The alarm is noted before Set, while the state still holds the previous reading's alarm. The
    // tone grows with the ratio to the background: 300 against 50 gives strength 6.
    if (gamma.alarm) {
        NoteSearchAlarm(state);
        PlayAlarmTone(services, GammaAlarmStrength(gamma.countRateInt, state.backgroundEstimate));
    }
    state.gammaAlarm.Set(gamma.alarm);
    ShowValue(services, kGammaValue,
              GammaRateText(gamma.countRateInt, gamma.alarm, state.BlinkOff(),
                            services.Text(kTextOverload)),
              state.gammaAlarm, kTextGammaAlarm);
    SetLabel(services, kGammaError, ErrorText(gamma.errorPercent));
    // With a neutron channel the decision waits for ShowNeutrons, since a neutron alarm may still
    // be on.
    if (!hasNeutrons)
        EndSentWithoutAlarm(state);
}

void ShowNeutrons(Services& services, MeasurementState& state,
                  const link::NeutronReading& neutron) {
    if (neutron.alarm) {
        NoteSearchAlarm(state);
        // The gamma alarm is already that of this reading, so its tone takes precedence and the
        // two do not sound in one poll.
        if (!state.gammaAlarm.on)
            PlayAlarmTone(services, kNeutronAlarmStrength);
    } else {
        EndSentWithoutAlarm(state);
    }
    state.neutronAlarm.Set(neutron.alarm);
    ShowValue(services, kNeutronValue,
              NeutronRateText(neutron.countRate, neutron.alarm, state.BlinkOff(),
                              services.Text(kTextOverload)),
              state.neutronAlarm, kTextNeutronAlarm);
    SetLabel(services, kNeutronError, ErrorText(neutron.errorPercent));
}

}  // namespace

PollResult SearchStep(Services& services, MeasurementState& state, SimpleMode& simpleMode) {
    // Must come first: while such work runs, neither the blink phase nor the rings move on.
    if (simpleMode.WorkUnderWay())
        return simpleMode.StepWork(services);
    state.ToggleBlink();
    state::ProgramState& program = services.Program();
    const int kind = program.instrumentKind;
    std::optional<link::InstrumentCommands> commands = services.Commands();
    if (program.instrumentMode != state::kModeSearch || kind == state::kKindNone || !commands)
        return PollResult::kFailed;
    const bool hasNeutrons = kind == state::kKindGammaNeutron;

    const link::Reply reply = commands->ReadInfo();
    if (!reply) {
        // Only a link that is down clears the mode; other failures leave it as it is.
        if (reply.Failure() == link::LinkFailure::kLinkDown)
            program.instrumentMode = state::kModeNone;
        return PollResult::kFailed;
    }
    // The neutron part is asked for only when the instrument kind has that channel.
    const link::StatusReading reading = link::ParseStatus(
        *reply, {.gamma = true, .neutron = hasNeutrons, .dose = true}, kind, program.settings);
    if (reading.result == link::StatusResult::kErrorReply)
        return PollResult::kRearm;
    // Gamma and dose are both required, because they are dereferenced below without a further
    // check.
    if (reading.result != link::StatusResult::kRead || !reading.gamma || !reading.dose)
        return PollResult::kFailed;
    // A reading without an estimate keeps the earlier one, which the alarm tone then uses.
    if (reading.backgroundEstimate)
        state.backgroundEstimate = *reading.backgroundEstimate;
    // The count rate an accumulation started now would start from.
    if (auto* spectrum = services.Find<spectrum::SpectrumState>())
        spectrum->record.countRate =
            int32_t(std::min<uint32_t>(reading.gamma->countRateInt, INT32_MAX));

    // The simple mode leaves the dose rate to DoseRateUpdate. In the advanced mode the rate for
    // reporting is not changed while a report is running.
    const bool simple = program.SimpleMode();
    if (simple)
        DoseRateUpdate(services, state, *reading.dose, DoseRateScreen::kSimpleSearch);
    else if (!ReportRunning(services))
        state.SetDoseRateForReporting(reading.dose->doseRate);

    // A missing neutron part becomes a zero rate without alarm, so both rings advance by one entry
    // per reading.
    const link::NeutronReading neutron =
        reading.neutron.value_or(link::NeutronReading{.countRate = 0, .alarm = false});
    state.gammaRing.Append(reading.gamma->countRateInt, reading.gamma->alarm);
    state.neutronRing.Append(neutron.countRate, neutron.alarm);

    ShowGamma(services, state, *reading.gamma, hasNeutrons);
    if (hasNeutrons)
        ShowNeutrons(services, state, neutron);
    // The graph controls exist in this view only; the rings were filled above in either view.
    if (state.view == SearchView::kGraph) {
        Redraw(services, kGammaGraph);
        if (hasNeutrons)
            Redraw(services, kNeutronGraph);
    }

    const int64_t now = platform::TheClock().TickCount();
    ApplyRepeatRule(services, state, now);
    if (simple) {
        simpleMode.Tick(services, now);
        // In the simple mode a refusal from the triggers ends the poll as failed, whereas the
        // advanced mode rearms whatever they return.
        if (!RunSendingTriggers(services, state, SendingScreen::kSimpleSearch, now))
            return PollResult::kFailed;
        // The tick or the triggers may have started work; the next poll then goes straight to
        // StepWork.
        if (simpleMode.WorkUnderWay())
            return PollResult::kContinue;
    } else {
        RunSendingTriggers(services, state, SendingScreen::kAdvancedSearch, now);
    }
    return PollResult::kRearm;
}

}  // namespace qarn::measure

#pragma once

// When the measurement screens start a report: the alarm-to-sending state
// and the periodic sends of the ORNET service ("Enable GPS"). The jobs are
// the reporting bridge's (MeasurementReporting); without it nothing starts.

#include <cstdint>

namespace qarn::frame {
class Services;
}

namespace qarn::measure {

struct MeasurementState;

// Whether the sending worker sends a report now.
bool ReportRunning(frame::Services& services);

// A search alarm (state 0 becomes 1) or a measurement alarm (0 becomes 2).
void NoteSearchAlarm(MeasurementState& state);
void NoteMeasurementAlarm(MeasurementState& state);
// While "Repeat on measurement alarm" is set, a sent report is due again
// (state 3 becomes 2) once "Repeat measurement on alarm timeout" has passed.
void ApplyRepeatRule(frame::Services& services, MeasurementState& state, int64_t now);

// Where the triggers run; each has its own rules.
enum class SendingScreen { kDoseRate, kAdvancedSearch, kSimpleSearch };

// The sends of one tick of the screen. False when the simple mode's periodic
// spectrum record could not take its snapshot (the step fails then).
bool RunSendingTriggers(frame::Services& services, MeasurementState& state, SendingScreen screen,
                        int64_t now);

}  // namespace qarn::measure

#pragma once

// The simple mode's search: its start, the restart of the accumulation that
// the quick identification reads, "Sound off" with its restore 10 s after
// the last alarm, the identification an alarm starts, and the periodic one.

#include <cstdint>

namespace qarn::frame {
class Services;
}

namespace qarn::measure {

struct MeasurementState;

inline constexpr int64_t kSoundRestoreMs = 10000;

class SimpleMode {
  public:
    explicit SimpleMode(MeasurementState& state) : m_state(state) {}

    // A fresh spectrum record, the accumulation started and continued, the
    // spectrum read once, the instrument back in search and its statistics
    // reset; false when any of it failed. Then the instrument mode is 3 and
    // the identification and sending times start now.
    bool Start(frame::Services& services);

    // The accumulation starts again from an empty spectrum: statistic 100,
    // counts 0, the nuclides reported so far forgotten, the identification
    // panel cleared and stamped with the date; false when the instrument
    // did not take the commands.
    bool RestartIdentificationAccumulation(frame::Services& services);

    // "Sound off": the PDA sound, the instrument's sound and vibration
    // switched off (the latter where they were on), remembered to be restored.
    void SoundOff(frame::Services& services);
    // Switches back what "Sound off" switched off; nothing when it is not in force.
    void UndoSoundOff(frame::Services& services);

    // The automation of one search tick; false fails the step.
    bool Tick(frame::Services& services, int64_t now);

  private:
    // Every 15 s while no identification runs: the spectrum so far read out
    // and a quick identification started on it.
    bool PeriodicIdentification(frame::Services& services, int64_t now);

    MeasurementState& m_state;
};

// "reset_stat", and on success the rings start again with it.
bool ResetStatistics(frame::Services& services, MeasurementState& state);

}  // namespace qarn::measure

#pragma once

// The simple mode's search: its start, the restart of the accumulation that
// the quick identification reads, "Sound off" with its restore 10 s after
// the last alarm, the identification an alarm starts, and the periodic one.

#include <cstdint>
#include <deque>
#include <functional>

#include "ui/frame/screen_definition.h"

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

    // The automation of one search tick. The instrument work it starts is
    // left to the search steps that follow.
    void Tick(frame::Services& services, int64_t now);

    // Work of the automation under way: while there is, each search step
    // makes one exchange of it instead of the search readings, so that no
    // step holds the user-interface thread for longer than one exchange.
    bool WorkUnderWay() const { return !m_jobs.empty(); }
    // Its next exchange: kContinue while more is to come, kRearm once all is
    // done, kFailed when the periodic identification's readout failed.
    frame::PollResult StepWork(frame::Services& services);

  private:
    enum class StepResult { kDone, kAgain, kFailed };
    using JobStep = std::function<StepResult(frame::Services&)>;
    // Steps of at most one exchange each; a failed step ends its job.
    struct Job {
        std::deque<JobStep> steps;
        bool failsTheSearch = false;  // a failure fails the search step too
    };

    // The job's steps at once, one after the other; false when one failed.
    static bool RunNow(frame::Services& services, Job job);
    Job RestartJob();
    Job UndoSoundOffJob();
    // The spectrum so far read out while the instrument goes on, back to
    // search, and a quick identification started on it.
    Job PeriodicIdentificationJob(int64_t now);

    MeasurementState& m_state;
    std::deque<Job> m_jobs;
};

// "reset_stat", and on success the rings start again with it.
bool ResetStatistics(frame::Services& services, MeasurementState& state);

}  // namespace qarn::measure

/*
 * Runs the simple mode's search and its automation as a queue of jobs, each a list of short steps
 * that talk to the instrument. Tick compares alarms and times and only queues jobs; StepWork then
 * runs one step of the front job per call. Commands such as the restart and the undo of "Sound
 * off" empty the queue and run their steps at once through RunNow, using the same job builders.
 * Steps may run long after they were queued, so they look up the commands and the spectrum state
 * afresh. The alarm flags, latches and times are shared through MeasurementState.
 */
#include "measure/simple_mode.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "link/commands.h"
#include "measure/measure_controls.h"
#include "measure/measurement_state.h"
#include "platform/clock/clock.h"
#include "spectrum/identification.h"
#include "spectrum/measurement_date.h"
#include "spectrum/readout.h"
#include "spectrum/spectrum_state.h"
#include "ui/frame/services.h"

namespace qarn::measure {

namespace {

using frame::Services;

constexpr uint8_t kRestartStatistic = 100;
// A quick identification of the spectrum so far runs after more than this.
constexpr int64_t kPeriodicIdentificationMs = 14999;
const QString kEmptyIdentification = QStringLiteral("\r\n\r\n\r\n\r\n\r\n");
const QString kNoTimeYet = QStringLiteral("00:00:00");

}  // namespace

bool ResetStatistics(Services& services, MeasurementState& state) {
    std::optional<link::InstrumentCommands> commands = services.Commands();
    if (!commands || !commands->ResetStatistics())
        return false;
    // The rings are cleared only after the instrument took the reset, so a failure leaves them as
    // they were.
    state.ClearRings();
    return true;
}

bool SimpleMode::Start(Services& services) {
    // Jobs left over from an earlier search must not run in the new one.
    m_jobs.clear();
    std::optional<link::InstrumentCommands> commands = services.Commands();
    auto* spectrum = services.Find<spectrum::SpectrumState>();
    if (!commands || !spectrum)
        return false;
    spectrum->record.Clear();
    // The chain stops at the first failure: the spectrum is read while the accumulation runs, and
    // only then does the instrument go back to search. The mode and the times below are set only
    // when every command succeeded.
    if (!commands->StartAccumulation() || !commands->ContinueAccumulation() ||
        !spectrum::ReadFullSpectrum(*commands, spectrum->record) || !commands->SetSearchMode() ||
        !ResetStatistics(services, m_state))
        return false;
    services.Program().instrumentMode = state::kModeSearch;
    spectrum->reportedNuclides.clear();
    // Counting from now makes the first periodic identification and the first periodic sends wait
    // their full interval.
    const int64_t now = platform::TheClock().TickCount();
    m_state.automation.lastPeriodicIdentificationTick = now;
    m_state.lastMeasurementSendTick = now;
    m_state.lastSpectrumSendTick = now;
    return true;
}

bool SimpleMode::RestartIdentificationAccumulation(Services& services) {
    m_jobs.clear();  // what was under way is overtaken
    return RunNow(services, RestartJob());
}

// Two steps, because each carries one instrument command and StepWork runs one step per call. The
// reported nuclides and the panel texts are cleared in the second step, once the instrument has
// accepted both commands.
SimpleMode::Job SimpleMode::RestartJob() {
    Job job;
    job.steps.push_back([](Services& services) {
        std::optional<link::InstrumentCommands> commands = services.Commands();
        auto* spectrum = services.Find<spectrum::SpectrumState>();
        if (!commands || !spectrum)
            return StepResult::kFailed;
        spectrum::SpectrumRecord& record = spectrum->record;
        record.lastStatistic = kRestartStatistic;
        // Zeroes the counts but keeps the number of channels.
        std::fill(record.channels.begin(), record.channels.end(), 0u);
        return commands->StartAccumulation() ? StepResult::kDone : StepResult::kFailed;
    });
    job.steps.push_back([this](Services& services) {
        std::optional<link::InstrumentCommands> commands = services.Commands();
        auto* spectrum = services.Find<spectrum::SpectrumState>();
        if (!commands || !spectrum || !commands->SetSearchMode())
            return StepResult::kFailed;
        spectrum->reportedNuclides.clear();
        spectrum->record.dateText = spectrum::MeasurementDateTextNow();
        kit::SetTextIfChanged(services.Controls().ById(kIdentificationText), kEmptyIdentification);
        kit::SetTextIfChanged(services.Controls().ById(kIdentificationTime), kNoTimeYet);
        // Read when the step runs, not when the job was queued, so the periodic time starts from
        // the finished restart.
        m_state.automation.lastPeriodicIdentificationTick = platform::TheClock().TickCount();
        return StepResult::kDone;
    });
    return job;
}

void SimpleMode::SoundOff(Services& services) {
    state::Settings& settings = services.Settings();
    SimpleModeAutomation& automation = m_state.automation;
    // Saved before anything is switched, since the lines below overwrite these settings.
    automation.savedPdaSound = settings.ppcSound;
    automation.savedInstrumentSound = settings.mySound;
    automation.savedVibro = settings.vibro;
    settings.ppcSound = 0;
    if (std::optional<link::InstrumentCommands> commands = services.Commands();
        commands && services.Connected()) {
        // The setting drops to 0 only when the instrument took the command, so a refused command
        // leaves it unchanged.
        if (settings.mySound && commands->PutSound(false))
            settings.mySound = 0;
        if (settings.vibro && commands->PutVibro(false))
            settings.vibro = 0;
    }
    RestartIdentificationAccumulation(services);
    automation.soundOff = true;
    // Taken after the restart, so the time its commands need does not shorten the 10 s before the
    // sound returns.
    automation.lastAlarmTick = platform::TheClock().TickCount();
}

void SimpleMode::UndoSoundOff(Services& services) {
    if (!m_state.automation.soundOff)
        return;
    // This also drops an undo that Tick may have queued already, so the undo does not run twice.
    m_jobs.clear();
    RunNow(services, UndoSoundOffJob());
}

SimpleMode::Job SimpleMode::UndoSoundOffJob() {
    // What could not be switched back on stays off; the restart follows anyway.
    Job job;
    job.steps.push_back([this](Services& services) {
        SimpleModeAutomation& automation = m_state.automation;
        // Cleared by the step itself, not when the job is queued: if the queue is emptied before
        // this runs, "Sound off" stays in force and can still be undone.
        automation.soundOff = false;
        state::Settings& settings = services.Settings();
        settings.ppcSound = automation.savedPdaSound;
        if (std::optional<link::InstrumentCommands> commands = services.Commands();
            commands && services.Connected() && automation.savedInstrumentSound &&
            commands->PutSound(true))
            settings.mySound = automation.savedInstrumentSound;
        return StepResult::kDone;
    });
    // A step of its own, so that sound and vibration are not two exchanges in one call.
    job.steps.push_back([this](Services& services) {
        const SimpleModeAutomation& automation = m_state.automation;
        if (std::optional<link::InstrumentCommands> commands = services.Commands();
            commands && services.Connected() && automation.savedVibro && commands->PutVibro(true))
            services.Settings().vibro = automation.savedVibro;
        return StepResult::kDone;
    });
    // The loop keeps the temporary job alive until it ends, so its steps can be moved out.
    for (JobStep& step : RestartJob().steps)
        job.steps.push_back(std::move(step));
    return job;
}

// Call this only while WorkUnderWay() is false: soundOff stays set until the undo's first step
// runs, so a tick before that would queue a second undo.
void SimpleMode::Tick(Services& services, int64_t now) {
    const state::Settings& settings = services.Settings();
    SimpleModeAutomation& automation = m_state.automation;
    if (automation.soundOff) {
        // Any alarm still on pushes the restore back. With the last alarm seen at 50000, the undo
        // is queued by the first tick at 60000 or later.
        if (m_state.gammaAlarm.on || m_state.doseRateAlarm.on || m_state.neutronAlarm.on)
            automation.lastAlarmTick = now;
        // Still in force until the job's first step: a job dropped for the user's
        // own command is queued again at the next tick.
        if (now - automation.lastAlarmTick >= kSoundRestoreMs)
            m_jobs.push_back(UndoSoundOffJob());
    }
    if (settings.startAlarmId || settings.startThresId) {
        const bool condition = (m_state.gammaAlarm.on && settings.startAlarmId) ||
                               (m_state.doseRateAlarm.on && settings.startThresId);
        if (condition) {
            automation.lastConditionTick = now;
            // The latch makes one lasting alarm restart the accumulation once. It opens after
            // alarmIdWait seconds without the condition: with 5 s and the alarm last seen at
            // 20000, an alarm at 23000 only extends the wait, while one after a quiet tick at
            // 25000 restarts again.
            if (!automation.identificationLatch) {
                m_jobs.push_back(RestartJob());
                automation.identificationLatch = true;
            }
        } else if (now - automation.lastConditionTick >= int64_t{settings.alarmIdWait} * 1000) {
            automation.identificationLatch = false;
        }
    }
    // A restart just asked for starts the periodic time anew.
    if (m_jobs.empty() &&
        now - automation.lastPeriodicIdentificationTick > kPeriodicIdentificationMs &&
        !spectrum::IdentificationUnderWay(services))
        m_jobs.push_back(PeriodicIdentificationJob(now));
}

SimpleMode::Job SimpleMode::PeriodicIdentificationJob(int64_t now) {
    // The first step fills the readout and the second continues it over several calls, so both
    // lambdas hold the same object through a shared pointer.
    auto readout = std::make_shared<std::optional<spectrum::FullReadout>>();
    Job job;
    job.failsTheSearch = true;
    job.steps.push_back([readout](Services& services) {
        std::optional<link::InstrumentCommands> commands = services.Commands();
        auto* spectrum = services.Find<spectrum::SpectrumState>();
        if (!commands || !spectrum || !commands->ContinueAccumulation())
            return StepResult::kFailed;
        readout->emplace(spectrum->record);
        return StepResult::kDone;
    });
    job.steps.push_back([readout](Services& services) {
        std::optional<link::InstrumentCommands> commands = services.Commands();
        auto* spectrum = services.Find<spectrum::SpectrumState>();
        if (!commands || !spectrum)
            return StepResult::kFailed;
        // kMore keeps this step at the front of the queue and the next call reads on. The record
        // is assigned only after kRead.
        switch ((*readout)->Step(*commands)) {
            case spectrum::FullReadout::Progress::kMore:
                return StepResult::kAgain;
            case spectrum::FullReadout::Progress::kFailed:
                return StepResult::kFailed;
            case spectrum::FullReadout::Progress::kRead:
                break;
        }
        spectrum->record = (*readout)->TakeRecord();
        return StepResult::kDone;
    });
    job.steps.push_back([this, now](Services& services) {
        std::optional<link::InstrumentCommands> commands = services.Commands();
        if (!commands || !commands->SetSearchMode())
            return StepResult::kFailed;
        // This is the tick that queued the job, so the readout's duration counts towards the next
        // period: queued at 15000 and finished at 17000, it is due again at 30000.
        m_state.automation.lastPeriodicIdentificationTick = now;
        spectrum::StartQuickIdentification(services);
        return StepResult::kDone;
    });
    return job;
}

// Blocks until the job ends, repeating a step for as long as it answers kAgain. A failure skips
// the remaining steps but does not undo the finished ones.
bool SimpleMode::RunNow(Services& services, Job job) {
    for (JobStep& step : job.steps) {
        StepResult result = step(services);
        while (result == StepResult::kAgain)
            result = step(services);
        if (result == StepResult::kFailed)
            return false;
    }
    return true;
}

frame::PollResult SimpleMode::StepWork(Services& services) {
    // Jobs come with steps, and one whose steps are done or failed goes at once.
    if (m_jobs.empty())
        return frame::PollResult::kRearm;
    Job& job = m_jobs.front();
    // The step runs while it is still stored in the queue, so a step must not clear or pop m_jobs
    // itself.
    switch (job.steps.front()(services)) {
        case StepResult::kAgain:
            return frame::PollResult::kContinue;
        case StepResult::kDone:
            job.steps.pop_front();
            break;
        case StepResult::kFailed:
            // Only a job marked this way ends the search, and it takes the waiting jobs with it.
            // Any other failed job loses just its own remaining steps, and the next job goes on.
            if (job.failsTheSearch) {
                m_jobs.clear();
                return frame::PollResult::kFailed;
            }
            job.steps.clear();
            break;
    }
    if (job.steps.empty())
        m_jobs.pop_front();
    return m_jobs.empty() ? frame::PollResult::kRearm : frame::PollResult::kContinue;
}

}  // namespace qarn::measure

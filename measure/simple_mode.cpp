#include "measure/simple_mode.h"

#include <algorithm>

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
    state.ClearRings();
    return true;
}

bool SimpleMode::Start(Services& services) {
    std::optional<link::InstrumentCommands> commands = services.Commands();
    auto* spectrum = services.Find<spectrum::SpectrumState>();
    if (!commands || !spectrum)
        return false;
    spectrum->record.Clear();
    if (!commands->StartAccumulation() || !commands->ContinueAccumulation() ||
        !spectrum::ReadFullSpectrum(*commands, spectrum->record) || !commands->SetSearchMode() ||
        !ResetStatistics(services, m_state))
        return false;
    services.Program().instrumentMode = state::kModeSearch;
    spectrum->reportedNuclides.clear();
    const int64_t now = platform::TheClock().TickCount();
    m_state.automation.lastPeriodicIdentificationTick = now;
    m_state.lastMeasurementSendTick = now;
    m_state.lastSpectrumSendTick = now;
    return true;
}

bool SimpleMode::RestartIdentificationAccumulation(Services& services) {
    std::optional<link::InstrumentCommands> commands = services.Commands();
    auto* spectrum = services.Find<spectrum::SpectrumState>();
    if (!commands || !spectrum)
        return false;
    spectrum::SpectrumRecord& record = spectrum->record;
    record.lastStatistic = kRestartStatistic;
    std::fill(record.channels.begin(), record.channels.end(), 0u);
    if (!commands->StartAccumulation() || !commands->SetSearchMode())
        return false;
    spectrum->reportedNuclides.clear();
    record.dateText = spectrum::MeasurementDateTextNow();
    kit::SetTextIfChanged(services.Controls().ById(kIdentificationText), kEmptyIdentification);
    kit::SetTextIfChanged(services.Controls().ById(kIdentificationTime), kNoTimeYet);
    m_state.automation.lastPeriodicIdentificationTick = platform::TheClock().TickCount();
    return true;
}

void SimpleMode::SoundOff(Services& services) {
    state::Settings& settings = services.Settings();
    SimpleModeAutomation& automation = m_state.automation;
    automation.savedPdaSound = settings.ppcSound;
    automation.savedInstrumentSound = settings.mySound;
    automation.savedVibro = settings.vibro;
    settings.ppcSound = 0;
    if (std::optional<link::InstrumentCommands> commands = services.Commands();
        commands && services.Connected()) {
        if (settings.mySound && commands->PutSound(false))
            settings.mySound = 0;
        if (settings.vibro && commands->PutVibro(false))
            settings.vibro = 0;
    }
    RestartIdentificationAccumulation(services);
    automation.soundOff = true;
    automation.lastAlarmTick = platform::TheClock().TickCount();
}

void SimpleMode::UndoSoundOff(Services& services) {
    SimpleModeAutomation& automation = m_state.automation;
    if (!automation.soundOff)
        return;
    automation.soundOff = false;
    state::Settings& settings = services.Settings();
    settings.ppcSound = automation.savedPdaSound;
    if (std::optional<link::InstrumentCommands> commands = services.Commands();
        commands && services.Connected()) {
        if (automation.savedInstrumentSound && commands->PutSound(true))
            settings.mySound = automation.savedInstrumentSound;
        if (automation.savedVibro && commands->PutVibro(true))
            settings.vibro = automation.savedVibro;
    }
    RestartIdentificationAccumulation(services);
}

bool SimpleMode::Tick(Services& services, int64_t now) {
    const state::Settings& settings = services.Settings();
    SimpleModeAutomation& automation = m_state.automation;
    if (automation.soundOff) {
        if (m_state.gammaAlarm.on || m_state.doseRateAlarm.on || m_state.neutronAlarm.on)
            automation.lastAlarmTick = now;
        if (now - automation.lastAlarmTick >= kSoundRestoreMs)
            UndoSoundOff(services);
    }
    if (settings.startAlarmId || settings.startThresId) {
        const bool condition = (m_state.gammaAlarm.on && settings.startAlarmId) ||
                               (m_state.doseRateAlarm.on && settings.startThresId);
        if (condition) {
            automation.lastConditionTick = now;
            if (!automation.identificationLatch) {
                RestartIdentificationAccumulation(services);
                automation.identificationLatch = true;
            }
        } else if (now - automation.lastConditionTick >= int64_t{settings.alarmIdWait} * 1000) {
            automation.identificationLatch = false;
        }
    }
    return PeriodicIdentification(services, now);
}

bool SimpleMode::PeriodicIdentification(Services& services, int64_t now) {
    SimpleModeAutomation& automation = m_state.automation;
    if (now - automation.lastPeriodicIdentificationTick <= kPeriodicIdentificationMs ||
        spectrum::IdentificationUnderWay(services))
        return true;
    std::optional<link::InstrumentCommands> commands = services.Commands();
    auto* spectrum = services.Find<spectrum::SpectrumState>();
    if (!commands || !spectrum)
        return false;
    // The spectrum so far, read while the instrument goes on; then back to search.
    if (!commands->ContinueAccumulation() ||
        !spectrum::ReadFullSpectrum(*commands, spectrum->record) || !commands->SetSearchMode())
        return false;
    automation.lastPeriodicIdentificationTick = now;
    spectrum::StartQuickIdentification(services);
    return true;
}

}  // namespace qarn::measure

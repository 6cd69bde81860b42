#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "link/exchange.h"
#include "link/pause.h"
#include "state/program_state.h"

namespace qarn::link {

// Reply time-outs of the catalogue.
constexpr int kShortTimeoutMs = 200;
constexpr int kNeutronTimeoutMs = 1000;
constexpr int kCommandTimeoutMs = 2000;
constexpr int kBlockTimeoutMs = 5000;

enum class Threshold {
    kDoseRate1,  // "DER1", the "Gamma thres" setting, uSv/h
    kDoseRate2,  // "DER2", uSv/h
    kDose,       // "DE", uSv
};

struct NeutronRegistration {
    uint32_t counts = 0;
    uint32_t timeUnits = 0;  // 2-second units
};

// Every single-exchange command of the instrument. Each operation sends one
// command text through the exchange, checks the reply and reads its fields;
// false or nothing means the command failed and nothing was changed.
class InstrumentCommands {
  public:
    InstrumentCommands(Exchanger& exchanger, state::ProgramState& state,
                       PauseFunction pause = Pause);

    // The send-and-wait operation: sends `command` and gives the payload when
    // it contains `accept` (empty: any reply) and, with `noError`, does not
    // contain "error". Otherwise the reason: the link is down (the caller sets
    // the instrument mode to 0), no valid reply came, the reply holds "error",
    // or it lacks `accept`.
    Reply Send(std::string_view command, int timeoutMs, std::string_view accept, bool noError);

    // "id": kind 3, 4 or 8, or 0 when the reply names none (or failed). Kind 8
    // has no simple mode, so program mode 2 becomes 9 then.
    int Identify();
    // "info": the status payload for the status parser.
    Reply ReadInfo();
    // "info" during neutron registration (1000 ms): the payload for ParseRegistration.
    Reply ReadNeutronInfo();
    std::optional<NeutronRegistration> ReadNeutronRegistration();

    std::optional<int> ReadBattery();  // percent
    std::optional<bool> ReadSound();
    bool PutSound(bool on);
    std::optional<bool> ReadVibro();
    bool PutVibro(bool on);
    // Degrees C; asked 3 times while the reply is an error. `failure` says
    // why nothing came.
    std::optional<int> ReadTemperature();
    std::optional<int> ReadTemperature(LinkFailure& failure);

    bool SetSearchMode();  // "SET_MODE=search_gn"
    // "SET_MODE=" + one of search_abg, regist_neu, alfa_1, alfa_2, betta_1, betta_2.
    bool SetMode(std::string_view mode);
    bool StartAccumulation();  // "SET_MODE=spectr_acc"
    // Instrument mode 1; 0 when the link is down.
    bool ContinueAccumulation();
    bool StartCalibration();  // "calibr", instrument mode 8
    bool TakeControl();
    bool ReleaseControl();
    bool ResetStatistics();
    bool ResetNeutronStatistics();
    bool ClearDose();

    std::optional<double> ReadSigmaGamma();
    bool PutSigmaGamma(double sigma);
    std::optional<double> ReadSigmaNeutron();
    bool PutSigmaNeutron(double sigma);

    // Kind 8 keeps the thresholds in the instrument; kinds 3 and 4 only in the
    // program, so nothing is sent for them. Either way the program's copy
    // follows a successful read or write.
    std::optional<double> ReadThreshold(Threshold which);
    bool PutThreshold(Threshold which, double value);

    Reply ReadHistoryBlock();  // "read_history" payload
    bool DeleteHistory();
    std::optional<uint32_t> ReadHistoryTime();  // minutes
    bool SetHistoryTime(uint32_t minutes);

    // The instrument clock as seconds since 1999-01-01 00:00 local time (the
    // instrument counts minutes, kind 8 seconds).
    std::optional<int64_t> ReadEnterTime();
    bool SetEnterTime(int64_t secondsSince1999);

    bool BringIntoSearch();
    bool BringIntoMode(std::string_view mode);  // a mode word of SetMode

    state::ProgramState& State() { return state_; }
    void Wait(int milliseconds) { pause_(milliseconds); }

  private:
    bool ExchangeSucceeds(std::string_view command, int timeoutMs);
    Reply SendSearch();
    std::optional<bool> ReadSwitch(std::string_view command);
    std::optional<double> ReadSigma(std::string_view command);
    bool PutSigma(std::string_view command, double sigma);
    double& HeldThreshold(Threshold which);

    Exchanger& exchanger_;
    state::ProgramState& state_;
    PauseFunction pause_;
};

// Seconds since 1999-01-01 00:00 of the local wall-clock time at `now`.
int64_t LocalSecondsSince1999(std::time_t now);

}  // namespace qarn::link

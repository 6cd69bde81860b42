#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "tools/emulator/history_memory.h"
#include "tools/emulator/radiation_field.h"
#include "tools/emulator/settings_image.h"

namespace qarn::emulator {

// Models of the instrument: "id=g " gamma, "id=gn " gamma and neutron,
// "id=gm " gamma with its dose thresholds kept inside.
enum class InstrumentKind { G, GN, GM };

// What the instrument keeps across power cycles.
struct InstrumentMemory {
    bool sound = true;
    bool vibro = true;
    double sigmaGamma = 3.0;
    double sigmaNeutron = 3.0;
    // Kind gm only, in Sv/h and Sv as the instrument holds them.
    double doseRateThreshold1 = 3.0e-7;
    double doseRateThreshold2 = 1.2e-5;
    double doseThreshold = 1.0e-3;
    int historyInterval = 10;  // minutes between periodic records
    double clockSkew = 0.0;    // seconds the instrument clock is ahead of the host's local time
    double dose = 0.0;         // accumulated dose, Sv
    SettingsImage settings = SettingsImage::Factory();
};

// The instrument from its own side: modes, counters, memories and the
// command protocol, on a simulated clock that the caller advances.
class Instrument {
  public:
    enum class Mode {
        Search,
        SearchAbg,
        Alfa1,
        Alfa2,
        Betta1,
        Betta2,
        Neutron,
        Spectrum,
        Test,
        Calibration
    };

    // `hostClock` is the host's local time in seconds since 1999-01-01 at
    // simulated time 0.
    Instrument(InstrumentKind kind, uint64_t seed, double hostClock);

    InstrumentKind Kind() const { return kind_; }

    // Scenario: the field, the detector's temperature, the battery, units.
    RadiationField& Field() { return field_; }
    void FieldChanged();
    void SetTemperature(double celsius);
    double Temperature() const { return temperature_; }
    void SetBattery(int percent);
    void SetRoentgen(bool roentgen) { roentgen_ = roentgen; }
    // Switches to a mode by its protocol word ("search_gn", "test", ...).
    bool SetMode(std::string_view word);
    Mode CurrentMode() const { return mode_; }
    static const char* ModeWord(Mode mode);

    // Memory kept across runs.
    InstrumentMemory& Memory() { return memory_; }
    HistoryMemory& History() { return history_; }
    // Fills the event memory with the past days of a plausible life.
    void RecordPastHistory(double days);
    void PowerOn();
    void PowerOff();

    // Runs the instrument up to simulated time `seconds` (never backwards).
    void AdvanceTo(double seconds);
    double Now() const { return now_; }

    // Executes one command text and gives the reply payload (the text
    // between "MODE=" and " CRC=").
    std::string Handle(std::string_view command);

    // The channels accumulated so far and their live time, for inspection.
    const std::vector<uint32_t>& Spectrum() const { return channels_; }
    double SpectrumTime() const { return spectrumTime_; }
    // The channels the last spectrum readout was answered from (the picture
    // a full readout takes at block 0, or the spectrum at a quick readout),
    // with their live time in quarter seconds; empty before the first.
    const std::vector<uint32_t>& ReadoutSpectrum() const { return readoutSpectrum_; }
    uint32_t ReadoutQuarterSeconds() const { return readoutQuarterSeconds_; }
    // Expected counts per second per channel of the present field.
    const std::vector<double>& ChannelRates() const { return channelRates_; }

    // One line describing the state, for the control channel.
    std::string Status() const;

    // True when a command or the clock changed what InstrumentMemory or the
    // history hold since the last call.
    bool TakeMemoryChanged();

  private:
    struct Second {
        double gamma;
        double neutron;
    };

    std::string Info() const;
    // The count rate, dose rate, neutron and dose fields of a status reply.
    std::string SearchFields(bool countRateOnly = false) const;
    std::string QuickReadout(std::string_view command);
    std::string FullReadout();
    std::string ReadSettings(std::string_view command, bool factory);
    std::string WriteSettings(std::string_view command);
    std::string ReadHistory();
    std::string HandleSetMode(std::string_view word, std::string_view command);

    void RunSecond();
    void RecordEvent(char code, double first, double second);
    void RecordPeriodic(double clock);
    void StartMode(Mode mode);
    double InstrumentClock() const;
    uint32_t ClockForHistory() const;
    double ExpectedBackgroundRate() const;
    std::string DoseRateText(double svPerHour) const;
    std::string DoseText(double sievert) const;

    InstrumentKind kind_;
    std::mt19937_64 rng_;
    double hostClock_;
    RadiationField field_;
    double temperature_ = 22.0;
    int battery_ = 80;
    bool roentgen_ = false;
    bool control_ = false;
    Mode mode_ = Mode::Search;
    InstrumentMemory memory_;
    HistoryMemory history_;
    bool memoryChanged_ = false;

    double now_ = 0.0;
    double nextSecond_ = 1.0;
    double nextPeriodic_;
    std::vector<double> channelRates_;
    double gammaRate_ = 0.0;  // expected counts per second
    double doseRate_ = 0.0;   // uSv/h of the field
    double neutronRate_ = 0.0;

    // Search statistics: the counts of the last seconds, newest last.
    std::deque<Second> seconds_;
    double gammaBackground_ = 0.0;  // learned by the search calibration, 1/s
    double neutronBackground_ = 0.0;
    bool gammaAlarm_ = false;
    bool neutronAlarm_ = false;
    int gammaOver_ = 0;
    int gammaUnder_ = 0;
    bool threshold1Passed_ = false;
    bool threshold2Passed_ = false;
    bool doseThresholdPassed_ = false;

    // Neutron registration.
    double registeredNeutrons_ = 0.0;
    double registrationTime_ = 0.0;

    // Test and calibration progress (the reply shows it as n = percent / 3).
    int progress_ = 0;
    double calibrationCounts_ = 0.0;
    double calibrationNeutrons_ = 0.0;

    // Spectrum accumulation.
    std::vector<uint32_t> channels_;
    double spectrumTime_ = 0.0;
    std::vector<uint32_t> fullSnapshot_;
    uint32_t fullSnapshotTime_ = 0;
    int fullBlock_ = 0;
    std::vector<uint32_t> readoutSpectrum_;
    uint32_t readoutQuarterSeconds_ = 0;

    // History readout in progress.
    std::optional<HistoryMemory> historySnapshot_;
    int historyBlock_ = 0;
};

// Parses a kind word: "g", "gn" or "gm".
std::optional<InstrumentKind> ParseInstrumentKind(std::string_view word);

}  // namespace qarn::emulator

/*
 * Simulates a radiation instrument on a clock that moves when AdvanceTo is called. FieldChanged
 * turns the field and the temperature into cached expected rates, and AdvanceTo draws random
 * counts from them for the spectrum, the per-second statistics and the periodic records. RunSecond
 * feeds each second to the running mode and the alarms, which write to the history. A change made
 * through Field() needs FieldChanged before the next step, and PowerOn should follow the scene
 * setup because it takes the background from it.
 */
#include "tools/emulator/instrument.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "tools/emulator/reply_text.h"

namespace qarn::emulator {

namespace {

constexpr int kProgressSteps = 33;  // the reply's n counts to 33, shown as 99 %
// Must cover the 32 s average of SearchFields and the 8 s neutron window of RunSecond. AdvanceTo
// replays about twice this many seconds after a long jump.
constexpr size_t kSecondsKept = 64;

}  // namespace

using namespace reply_text;

std::optional<InstrumentKind> ParseInstrumentKind(std::string_view word) {
    if (word == "g") {
        return InstrumentKind::G;
    }
    if (word == "gn") {
        return InstrumentKind::GN;
    }
    if (word == "gm") {
        return InstrumentKind::GM;
    }
    return std::nullopt;
}

Instrument::Instrument(InstrumentKind kind, uint64_t seed, double hostClock)
    : kind_(kind),
      rng_(seed),
      hostClock_(hostClock),
      history_(kind == InstrumentKind::GM ? HistoryMemory::Format::Long
                                          : HistoryMemory::Format::Short),
      channels_(DetectorResponse::kChannels, 0) {
    nextPeriodic_ = memory_.historyInterval * 60.0;
    FieldChanged();
}

void Instrument::FieldChanged() {
    channelRates_ = DetectorResponse::Fold(field_.GammaDeposits(), temperature_);
    gammaRate_ = 0.0;
    for (double rate : channelRates_) {
        gammaRate_ += rate;
    }
    doseRate_ = field_.GammaDoseRate();
    neutronRate_ = kind_ == InstrumentKind::GN ? field_.NeutronCountRate() : 0.0;
}

void Instrument::SetTemperature(double celsius) {
    temperature_ = std::clamp(celsius, -50.0, 70.0);
    FieldChanged();
}

void Instrument::SetBattery(int percent) {
    battery_ = std::clamp(percent, 0, 100);
}

const char* Instrument::ModeWord(Mode mode) {
    switch (mode) {
        case Mode::Search:
            return "search_gn";
        case Mode::SearchAbg:
            return "search_abg";
        case Mode::Alfa1:
            return "alfa_1";
        case Mode::Alfa2:
            return "alfa_2";
        case Mode::Betta1:
            return "betta_1";
        case Mode::Betta2:
            return "betta_2";
        case Mode::Neutron:
            return "regist_neu";
        case Mode::Spectrum:
            return "spectr_acc";
        case Mode::Test:
            return "test";
        case Mode::Calibration:
            return "calibr";
    }
    return "search_gn";
}

// An unknown word, or regist_neu on a kind other than GN, returns false and leaves the mode as it
// was. Search is missing from the loop because its two spellings are matched first.
bool Instrument::SetMode(std::string_view word) {
    std::string w = Lower(word);
    if (w == "search" || w == "search_gn") {
        StartMode(Mode::Search);
    } else if (w == "spectr_continue") {
        // Set directly and not through StartMode, which would erase the counts and live time to be
        // continued.
        mode_ = Mode::Spectrum;
        fullBlock_ = 0;
    } else if (w == "regist_neu" && kind_ != InstrumentKind::GN) {
        return false;
    } else {
        for (Mode mode : {Mode::SearchAbg, Mode::Alfa1, Mode::Alfa2, Mode::Betta1, Mode::Betta2,
                          Mode::Neutron, Mode::Spectrum, Mode::Test, Mode::Calibration}) {
            if (w == ModeWord(mode)) {
                StartMode(mode);
                return true;
            }
        }
        return false;
    }
    return true;
}

// Modes that fall to the default leave the counters alone, so a spectrum survives a spell in
// search and can be taken up again.
void Instrument::StartMode(Mode mode) {
    mode_ = mode;
    switch (mode) {
        case Mode::Spectrum:
            std::fill(channels_.begin(), channels_.end(), 0);
            spectrumTime_ = 0.0;
            fullBlock_ = 0;
            break;
        case Mode::Neutron:
            registeredNeutrons_ = 0.0;
            registrationTime_ = 0.0;
            break;
        case Mode::Test:
        case Mode::Calibration:
            progress_ = 0;
            calibrationCounts_ = 0.0;
            calibrationNeutrons_ = 0.0;
            break;
        default:
            break;
    }
}

double Instrument::InstrumentClock() const {
    return hostClock_ + now_ + memory_.clockSkew;
}

// Whole minutes for short records and seconds for long ones: 90 s gives 1 or 90. A clock before
// the epoch is held at zero, since converting a negative double to an unsigned integer is
// undefined.
uint32_t Instrument::ClockForHistory() const {
    double clock = std::max(0.0, InstrumentClock());
    return static_cast<uint32_t>(kind_ == InstrumentKind::GM ? clock : clock / 60.0);
}

// Folds a separate field that is given just the background level, so sources placed in field_ do
// not raise the result.
double Instrument::ExpectedBackgroundRate() const {
    RadiationField background;
    background.SetBackground(field_.Background());
    double rate = 0.0;
    for (double r : DetectorResponse::Fold(background.GammaDeposits(), temperature_)) {
        rate += r;
    }
    return rate;
}

// Gives the search a background without a calibration run. Left at zero, the gamma background
// would count as 0.5 in RunSecond and, at 3 sigma, put the threshold near 2.6 counts a second.
void Instrument::PowerOn() {
    gammaBackground_ = ExpectedBackgroundRate();
    neutronBackground_ = kind_ == InstrumentKind::GN ? RadiationField().NeutronCountRate() : 0.0;
    RecordEvent('1', 0.0, 0.0);
}

void Instrument::PowerOff() {
    RecordEvent('0', 0.0, 0.0);
}

bool Instrument::TakeMemoryChanged() {
    bool changed = memoryChanged_;
    memoryChanged_ = false;
    return changed;
}

// Stamps the record with now_, so the caller must have moved now_ to the moment of the event.
void Instrument::RecordEvent(char code, double first, double second) {
    history_.Append({ClockForHistory(), code, first, second});
    memoryChanged_ = true;
}

void Instrument::RecordPeriodic(double clock) {
    double window = 60.0;
    std::poisson_distribution<long> gamma(std::max(gammaRate_ * window, 1e-9));
    double cps = gamma(rng_) / window;
    double doseRate = gammaRate_ > 0 ? cps * doseRate_ / gammaRate_ * 1e-6 : 0.0;  // Sv/h
    uint32_t time = static_cast<uint32_t>(kind_ == InstrumentKind::GM ? clock : clock / 60.0);
    if (kind_ == InstrumentKind::GM) {
        history_.Append({time, 'F', doseRate, memory_.dose});
    } else {
        std::poisson_distribution<long> neutron(std::max(neutronRate_ * window, 1e-9));
        double ncps = kind_ == InstrumentKind::GN ? neutron(rng_) / window : 0.0;
        // Kinds g and gn keep the first value in hundredths.
        history_.Append({time, 'F', cps, ncps});
    }
    memoryChanged_ = true;
}

// Writes one working day per past day, oldest first so that these records are in time order: on at
// 7:30, off at 19:00. They go straight to history_ because RecordEvent would stamp them with the
// present. The history interval must be above zero, or the inner loop never ends.
void Instrument::RecordPastHistory(double days) {
    double clock = InstrumentClock();
    double dayStart = std::floor(clock / 86400.0) * 86400.0;
    double background = std::max(ExpectedBackgroundRate(), 1e-6);
    double backgroundDose = field_.Background() * 1e-6;  // Sv/h
    std::poisson_distribution<long> count(std::max(background * 60.0, 1e-9));
    // Starts below the present dose by what the days will add, so that the running total ends near
    // it, but not under zero.
    double dose = std::max(0.0, memory_.dose - days * 11.5 * backgroundDose);
    auto stamp = [&](double at) {
        return static_cast<uint32_t>(kind_ == InstrumentKind::GM ? at : at / 60.0);
    };
    for (int d = static_cast<int>(std::ceil(days)); d >= 1; --d) {
        double on = dayStart - d * 86400.0 + 7.5 * 3600.0;
        double off = on + 11.5 * 3600.0;
        history_.Append({stamp(on), '1', 0, 0});
        history_.Append({stamp(on + 60), 'C', 0, 0});
        // The hour varies with the day: d = 1 gives 10:44, d = 2 gives 11:44 and d = 3 gives 9:44.
        // The alarm is written just before the first periodic record at or after it, which is
        // 10:50 for d = 1 with a 10-minute interval.
        double alarmAt = on + (2.0 + d % 3) * 3600.0 + 840.0;
        bool alarmed = false;
        for (double t = on + memory_.historyInterval * 60.0; t < off;
             t += memory_.historyInterval * 60.0) {
            double cps = count(rng_) / 60.0;
            dose += backgroundDose * memory_.historyInterval / 60.0;
            if (!alarmed && t >= alarmAt) {
                alarmed = true;
                // A parcel with a medical isotope went past.
                double alarmCps = 4.7 * background;
                if (kind_ == InstrumentKind::GM) {
                    history_.Append(
                        {stamp(alarmAt), 'a', alarmCps / background * backgroundDose, 0});
                    history_.Append({stamp(alarmAt + 3), 'e', 4.1e-7, 0});
                } else {
                    history_.Append({stamp(alarmAt), 'A', alarmCps, 0});
                }
                if (kind_ == InstrumentKind::GN && d == 1) {
                    history_.Append({stamp(alarmAt + 2), 'N', alarmCps, 0.85});
                }
            }
            if (kind_ == InstrumentKind::GM) {
                history_.Append({stamp(t), 'F', cps / background * backgroundDose, dose});
            } else {
                double ncps = kind_ == InstrumentKind::GN ? 0.02 : 0.0;
                history_.Append({stamp(t), 'F', cps, ncps});
            }
        }
        history_.Append({stamp(off), '0', 0, 0});
    }
    memory_.dose = std::max(memory_.dose, dose);  // the dose counter saw those days too
    memoryChanged_ = true;
}

// The spectrum and dose for the whole step use the present rates and mode, so the caller must
// advance to the moment of a change before making it.
void Instrument::AdvanceTo(double seconds) {
    if (seconds <= now_) {
        return;
    }
    double dt = seconds - now_;
    if (mode_ == Mode::Spectrum) {
        for (size_t ch = 0; ch < channels_.size(); ++ch) {
            double mean = channelRates_[ch] * dt;
            if (mean > 0.0) {
                // One draw for the whole step has the same distribution as a sum of draws over its
                // parts, so the step length does not bias the spectrum.
                std::poisson_distribution<long> draw(mean);
                channels_[ch] += static_cast<uint32_t>(draw(rng_));
            }
        }
        spectrumTime_ += dt;
    }
    memory_.dose += doseRate_ * 1e-6 * dt / 3600.0;
    // Only the last minutes of a long jump matter to the statistics.
    if (seconds - nextSecond_ > 2.0 * kSecondsKept) {
        // From 0 to 1000 s the replay starts at second 872 and runs 129 seconds, still enough to
        // fill seconds_ and to finish the 33 steps of a test or calibration.
        nextSecond_ = std::floor(seconds) - 2.0 * kSecondsKept;
    }
    while (nextSecond_ <= seconds) {
        // RunSecond stamps its events with now_, so each replayed second needs its own time.
        now_ = nextSecond_;
        RunSecond();
        nextSecond_ += 1.0;
    }
    double interval = memory_.historyInterval * 60.0;
    if ((seconds - nextPeriodic_) / interval > HistoryMemory::kCapacity) {
        // Skips whole intervals to keep the phase. When 3000.5 intervals overdue, it skips 952 and
        // leaves 2048.5, which the loop below turns into 2049 records, enough to fill the queue.
        nextPeriodic_ +=
            std::floor((seconds - nextPeriodic_) / interval - HistoryMemory::kCapacity) * interval;
    }
    while (nextPeriodic_ <= seconds) {
        RecordPeriodic(hostClock_ + nextPeriodic_ + memory_.clockSkew);
        nextPeriodic_ += interval;
    }
    now_ = seconds;
}

// The second joins seconds_ in every mode, but a test or calibration returns before the alarm
// checks.
void Instrument::RunSecond() {
    std::poisson_distribution<long> gammaDraw(std::max(gammaRate_, 1e-12));
    double gamma = gammaRate_ > 0 ? static_cast<double>(gammaDraw(rng_)) : 0.0;
    double neutron = 0.0;
    if (neutronRate_ > 0) {
        std::poisson_distribution<long> neutronDraw(neutronRate_);
        neutron = static_cast<double>(neutronDraw(rng_));
    }
    seconds_.push_back({gamma, neutron});
    while (seconds_.size() > kSecondsKept) {
        seconds_.pop_front();
    }
    switch (mode_) {
        case Mode::Neutron:
            registeredNeutrons_ += neutron;
            registrationTime_ += 1.0;
            break;
        case Mode::Test:
            if (++progress_ >= kProgressSteps) {
                mode_ = Mode::Search;
            }
            return;
        case Mode::Calibration:
            calibrationCounts_ += gamma;
            calibrationNeutrons_ += neutron;
            if (++progress_ >= kProgressSteps) {
                // The search learns its background from what it just measured.
                gammaBackground_ = calibrationCounts_ / kProgressSteps;
                neutronBackground_ = calibrationNeutrons_ / kProgressSteps;
                seconds_.clear();
                mode_ = Mode::Search;
                RecordEvent('C', 0.0, 0.0);
            }
            return;
        default:
            break;
    }
    // Gamma alarm: two seconds in a row above the background by n sigma.
    double background = std::max(gammaBackground_, 0.5);
    // With a background of 9 and 3 sigma the threshold is 18, so 19 counts are over it. The alarm
    // ends after two seconds at or below the threshold, and its end writes no record.
    double threshold = background + memory_.sigmaGamma * std::sqrt(background);
    if (gamma > threshold) {
        ++gammaOver_;
        gammaUnder_ = 0;
    } else {
        ++gammaUnder_;
        gammaOver_ = 0;
    }
    if (!gammaAlarm_ && gammaOver_ >= 2) {
        gammaAlarm_ = true;
        if (kind_ == InstrumentKind::GM) {
            RecordEvent('a', gammaRate_ > 0 ? gamma * doseRate_ / gammaRate_ * 1e-6 : 0.0, 0.0);
        } else {
            RecordEvent('A', gamma, 0.0);
        }
    } else if (gammaAlarm_ && gammaUnder_ >= 2) {
        gammaAlarm_ = false;
    }
    if (kind_ == InstrumentKind::GN) {
        double window = 8.0;
        double counts = 0.0;
        size_t n = 0;
        for (auto it = seconds_.rbegin(); it != seconds_.rend() && n < window; ++it, ++n) {
            counts += it->neutron;
        }
        double mean = std::max(neutronBackground_, 0.005) * window;
        // At the lowest background, 0.005 a second, the mean is 0.04 and the sum 2.64, so the
        // floor of 3 neutrons in 8 s decides.
        double limit = std::max(3.0, mean + memory_.sigmaNeutron * std::sqrt(mean) + 2.0);
        bool alarm = counts >= limit;
        if (alarm && !neutronAlarm_) {
            RecordEvent('N', gamma, counts / window);
        }
        neutronAlarm_ = alarm;
    }
    if (kind_ == InstrumentKind::GM) {
        double doseRate = doseRate_ * 1e-6;  // the instrument's smoothed reading, Sv/h
        // Latches above the limit and lets go below nine tenths of it, so a reading near the limit
        // does not write a record each second: a limit of 3.0e-7 is armed again below 2.7e-7. A
        // limit of zero keeps the check from firing.
        auto pass = [&](bool& passed, double limit, char code) {
            if (!passed && limit > 0 && doseRate > limit) {
                passed = true;
                RecordEvent(code, doseRate, 0.0);
            } else if (passed && doseRate < 0.9 * limit) {
                passed = false;
            }
        };
        pass(threshold1Passed_, memory_.doseRateThreshold1, 'e');
        pass(threshold2Passed_, memory_.doseRateThreshold2, 'E');
        // Exposure only adds to the dose, so this latch needs no margin. Clearing the dose, or
        // raising the threshold above it, arms the check again.
        if (!doseThresholdPassed_ && memory_.doseThreshold > 0 &&
            memory_.dose > memory_.doseThreshold) {
            doseThresholdPassed_ = true;
            RecordEvent('D', doseRate, memory_.dose);
        } else if (memory_.dose < memory_.doseThreshold) {
            doseThresholdPassed_ = false;
        }
    }
}

std::string Instrument::Status() const {
    std::string sources;
    for (const auto& [nuclide, rate] : field_.Sources()) {
        sources += (sources.empty() ? "" : ",") + nuclide->name + Format(":%g", rate);
    }
    uint64_t counts = 0;
    for (uint32_t c : channels_) {
        counts += c;
    }
    // Indexed by the kind, so the order must follow InstrumentKind.
    const char* kinds[] = {"g", "gn", "gm"};
    return Format("kind=%s mode=%s temperature=%g battery=%d control=%s",
                  kinds[static_cast<int>(kind_)], ModeWord(mode_), temperature_, battery_,
                  control_ ? "on" : "off") +
           Format(" dose_rate=%g background=%g cps=%.2f neutron_cps=%.3f", doseRate_,
                  field_.Background(), gammaRate_, neutronRate_) +
           " sources=" + (sources.empty() ? "none" : sources) +
           Format(" spectrum_counts=%llu spectrum_time=%.1f history=%zu",
                  static_cast<unsigned long long>(counts), spectrumTime_, history_.Count());
}

}  // namespace qarn::emulator

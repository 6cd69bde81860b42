#include "tools/emulator/instrument.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "tools/emulator/instrument_float.h"

namespace {

constexpr int kProgressSteps = 33;  // the reply's n counts to 33, shown as 99 %
constexpr size_t kSecondsKept = 64;

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    while (!out.empty() && out.back() == ' ') {
        out.pop_back();
    }
    return out;
}

std::string Format(const char* format, auto... args) {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, format, args...);
    return buffer;
}

// The text after `key` up to the next space (lower-case command text).
std::optional<std::string> Field(std::string_view text, std::string_view key) {
    size_t at = text.find(key);
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    at += key.size();
    size_t end = text.find(' ', at);
    std::string value(text.substr(at, end == std::string_view::npos ? end : end - at));
    if (value.empty()) {
        return std::nullopt;
    }
    return value;
}

std::optional<long> HexField(std::string_view text, std::string_view key) {
    auto value = Field(text, key);
    if (!value) {
        return std::nullopt;
    }
    char* end = nullptr;
    long number = std::strtol(value->c_str(), &end, 16);
    if (*end != '\0' || number < 0) {
        return std::nullopt;
    }
    return number;
}

std::optional<double> DecimalField(std::string_view text, std::string_view key) {
    auto value = Field(text, key);
    if (!value) {
        return std::nullopt;
    }
    std::replace(value->begin(), value->end(), ',', '.');
    char* end = nullptr;
    double number = std::strtod(value->c_str(), &end);
    if (*end != '\0' || !std::isfinite(number)) {
        return std::nullopt;
    }
    return number;
}

// Eight hex digits E, S|M1, M2, M3.
std::optional<double> InstrumentFloatField(std::string_view text, std::string_view key) {
    auto value = Field(text, key);
    if (!value || value->size() != 8 ||
        !std::all_of(value->begin(), value->end(), [](char c) { return std::isxdigit(c); })) {
        return std::nullopt;
    }
    InstrumentFloat bytes;
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<uint8_t>(std::strtoul(value->substr(2 * i, 2).c_str(), nullptr, 16));
    }
    return DecodeInstrumentFloat(bytes);
}

std::string InstrumentFloatText(double value) {
    InstrumentFloat b = EncodeInstrumentFloat(value);
    return Format("%02X%02X%02X%02X", b[0], b[1], b[2], b[3]);
}

// Three significant digits or so, with a decimal point.
std::string Number(double value) {
    if (value < 10.0) {
        return Format("%.3f", value);
    }
    if (value < 100.0) {
        return Format("%.2f", value);
    }
    return Format("%.1f", value);
}

int RoundToInt(double value) {
    return static_cast<int>(std::lround(value));
}

}  // namespace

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

bool Instrument::SetMode(std::string_view word) {
    std::string w = Lower(word);
    if (w == "search" || w == "search_gn") {
        StartMode(Mode::Search);
    } else if (w == "spectr_continue") {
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

uint32_t Instrument::ClockForHistory() const {
    double clock = std::max(0.0, InstrumentClock());
    return static_cast<uint32_t>(kind_ == InstrumentKind::GM ? clock : clock / 60.0);
}

double Instrument::ExpectedBackgroundRate() const {
    RadiationField background;
    background.SetBackground(field_.Background());
    double rate = 0.0;
    for (double r : DetectorResponse::Fold(background.GammaDeposits(), temperature_)) {
        rate += r;
    }
    return rate;
}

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

void Instrument::RecordPastHistory(double days) {
    double clock = InstrumentClock();
    double dayStart = std::floor(clock / 86400.0) * 86400.0;
    double background = ExpectedBackgroundRate();
    double backgroundDose = field_.Background() * 1e-6;
    std::poisson_distribution<long> count(std::max(background * 60.0, 1e-9));
    double dose = std::max(0.0, memory_.dose - days * 11.5 * backgroundDose);
    auto stamp = [&](double at) {
        return static_cast<uint32_t>(kind_ == InstrumentKind::GM ? at : at / 60.0);
    };
    for (int d = static_cast<int>(std::ceil(days)); d >= 1; --d) {
        double on = dayStart - d * 86400.0 + 7.5 * 3600.0;
        double off = on + 11.5 * 3600.0;
        history_.Append({stamp(on), '1', 0, 0});
        history_.Append({stamp(on + 60), 'C', 0, 0});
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
    memoryChanged_ = true;
}

void Instrument::AdvanceTo(double seconds) {
    if (seconds <= now_) {
        return;
    }
    double dt = seconds - now_;
    if (mode_ == Mode::Spectrum) {
        for (size_t ch = 0; ch < channels_.size(); ++ch) {
            double mean = channelRates_[ch] * dt;
            if (mean > 0.0) {
                std::poisson_distribution<long> draw(mean);
                channels_[ch] += static_cast<uint32_t>(draw(rng_));
            }
        }
        spectrumTime_ += dt;
    }
    memory_.dose += doseRate_ * 1e-6 * dt / 3600.0;
    // Only the last minutes of a long jump matter to the statistics.
    if (seconds - nextSecond_ > 2.0 * kSecondsKept) {
        nextSecond_ = std::floor(seconds) - 2.0 * kSecondsKept;
    }
    while (nextSecond_ <= seconds) {
        now_ = nextSecond_;
        RunSecond();
        nextSecond_ += 1.0;
    }
    double interval = memory_.historyInterval * 60.0;
    if ((seconds - nextPeriodic_) / interval > HistoryMemory::kCapacity) {
        nextPeriodic_ +=
            std::floor((seconds - nextPeriodic_) / interval - HistoryMemory::kCapacity) * interval;
    }
    while (nextPeriodic_ <= seconds) {
        RecordPeriodic(hostClock_ + nextPeriodic_ + memory_.clockSkew);
        nextPeriodic_ += interval;
    }
    now_ = seconds;
}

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
        double limit = std::max(3.0, mean + memory_.sigmaNeutron * std::sqrt(mean) + 2.0);
        bool alarm = counts >= limit;
        if (alarm && !neutronAlarm_) {
            RecordEvent('N', gamma, counts / window);
        }
        neutronAlarm_ = alarm;
    }
    if (kind_ == InstrumentKind::GM) {
        double doseRate = doseRate_ * 1e-6;  // the instrument's smoothed reading, Sv/h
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
        if (!doseThresholdPassed_ && memory_.doseThreshold > 0 &&
            memory_.dose > memory_.doseThreshold) {
            doseThresholdPassed_ = true;
            RecordEvent('D', doseRate, memory_.dose);
        } else if (memory_.dose < memory_.doseThreshold) {
            doseThresholdPassed_ = false;
        }
    }
}

std::string Instrument::DoseRateText(double svPerHour) const {
    double value = roentgen_ ? svPerHour * 100.0 : svPerHour;
    const char* unit = roentgen_ ? "R/h" : "Sv/h";
    if (value < 1e-3) {
        return Number(value * 1e6) + "u" + unit;
    }
    if (value < 1.0) {
        return Number(value * 1e3) + "m" + unit;
    }
    return Number(value) + unit;
}

std::string Instrument::DoseText(double sievert) const {
    double value = roentgen_ ? sievert * 100.0 : sievert;
    const char* unit = roentgen_ ? "R" : "Sv";
    if (value < 1e-3) {
        return Number(value * 1e6) + "u" + unit;
    }
    if (value < 1.0) {
        return Number(value * 1e3) + "m" + unit;
    }
    return Number(value) + unit;
}

std::string Instrument::SearchFields() const {
    // The average runs back until its statistic is good or 32 s are covered.
    double counts = 0.0;
    double span = 0.0;
    for (auto it = seconds_.rbegin(); it != seconds_.rend(); ++it) {
        counts += it->gamma;
        span += 1.0;
        if (counts >= 1000.0 || span >= 32.0) {
            break;
        }
    }
    double rate = span > 0 ? counts / span : 0.0;
    int error = counts > 0 ? std::min(99, static_cast<int>(200.0 / std::sqrt(counts))) : 99;
    double doseRate = gammaRate_ > 0 ? rate * doseRate_ / gammaRate_ : 0.0;
    std::string text = Format("bdg=%.1fcps~%d%% der=", rate, error) +
                       DoseRateText(doseRate * 1e-6) + Format("~%d%%", error);
    if (kind_ == InstrumentKind::GN) {
        double neutrons = 0.0;
        size_t n = 0;
        for (auto it = seconds_.rbegin(); it != seconds_.rend(); ++it, ++n) {
            neutrons += it->neutron;
        }
        n -= n % 2;  // whole 2-second units
        text +=
            Format(" nn=%X nt=%X", static_cast<unsigned>(neutrons), static_cast<unsigned>(n / 2));
    }
    if (kind_ == InstrumentKind::GM) {
        text += " de=" + DoseText(memory_.dose);
    }
    if (gammaAlarm_) {
        text += " alarm_g";
    }
    if (neutronAlarm_) {
        text += " alarm_n";
    }
    return text;
}

std::string Instrument::Info() const {
    switch (mode_) {
        case Mode::Search:
            return std::string("search_gn ") + SearchFields();
        case Mode::SearchAbg:
        case Mode::Alfa1:
        case Mode::Alfa2:
        case Mode::Betta1:
        case Mode::Betta2:
            return std::string(ModeWord(mode_)) + " " +
                   SearchFields().substr(0, SearchFields().find(" der="));
        case Mode::Neutron:
            return Format("regist_neu nn=%X nt=%X", static_cast<unsigned>(registeredNeutrons_),
                          static_cast<unsigned>(registrationTime_ / 2.0));
        case Mode::Spectrum:
            return "spectr_acc " +
                   Format("tc=%ddeg t=%X ch_bg=%X ", RoundToInt(temperature_),
                          static_cast<unsigned>(spectrumTime_),
                          DetectorResponse::CutoffChannel(temperature_)) +
                   SearchFields();
        case Mode::Test:
            return Format("test n=%X", progress_);
        case Mode::Calibration:
            return Format("calibr n=%X", progress_);
    }
    return "search_gn";
}

std::string Instrument::QuickReadout(std::string_view command) {
    auto scale = DecimalField(command, "scale=");
    auto centre = HexField(command, "chan=");
    if (!scale || !centre || *scale < 0 || *scale > 3 || *scale != std::floor(*scale)) {
        return "info error";
    }
    if (mode_ != Mode::Spectrum) {
        return Info();
    }
    // Scale 0 sums 8 channels a value over the whole range, 1 to 3 show 512,
    // 256 or 128 channels around the centre.
    static constexpr int kPerValue[] = {8, 4, 2, 1};
    static constexpr int kRepeat[] = {1, 2, 4, 8};
    int s = static_cast<int>(*scale);
    int per = kPerValue[s];
    int width = 128 * per;
    int first = 0;
    if (s > 0) {
        first = std::clamp(static_cast<int>(*centre) - width / 2, 0,
                           std::max(0, DetectorResponse::kChannels - width));
    }
    std::string text =
        Format("spectr_acc tc=%ddeg ch_bg=%X scale=1/%d t=%X chan=%X", RoundToInt(temperature_),
               DetectorResponse::CutoffChannel(temperature_), kRepeat[s],
               static_cast<unsigned>(spectrumTime_), first);
    for (int v = 0; v < 128; ++v) {
        uint64_t sum = 0;
        for (int k = 0; k < per; ++k) {
            int ch = first + v * per + k;
            if (ch < DetectorResponse::kChannels) {
                sum += channels_[ch];
            }
        }
        text += Format(" %X", static_cast<unsigned>(sum));
    }
    return text;
}

std::string Instrument::FullReadout() {
    if (mode_ != Mode::Spectrum) {
        return std::string(ModeWord(mode_)) + " fullinfo";
    }
    if (fullBlock_ == 0) {
        // Blocks 1 to 3 come from the same moment as block 0.
        fullSnapshot_ = channels_;
        fullSnapshotTime_ = static_cast<uint32_t>(spectrumTime_ * 4.0);
    }
    int block = fullBlock_;
    fullBlock_ = (fullBlock_ + 1) % 4;
    std::string text = Format("spectr_acc tc=%ddeg ch_bg=%X blk=%d", RoundToInt(temperature_),
                              DetectorResponse::CutoffChannel(temperature_), block);
    for (int v = 0; v < 128; ++v) {
        uint32_t value = fullSnapshot_[block * 128 + v];
        if (block == 0 && v == 0) {
            value = fullSnapshotTime_ & 0xFFFF;
        } else if (block == 0 && v == 1) {
            value = fullSnapshotTime_ >> 16;
        }
        text += Format(" %X", value);
    }
    return text;
}

std::string Instrument::ReadSettings(std::string_view command, bool factory) {
    const char* word = factory ? "read_rom" : "read_set";
    static const SettingsImage rom = SettingsImage::Factory();
    auto block = HexField(command, "blk=");
    std::array<uint16_t, SettingsImage::kReadWords> words;
    if (!block || !(factory ? rom : memory_.settings).ReadBlock(static_cast<int>(*block), words)) {
        return std::string(word) + " error";
    }
    std::string text = Format("%s blk=%X", word, static_cast<unsigned>(*block));
    for (uint16_t w : words) {
        text += Format(" %04X", w);
    }
    return text;
}

std::string Instrument::WriteSettings(std::string_view command) {
    auto block = HexField(command, "blk=");
    size_t at = command.find("blk=");
    if (!block || at == std::string_view::npos) {
        return "write_set error";
    }
    at = command.find(' ', at);
    std::array<uint16_t, SettingsImage::kWriteWords> words{};
    for (int i = 0; i < SettingsImage::kWriteWords; ++i) {
        if (at == std::string_view::npos || at + 5 > command.size()) {
            return "write_set error";
        }
        std::string token(command.substr(at + 1, 4));
        if (!std::all_of(token.begin(), token.end(), [](char c) { return std::isxdigit(c); }) ||
            (at + 5 < command.size() && command[at + 5] != ' ')) {
            return "write_set error";
        }
        words[i] = static_cast<uint16_t>(std::strtoul(token.c_str(), nullptr, 16));
        at = at + 5 < command.size() ? at + 5 : std::string_view::npos;
    }
    if (!memory_.settings.WriteBlock(static_cast<int>(*block), words)) {
        return "write_set error";
    }
    memoryChanged_ = true;
    return Format("write_set blk=%X", static_cast<unsigned>(*block));
}

std::string Instrument::ReadHistory() {
    if (!historySnapshot_) {
        historySnapshot_ = history_;
        historyBlock_ = 0;
    }
    int block = historyBlock_++;
    std::string text = Format("read_history blk=%X", block);
    for (uint16_t w : historySnapshot_->Block(block)) {
        text += Format(" %04X", w);
    }
    return text;
}

std::string Instrument::HandleSetMode(std::string_view word, std::string_view command) {
    if (word == "read_set") {
        return ReadSettings(command, false);
    }
    if (word == "read_rom") {
        return ReadSettings(command, true);
    }
    if (word == "write_set") {
        return WriteSettings(command);
    }
    if (word == "control_on" || word == "control_off") {
        control_ = word == "control_on";
        return std::string(word);
    }
    if (word == "spectr_continue") {
        SetMode(word);
        return "spectr_continue";
    }
    if (!SetMode(word)) {
        return std::string(word) + " error";
    }
    return std::string(ModeWord(mode_));
}

std::string Instrument::Handle(std::string_view commandText) {
    std::string command = Lower(commandText);
    std::string word = command.substr(0, command.find(' '));
    if (word != "read_history") {
        historySnapshot_.reset();
    }
    if (word != "fullinfo" && word != "info") {
        // A full readout starts again at block 0 after anything else.
        fullBlock_ = 0;
    }
    bool gm = kind_ == InstrumentKind::GM;
    bool gn = kind_ == InstrumentKind::GN;

    if (word.rfind("set_mode=", 0) == 0) {
        return HandleSetMode(word.substr(9), command);
    }
    if (word == "id") {
        return gm ? "id=gm ver=4.12" : gn ? "id=gn ver=4.12" : "id=g ver=4.12";
    }
    if (word == "info") {
        return command.find("scale=") != std::string::npos ? QuickReadout(command) : Info();
    }
    if (word == "fullinfo") {
        return FullReadout();
    }
    if (word == "get_battery") {
        return Format("get_battery n=%X", battery_ / 10);
    }
    if (word == "get_temper") {
        return Format("get_temper tc=%ddeg", RoundToInt(temperature_));
    }
    if (word == "get_sound" || word == "get_vibro") {
        bool on = word == "get_sound" ? memory_.sound : memory_.vibro;
        return word + (on ? "_on" : "_off");
    }
    if (word == "put_sound" || word == "put_vibro") {
        std::string value = command.size() > word.size() ? command.substr(word.size() + 1) : "";
        if (value != "on" && value != "off") {
            return word + " error";
        }
        (word == "put_sound" ? memory_.sound : memory_.vibro) = value == "on";
        memoryChanged_ = true;
        return word + "_" + value;
    }
    if (word == "calibr") {
        StartMode(Mode::Calibration);
        return "calibr";
    }
    if (word == "reset_stat") {
        seconds_.clear();
        gammaAlarm_ = neutronAlarm_ = false;
        gammaOver_ = gammaUnder_ = 0;
        return "reset_stat";
    }
    if (word == "reset_stat_n") {
        if (!gn) {
            return "reset_stat_n error";
        }
        registeredNeutrons_ = registrationTime_ = 0.0;
        return "reset_stat_n";
    }
    if (word == "clr_de") {
        memory_.dose = 0.0;
        doseThresholdPassed_ = false;
        memoryChanged_ = true;
        return "clr_de";
    }
    if (word == "get_sigma_g" || (word == "get_sigma_n" && gn)) {
        double sigma = word == "get_sigma_g" ? memory_.sigmaGamma : memory_.sigmaNeutron;
        return word + Format(" nsig=%.1f", sigma);
    }
    if (word == "put_sigma_g" || (word == "put_sigma_n" && gn)) {
        auto sigma = DecimalField(command, "nsig=");
        if (!sigma) {
            return word + " error";
        }
        double value = std::clamp(*sigma, 1.0, 9.9);
        (word == "put_sigma_g" ? memory_.sigmaGamma : memory_.sigmaNeutron) = value;
        memoryChanged_ = true;
        return word + Format(" nsig=%.1f", value);
    }
    if (gm && (word == "get_thresh_der1" || word == "get_thresh_der2" || word == "get_thresh_de")) {
        if (word == "get_thresh_der1") {
            return "read_thresh_der1 der1=" + InstrumentFloatText(memory_.doseRateThreshold1);
        }
        if (word == "get_thresh_der2") {
            return "read_thresh_der2 der2=" + InstrumentFloatText(memory_.doseRateThreshold2);
        }
        return "read_thresh_de de=" + InstrumentFloatText(memory_.doseThreshold);
    }
    if (gm && (word == "put_thresh_der1" || word == "put_thresh_der2" || word == "put_thresh_de")) {
        bool dose = word == "put_thresh_de";
        auto value = InstrumentFloatField(command, dose ? "de=" : "der=");
        if (!value || *value < 0) {
            return word + " error";
        }
        (word == "put_thresh_der1"   ? memory_.doseRateThreshold1
         : word == "put_thresh_der2" ? memory_.doseRateThreshold2
                                     : memory_.doseThreshold) = *value;
        memoryChanged_ = true;
        return word;
    }
    if (word == "read_history") {
        return ReadHistory();
    }
    if (word == "delete_history") {
        history_.Clear();
        memoryChanged_ = true;
        return "delete_history";
    }
    if (word == "read_hist_time") {
        return Format("read_hist_time time=%X", memory_.historyInterval);
    }
    if (word == "set_hist_time" || word == "set_hist_time_f") {
        auto minutes = HexField(command, "time=");
        if (!minutes || *minutes < 1 || *minutes > 0xFFFF) {
            return word + " error";
        }
        if (*minutes != memory_.historyInterval) {
            memory_.historyInterval = static_cast<int>(*minutes);
            nextPeriodic_ = now_ + memory_.historyInterval * 60.0;
            memoryChanged_ = true;
        }
        return word + Format(" time=%X", memory_.historyInterval);
    }
    if (word == "read_enter_time") {
        return Format("read_enter_time time=%X", ClockForHistory());
    }
    if (word == "set_enter_time") {
        auto value = HexField(command, "time=");
        if (!value) {
            return "set_enter_time error";
        }
        double seconds = gm ? static_cast<double>(*value) : *value * 60.0;
        memory_.clockSkew = seconds - (hostClock_ + now_);
        memoryChanged_ = true;
        return Format("set_enter_time time=%X", ClockForHistory());
    }
    return word + " error";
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

// The instrument's command protocol: what each command does and how its
// reply reads.

#include <algorithm>
#include <cmath>

#include "tools/emulator/instrument.h"
#include "tools/emulator/reply_text.h"

namespace qarn::emulator {

using namespace reply_text;

namespace {

// A value with the prefix of its size: 0.123uSv/h, 2.50mSv, 1.20Sv/h.
std::string WithPrefix(double value, const char* unit) {
    // Zero also lands here and takes the u prefix; 2.5e-7 Sv/h is scaled to 0.25 uSv/h.
    if (value < 1e-3) {
        return Number(value * 1e6) + "u" + unit;
    }
    if (value < 1.0) {
        return Number(value * 1e3) + "m" + unit;
    }
    return Number(value) + unit;
}

}  // namespace

// One sievert is taken as 100 roentgen. The prefix is chosen after the conversion, so 5e-5 Sv/h is
// 50 uSv/h but 5 mR/h.
std::string Instrument::DoseRateText(double svPerHour) const {
    return roentgen_ ? WithPrefix(svPerHour * 100.0, "R/h") : WithPrefix(svPerHour, "Sv/h");
}

std::string Instrument::DoseText(double sievert) const {
    return roentgen_ ? WithPrefix(sievert * 100.0, "R") : WithPrefix(sievert, "Sv");
}

// Works from seconds_, newest first, so a reset or a calibration that empties it gives a rate of 0
// with an error of 99 %.
std::string Instrument::SearchFields(bool countRateOnly) const {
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
    // Two sigma of the count in percent: 1000 counts give 200 / 31.6, cut to 6. The cap at 99
    // keeps a single count from reading as 200.
    int error = counts > 0 ? std::min(99, static_cast<int>(200.0 / std::sqrt(counts))) : 99;
    std::string text = Format("bdg=%.1fcps~%d%%", rate, error);
    if (countRateOnly) {
        return text;
    }
    // The reading is energy-compensated: dose rate in proportion to counts.
    double doseRate = gammaRate_ > 0 ? rate * doseRate_ / gammaRate_ : 0.0;
    text += " der=" + DoseRateText(doseRate * 1e-6) + Format("~%d%%", error);
    if (kind_ == InstrumentKind::GN) {
        // Sums all kept seconds and not just those of the gamma average. With 64 kept, nt is 32
        // units and reads as 20 hex.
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

// Numbers printed with %X are hexadecimal: 100 s of spectrum reads t=64, while 100 s of neutron
// registration reads nt=32, being counted in 2-second units.
std::string Instrument::Info() const {
    switch (mode_) {
        case Mode::Search:
            return std::string("search_gn ") + SearchFields();
        case Mode::SearchAbg:
        case Mode::Alfa1:
        case Mode::Alfa2:
        case Mode::Betta1:
        case Mode::Betta2:
            return std::string(ModeWord(mode_)) + " " + SearchFields(true);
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
            // The highest n seen here is 20 hex, or 32, because RunSecond returns to search on
            // step 33.
            return Format("test n=%X", progress_);
        case Mode::Calibration:
            return Format("calibr n=%X", progress_);
    }
    return "search_gn";
}

std::string Instrument::QuickReadout(std::string_view command) {
    auto scale = DecimalField(command, "scale=");
    auto centre = HexField(command, "chan=");
    // A scale that is missing, fractional or outside 0 to 3, or a missing channel, is refused
    // before the mode is looked at.
    if (!scale || !centre || *scale < 0 || *scale > 3 || *scale != std::floor(*scale)) {
        return "info error";
    }
    if (mode_ != Mode::Spectrum) {
        // The temperature comes with every quick readout; without "spectr_acc"
        // the program learns that nothing is being accumulated.
        return Format("%s tc=%ddeg", ModeWord(mode_), RoundToInt(temperature_));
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
        // The max keeps the upper bound from falling below zero, which std::clamp does not allow,
        // should the window be wider than the spectrum.
        long highest = std::max(0, DetectorResponse::kChannels - width);
        // At scale 3 a centre of 512 puts the first channel at 448. Near either end the window is
        // shifted inward, not shortened.
        first = static_cast<int>(std::clamp(*centre - width / 2, 0L, highest));
    }
    readoutSpectrum_ = channels_;
    readoutQuarterSeconds_ = static_cast<uint32_t>(spectrumTime_ * 4.0);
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

// Each call gives the next of four blocks of 128 values, then wraps to block 0 and a new snapshot.
// Handle goes back to block 0 after any command but info and fullinfo, so a client must not mix
// others into a readout.
std::string Instrument::FullReadout() {
    if (mode_ != Mode::Spectrum) {
        return std::string(ModeWord(mode_)) + " fullinfo";
    }
    if (fullBlock_ == 0) {
        // Blocks 1 to 3 come from the same moment as block 0.
        fullSnapshot_ = channels_;
        fullSnapshotTime_ = static_cast<uint32_t>(spectrumTime_ * 4.0);
        readoutSpectrum_ = fullSnapshot_;
        readoutQuarterSeconds_ = fullSnapshotTime_;
    }
    int block = fullBlock_;
    fullBlock_ = (fullBlock_ + 1) % 4;
    std::string text = Format("spectr_acc tc=%ddeg ch_bg=%X blk=%d", RoundToInt(temperature_),
                              DetectorResponse::CutoffChannel(temperature_), block);
    for (int v = 0; v < 128; ++v) {
        uint32_t value = fullSnapshot_[block * 128 + v];
        if (block == 0 && v == 0) {
            // The live time in quarter seconds takes the place of channels 0 and 1, low half
            // first: 20000 s is 80000 quarters, 13880 hex, sent as 3880 and 1.
            value = fullSnapshotTime_ & 0xFFFF;
        } else if (block == 0 && v == 1) {
            value = fullSnapshotTime_ >> 16;
        }
        text += Format(" %X", value);
    }
    return text;
}

// Both command words share this path; with factory set it reads a constant image that write_set
// cannot change.
std::string Instrument::ReadSettings(std::string_view command, bool factory) {
    const char* word = factory ? "read_rom" : "read_set";
    static const SettingsImage rom = SettingsImage::Factory();
    auto block = HexField(command, "blk=");
    std::array<uint16_t, SettingsImage::kReadWords> words;
    // A block number that ReadBlock refuses gives an error, and words is read only after it
    // succeeds.
    if (!block || !(factory ? rom : memory_.settings).ReadBlock(static_cast<int>(*block), words)) {
        return std::string(word) + " error";
    }
    std::string text = Format("%s blk=%X", word, static_cast<unsigned>(*block));
    for (uint16_t w : words) {
        text += Format(" %04X", w);
    }
    return text;
}

// Every word is parsed before WriteBlock is called, so a malformed command leaves the settings as
// they were.
std::string Instrument::WriteSettings(std::string_view command) {
    auto block = HexField(command, "blk=");
    size_t at = command.find("blk=");
    if (!block || at == std::string_view::npos) {
        return "write_set error";
    }
    // From here on, at stands on the space before the next word. For the words 12AB 00FF it moves
    // on by 5 after the first and becomes npos at the end of the text, so a missing word is
    // refused on the next pass.
    at = command.find(' ', at);
    std::array<uint16_t, SettingsImage::kWriteWords> words{};
    for (int i = 0; i < SettingsImage::kWriteWords; ++i) {
        if (at == std::string_view::npos || at + 5 > command.size()) {
            return "write_set error";
        }
        std::string token(command.substr(at + 1, 4));
        // A word must be exactly four hex digits, followed by a space or the end of the command.
        if (!std::all_of(token.begin(), token.end(), IsHexDigit) ||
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

// The first call copies the history, so records added during the readout do not shift the blocks.
// Each further call gives the next block, zeros past the end, until another command makes Handle
// drop the copy.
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

// The settings and control words also arrive by set_mode= but leave the mode alone, so they are
// picked out before SetMode sees them.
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
        // ModeWord would give spectr_acc for this mode, so the word is returned as it came.
        return "spectr_continue";
    }
    if (!SetMode(word)) {
        // The program takes a reply that names the mode it asked for as done:
        // a refusal names the mode the instrument stays in.
        return std::string(ModeWord(mode_)) + " error";
    }
    return std::string(ModeWord(mode_));
}

// The word ends at the first space and the rest holds the fields. Both readouts in progress are
// reset before the dispatch, so no branch has to do it. A command that the kind does not have
// falls through to the error at the end.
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
        // Tenths of the charge in hex: 80 % gives 8 and 100 % gives A.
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
        // Takes everything after the first space, so trailing text makes the value neither on nor
        // off.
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
        // The streak counts go too, so the gamma alarm needs two fresh seconds above the threshold
        // and is then recorded again.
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
        // Clamped and not refused, and the reply shows the stored value: nsig=12 is answered with
        // 9.9.
        double value = std::clamp(*sigma, 1.0, 9.9);
        (word == "put_sigma_g" ? memory_.sigmaGamma : memory_.sigmaNeutron) = value;
        memoryChanged_ = true;
        return word + Format(" nsig=%.1f", value);
    }
    // The reply begins with read_thresh and not with the get_thresh that was sent.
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
        // Both dose rate thresholds are sent as der=, though they are read back as der1= and
        // der2=. Zero is accepted and keeps the check in RunSecond from firing.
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
        // The interval comes in hex, so time=A is 10 minutes. It must not be zero, because
        // AdvanceTo divides by it and steps by it.
        if (!minutes || *minutes < 1 || *minutes > 0xFFFF) {
            return word + " error";
        }
        // Sending the same interval again must not put off the periodic record that is due next.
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
        // Only the difference to the host clock is kept, so the instrument clock runs on with
        // now_. Records already written keep their times.
        memory_.clockSkew = seconds - (hostClock_ + now_);
        memoryChanged_ = true;
        return Format("set_enter_time time=%X", ClockForHistory());
    }
    return word + " error";
}

}  // namespace qarn::emulator

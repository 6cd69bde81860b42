/*
 * Turns each instrument operation into a command text, passes it to the exchanger and picks the
 * answer out of the reply by searching for words and key=value fields. Send applies the accept and
 * error rules for nearly every operation; ReadTemperature talks to the exchanger itself so that it
 * can ask again. Identify hands the kind back without storing it, while the threshold and clock
 * calls read state_.instrumentKind, so the caller has to store the kind before using them. The
 * BringInto calls chain a status read, pauses and mode commands.
 */
#include "link/commands.h"

#include <chrono>
#include <thread>

#include "link/instrument_float.h"
#include "link/reply_fields.h"
#include "link/status_reading.h"
#include "link/text_format.h"

namespace qarn::link {

namespace {

bool Contains(std::string_view text, std::string_view word) {
    return text.find(word) != std::string_view::npos;
}

// The space after "search" keeps longer mode words out: "mode search crc" counts as searching,
// "search_abg crc" does not.
bool NamesSearch(std::string_view payload) {
    return Contains(payload, "search_gn") || Contains(payload, "search ");
}

// The accept word is kept apart from the command because the reply does not echo it:
// "get_thresh_DER1" is answered with "read_thresh_der1".
struct ThresholdCommands {
    const char* get;
    const char* accept;
    const char* key;
    const char* put;  // followed by the eight digits
};

ThresholdCommands CommandsOf(Threshold which) {
    switch (which) {
        case Threshold::kDoseRate1:
            return {"get_thresh_DER1", "read_thresh_der1", "der1=", "put_thresh_DER1 DER="};
        case Threshold::kDoseRate2:
            return {"get_thresh_DER2", "read_thresh_der2", "der2=", "put_thresh_DER2 DER="};
        // The dose case leaves the switch for the final return, so there is a result on every
        // path.
        case Threshold::kDose:
            break;
    }
    return {"get_thresh_DE", "read_thresh_de", "de=", "put_thresh_DE DE="};
}

constexpr double kDefaultThreshold = 100.0;  // uSv/h or uSv, for an instrument that holds 0

}  // namespace

InstrumentCommands::InstrumentCommands(Exchanger& exchanger, state::ProgramState& state,
                                       PauseFunction pause)
    : exchanger_(exchanger), state_(state), pause_(std::move(pause)) {}

// The checks run in a fixed order, so a reply that both holds "error" and lacks the accept word
// gives kErrorReply. Matching is a case-sensitive substring search: ClearDose sends "Clr_DE" but
// has to accept "clr_de".
Reply InstrumentCommands::Send(std::string_view command, int timeoutMs, std::string_view accept,
                               bool noError) {
    Reply payload = exchanger_.Exchange(command, timeoutMs);
    if (!payload) {
        return payload;
    }
    if (noError && Contains(*payload, "error")) {
        return LinkFailure::kErrorReply;
    }
    if (!accept.empty() && !Contains(*payload, accept)) {
        return LinkFailure::kUnexpectedReply;
    }
    return payload;
}

// True for whatever reply the exchange delivers, even one that holds "error"; only a failed
// exchange gives false.
bool InstrumentCommands::ExchangeSucceeds(std::string_view command, int timeoutMs) {
    return Send(command, timeoutMs, "", false).has_value();
}

int InstrumentCommands::Identify() {
    const auto payload = Send("id", kCommandTimeoutMs, "", true);
    if (!payload) {
        return state::kKindNone;
    }
    // "id=g " keeps its space so that it cannot match "id=gn " or "id=gm ".
    if (Contains(*payload, "id=g ")) {
        return state::kKindGamma;
    }
    if (Contains(*payload, "id=gn ")) {
        return state::kKindGammaNeutron;
    }
    if (Contains(*payload, "id=gm ")) {
        if (state_.settings.programMode == state::kSimpleMode) {
            state_.settings.programMode = state::kAdvancedMode;
        }
        return state::kKindGm;
    }
    return state::kKindNone;
}

Reply InstrumentCommands::ReadInfo() {
    return Send("info", kCommandTimeoutMs, "", false);
}

Reply InstrumentCommands::ReadNeutronInfo() {
    return Send("info", kNeutronTimeoutMs, "", false);
}

// A failed exchange and a status the parser could not read both end as nullopt; a caller that
// needs the reason has to use ReadNeutronInfo.
std::optional<NeutronRegistration> InstrumentCommands::ReadNeutronRegistration() {
    const auto payload = ReadNeutronInfo();
    if (!payload) {
        return std::nullopt;
    }
    const RegistrationReading reading = ParseRegistration(*payload);
    if (reading.result != StatusResult::kRead) {
        return std::nullopt;
    }
    return NeutronRegistration{reading.counts, reading.timeUnits};
}

std::optional<int> InstrumentCommands::ReadBattery() {
    const auto payload = Send("get_battery", kCommandTimeoutMs, "get_battery", true);
    if (!payload) {
        return std::nullopt;
    }
    const auto level = FieldValue(*payload, "n=", " crc");
    if (!level) {
        return std::nullopt;
    }
    const auto value = ParseHexValue(*level);
    // The cap keeps the product within int: 0xFFFFFF * 10 is 167772150. A field of "1a" is 26 and
    // gives 260.
    if (!value || *value > 0xFFFFFFu) {
        return std::nullopt;
    }
    return static_cast<int>(*value) * 10;
}

// The command doubles as the accept word, so a late "get_sound_off" cannot answer "get_vibro". The
// state is a suffix of that echo, as in "get_sound_on "; a reply with neither suffix gives
// nullopt, not false.
std::optional<bool> InstrumentCommands::ReadSwitch(std::string_view command) {
    const auto payload = Send(command, kCommandTimeoutMs, command, true);
    if (!payload) {
        return std::nullopt;
    }
    if (Contains(*payload, "_on ")) {
        return true;
    }
    if (Contains(*payload, "_off ")) {
        return false;
    }
    return std::nullopt;
}

std::optional<bool> InstrumentCommands::ReadSound() {
    return ReadSwitch("get_sound");
}

bool InstrumentCommands::PutSound(bool on) {
    return ExchangeSucceeds(on ? "put_sound on " : "put_sound off ", kCommandTimeoutMs);
}

std::optional<bool> InstrumentCommands::ReadVibro() {
    return ReadSwitch("get_vibro");
}

bool InstrumentCommands::PutVibro(bool on) {
    return ExchangeSucceeds(on ? "put_vibro on " : "put_vibro off ", kCommandTimeoutMs);
}

std::optional<int> InstrumentCommands::ReadTemperature() {
    LinkFailure ignored;
    return ReadTemperature(ignored);
}

std::optional<int> InstrumentCommands::ReadTemperature(LinkFailure& failure) {
    constexpr int kTries = 3;
    // This reason stands when all the tries come back with "error".
    LinkFailure reason = LinkFailure::kErrorReply;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        const auto payload = exchanger_.Exchange("get_temper", kCommandTimeoutMs);
        if (!payload) {
            reason = payload.Failure();
            break;
        }
        if (Contains(*payload, "error")) {
            continue;  // the instrument reports a busy sensor this way; ask again
        }
        // Set ahead of the two checks below, so that a wrong echo and an unreadable field report
        // the same reason. Neither is asked again.
        reason = LinkFailure::kUnexpectedReply;
        if (!Contains(*payload, "get_temper")) {
            break;
        }
        const auto degrees = FieldValue(*payload, "tc=", "deg");
        const auto value = degrees ? ParseDecimalInteger(*degrees) : std::nullopt;
        if (value) {
            return value;
        }
        break;
    }
    failure = reason;
    return std::nullopt;
}

// No accept word is asked for, so a reply of any content counts. The instrument mode is recorded
// here only in simple mode; otherwise that is left to the caller.
Reply InstrumentCommands::SendSearch() {
    auto payload = Send("SET_MODE=search_gn", kCommandTimeoutMs, "", false);
    if (payload && state_.SimpleMode()) {
        state_.instrumentMode = state::kModeSearch;
    }
    return payload;
}

bool InstrumentCommands::SetSearchMode() {
    return SendSearch().has_value();
}

// The reply must name the requested mode: "alfa_1" in answer to "SET_MODE=alfa_2" gives false. The
// instrument mode in the state is not touched.
bool InstrumentCommands::SetMode(std::string_view mode) {
    const std::string command = "SET_MODE=" + std::string(mode);
    return Send(command, kCommandTimeoutMs, mode, false).has_value();
}

bool InstrumentCommands::StartAccumulation() {
    return SetMode("spectr_acc");
}

bool InstrumentCommands::ContinueAccumulation() {
    const Reply reply =
        Send("SET_MODE=spectr_continue", kCommandTimeoutMs, "spectr_continue", false);
    if (!reply) {
        // Only a link that is down clears the mode; a missing or wrong reply leaves it as it was.
        if (reply.Failure() == LinkFailure::kLinkDown) {
            state_.instrumentMode = state::kModeNone;
        }
        return false;
    }
    state_.instrumentMode = state::kModeSpectrum;
    return true;
}

bool InstrumentCommands::StartCalibration() {
    if (!Send("calibr", kCommandTimeoutMs, "calibr", false)) {
        return false;
    }
    state_.instrumentMode = state::kModeCalibration;
    return true;
}

// Neither "control_on" nor "control_off" contains the other, so the answer to the opposite command
// is not accepted.
bool InstrumentCommands::TakeControl() {
    return Send("SET_MODE=control_on", kShortTimeoutMs, "control_on", true).has_value();
}

bool InstrumentCommands::ReleaseControl() {
    return Send("SET_MODE=control_off", kShortTimeoutMs, "control_off", true).has_value();
}

bool InstrumentCommands::ResetStatistics() {
    return ExchangeSucceeds("reset_stat", kCommandTimeoutMs);
}

bool InstrumentCommands::ResetNeutronStatistics() {
    return ExchangeSucceeds("reset_stat_N", kNeutronTimeoutMs);
}

bool InstrumentCommands::ClearDose() {
    return Send("Clr_DE", kCommandTimeoutMs, "clr_de", false).has_value();
}

std::optional<double> InstrumentCommands::ReadSigma(std::string_view command) {
    const auto payload = Send(command, kCommandTimeoutMs, command, true);
    if (!payload) {
        return std::nullopt;
    }
    const auto sigma = FieldValue(*payload, "nsig=", " crc");
    if (!sigma) {
        return std::nullopt;
    }
    return ParseDecimal(*sigma);
}

// The value is rounded to one decimal, so 3.26 goes out as "put_sigma_g Nsig=3.3 " with its
// trailing space. The name is printed with an explicit length because a string_view need not end
// in a null.
bool InstrumentCommands::PutSigma(std::string_view command, double sigma) {
    return ExchangeSucceeds(
        FormatText("%.*s Nsig=%0.1f ", static_cast<int>(command.size()), command.data(), sigma),
        kCommandTimeoutMs);
}

std::optional<double> InstrumentCommands::ReadSigmaGamma() {
    return ReadSigma("get_sigma_g");
}

bool InstrumentCommands::PutSigmaGamma(double sigma) {
    return PutSigma("put_sigma_g", sigma);
}

std::optional<double> InstrumentCommands::ReadSigmaNeutron() {
    return ReadSigma("get_sigma_n");
}

bool InstrumentCommands::PutSigmaNeutron(double sigma) {
    return PutSigma("put_sigma_n", sigma);
}

// Gives a reference into the shared settings, so an assignment to the result changes the program's
// copy directly.
double& InstrumentCommands::HeldThreshold(Threshold which) {
    switch (which) {
        case Threshold::kDoseRate1:
            return state_.settings.gammaThres;
        case Threshold::kDoseRate2:
            return state_.settings.gammaThres2;
        case Threshold::kDose:
            break;
    }
    return state_.settings.doseThres;
}

std::optional<double> InstrumentCommands::ReadThreshold(Threshold which) {
    double& held = HeldThreshold(which);
    // Every kind but kKindGm, kKindNone included, is answered from the settings without an
    // exchange.
    if (state_.instrumentKind != state::kKindGm) {
        return held;
    }
    const ThresholdCommands commands = CommandsOf(which);
    const auto payload = Send(commands.get, kCommandTimeoutMs, commands.accept, true);
    if (!payload) {
        return std::nullopt;
    }
    const auto digits = FieldValue(*payload, commands.key);
    if (!digits) {
        return std::nullopt;
    }
    const auto value = ParseInstrumentFloatHex(*digits);
    if (!value) {
        return std::nullopt;
    }
    // The instrument's number is a millionth of the program's, so 1e-6 becomes 1.0. The
    // replacement for 0 is stored as well as returned, and the settings then hold 100.
    held = *value == 0.0 ? kDefaultThreshold : *value * 1e6;
    return held;
}

bool InstrumentCommands::PutThreshold(Threshold which, double value) {
    double& held = HeldThreshold(which);
    if (state_.instrumentKind == state::kKindGm) {
        // A value that cannot be put into digits fails here, before anything is sent.
        const auto digits = InstrumentFloatHex(value * 1e-6);
        if (!digits) {
            return false;
        }
        if (!ExchangeSucceeds(CommandsOf(which).put + *digits, kCommandTimeoutMs)) {
            return false;
        }
    }
    // Reached only after the instrument has answered, or for kinds that need no exchange, so a
    // failed write keeps the old value.
    held = value;
    return true;
}

Reply InstrumentCommands::ReadHistoryBlock() {
    return Send("read_history", kCommandTimeoutMs, "read_history", false);
}

bool InstrumentCommands::DeleteHistory() {
    return Send("delete_history", kCommandTimeoutMs, "delete_history", false).has_value();
}

std::optional<uint32_t> InstrumentCommands::ReadHistoryTime() {
    const auto payload = Send("read_hist_time", kCommandTimeoutMs, "read_hist_time", true);
    if (!payload) {
        return std::nullopt;
    }
    const auto minutes = FieldValue(*payload, "time=");
    if (!minutes) {
        return std::nullopt;
    }
    return ParseHexValue(*minutes);
}

bool InstrumentCommands::SetHistoryTime(uint32_t minutes) {
    // The second command commits the interval; it goes out only once the first was taken.
    if (!Send(FormatText("set_hist_time Time=%04X", minutes), kCommandTimeoutMs, "set_hist_time",
              true)) {
        return false;
    }
    // The accept word is the part both command names share, so the reply matches whatever the case
    // of the final letter. %04X pads but does not cut: 30 gives 001E, and 0x12345 keeps its five
    // digits.
    return Send(FormatText("set_hist_time_F Time=%04X", minutes), kCommandTimeoutMs,
                "set_hist_time", true)
        .has_value();
}

std::optional<int64_t> InstrumentCommands::ReadEnterTime() {
    const auto payload = Send("read_enter_time", kCommandTimeoutMs, "read_enter_time", true);
    if (!payload) {
        return std::nullopt;
    }
    const auto time = FieldValue(*payload, "time=");
    if (!time) {
        return std::nullopt;
    }
    const auto value = ParseHexValue(*time);
    if (!value) {
        return std::nullopt;
    }
    // Widened before the multiplication, since a large 32-bit minute count times 60 would wrap.
    // "time=a" gives 600, or 10 for kKindGm.
    return state_.instrumentKind == state::kKindGm ? int64_t{*value} : int64_t{*value} * 60;
}

bool InstrumentCommands::SetEnterTime(int64_t secondsSince1999) {
    // Whole minutes only: 3659 seconds become 60 and go out as 00003C.
    const int64_t count =
        state_.instrumentKind == state::kKindGm ? secondsSince1999 : secondsSince1999 / 60;
    // Checked before the cast below, which would silently drop the upper bits.
    if (count < 0 || count > 0xFFFFFFFF) {
        return false;
    }
    return Send(FormatText("set_enter_time Time=%06X", static_cast<uint32_t>(count)),
                kCommandTimeoutMs, "enter_time", true)
        .has_value();
}

bool InstrumentCommands::BringIntoSearch() {
    const auto status = ReadInfo();
    if (!status) {
        return false;
    }
    if (NamesSearch(*status)) {
        return true;
    }
    // Leaving an accumulation takes two search commands. The first only needs some reply; the
    // second, sent below for every starting mode, must be answered with a search word.
    if (Contains(*status, "spectr_acc")) {
        pause_(100);
        if (!SendSearch()) {
            return false;
        }
    }
    pause_(100);
    const auto reply = SendSearch();
    return reply && NamesSearch(*reply);
}

bool InstrumentCommands::BringIntoMode(std::string_view mode) {
    const auto status = ReadInfo();
    if (!status) {
        return false;
    }
    if (Contains(*status, mode)) {
        return true;
    }
    if (Contains(*status, "spectr_acc")) {
        pause_(100);
        // In simple mode this also records kModeSearch in the state, which stays so even if
        // SetMode fails afterwards.
        if (!SendSearch()) {
            return false;
        }
        pause_(5000);  // the instrument needs this long to leave the accumulation
    }
    pause_(100);
    return SetMode(mode);
}

// Counts calendar days and adds the time shown on the local clock, without going back through UTC,
// so a change of UTC offset moves the result with the clock. 00:01:01 on 2 January 1999 gives
// 86400 + 61 = 86461.
int64_t LocalSecondsSince1999(std::time_t now) {
    std::tm local{};
    localtime_r(&now, &local);
    using namespace std::chrono;
    // tm_year counts from 1900 and tm_mon from 0, hence the two corrections.
    const sys_days day = year{local.tm_year + 1900} /
                         month{static_cast<unsigned>(local.tm_mon + 1)} /
                         static_cast<unsigned>(local.tm_mday);
    const sys_days epoch = year{1999} / January / 1;
    return (day - epoch).count() * 86400 + local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
}

}  // namespace qarn::link

/*
 * Turns the text of the instrument's "info" reply into mode, registration and status readings by
 * searching it for marker words and fields. ClassifyMode, ParseRegistration and ParseStatus each
 * test for "error" before anything else, then pick fields out with FieldValue or After and convert
 * them to numbers. Results start in a not-read state and are marked read only once the required
 * fields have parsed, so a caller must check the result before the values. Nothing is kept between
 * calls; the one object passed in for change is the settings, handed to ParseDoseValue.
 */
#include "link/status_reading.h"

#include <algorithm>
#include <cmath>

#include "link/reply_fields.h"
#include "state/program_state.h"

namespace qarn::link {

namespace {

bool Holds(std::string_view payload, std::string_view text) {
    return payload.find(text) != std::string_view::npos;
}

// The text after the first `marker` that follows `from`, up to `end`.
std::optional<std::string_view> After(std::string_view payload, size_t from,
                                      std::string_view marker, std::string_view end) {
    const size_t markerAt = payload.find(marker, from);
    // A `from` of npos also ends here, so callers may pass on the result of a failed find
    // unchecked.
    if (markerAt == std::string_view::npos) {
        return std::nullopt;
    }
    const size_t valueAt = markerAt + marker.size();
    const size_t endAt = payload.find(end, valueAt);
    if (endAt == std::string_view::npos) {
        return std::nullopt;
    }
    // The result is a view into the payload and is valid only as long as the payload's text is.
    return payload.substr(valueAt, endAt - valueAt);
}

// An error in percent written as a decimal; truncated.
std::optional<int> ErrorPercent(std::string_view text) {
    const auto value = ParseDecimal(text);
    // The upper bound keeps the cast below within int; 12.9 becomes 12.
    if (!value || *value < 0 || *value > 1e6) {
        return std::nullopt;
    }
    return static_cast<int>(*value);
}

std::optional<NeutronReading> ReadNeutron(std::string_view payload) {
    const auto countsText = FieldValue(payload, "nn=");
    const auto timeText = FieldValue(payload, "nt=");
    if (!countsText || !timeText) {
        return std::nullopt;
    }
    const auto counts = ParseHexValue(*countsText);
    const auto time = ParseHexValue(*timeText);
    if (!counts || !time) {
        return std::nullopt;
    }
    NeutronReading reading;
    // Both formulas below divide by one of these values, so a zero takes the fixed reading: rate 0
    // with the largest error.
    if (*counts == 0 || *time == 0) {
        reading.countRate = 0;
        reading.errorPercent = 99;
    } else {
        // The time counts 2-second units: 50 counts in 10 units are 50 / 20 = 2.5 per second.
        reading.countRate = *counts / (*time * 2.0);
        // Twice the relative Poisson deviation in percent: 100 counts give 20, 4 counts give 100
        // and are capped to 99, and more than 40000 truncate to 0.
        reading.errorPercent = std::min(99, static_cast<int>(200.0 / std::sqrt(*counts)));
    }
    reading.alarm = Holds(payload, "alarm_n");
    reading.alarmLevel = reading.alarm ? 5 : 1;
    return reading;
}

struct GammaFields {
    double countRate;
    int errorPercent;
};

std::optional<GammaFields> ReadGammaFields(std::string_view payload) {
    const auto rateText = FieldValue(payload, "bdg=", "cps~");
    if (!rateText) {
        return std::nullopt;
    }
    const auto rate = ParseDecimal(*rateText);
    // The error follows the rate's own "cps~", so the search starts at "bdg="; in "cps~8%" the
    // error text is "8".
    const size_t rateEnd = payload.find("cps~", payload.find("bdg="));
    const auto errorText = After(payload, rateEnd, "cps~", "%");
    if (!rate || *rate < 0 || !errorText) {
        return std::nullopt;
    }
    const auto error = ErrorPercent(*errorText);
    if (!error) {
        return std::nullopt;
    }
    return GammaFields{*rate, *error};
}

}  // namespace

ModeReading ClassifyMode(std::string_view payload, bool wantProgress) {
    ModeReading reading;
    if (Holds(payload, "error")) {
        reading.result = ModeResult::kErrorReply;
        return reading;
    }
    struct Word {
        std::string_view text;
        int mode;
        ModeResult result;
    };
    // Order matters: "alfa" and "betta" first, a search reply may name them too.
    static constexpr Word kWords[] = {
        {"spectr_acc", state::kModeSpectrum, ModeResult::kDriven},
        {"search_gn", state::kModeSearch, ModeResult::kDriven},
        {"search ", state::kModeSearch, ModeResult::kDriven},
        {"regist_neu", state::kModeNeutron, ModeResult::kDriven},
        {"search_abg", state::kModeAlphaBetaSearch, ModeResult::kNotDriven},
        {"spectr_view", state::kModeStoredSpectrum, ModeResult::kNotDriven},
        {"test", state::kModeTest, ModeResult::kDriven},
        {"calibr", state::kModeCalibration, ModeResult::kDriven},
    };
    // Tested ahead of the table, and `mode` stays empty.
    if (Holds(payload, "alfa") || Holds(payload, "betta")) {
        reading.result = ModeResult::kNotDriven;
        return reading;
    }
    // Takes the first match in table order, not in payload order. The space ending "search " keeps
    // that entry from matching "search_abg", which has its own entry with a different result.
    const auto word = std::find_if(std::begin(kWords), std::end(kWords),
                                   [&](const Word& w) { return Holds(payload, w.text); });
    if (word == std::end(kWords)) {
        reading.result = ModeResult::kNotDriven;
        // Reached only when no table word matched; the mode is named, but the result stays
        // kNotDriven and `answering` false.
        if (Holds(payload, "spectr ")) {
            reading.mode = state::kModeOtherSpectrum;
        }
        return reading;
    }
    reading.result = word->result;
    reading.mode = word->mode;
    reading.answering = word->result == ModeResult::kDriven;
    const bool progressMode =
        word->mode == state::kModeTest || word->mode == state::kModeCalibration;
    if (progressMode && wantProgress) {
        // The count is hexadecimal: "1a" is 26, giving 78 %, while 0x22 would give 102 and is held
        // at 100.
        const auto text = FieldValue(payload, "n=", " crc");
        const auto value = text ? ParseHexValue(*text) : std::nullopt;
        if (!value) {
            // `mode` and `answering` are already set at this point and stay so; only the result
            // tells of the missing progress.
            reading.result = ModeResult::kErrorReply;
            return reading;
        }
        // The instrument counts to 0x21 (99 %); a larger count is no more than done.
        reading.progress = std::min(*value * 3.0, 100.0);
    }
    return reading;
}

RegistrationReading ParseRegistration(std::string_view payload) {
    RegistrationReading reading;
    if (Holds(payload, "error")) {
        reading.result = StatusResult::kErrorReply;
        return reading;
    }
    if (!Holds(payload, "regist_neu")) {
        return reading;
    }
    const auto countsText = FieldValue(payload, "nn=");
    const auto timeText = FieldValue(payload, "nt=");
    const auto counts = countsText ? ParseHexValue(*countsText) : std::nullopt;
    const auto time = timeText ? ParseHexValue(*timeText) : std::nullopt;
    // Zero counts or zero time are accepted here, unlike in ReadNeutron, which replaces them with
    // a fixed reading.
    if (!counts || !time) {
        return reading;
    }
    reading.result = StatusResult::kRead;
    reading.counts = *counts;
    reading.timeUnits = *time;
    return reading;
}

StatusReading ParseStatus(std::string_view payload, const StatusRequest& request, int kind,
                          state::Settings& settings) {
    StatusReading reading;
    if (Holds(payload, "error")) {
        reading.result = StatusResult::kErrorReply;
        return reading;
    }
    // A reply naming only "search_abg" does not pass, as neither text occurs in it.
    if (request.requireSearch && !Holds(payload, "search_gn") && !Holds(payload, "search ")) {
        return reading;
    }
    if (request.neutron) {
        reading.neutron = ReadNeutron(payload);
        if (!reading.neutron) {
            return StatusReading{};
        }
    }
    // Declared outside the gamma block so the dose part can reuse the fields without parsing them
    // again.
    std::optional<GammaFields> gammaFields;
    if (request.gamma) {
        gammaFields = ReadGammaFields(payload);
        if (!gammaFields) {
            // A fresh object drops the neutron part already stored, so a failed reading carries no
            // partial values.
            return StatusReading{};
        }
        GammaReading gamma;
        gamma.countRate = gammaFields->countRate;
        // Capped before the cast, since converting a double beyond the uint32_t range is
        // undefined; ReadGammaFields has already refused negative rates.
        gamma.countRateInt = static_cast<uint32_t>(std::min(gammaFields->countRate, 4294967295.0));
        gamma.errorPercent = gammaFields->errorPercent;
        gamma.alarm = Holds(payload, "alarm_g");
        // In alarm the estimate stays empty, so a raised rate is not taken for background.
        // Otherwise 7 counts per second give 3; the 2e9 cap fits int.
        if (!gamma.alarm) {
            reading.backgroundEstimate = static_cast<int>(std::min(gamma.countRate / 2, 2e9));
        }
        reading.gamma = gamma;
    }
    if (request.dose) {
        DoseReading dose;
        const size_t derAt = payload.find("der=");
        // "der=" counts only at the start or after a space, not as the tail of a longer name.
        // Testing for 0 first keeps the index from running below the payload.
        if (derAt != std::string_view::npos && (derAt == 0 || payload[derAt - 1] == ' ')) {
            const auto valueText = FieldValue(payload, "der=", "~");
            const auto errorText = After(payload, derAt, "~", "%");
            if (!valueText || !errorText) {
                return StatusReading{};
            }
            const auto rate = ParseDoseValue(*valueText, settings);
            const auto error = ErrorPercent(*errorText);
            if (!rate || !error) {
                return StatusReading{};
            }
            dose.doseRate = *rate;
            dose.errorPercent = *error;
        } else {
            // Instruments without a dose channel: derived from the count rate.
            if (!gammaFields) {
                // Parsed here only when the caller did not ask for gamma; `reading.gamma` then
                // stays empty.
                gammaFields = ReadGammaFields(payload);
            }
            if (!gammaFields) {
                return StatusReading{};
            }
            // 10 counts per second become 1e-6 Sv/h, and the count rate's error is carried over
            // unchanged.
            dose.doseRate = gammaFields->countRate * 1e-7;
            dose.errorPercent = gammaFields->errorPercent;
        }
        // For this kind the accumulated dose is required: without a readable "de=" the whole
        // reading fails, even if the dose rate was found.
        if (kind == state::kKindGm) {
            const auto doseText = FieldValue(payload, "de=");
            const auto value = doseText ? ParseDoseValue(*doseText, settings) : std::nullopt;
            if (!value) {
                return StatusReading{};
            }
            dose.dose = *value;
        }
        reading.dose = dose;
    }
    reading.result = StatusResult::kRead;
    return reading;
}

}  // namespace qarn::link

/*
 * Translates identification settings between three shapes: the numeric record, keyed text values
 * of the setup, and a form of display texts. FormOf builds the form, with the record as source for
 * whatever it holds and the setup text for the rest. On the way back TakeRecordFields comes first,
 * then the list from FormSetupValues goes to the setup, and TakeSetupSettings uses the resulting
 * flags to update the record. That last step pairs flags and values by index, so the form must not
 * change in between. The functions keep no state of their own.
 */
#include "spectrum/identification_settings.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/text/text8.h"
#include "spectrum/data_file.h"
#include "state/settings_file.h"

namespace qarn::spectrum {

namespace {

// Ties a setup key to the float member that holds the same value. The reset and TakeSetupSettings
// both walk this table, so a new entry reaches both, but ConnectionSetupValues and FormSetupValues
// have their own lists and need it added there too.
struct RecordSetting {
    const char* key;
    float link::SettingsRecord::*field;
};

// The setup values the record keeps too.
constexpr RecordSetting kRecordSettings[] = {
    {"Peaksuchempfindlichkeit:", &link::SettingsRecord::searchSensitivity},
    {"Peaksuchaufloesung:", &link::SettingsRecord::searchResolution},
    {"Temperaturschwankungen:", &link::SettingsRecord::temperatureVariation},
    {"FWHM_FWHM1:", &link::SettingsRecord::fwhm1},
    {"FWHM_FWHM2:", &link::SettingsRecord::fwhm2},
    {"FWHM_EXP1:", &link::SettingsRecord::fwExp1},
    {"FWHM_EXP2:", &link::SettingsRecord::fwExp2},
    {"FWHM_Energie1:", &link::SettingsRecord::energy1},
    {"FWHM_Energie2:", &link::SettingsRecord::energy2},
};

// The energy variation in percent is the temperature variation times 0.05.
constexpr double kPercentPerVariation = 0.05;
// The inverse of kPercentPerVariation (1 / 0.05 = 20). The two must change together, or a value
// would shift each time it is shown and stored.
constexpr double kVariationPerPercent = 20.0;
constexpr double kMetresPerMillimetre = 0.001;
// Lies just below the "0.5" that FormSetupValues writes for an unclear absorber and well above the
// "0.1" for a clear one, so the comparison does not hang on how exactly 0.5 is parsed.
constexpr double kUnclearAbsorber = 0.49;

double Decimal(std::string_view text) {
    return state::ParseLeadingDecimal(text);
}

double Decimal(const QString& text) {
    return Decimal(text.toStdString());
}

QString Fixed(double value, int decimals) {
    return QString::fromStdString(state::FormatFixed(value, decimals));
}

// A field's text as the setup takes it: one line.
std::string Typed(const QString& text) {
    std::string line = platform::ToText8(text.toStdU16String());
    // A line break inside a value would split the setup line it is written to. Apart from that the
    // text is passed on as typed, without parsing or reformatting.
    std::erase_if(line, [](char c) { return c == '\r' || c == '\n'; });
    return line;
}

// Limits the number before the cast, since converting a floating value outside the range of
// uint16_t is undefined. The fraction is dropped: "-5" gives 0, "12.7" gives 12 and "70000" gives
// 65535.
uint16_t Channel(const QString& text) {
    return static_cast<uint16_t>(std::clamp(Decimal(text), 0.0, 65535.0));
}

// The integer part of a number, -1 for what is no position of a list.
int Position(double value) {
    // The range is checked before the cast, which would be undefined for a value int cannot hold.
    // The result -1 is also the form's mark for "nothing selected", so callers can store it
    // directly.
    if (!std::isfinite(value) || value < 0 || value > std::numeric_limits<int>::max())
        return -1;
    return static_cast<int>(value);
}

// The integer part of a number, within the range of int.
int Truncated(double value) {
    // Unlike Position, this gives a quantity and not a list index, so negative values pass, NaN
    // and infinity become 0, and too large values stop at the limits of int.
    if (!std::isfinite(value))
        return 0;
    return static_cast<int>(std::clamp(value, double(std::numeric_limits<int>::min()),
                                       double(std::numeric_limits<int>::max())));
}

}  // namespace

std::vector<SetupValue> ConnectionSetupValues(const link::SettingsRecord& record) {
    // The number of decimals is fixed per key, so the text may be rounded against the record's
    // float: a width of 1.26 is written as "1.3".
    const auto fixed = [](float value, int decimals) {
        return state::FormatFixed(static_cast<double>(value), decimals);
    };
    return {
        {"Peaksuchempfindlichkeit:", fixed(record.searchSensitivity, 1)},
        {"Peaksuchaufloesung:", fixed(record.searchResolution, 1)},
        {"Temperaturschwankungen:", fixed(record.temperatureVariation, 2)},
        {"FWHM_FWHM1:", fixed(record.fwhm1, 1)},
        {"FWHM_FWHM2:", fixed(record.fwhm2, 1)},
        {"FWHM_EXP1:", fixed(record.fwExp1, 4)},
        {"FWHM_EXP2:", fixed(record.fwExp2, 4)},
        {"FWHM_Energie1:", fixed(record.energy1, 2)},
        {"FWHM_Energie2:", fixed(record.energy2, 2)},
    };
}

void ResetIdentificationSettings(link::InstrumentSettings& instrument,
                                 const std::optional<std::string>& setupText) {
    link::SettingsRecord& r = instrument.record;
    // Must be read before the record is cleared on the next line, and is put back after the
    // factory values.
    const uint64_t interval = r.addOnCalibrationInterval;
    r = {};
    r.reserved1 = 2;
    r.reserved3 = 1;
    r.addOn1ChannelMin = 100;
    r.addOn1ChannelMax = 300;
    r.addOn2ChannelMin = 350;
    r.addOn2ChannelMax = 600;
    r.autoCalibrationTime = 300;
    r.fwhmScale = 1.0f;
    r.addOnCalibrationInterval = interval;
    std::fill(std::begin(r.backgroundChannel), std::end(r.backgroundChannel),
              link::kMissingBackgroundChannel);
    // The calibration is replaced even when there is no setup text. The instrument's table is left
    // as it was.
    instrument.calibration = link::DefaultCalibration();
    if (!setupText)
        return;
    // A key missing from the text leaves its field as the clearing above set it, so old values do
    // not survive a reset.
    for (const RecordSetting& setting : kRecordSettings)
        if (const std::optional<std::string> value = FindSetupValue(*setupText, setting.key))
            r.*setting.field = static_cast<float>(Decimal(*value));
}

std::vector<std::u16string> MaterialNames(std::string_view dataPool) {
    std::vector<std::u16string> names;
    // The blank line must be there: without it the text yields no names, rather than names read
    // from whatever follows.
    const size_t end = dataPool.find("\r\n\r\n");
    if (end == std::string_view::npos)
        return names;
    for (std::string_view line : SplitLines(dataPool.substr(0, end))) {
        // Lines without a double quote are skipped and take up no number, so the index of a name
        // counts the accepted lines, not the lines of the file.
        const size_t quote = line.find('"');
        if (quote == std::string_view::npos)
            continue;
        const std::string_view header = line.substr(quote);
        // An apostrophe at any place after the double quote ends the list; one before the quote is
        // not looked at, because header starts at the quote.
        if (header.find('\'') != std::string_view::npos)
            break;
        // The name is what follows the last comma: a line ending in "13,Al would give Al. With no
        // comma the whole header is the name, its opening quote included.
        const size_t comma = header.rfind(',');
        names.push_back(platform::FromText8(
            comma == std::string_view::npos ? header : header.substr(comma + 1)));
    }
    return names;
}

std::vector<std::u16string> MaterialNames(const std::filesystem::path& dataPool,
                                          const link::PauseFunction& pause) {
    const std::optional<std::string> text = ReadDataFile(dataPool, kSetupAttempts, pause);
    // An unreadable file and a file without names both give an empty list, so the caller cannot
    // tell them apart.
    return text ? MaterialNames(*text) : std::vector<std::u16string>{};
}

IdentificationSettingsForm FormOf(const link::SettingsRecord& r,
                                  const std::optional<std::string>& setupText) {
    IdentificationSettingsForm form;
    form.addBackground = r.addBackground != 0;
    form.scaleSpectrum = r.scaleSpectrum != 0;
    form.autoCalibrationTime = QString::number(r.autoCalibrationTime);
    form.autoMin1 = QString::number(r.autoRegion1Min);
    form.autoMax1 = QString::number(r.autoRegion1Max);
    form.autoEnergy1 = Fixed(r.autoEnergy1, 2);
    form.autoMin2 = QString::number(r.autoRegion2Min);
    form.autoMax2 = QString::number(r.autoRegion2Max);
    form.autoEnergy2 = Fixed(r.autoEnergy2, 2);
    form.fwhmScale = Fixed(r.fwhmScale, 4);
    form.sensitivity = Fixed(r.searchSensitivity, 1);
    form.resolution = Fixed(r.searchResolution, 1);
    // Shown in percent: a temperature variation of 20 appears as "1.00". FormSetupValues
    // multiplies by 20 to get back.
    form.energyVariation = Fixed(r.temperatureVariation * kPercentPerVariation, 2);
    form.fwhm1 = Fixed(r.fwhm1, 1);
    form.fwhm2 = Fixed(r.fwhm2, 1);
    form.fwExp1 = Fixed(r.fwExp1, 4);
    form.fwExp2 = Fixed(r.fwExp2, 4);
    form.energy1 = Fixed(r.energy1, 2);
    form.energy2 = Fixed(r.energy2, 2);
    // Without setup text the fields below keep the form's defaults: empty texts, lists at -1 and
    // the absorber mark off.
    if (!setupText)
        return form;
    const auto value = [&](std::string_view key) { return FindSetupValue(*setupText, key); };
    if (const auto distance = value("Abstand_Quelle:"))
        form.distance = QString::fromStdU16String(platform::FromText8(*distance));
    if (const auto accuracy = value("Detektorangaben_Genauigkeit:")) {
        // The setup holds a fraction and the list holds percents: "0.05" becomes 5, found at index
        // 1. A value that is not among the proposed ones, such as 0.07, selects nothing.
        const int percent = Position(Decimal(*accuracy) * 100);
        const auto at = std::find(kProposedAccuracies.begin(), kProposedAccuracies.end(), percent);
        form.accuracy = at == kProposedAccuracies.end()
                            ? -1
                            : static_cast<int>(at - kProposedAccuracies.begin());
    }
    // Metres in the setup, whole millimetres on the form: "0.25" shows as 250, and a part below
    // one millimetre is cut off.
    if (const auto thickness = value("Absorbermaterial_Dicke:"))
        form.absorberSize = QString::number(Truncated(Decimal(*thickness) * 1000));
    if (const auto number = value("Absorbermaterial_Nummer:"))
        form.absorberType = Position(Decimal(*number));
    if (const auto thickness = value("Quellenmaterial_Dicke:"))
        form.matrixSize = QString::number(Truncated(Decimal(*thickness) * 1000));
    if (const auto number = value("Quellenmaterial_Nummer:"))
        form.matrixType = Position(Decimal(*number));
    if (const auto accuracy = value("Absorber_Genauigkeit:"))
        form.absorberUnclear = Decimal(*accuracy) >= kUnclearAbsorber;
    return form;
}

// The search, temperature and width values are left alone here. TakeSetupSettings takes them, and
// only for keys the setup had.
void TakeRecordFields(const IdentificationSettingsForm& form, link::SettingsRecord& r) {
    r.addBackground = form.addBackground ? 1 : 0;
    r.scaleSpectrum = form.scaleSpectrum ? 1 : 0;
    r.autoRegion1Min = Channel(form.autoMin1);
    r.autoRegion1Max = Channel(form.autoMax1);
    r.autoRegion2Min = Channel(form.autoMin2);
    r.autoRegion2Max = Channel(form.autoMax2);
    r.autoEnergy1 = static_cast<float>(Decimal(form.autoEnergy1));
    r.autoEnergy2 = static_cast<float>(Decimal(form.autoEnergy2));
    r.fwhmScale = static_cast<float>(Decimal(form.fwhmScale));
    // Channel serves here just for its limits, 0 to 65535; the value is a time.
    r.autoCalibrationTime = Channel(form.autoCalibrationTime);
}

// The length and order depend on the form, since unselected lists add no entry. Two calls with the
// same form give the same list, which TakeSetupSettings relies on.
std::vector<SetupValue> FormSetupValues(const IdentificationSettingsForm& form) {
    std::vector<SetupValue> values = {
        {"Peaksuchempfindlichkeit:", Typed(form.sensitivity)},
        {"Peaksuchaufloesung:", Typed(form.resolution)},
        {"Temperaturschwankungen:",
         state::FormatFixed(Decimal(form.energyVariation) * kVariationPerPercent, 2)},
        {"Abstand_Quelle:", Typed(form.distance)},
    };
    // An index outside the list, such as -1, leaves the key out, so no accuracy is passed on.
    // Index 1 stands for 5 percent and is written as "0.05".
    if (form.accuracy >= 0 && form.accuracy < static_cast<int>(kProposedAccuracies.size()))
        values.push_back(
            {"Detektorangaben_Genauigkeit:",
             state::FormatFixed(kProposedAccuracies[size_t(form.accuracy)] * 0.01, 2)});
    // Millimetres to metres with three decimals, which is one millimetre: "25" is written as
    // "0.025".
    values.push_back({"Absorbermaterial_Dicke:",
                      state::FormatFixed(Decimal(form.absorberSize) * kMetresPerMillimetre, 3)});
    values.push_back({"Quellenmaterial_Dicke:",
                      state::FormatFixed(Decimal(form.matrixSize) * kMetresPerMillimetre, 3)});
    values.push_back({"Absorber_Genauigkeit:", form.absorberUnclear ? "0.5" : "0.1"});
    if (form.absorberType >= 0)
        values.push_back({"Absorbermaterial_Nummer:", std::to_string(form.absorberType)});
    if (form.matrixType >= 0)
        values.push_back({"Quellenmaterial_Nummer:", std::to_string(form.matrixType)});
    values.push_back({"FWHM_FWHM1:", Typed(form.fwhm1)});
    values.push_back({"FWHM_FWHM2:", Typed(form.fwhm2)});
    values.push_back({"FWHM_EXP1:", Typed(form.fwExp1)});
    values.push_back({"FWHM_EXP2:", Typed(form.fwExp2)});
    values.push_back({"FWHM_Energie1:", Typed(form.energy1)});
    values.push_back({"FWHM_Energie2:", Typed(form.energy2)});
    return values;
}

std::vector<std::string> TakeSetupSettings(const IdentificationSettingsForm& form,
                                           const std::vector<bool>& found,
                                           link::SettingsRecord& record) {
    std::vector<std::string> taken;
    const std::vector<SetupValue> values = FormSetupValues(form);
    // The list is built again from the form and matched to the flags by position, so found must
    // come from a list made from the same form. The double bound guards against a shorter flag
    // list.
    for (size_t i = 0; i < values.size() && i < found.size(); ++i) {
        if (!found[i])
            continue;
        for (const RecordSetting& setting : kRecordSettings) {
            if (values[i].key == setting.key) {
                // The record takes the number from the setup text, not from the form's field, so
                // the units agree: an energy variation of "1" arrives here as "20.00" and is
                // stored as 20.
                record.*setting.field = static_cast<float>(Decimal(values[i].value));
                taken.push_back(values[i].key);
            }
        }
    }
    return taken;
}

}  // namespace qarn::spectrum

#include "spectrum/identification_settings.h"

#include "state/settings_file.h"

namespace qarn::spectrum {

std::vector<SetupValue> ConnectionSetupValues(const link::SettingsRecord& record) {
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

}  // namespace qarn::spectrum

/*
 * Reads the settings record out of the emulator's factory image and turns its six peak width
 * values into setup lines, rounded by the formats given here.
 */
#include "tools/isoscan/instrument_widths.h"

#include <cstring>

#include "isoscan/text.h"
#include "link/settings_record.h"
#include "tools/emulator/settings_image.h"

namespace isoscan_tool {

std::map<std::string, std::string> InstrumentWidths() {
    const qarn::emulator::SettingsImage image = qarn::emulator::SettingsImage::Factory();
    qarn::link::SettingsRecord record{};
    // Copied instead of cast, because the image is plain bytes with no promise of alignment; the
    // record must stay trivially copyable.
    std::memcpy(&record, image.Bytes().data() + qarn::link::kImageRecordOffset, sizeof record);
    auto format = [](const char* pattern, float value) {
        return isoscan::FormatC(pattern, static_cast<double>(value));
    };
    return {
        {"FWHM_FWHM1:", format("%.1f", record.fwhm1)},
        {"FWHM_FWHM2:", format("%.1f", record.fwhm2)},
        {"FWHM_EXP1:", format("%.4f", record.fwExp1)},
        {"FWHM_EXP2:", format("%.4f", record.fwExp2)},
        {"FWHM_Energie1:", format("%.2f", record.energy1)},
        {"FWHM_Energie2:", format("%.2f", record.energy2)},
    };
}

}  // namespace isoscan_tool

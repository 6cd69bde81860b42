#pragma once

// Auto-calibration: a new energy scale and peak-width correction for one
// temperature band from the two peaks of a spectrum that lie in the
// configured channel regions at the configured energies, and the texts that
// report it.

#include <QString>
#include <cstdint>
#include <optional>
#include <string>

#include "link/settings_record.h"
#include "spectrum/record.h"

namespace qarn::spectrum {

// What an auto-calibration changed in its table entry, so that it can be undone.
struct SavedEntry {
    int8_t temperature = 0;
    double a = 0;
    double b = 0;
    double dFwhm = 0;
};

SavedEntry SaveEntry(const link::TableEntry& entry);
void RestoreEntry(link::TableEntry& entry, const SavedEntry& saved);

// Fits the peaks of the two auto-calibration regions of `settings` and, on
// success, stores the new A, B and dFWHM in `entry` (K1, K2 and the
// temperature stay) and gives what they were. Fails, leaving the entry as it
// was, when a fit fails, the two centroids or the two energies are equal, or
// the result is no usable scale: energies that do not grow with the channel,
// or a width model without a real width at the reference energies.
// `why`, when given, says what failed.
std::optional<SavedEntry> AutoCalibrate(const SpectrumRecord& record, link::TableEntry& entry,
                                        const link::SettingsRecord& settings,
                                        std::string* why = nullptr);

// The result message: the scale, the widths at the two reference energies and
// the band temperature. A calibration from the instrument names them
// "FWHM(...)", one from a stored spectrum "FWHM1(...)" and "FWHM2(...)".
enum class CalibrationSource { kInstrument, kStoredSpectrum };
QString CalibrationResultText(const link::TableEntry& entry, const link::SettingsRecord& settings,
                              CalibrationSource source);

}  // namespace qarn::spectrum

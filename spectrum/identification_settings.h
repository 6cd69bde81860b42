#pragma once

// The identification settings: kept in the instrument's settings record (the
// master copy) and in the library's setup file "Identify.set", which the
// program fills from the record at every connection and from which a
// settings reset takes them back. Also what the identification settings
// screen (42) shows and takes, and the material names of the data pool.

#include <QString>
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/pause.h"
#include "link/settings_image.h"
#include "spectrum/setup_file.h"

namespace qarn::spectrum {

// The setup values written at every connection, from the settings record:
// search sensitivity and resolution ("%.1f"), temperature variation ("%.2f"),
// FWHM1 and FWHM2 ("%.1f"), FWexp 1 and 2 ("%.4f"), Energy 1 and 2 ("%.2f").
std::vector<SetupValue> ConnectionSetupValues(const link::SettingsRecord& record);

// The settings reset: the record cleared (its add-on calibration interval
// kept) and given its factory values, the calibration record of the image its
// energies 661.66 and 1460.0 keV, and the search, temperature and width
// values taken from the setup's text (those it lacks stay 0; no text: all).
void ResetIdentificationSettings(link::InstrumentSettings& instrument,
                                 const std::optional<std::string>& setupText);

// The material names of the data pool "R5.dat" (its part before the first
// empty line), in file order: their positions are the material numbers.
std::vector<std::u16string> MaterialNames(std::string_view dataPool);
// The same from the file (5 attempts, 1000 ms apart); none when it cannot be read.
std::vector<std::u16string> MaterialNames(const std::filesystem::path& dataPool,
                                          const link::PauseFunction& pause);

// The proposed accuracies in percent, as the screen lists them.
inline constexpr std::array<int, 5> kProposedAccuracies = {2, 5, 10, 20, 50};

// The fields of the identification settings screen as texts, check marks
// and list positions (-1: nothing selected).
struct IdentificationSettingsForm {
    bool addBackground = false;
    bool scaleSpectrum = false;
    QString autoCalibrationTime;
    QString autoMin1, autoMax1, autoEnergy1;
    QString autoMin2, autoMax2, autoEnergy2;
    QString fwhmScale;
    QString sensitivity, resolution, energyVariation;
    QString distance;
    int accuracy = -1;  // in kProposedAccuracies
    QString absorberSize;
    int absorberType = -1;  // material number
    QString matrixSize;
    int matrixType = -1;
    bool absorberUnclear = false;
    QString fwhm1, fwhm2, fwExp1, fwExp2, energy1, energy2;

    bool operator==(const IdentificationSettingsForm&) const = default;
};

// The form for the record, with the values only the setup holds taken from
// its text where the keys are there.
IdentificationSettingsForm FormOf(const link::SettingsRecord& record,
                                  const std::optional<std::string>& setupText);

// OK, first step: the fields that belong to the record alone (the two check
// boxes, the auto-calibration regions, energies and time, the FWHM scale).
void TakeRecordFields(const IdentificationSettingsForm& form, link::SettingsRecord& record);

// OK, second step: the setup lines the form gives, in the order written.
std::vector<SetupValue> FormSetupValues(const IdentificationSettingsForm& form);
// The settings among them that the record keeps too, taken where the setup
// had the key (`found` as SetupFile::SetSetupValues gives it for
// FormSetupValues); gives the keys taken.
std::vector<std::string> TakeSetupSettings(const IdentificationSettingsForm& form,
                                           const std::vector<bool>& found,
                                           link::SettingsRecord& record);

}  // namespace qarn::spectrum

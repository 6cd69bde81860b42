#pragma once

// The spectrum file (".spe"): 8-bit text with CR LF line ends, keys on lines
// of their own ("$DATA:") each followed by its value lines. One writer and one
// reader of the format for the program and its tools.

#include <optional>
#include <string>
#include <string_view>

#include "spectrum/record.h"

namespace qarn::spectrum {

// What a file tells besides the record: the instrument, the energy scale and
// the identification parameters it was made with.
struct CalibrationContext {
    std::u16string instrumentName;
    double a = 0;  // E = a + b * channel, keV
    double b = 0;
    double fwExp1 = 0;   // tail parameters of the peak shape at the two
    double energy1 = 0;  // energies of the identification settings, keV
    double fwExp2 = 0;
    double energy2 = 0;
};

// The keys of the identification setup that a file carries, in their order.
inline constexpr std::string_view kCopiedSetupKeys[] = {
    "Peaksuchempfindlichkeit:",
    "Peaksuchaufloesung:",
    "Temperaturschwankungen:",
    "Detektorflaeche:",
    "Efficiency_Parameter:",
    "Detektordicke:",
    "relative_Efficiency:",
    "empfindliche_Flaeche_662keV:",
    "Detektorfenster_Aluminium:",
    "Detektorfenster_Beryllium:",
    "Detektorfenster_Eisen:",
    "Detektorfenster_Germanium:",
    "Abstand_Quelle:",
    "Detektortyp:",
    "Detektorangaben_Genauigkeit:",
    "Absorber_Genauigkeit:",
    "Quellenmaterial_Nummer:",
    "Quellenmaterial_Dicke:",
    "Absorbermaterial_Nummer:",
    "Absorbermaterial_Dicke:",
};

// Channel counts a file may hold: the record's buffer keeps two entries
// beyond the last channel.
inline constexpr int kMostFileChannels = static_cast<int>(kChannelBufferSize) - 2;

// The whole file for the record: its channelCount channels, the context, and
// the setup keys found in `setupText` (the setup file's contents; empty when
// there is none) with the line after each, in lower case.
std::string SpectrumFileText(const SpectrumRecord& record, const CalibrationContext& context,
                             std::string_view setupText);

struct FileCalibration {
    double a = 0;
    double b = 0;
};

// What reading a file gave besides the record.
struct SpectrumFileReading {
    bool ok = false;
    std::string error;  // why the file was refused
    // A and B of the "$ENER_FIT:" line; nothing when the line lacks them.
    std::optional<FileCalibration> calibration;
    std::u16string instrumentName;  // the line after "$SPX_240_ID:", as written
};

// Reads a file's text into `record`, which changes only when the text holds
// a spectrum. Keys are found in any case on lines of their own, values are
// read in lower case from the line after the key (a value line, and a count
// line, is never taken for a key); missing values take their defaults (times
// and count rate -1, temperature -127, widths -1, the date `noneText`). A file
// is refused without "$DATA:", with a channel count outside 1 to
// kMostFileChannels, or when it ends before the last count's line does.
SpectrumFileReading ParseSpectrumFile(std::string_view text, SpectrumRecord& record,
                                      std::u16string_view noneText);

// The temperature a file gives when it has none.
inline constexpr int kFileWithoutTemperature = -127;

}  // namespace qarn::spectrum

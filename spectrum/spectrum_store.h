#pragma once

// The current spectrum and the spectrum folder: saving it under a name,
// opening a stored one, deleting the one shown, listing, and the files the
// reporting bridge hands on ("Spectrum.spe", "SpecGIS.spe").

#include <QStringList>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "spectrum/spectrum_state.h"

namespace qarn::frame {
class Services;
}
namespace qarn::state {
struct FileLayout;
}

namespace qarn::spectrum {

// The text of the list entry that stands for the instrument's own spectrum.
inline constexpr int kTextCurrentSpectrum = 40219;

// What a save or a RIR send writes with the spectrum: the connected
// instrument's name, the calibration in force and the identification
// settings of the instrument's settings record.
CalibrationContext CurrentCalibrationContext(const frame::Services& services,
                                             const SpectrumState& spectrum);

// "Current spectrum" first while an instrument is connected, then the
// stored spectra by their file names.
QStringList ListSpectrumFiles(const frame::Services& services);

// Whether saving under the typed name (without ".spe") replaces a file: the
// spectrum file, or its N42 document when "Also save N42" is on.
bool SavingReplaces(const frame::Services& services, std::u16string_view typedName);

struct SaveOutcome {
    bool saved = false;
    std::string error;     // why the spectrum file was not written
    std::string n42Error;  // why its N42 document was not, when it was to be
};

// Writes the current record under the typed name with ".spe" and, with
// "Also save N42", its N42 document beside it; the spectrum file becomes the
// current file name. When the spectrum file cannot be written the record
// stays as it is.
SaveOutcome SaveCurrentSpectrum(frame::Services& services, SpectrumState& spectrum,
                                std::u16string_view typedName);

// Reads a stored spectrum into the current record and takes its energy
// scale (A and B) into force; false when it holds no spectrum.
bool OpenStoredSpectrum(frame::Services& services, SpectrumState& spectrum,
                        std::u16string_view fileName);

// The view's "Delete": asks, deletes the shown spectrum's file and opens the
// spectrum selection with only the connection screen behind it.
void DeleteShownSpectrum(frame::Services& services, SpectrumState& spectrum);

// The RIR send's file: a full readout, search mode, the post-processing,
// instrument mode 12, and the record written as "Spectrum.spe". Its path, or
// nothing when the readout failed or the file could not be written.
std::optional<std::filesystem::path> WriteRirSpectrumFile(frame::Services& services,
                                                          SpectrumState& spectrum);

// The snapshot for the network send: the accumulation continued (the
// instrument gives its spectrum only while accumulating), a full readout,
// search mode and the post-processing; then the record and its context are
// copied. False, and the snapshot left as it was, when an exchange failed.
bool TakeSpectrumSnapshot(frame::Services& services, SpectrumState& spectrum);

// "SpecGIS.spe" from a snapshot. It touches nothing but the file, so the
// sending worker may call it.
bool WriteNetworkSpectrumFile(const state::FileLayout& files, const SpectrumSnapshot& snapshot,
                              std::string* error);

}  // namespace qarn::spectrum

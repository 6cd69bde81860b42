#pragma once

// Spectrum files in the spectrum folder ("Data" below the data folder):
// written whole or not at all, read back, listed, deleted, and the names a
// user may give them.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "link/pause.h"
#include "spectrum/spectrum_file.h"

namespace qarn::spectrum {

inline constexpr std::u16string_view kSpectrumExtension = u".spe";
// The files the reporting bridge hands to its libraries.
inline constexpr std::u16string_view kRirSpectrumFile = u"Spectrum.spe";
inline constexpr std::u16string_view kNetworkSpectrumFile = u"SpecGIS.spe";

// A name the user typed for a spectrum: not empty, not "." or "..", without
// path separators or control characters, and short enough for a file name
// with its extension.
bool IsUsableSpectrumName(std::u16string_view name);

// Writes `text` as the file `fileName` of `folder` (made when missing): a
// temporary file in the folder, flushed and renamed over the old one, so the
// old file or the new one is there whole whatever happens. Three attempts,
// 100 ms apart; false with the reason when all failed.
bool WriteFileInFolder(const std::filesystem::path& folder, std::u16string_view fileName,
                       std::string_view text, std::string* error,
                       const link::PauseFunction& pause = link::Pause);

// The record as the spectrum file `fileName` of `folder`.
bool WriteSpectrumFile(const std::filesystem::path& folder, std::u16string_view fileName,
                       const SpectrumRecord& record, const CalibrationContext& context,
                       std::string_view setupText, std::string* error,
                       const link::PauseFunction& pause = link::Pause);

// Reads the spectrum file `fileName` of `folder` into `record`; a failure to
// open it that may pass is tried five times, a second apart.
SpectrumFileReading ReadSpectrumFile(const std::filesystem::path& folder,
                                     std::u16string_view fileName, SpectrumRecord& record,
                                     std::u16string_view noneText,
                                     const link::PauseFunction& pause = link::Pause);

// The bare names of the folder's ".spe" files (the extension in any case),
// in the order the file system lists them; none when the folder is missing.
std::vector<std::u16string> SpectrumFileNames(const std::filesystem::path& folder);

// Whether the folder holds a file of the name.
bool SpectrumFileExists(const std::filesystem::path& folder, std::u16string_view fileName);

// Removes the file; false with the reason when it could not be removed.
bool DeleteSpectrumFile(const std::filesystem::path& folder, std::u16string_view fileName,
                        std::string* error);

// The path of a file of the folder by its UTF-16 name.
std::filesystem::path FileInFolder(const std::filesystem::path& folder,
                                   std::u16string_view fileName);

}  // namespace qarn::spectrum

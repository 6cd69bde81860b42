#pragma once

// "isoscan convert SPECTRUM --to n42": a spectrum file of this system as an
// ANSI N42.42-2011 document, for the analysis programs that read that standard.

#include <string>

namespace isoscan_tool {

// The spectrum's path with ".n42" in place of its extension.
std::string DefaultN42Path(const std::string& spectrumPath);

// Writes the document (a temporary file beside it, renamed over any old one).
// Throws SpectrumFileError when the spectrum cannot be read or is not one of
// this system's files, InputError when the document cannot be written.
void ConvertToN42(const std::string& spectrumPath, const std::string& outputPath);

}  // namespace isoscan_tool

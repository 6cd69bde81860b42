#pragma once

// The identification library libIsoscan2.so, loaded from the program folder
// for every identification run and for the check at connection: its module,
// its three entry points LoadSetup, LoadNuclideLibrary and RunIdentifyEx, and
// the check the connection sequence makes before it takes the instrument.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "isoscan/exports.h"
#include "spectrum/setup_file.h"
#include "state/file_layout.h"

namespace qarn::frame {
class Services;
}

namespace qarn::spectrum {

// What loading gives besides the library's own error codes (positive).
enum LibraryLoadResult : int {
    kLibraryLoaded = 0,
    kLibraryModuleMissing = -1,      // the module file is missing or cannot be loaded
    kLibraryEntryPointMissing = -2,  // the module lacks one of the three entry points
};
// The library's code for a file it cannot open: what a chosen nuclide
// library gets that is no plain file name of the library folder.
inline constexpr int kLibraryCannotOpen = 3;

// The files a run works with.
struct IdentificationFiles {
    std::filesystem::path module;  // "libIsoscan2.so" in the program folder
    std::filesystem::path setup;   // "Identify.set" in the data folder
    // The chosen library in the library folder; nothing when the choice is no
    // plain file name.
    std::optional<std::filesystem::path> nuclideLibrary;
};
IdentificationFiles IdentificationFilesOf(const state::FileLayout& files,
                                          std::u16string_view chosenLibrary);

// One module at a time, used by one thread at a time (the identification
// worker, or the user-interface thread once the worker has ended).
class IdentificationLibrary {
  public:
    IdentificationLibrary() = default;
    ~IdentificationLibrary() { Free(); }
    IdentificationLibrary(const IdentificationLibrary&) = delete;
    IdentificationLibrary& operator=(const IdentificationLibrary&) = delete;

    // Frees a module that is loaded, loads the module and looks up its entry
    // points, writes the peak widths into the setup ("%.1f") when both are
    // above 1.0 keV, and has the library load the setup and then the nuclide
    // library. 0: both accepted, the module stays loaded; kLibraryModuleMissing;
    // kLibraryEntryPointMissing; or the error code of LoadSetup or
    // LoadNuclideLibrary (the module is freed).
    int LoadIdentificationLibrary(const IdentificationFiles& files, double fwhm1, double fwhm2,
                                  SetupFile& setup);
    bool Loaded() const { return m_module != nullptr; }

    // RunIdentifyEx of the loaded module with the live time as real time too;
    // false when no module is loaded. The report goes into `report`, of which
    // the library is told `capacity` characters.
    bool RunIdentifyEx(std::span<const uint32_t> counts, float liveTime, char16_t* report,
                       int32_t capacity, ::CalibrationRecord& calibration);

    void Free();

  private:
    void* m_module = nullptr;
    decltype(&::LoadSetup) m_loadSetup = nullptr;
    decltype(&::LoadNuclideLibrary) m_loadNuclideLibrary = nullptr;
    decltype(&::RunIdentifyEx) m_runIdentifyEx = nullptr;
};

// The check of the connection sequence: the current spectrum record takes the
// FWHM1 and FWHM2 settings of the instrument's settings record as its peak
// widths, the setup values the settings record holds are written into
// "Identify.set", and the library is loaded with its setup and nuclide
// library. 0: loaded (the module stays loaded until the next run); negative:
// the module is missing, cannot be loaded, or lacks an entry point; positive:
// the library's error code for the setup or the nuclide library.
int CheckIdentificationAtConnection(frame::Services& services);

}  // namespace qarn::spectrum

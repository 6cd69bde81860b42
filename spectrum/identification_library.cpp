/*
 * Opens the identification module with dlopen, looks up its entry points and has it accept a setup
 * file and then a nuclide library. The module stays loaded only when both calls return 0; a
 * failure after dlopen goes through Free, so Loaded() tells whether the last load succeeded. A run
 * uses the pointers stored by that load, so loading has to come before RunIdentifyEx.
 */
#include "spectrum/identification_library.h"

#include <dlfcn.h>

#include <string>

#include "platform/text/text8.h"
#include "spectrum/identify_log.h"
#include "spectrum/nuclide_library_file.h"
#include "state/settings_file.h"

namespace qarn::spectrum {

namespace {

constexpr double kSmallestWidth = 1.0;  // keV: a width at or below it is not written

std::u16string Utf16Path(const std::filesystem::path& path) {
    return platform::FromText8(path.string());
}

// The caller passes the member's own pointer type and dlsym checks no signature, so the
// declarations in isoscan/exports.h must match the module. A missing symbol comes back null.
template <typename Function>
Function EntryPoint(void* module, const char* name) {
    return reinterpret_cast<Function>(::dlsym(module, name));
}

}  // namespace

IdentificationFiles IdentificationFilesOf(const state::FileLayout& files,
                                          std::u16string_view chosenLibrary) {
    return {files.identifyLibrary, files.identifySetup, ChosenLibraryPath(files, chosenLibrary)};
}

int IdentificationLibrary::LoadIdentificationLibrary(const IdentificationFiles& files, double fwhm1,
                                                     double fwhm2, SetupFile& setup) {
    // Dropped before anything can fail, so an early return leaves no earlier module loaded.
    Free();
    std::error_code ec;
    // An absolute path: dlopen must not look for the module anywhere else.
    const std::filesystem::path module = std::filesystem::absolute(files.module, ec);
    if (ec || !std::filesystem::is_regular_file(module, ec)) {
        qCWarning(lcIdentify, "no identification library at %s", files.module.c_str());
        return kLibraryModuleMissing;
    }
    // RTLD_NOW makes a module with unresolved functions fail here instead of during a run.
    m_module = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_module) {
        qCWarning(lcIdentify, "identification library not loaded: %s", ::dlerror());
        return kLibraryModuleMissing;
    }
    m_loadNuclideLibrary =
        EntryPoint<decltype(m_loadNuclideLibrary)>(m_module, "LoadNuclideLibrary");
    m_loadSetup = EntryPoint<decltype(m_loadSetup)>(m_module, "LoadSetup");
    m_runIdentifyEx = EntryPoint<decltype(m_runIdentifyEx)>(m_module, "RunIdentifyEx");
    if (!m_loadNuclideLibrary || !m_loadSetup || !m_runIdentifyEx) {
        qCWarning(lcIdentify, "%s lacks an entry point", module.c_str());
        Free();
        return kLibraryEntryPointMissing;
    }
    // Must precede LoadSetup, which reads the file; setup has to edit the same file as files.setup
    // for the module to see the widths.
    if (fwhm1 > kSmallestWidth && fwhm2 > kSmallestWidth) {
        const SetupValue widths[] = {{"FWHM_FWHM1:", state::FormatFixed(fwhm1, 1)},
                                     {"FWHM_FWHM2:", state::FormatFixed(fwhm2, 1)}};
        setup.SetSetupValues(widths);
    }
    const int32_t setupResult = m_loadSetup(Utf16Path(files.setup).c_str());
    if (setupResult != 0) {
        qCWarning(lcIdentify, "setup %s refused: code %d", files.setup.c_str(), setupResult);
        Free();
        return setupResult;
    }
    // A choice without a path never reaches the module and takes the same failure path with code
    // 3.
    const int32_t libraryResult =
        files.nuclideLibrary ? m_loadNuclideLibrary(Utf16Path(*files.nuclideLibrary).c_str())
                             : kLibraryCannotOpen;
    if (libraryResult != 0) {
        qCWarning(lcIdentify, "nuclide library %s refused: code %d",
                  files.nuclideLibrary ? files.nuclideLibrary->c_str() : "(no plain file name)",
                  libraryResult);
        Free();
        return libraryResult;
    }
    return kLibraryLoaded;
}

bool IdentificationLibrary::RunIdentifyEx(std::span<const uint32_t> counts, float liveTime,
                                          char16_t* report, int32_t capacity,
                                          ::CalibrationRecord& calibration) {
    if (!m_module || !m_runIdentifyEx)
        return false;
    // The channel count crosses as int16_t, so counts may hold at most 32767 entries. The result
    // true means only that the call was made.
    m_runIdentifyEx(counts.data(), static_cast<int16_t>(counts.size()), liveTime, liveTime, report,
                    capacity, &calibration);
    return true;
}

void IdentificationLibrary::Free() {
    if (m_module)
        ::dlclose(m_module);
    // The entry points lie inside the closed module, so they are cleared with it; a second Free
    // then does nothing.
    m_module = nullptr;
    m_loadSetup = nullptr;
    m_loadNuclideLibrary = nullptr;
    m_runIdentifyEx = nullptr;
}

}  // namespace qarn::spectrum

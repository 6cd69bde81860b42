/*
 * Exercises the loader against a data folder with factory files: its result codes, the widths it
 * writes into the setup, one run on a made-up spectrum, and the check at connection. The first
 * three tests call the library object directly through a shared fixture, while the last goes
 * through the program's services. Each test gets a fresh fixture, so setup edits made by one do
 * not reach the next.
 */
#include "spectrum/identification_library.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/gui/test_app.h"
#include "platform/text/text8.h"
#include "spectrum/identification.h"
#include "spectrum/identification_test_support.h"
#include "spectrum/spectrum_state.h"
#include "ui/frame/services.h"

namespace qarn::spectrum {
namespace {

namespace fs = std::filesystem;

// Member order matters: data is built first because setup takes its path from it, and is destroyed
// last, after the library has closed its module. The setup gets no mutex, as a single thread edits
// it here.
struct LibraryBinding : testing::Test {
    FactoryDataFolder data;
    IdentificationLibrary library;
    SetupFile setup{data.Files().identifySetup, nullptr, [](int) {}};

    IdentificationFiles Files(std::u16string_view chosen = u"Roziz.lib") const {
        return IdentificationFilesOf(data.Files(), chosen);
    }
    // The default widths of 0 are below the limit, so a load without widths leaves those in the
    // setup file alone.
    int Load(const IdentificationFiles& files, double fwhm1 = 0, double fwhm2 = 0) {
        return library.LoadIdentificationLibrary(files, fwhm1, fwhm2, setup);
    }
};

TEST_F(LibraryBinding, ResultsOfLoading) {
    const fs::path notAModule = data.Path() / "libIsoscan2.so";
    // It exists as a regular file, so the loader's file test passes and the failure comes from
    // dlopen, unlike the case with no file.
    WriteFile(notAModule, "not a shared object");
    const fs::path badLibrary = data.Files().libraryFolder / "Bad.lib";
    WriteFile(badLibrary, "$Libdata\nCs137\n661.66 85.1\n");

    struct Case {
        const char* what;
        IdentificationFiles files;
        int expected;
    };
    IdentificationFiles missingModule = Files();
    missingModule.module = data.Path() / "none" / "libIsoscan2.so";
    IdentificationFiles brokenModule = Files();
    brokenModule.module = notAModule;
    IdentificationFiles stub = Files();
    // This module opens, so the case gets past dlopen and fails at the entry point lookup.
    stub.module = QARN_MODULE_MISSING_RUN;
    IdentificationFiles missingSetup = Files();
    missingSetup.setup = data.Path() / "none.set";
    // The setup and the nuclide library share code 3, so the code alone does not tell which file
    // failed.
    const Case cases[] = {
        {"the real module with the factory files", Files(), kLibraryLoaded},
        {"the other factory library", Files(u"Extended.lib"), kLibraryLoaded},
        {"no module file", missingModule, kLibraryModuleMissing},
        {"a file that is no module", brokenModule, kLibraryModuleMissing},
        {"a module without RunIdentifyEx", stub, kLibraryEntryPointMissing},
        {"the setup is missing", missingSetup, 3},
        {"the chosen library is gone", Files(u"Gone.lib"), 3},
        {"the chosen library is badly formed", Files(u"Bad.lib"), 2},
        {"the choice is no file of the folder", Files(u"../Identify.set"), kLibraryCannotOpen},
    };
    // One library object serves all cases in order, so the missing module, coming after two
    // successful loads, also proves that the earlier module was freed.
    for (const Case& c : cases) {
        EXPECT_EQ(Load(c.files), c.expected) << c.what;
        EXPECT_EQ(library.Loaded(), c.expected == kLibraryLoaded) << c.what;
    }
}

TEST_F(LibraryBinding, WidthsAboveOneKevGoIntoTheSetupFirst) {
    // 30.46 is written as 30.5 and 75.04 as 75.0.
    ASSERT_EQ(Load(Files(), 30.46, 75.04), kLibraryLoaded);
    EXPECT_EQ(setup.Value("FWHM_FWHM1:"), "30.5");
    EXPECT_EQ(setup.Value("FWHM_FWHM2:"), "75.0");
    ASSERT_EQ(Load(Files(), 40.0, 1.0), kLibraryLoaded);
    EXPECT_EQ(setup.Value("FWHM_FWHM1:"), "30.5") << "one width at 1.0 keV: neither is written";
}

TEST_F(LibraryBinding, ALoadedModuleRunsAndWritesItsReport) {
    // A flat background of 3 with channels 100 to 119 raised to 400 gives the run one broad block
    // to work on.
    std::vector<uint32_t> counts(512, 3);
    for (int c = 100; c < 120; ++c)
        counts[c] = 400;
    ::CalibrationRecord calibration{};
    // Read as a straight line, the two points give (1408.0 - 344.28) / (234.67 - 57.38), about 6.0
    // per channel with almost no offset, which puts the raised block near 600 to 714.
    calibration.kind = 2;
    calibration.status = 1;
    calibration.channel1 = 234.67f;
    calibration.energy1 = 1408.0f;
    calibration.channel2 = 57.38f;
    calibration.energy2 = 344.28f;
    // Zero-filled and longer than the 40000 characters the module is told of, so the text read
    // back below finds a terminator inside the buffer.
    std::vector<char16_t> report(80010, u'\0');
    // Nothing is loaded yet, so the call has to be refused without reaching the module.
    EXPECT_FALSE(library.RunIdentifyEx(counts, 60.0f, report.data(), 40000, calibration));
    ASSERT_EQ(Load(Files()), kLibraryLoaded);
    ASSERT_TRUE(library.RunIdentifyEx(counts, 60.0f, report.data(), 40000, calibration));
    const std::u16string text(report.data());
    EXPECT_NE(text.find(u"E="), std::u16string::npos);
    EXPECT_NE(text.find(u"*** identified nuclides ***"), std::u16string::npos);
    library.Free();
    EXPECT_FALSE(library.Loaded());
}

TEST_F(LibraryBinding, TheCheckAtConnection) {
    platform::TestApp();
    state::ProgramState program;
    frame::Services services(program);
    services.SetFiles(data.Files());
    // The test keeps its own pointer to the state it provides, to read the widths the check copies
    // into the spectrum record.
    auto spectrum = std::make_shared<SpectrumState>();
    services.Provide(spectrum);
    link::SettingsRecord& record = services.Instrument().record;
    record.fwhm1 = 46.04f;
    record.fwhm2 = 81.5f;
    record.fwExp1 = 3.0f;
    record.fwExp2 = 6.0f;
    record.energy1 = 661.66f;
    record.energy2 = 1460.83f;
    record.searchSensitivity = 3.0f;
    record.searchResolution = 1.0f;
    record.temperatureVariation = 4.0f;

    EXPECT_EQ(CheckIdentificationAtConnection(services), kLibraryLoaded);
    EXPECT_TRUE(IdentificationOf(services).Library().Loaded()) << "kept until the next run";
    // Compared with the float literal because 46.04 has no exact binary form: the double 46.04
    // would differ. 81.5 is exact either way.
    EXPECT_DOUBLE_EQ(spectrum->record.fwhm1, 46.04f);
    EXPECT_DOUBLE_EQ(spectrum->record.fwhm2, 81.5);
    const std::string text = FileText(data.Files().identifySetup);
    // The number of decimals belongs to the key: one for widths and search values, two for
    // temperature and energies, four for the exponents.
    const std::pair<const char*, const char*> written[] = {
        {"Peaksuchempfindlichkeit:", "3.0"},
        {"Peaksuchaufloesung:", "1.0"},
        {"Temperaturschwankungen:", "4.00"},
        {"FWHM_FWHM1:", "46.0"},
        {"FWHM_FWHM2:", "81.5"},
        {"FWHM_EXP1:", "3.0000"},
        {"FWHM_EXP2:", "6.0000"},
        {"FWHM_Energie1:", "661.66"},
        {"FWHM_Energie2:", "1460.83"},
    };
    for (const auto& [key, value] : written)
        EXPECT_EQ(FindSetupValue(text, key), value) << key;

    // The module kept by the first check must be gone after this failure, not left loaded with the
    // old library.
    services.Settings().library = u"Gone.lib";
    EXPECT_EQ(CheckIdentificationAtConnection(services), 3);
    EXPECT_FALSE(IdentificationOf(services).Library().Loaded());
}

}  // namespace
}  // namespace qarn::spectrum

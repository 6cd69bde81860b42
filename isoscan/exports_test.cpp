// The exported contract, through the built libIsoscan2.so as a host loads it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "isoscan/exports.h"

namespace {

std::string BinFolder() {
    const char* bin = std::getenv("QARN_BIN_DIR");
    return bin != nullptr ? bin : ".";
}

std::u16string Utf16(const std::string& ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

// The callers pass decltype of the declarations in exports.h, which gives the signature without
// linking against the library. A name that is not exported yields a null pointer.
template <typename Function>
Function* Lookup(void* module, const char* name) {
    return reinterpret_cast<Function*>(::dlsym(module, name));
}

TEST(ExportsTest, HostSessionThroughTheLoadedLibrary) {
    // RTLD_NOW resolves every function at load time, so an unresolved one fails here and not in a
    // later call. RTLD_LOCAL keeps the library's symbols reachable through this handle only.
    void* module = ::dlopen((BinFolder() + "/libIsoscan2.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << ::dlerror();

    for (const char* name :
         {"LoadSetup", "LoadNuclideLibrary", "LoadNuclideProperties", "RunIdentifyExWithBackground",
          "RunIdentifyEx", "RunIdentifyFlagWithBackground", "RunIdentifyFlag",
          "CalibrateEu152Ex"}) {
        EXPECT_NE(::dlsym(module, name), nullptr) << name;
    }
    // This is the mangled name of isoscan::Module(), the accessor of the library's state.
    EXPECT_EQ(::dlsym(module, "_ZN7isoscan6ModuleEv"), nullptr) << "internals must stay hidden";

    auto loadSetup = Lookup<decltype(LoadSetup)>(module, "LoadSetup");
    auto loadLibrary = Lookup<decltype(LoadNuclideLibrary)>(module, "LoadNuclideLibrary");
    auto loadProperties = Lookup<decltype(LoadNuclideProperties)>(module, "LoadNuclideProperties");
    auto runEx = Lookup<decltype(RunIdentifyEx)>(module, "RunIdentifyEx");
    auto runFlag = Lookup<decltype(RunIdentifyFlag)>(module, "RunIdentifyFlag");
    auto calibrate = Lookup<decltype(CalibrateEu152Ex)>(module, "CalibrateEu152Ex");

    std::vector<uint32_t> counts(512, 20);
    std::vector<char16_t> report(40010, u'\0');

    // The library's own folder holds no setup: the flag run says so.
    uint32_t flags = runFlag(counts.data(), 512, 60.0f, 60.0f, report.data(), 40000, 0x2, nullptr);
    EXPECT_NE(flags & 0x2u, 0u);
    std::u16string text(report.data());
    EXPECT_TRUE(text.starts_with(u"Isoscan (1.03.0000)\r\n\r\nWarning: No setup loaded.\r\n\r\n"));

    // The host's sequence: setup, library, then the run with a two-point record.
    std::string data = BinFolder() + "/data/";
    // The order matters: the properties are first tried with no library loaded to get 4, and again
    // after the library has loaded, when a missing file gives 3.
    EXPECT_EQ(loadSetup(nullptr), 3);
    EXPECT_EQ(loadSetup(Utf16(data + "Identify.set").c_str()), 0);
    EXPECT_EQ(loadProperties(Utf16(data + "Lib/Roziz.npf").c_str()), 4);
    EXPECT_EQ(loadLibrary(Utf16(data + "Lib/absent.lib").c_str()), 3);
    EXPECT_EQ(loadLibrary(Utf16(data + "Lib/Roziz.lib").c_str()), 0);
    EXPECT_EQ(loadProperties(Utf16(data + "Lib/absent.npf").c_str()), 3);
    EXPECT_EQ(loadProperties(Utf16(data + "Lib/Roziz.npf").c_str()), 0);

    // Both points lie on 6 keV per channel, at channels 234.667 and 57.38. The fit expected below
    // gives back the first as 5.999 * 234.667 + 0.045 + 3.355e-06 * 234.667² = 1408.0 keV.
    CalibrationRecord record{};
    record.kind = 2;
    record.status = 1;
    record.channel1 = 1408.0f / 6.0f;
    record.energy1 = 1408.0f;
    record.channel2 = 344.28f / 6.0f;
    record.energy2 = 344.28f;
    runEx(counts.data(), 512, 60.0f, 60.0f, report.data(), 40000, &record);
    text = report.data();
    EXPECT_NE(text.find(u"Setup: \"" + Utf16(data + "Identify.set") + u"\""), std::u16string::npos);
    EXPECT_NE(text.find(u"Nuclide library: \"" + Utf16(data + "Lib/Roziz.lib") + u"\""),
              std::u16string::npos);
    // The two-point fit keeps a faint quadratic term.
    EXPECT_NE(text.find(u"\r\n\r\nE= 5.999*n + 0.045 + 3.355e-06*n²"), std::u16string::npos);
    EXPECT_EQ(text.find(u"Error"), std::u16string::npos);

    // With 0x8 the report is expected to open with the calibration line, without the program
    // heading that the run with 0x2 began with.
    flags = runFlag(counts.data(), 512, 60.0f, 60.0f, report.data(), 40000, 0x8, &record);
    EXPECT_EQ(flags, 0u);
    EXPECT_TRUE(std::u16string(report.data()).starts_with(u"E= "));

    record.status = 1;
    // The spectrum is flat, so the result code is left unchecked and only the report's heading
    // counts. The final 0 keeps the setup file under data/ from being rewritten.
    calibrate(counts.data(), 512, report.data(), 40000, &record, 0);
    EXPECT_NE(std::u16string(report.data()).find(u"Automatic energy calibration"),
              std::u16string::npos);

    // The function pointers looked up above must not be called after this.
    EXPECT_EQ(::dlclose(module), 0);
}

}  // namespace

/*
 * Builds the artificial run behind the fixture. SetUp fills the module state with flat arrays and
 * plain settings, and the helpers then add a library, peaks and detection limits. SetUp has to
 * come first, because it allocates the arrays the helpers write to and resets the limits.
 */
#include "isoscan/assignment_test_support.h"

#include <cmath>
#include <string>

#include "isoscan/nuclides.h"
#include "isoscan/report.h"
#include "isoscan/state.h"

namespace isoscan {

void PreparedRunTest::SetUp() {
    IsoscanTest::SetUp();
    ModuleState& module = Module();
    constexpr int32_t kChannels = 512;
    // Comes before the loop below, which writes to these arrays.
    ASSERT_TRUE(module.run.Allocate(kChannels));
    module.firstChannel = 0;
    module.lastChannel = kChannels - 1;
    module.channelCount = kChannels;
    module.calibration = ModuleState::DefaultCalibration();
    module.liveTime = kLiveTime;
    Settings& s = module.settings;
    s.detectorArea = kArea;
    // No efficiency ratio uncertainty, so that the line checks compare plain numbers.
    s.detectorAccuracy = 0.0f;
    s.absorberAccuracy = 0.0f;
    s.sensitivity = 3.0f;
    s.becquerel = true;
    RunArrays& run = module.run;
    for (int32_t c = 0; c < kChannels; ++c) {
        run.counts[c] = 100.0f;
        run.efficiency[c] = kEfficiency;
        run.detectionLimit[c] = 1000.0f;
        run.positionUncertainty[c] = 1.0f;
    }
    BeginReport(report_, static_cast<int32_t>(std::size(report_)));
}

void PreparedRunTest::TearDown() {
    EndReport();
    IsoscanTest::TearDown();
}

void PreparedRunTest::LoadLibrary(std::string_view lines, std::string_view properties) {
    // A failed ASSERT leaves this helper but not the calling test, which then runs on without the
    // library.
    ASSERT_EQ(LoadLibraryFile(WriteFile("test.lib", "$Libdata\r\n" + std::string(lines))), 0);
    if (!properties.empty()) {
        ASSERT_EQ(LoadPropertiesFile(WriteFile("test.npf", properties)), 0);
    }
}

void PreparedRunTest::AddPeak(float centroid, float area, float sigma, float positionUncertainty,
                              int32_t marker) {
    RunArrays& run = Module().run;
    // A centroid of 301.6 goes to channel 302. The rounded value must lie in 0 to 511, and a
    // second peak in the same channel replaces the first.
    auto channel = static_cast<int32_t>(std::lround(centroid));
    run.marker[channel] = marker;
    run.centroid[channel] = centroid;
    run.area[channel] = area;
    run.sigma[channel] = sigma;
    run.positionUncertainty[channel] = positionUncertainty;
}

void PreparedRunTest::SetDetectionLimit(float limit) {
    for (float& value : Module().run.detectionLimit) {
        value = limit;
    }
}

}  // namespace isoscan

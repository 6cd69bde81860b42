// The identification's quality on a small grid of emulated spectra, held a little below the
// goals so that a regression fails.
#include "tools/isoscan/quality.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "tools/isoscan/isoscan_tool.h"
#include "tools/isoscan/setup_view.h"

namespace isoscan_tool {
namespace {

std::string DataFolder() {
    const char* folder = std::getenv("QARN_BIN_DIR");
    return std::string(folder != nullptr ? folder : ".") + "/data/";
}

QualityData FactoryData() {
    return QualityData{DataFolder() + "Identify.set", DataFolder() + "Lib/Roziz.lib"};
}

TEST(QualityTest, SmallGridStaysNearTheGoals) {
    QualityGrid grid = QualityGrid::Full();
    grid.doseRates = {1.0, 3.0};
    grid.temperatures = {5.0, 35.0};
    grid.seeds = 3;
    QualityGoals goals;
    goals.certainShare = {{60.0, 0.65}, {300.0, 0.85}};
    // U-235 is at the limit of a pocket CsI: the search does not part its 144 keV line from the
    // 186 keV line, the line's flank spoils the continuum of the 92 keV x-ray peak, and the
    // missing line counts against the nuclide. Held where it is.
    goals.certainShareOf["U-235"] = {{60.0, 0.50}, {300.0, 0.15}};
    goals.falseShare = 0.02;
    std::ostringstream warnings;
    const QualityResult result = MeasureQuality(grid, FactoryData(), warnings);
    EXPECT_EQ(warnings.str(), "");
    const int32_t cells =
        static_cast<int32_t>((grid.sources.size() - 1) * grid.doseRates.size() + 1) * 2 * 2 * 2 * 3;
    EXPECT_EQ(result.runs, cells);
    std::string missed;
    for (const std::string& sentence : MissedGoals(result, goals)) {
        missed += sentence + "\n";
    }
    std::ostringstream table;
    PrintQuality(result, goals, table);
    EXPECT_TRUE(missed.empty()) << missed << table.str();
}

// A setup that describes another detector (the library's germanium widths) misses the goals:
// the measure can fail.
TEST(QualityTest, WrongWidthsMissTheGoals) {
    QualityGrid grid;
    grid.sources = {"Cs-137", "Co-60"};
    grid.doseRates = {1.0};
    grid.temperatures = {20.0};
    grid.seeds = 2;
    grid.widths = {Widths::Factory};
    std::ostringstream warnings;
    ASSERT_TRUE(MissedGoals(MeasureQuality(grid, FactoryData(), warnings), QualityGoals()).empty());
    const SetupView germanium(FactoryData().setup,
                              {{"FWHM_FWHM1:", "0.7"}, {"FWHM_FWHM2:", "2.0"}});
    const QualityResult result =
        MeasureQuality(grid, QualityData{germanium.Path(), FactoryData().library}, warnings);
    EXPECT_FALSE(MissedGoals(result, QualityGoals()).empty());
}

TEST(QualityTest, ToolPrintsTheTableAndTheGoals) {
    std::ostringstream out, err;
    const int status = RunTool({"quality", "--setup", DataFolder() + "Identify.set", "--sources",
                                "Cs-137,background", "--seeds", "2", "--widths", "instrument"},
                               out, err);
    EXPECT_EQ(status, kExitOk) << out.str() << err.str();
    for (const char* text : {"instrument widths", "Cs-137", "background", "All goals met."}) {
        EXPECT_NE(out.str().find(text), std::string::npos) << text << "\n" << out.str();
    }
    EXPECT_EQ(out.str().find("factory widths"), std::string::npos);
    EXPECT_EQ(RunTool({"quality", "--sources", "Xx-1"}, out, err), kExitBadInput);
    EXPECT_NE(err.str().find("--sources takes background and the emulator's nuclides"),
              std::string::npos)
        << err.str();
}

}  // namespace
}  // namespace isoscan_tool

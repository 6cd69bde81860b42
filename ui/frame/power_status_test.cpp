/*
 * Checks the battery reading against a made-up supply folder in the temporary directory, so that
 * no result depends on the machine's own batteries. Supply writes one device with its attribute
 * files, ReadHandheldPower reads the root folder, and the display functions turn the result into
 * bar and label. The instrument's line needs no files and is tested with plain values.
 */
#include "ui/frame/power_status.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

namespace qarn::frame {

namespace fs = std::filesystem;

namespace {

class PowerStatusTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "power-test-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so the pattern must be writable and holds
        // the real folder name afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }
    void TearDown() override { fs::remove_all(root_); }

    void Supply(const std::string& name, const std::string& type, const std::string& capacity,
                const std::string& status) {
        fs::create_directories(root_ / name);
        std::ofstream(root_ / name / "type") << type << "\n";
        // An empty argument writes no file at all, which stands for a missing attribute.
        if (!capacity.empty()) {
            std::ofstream(root_ / name / "capacity") << capacity << "\n";
        }
        if (!status.empty()) {
            std::ofstream(root_ / name / "status") << status << "\n";
        }
    }

    fs::path root_;
};

TEST_F(PowerStatusTest, ReadsTheFirstBattery) {
    Supply("AC", "Mains", "", "");
    // Written first and charging, so picking this battery over BAT0 would fail both the percentage
    // and the charging check.
    Supply("BAT1", "Battery", "20", "Charging");
    Supply("BAT0", "Battery", "57", "Discharging");
    const PowerStatus status = ReadHandheldPower(root_);
    EXPECT_EQ(status.percent, 57);
    EXPECT_FALSE(status.charging);
    const PowerDisplay display = HandheldPowerDisplay(status);
    EXPECT_EQ(display.bar, 57);
    EXPECT_EQ(display.textId, 0);
    EXPECT_EQ(display.text, u" 57%");
}

TEST_F(PowerStatusTest, ChargingShowsItsLevelAndText) {
    Supply("BAT0", "Battery", "80", "Charging");
    const PowerDisplay display = HandheldPowerDisplay(ReadHandheldPower(root_));
    EXPECT_EQ(display.bar, 80);
    EXPECT_EQ(display.textId, kTextCharging);
}

TEST_F(PowerStatusTest, UnknownWithoutABatteryOrWithADamagedOne) {
    EXPECT_EQ(HandheldPowerDisplay(ReadHandheldPower(root_ / "missing")).textId, kTextUnknown);
    Supply("AC", "Mains", "", "");
    EXPECT_FALSE(ReadHandheldPower(root_).percent);
    for (const char* capacity : {"", "abc", "101", "-5"}) {
        // Removed first, because Supply would leave an earlier capacity file in place when given
        // an empty value.
        fs::remove_all(root_ / "BAT0");
        Supply("BAT0", "Battery", capacity, "Full");
        const PowerDisplay display = HandheldPowerDisplay(ReadHandheldPower(root_));
        EXPECT_EQ(display.bar, 0) << capacity;
        EXPECT_EQ(display.textId, kTextUnknown) << capacity;
    }
}

TEST_F(PowerStatusTest, InstrumentLine) {
    EXPECT_EQ(InstrumentPowerDisplay(true, 42).text, u" 42%");
    EXPECT_EQ(InstrumentPowerDisplay(true, 42).bar, 42);
    EXPECT_EQ(InstrumentPowerDisplay(false, 42).textId, kTextUnknown);
    EXPECT_EQ(InstrumentPowerDisplay(true, std::nullopt).textId, kTextUnknown);
    EXPECT_EQ(InstrumentPowerDisplay(true, 250).bar, 0);
}

}  // namespace

}  // namespace qarn::frame

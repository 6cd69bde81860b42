/*
 * Tests gap filling on small lists and the calibration types on a table with a known line. After a
 * type is applied, the checks put the point's channel back into a + b * channel and expect the
 * line's energy, rather than comparing coefficients with fixed numbers.
 */
#include "link/calibration_types.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace qarn::link {

// Fields of the packed layouts are compared as values (unary +): the checks
// take references, which a packed field cannot give.

namespace {

// The extra fields are twice the main ones, so a test can tell whether a whole entry was copied.
CalibrationPoint Point(float channel, float area) {
    return CalibrationPoint{channel, area, {channel * 2, area * 2}};
}

// The area is what marks the entry as missing; the channel of -1 lets the tests see whether it was
// replaced.
CalibrationPoint Missing() {
    return CalibrationPoint{-1.0f, kMissingArea, {0, 0}};
}

std::vector<float> Channels(const std::vector<CalibrationPoint>& points) {
    std::vector<float> channels;
    for (const auto& point : points) {
        channels.push_back(point.channel);
    }
    return channels;
}

TEST(FillMissingEntries, TakesTheNearestPresentEntryBefore) {
    std::vector<CalibrationPoint> points = {Missing(),    Missing(), Point(10, 5), Missing(),
                                            Point(20, 6), Missing(), Missing()};
    FillMissingEntries(points);
    // The two leading gaps take 10 from the first present entry, the later ones the value before
    // them.
    EXPECT_EQ(Channels(points), (std::vector<float>{10, 10, 10, 10, 20, 20, 20}));
    EXPECT_EQ(points[6].area, 6.0f);
    EXPECT_EQ(points[6].more[1], 12.0f);  // the whole entry is copied
}

TEST(FillMissingEntries, ListWithoutAnyPresentEntryStays) {
    std::vector<CalibrationPoint> points(4, Missing());
    FillMissingEntries(points);
    EXPECT_EQ(Channels(points), (std::vector<float>{-1, -1, -1, -1}));

    std::array<uint16_t, 4> none = {65535, 65535, 65535, 65535};
    FillMissingEntries(none);
    EXPECT_EQ(none, (std::array<uint16_t, 4>{65535, 65535, 65535, 65535}));
}

TEST(FillMissingEntries, BackgroundChannels) {
    std::array<uint16_t, 6> channels = {65535, 120, 65535, 0, 65535, 65535};
    // Channel 0 is a present value, not a gap: it is kept and carried into the last two places.
    FillMissingEntries(channels);
    EXPECT_EQ(channels, (std::array<uint16_t, 6>{120, 120, 120, 0, 0, 0}));
}

// A table of 20 bands at E = 10 + 3 * channel, every calibration point missing.
struct Calibration {
    // Starting with all points missing means that a band changes only where a test sets a point.
    Calibration() : record{} {
        for (auto& list : record.calibrationPoints) {
            for (auto& point : list) {
                point = Missing();
            }
        }
        for (auto& entry : table) {
            entry = TableEntry{};
            entry.a = 10.0;
            entry.b = 3.0;
        }
    }

    SettingsRecord record;
    TemperatureTable table{};
};

class CalibrationTypeTest : public ::testing::Test, protected Calibration {};

// Types 1, 2 and 4 read lists 0, 1 and 2. Each may change b alone, so a must still be exactly 10
// afterwards.
TEST_F(CalibrationTypeTest, SingleLineTypesScaleTheSlope) {
    struct Case {
        int type;
        int list;
        double energy;
    };
    for (const Case& c :
         {Case{1, 0, kCaesiumLine}, Case{2, 1, kPotassiumLine}, Case{4, 2, kThirdListEnergy}}) {
        // A new table for each case, or the slope set by one type would be the starting point of
        // the next.
        Calibration fresh;
        fresh.record.calibrationPoints[c.list][5] = Point(200, 4);
        fresh.record.calibrationPoints[c.list][6] = Point(200, 0);  // no area: left alone
        ApplyCalibrationType(c.type, fresh.record, fresh.table);
        // For type 4 the slope turns negative: 1.0 keV lies at channel -3, b becomes 3 * -3 / 200
        // = -0.045, and 10 - 9 gives 1.0.
        EXPECT_NEAR(fresh.table[5].a + fresh.table[5].b * 200, c.energy, 1e-9) << c.type;
        EXPECT_EQ(+fresh.table[6].b, 3.0);
        EXPECT_EQ(+fresh.table[5].a, 10.0);
    }
}

// Two points fix both coefficients, so band 2 must meet both energies. Band 3 has just one point
// and keeps its slope, as type 3 does not fall back to scaling by a single line.
TEST_F(CalibrationTypeTest, TwoLineTypeFitsBothPoints) {
    record.calibrationPoints[0][2] = Point(220, 3);
    record.calibrationPoints[1][2] = Point(480, 3);
    record.calibrationPoints[0][3] = Point(220, 3);  // second point missing
    ApplyCalibrationType(3, record, table);
    EXPECT_NEAR(table[2].a + table[2].b * 220, kCaesiumLine, 1e-9);
    EXPECT_NEAR(table[2].a + table[2].b * 480, kPotassiumLine, 1e-9);
    EXPECT_EQ(+table[3].b, 3.0);
}

TEST_F(CalibrationTypeTest, MissingReadingsAndOtherTypesLeaveTheTable) {
    // 0 and 5 lie just outside the known types; 1 to 4 find only missing points.
    for (int type : {0, 1, 2, 3, 4, 5}) {
        ApplyCalibrationType(type, record, table);
    }
    // The area is valid here, so the zero channel alone must stop the scaling, which would divide
    // by it.
    record.calibrationPoints[0][0] = Point(0, 5);  // a channel of 0 cannot be scaled to
    ApplyCalibrationType(1, record, table);
    for (const auto& entry : table) {
        EXPECT_EQ(+entry.a, 10.0);
        EXPECT_EQ(+entry.b, 3.0);
    }
}

}  // namespace

}  // namespace qarn::link

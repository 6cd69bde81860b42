/*
 * Feeds spectrum texts to the parser and checks the fields it returns, the calibration record
 * built from them and the summing down to the instrument's channels. Most inputs are strings in
 * memory; the last test reads measured files from a folder named by an environment variable.
 * Malformed texts are judged by a fragment of the error message, so rewording a message can break
 * a test even when the refusal still works.
 */
#include "tools/isoscan/spe_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <numeric>
#include <string>

namespace isoscan_tool {
namespace {

// A file as the program writes it (four channels, the tail of the parameters cut short).
constexpr const char* kOwnFile =
    "$SPX_240_ID:\r\nKV7711#00000001\r\n$DATE_MEA:\r\n22.12.2026 10:00:00\r\n"
    "$MEAS_TIM:\r\n120 120\r\n$COUNT:\r\n35\r\n$TEMP:\r\n21\r\n$DATA:\r\n0 3\r\n"
    "5\r\n0\r\n17\r\n4294967295\r\n$ENER_FIT:\r\n4.0000 5.6000 0.00000000\r\n"
    "$ENER_DATA:\r\n2\r\n250.71 1408.00\r\n60.76 344.28\r\n$IDENTIFY_PARAMETER:\r\n"
    "\"output\"\r\nFWHM_FWHM1:\r\n21.2000\r\n";

TEST(SpectrumFileTest, ReadsThisSystemsFiles) {
    SpectrumFile s = ParseSpectrumText(kOwnFile);
    EXPECT_EQ(s.identity, "KV7711#00000001");
    EXPECT_EQ(s.date, "22.12.2026 10:00:00");
    EXPECT_FLOAT_EQ(s.liveTime, 120.0f);
    EXPECT_FLOAT_EQ(s.realTime, 120.0f);
    // The last count is the largest uint32_t, so a reader that went through a signed 32-bit
    // integer or a float would lose it.
    EXPECT_EQ(s.counts, (std::vector<uint32_t>{5, 0, 17, 4294967295u}));
    ASSERT_TRUE(s.calibration.has_value());
    EXPECT_DOUBLE_EQ(s.calibration->offset, 4.0);
    EXPECT_DOUBLE_EQ(s.calibration->slope, 5.6);
    EXPECT_DOUBLE_EQ(s.calibration->quadratic, 0.0);
    CalibrationRecord record = CalibrationRecordOf(s);
    EXPECT_EQ(record.kind, 2);
    EXPECT_EQ(record.status, 1);
    // The channel is worked out from the fit, not copied from the rounded $ENER_DATA pair: (1408 -
    // 4) / 5.6 is about 250.7143, while the file says 250.71, which is too far off for
    // EXPECT_FLOAT_EQ.
    EXPECT_FLOAT_EQ(record.channel1, (1408.0f - 4.0f) / 5.6f);
    EXPECT_FLOAT_EQ(record.energy1, 1408.0f);
    EXPECT_FLOAT_EQ(record.channel2, (344.28f - 4.0f) / 5.6f);
    EXPECT_FLOAT_EQ(record.energy2, 344.28f);
}

TEST(SpectrumFileTest, ReadsOrtecFilesWithAnyCaseAndSeveralCountsPerLine) {
    SpectrumFile s = ParseSpectrumText(
        "$SPEC_ID:\nsource\n$spec_rem:\nDET# 1\n$Date_Mea:\n03/26/2018 00:00:00\n"
        "$MEAS_TIM:\n296 300\n$DATA:\n0 5\n  1  2  3\n  4  5  6\n$ROI:\n0\n"
        "$ENER_FIT:\n0.000000 0.000000\n$MCA_CAL:\n3\n1.5E+000 2.0E+000 1.0E-004 keV\n");
    EXPECT_EQ(s.identity, "source");
    EXPECT_FLOAT_EQ(s.liveTime, 296.0f);
    EXPECT_FLOAT_EQ(s.realTime, 300.0f);
    EXPECT_EQ(s.counts, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
    // The all-zero $ENER_FIT does not count as a calibration, so the coefficients come from the
    // $MCA_CAL section that follows it.
    ASSERT_TRUE(s.calibration.has_value());
    EXPECT_DOUBLE_EQ(s.calibration->quadratic, 1e-4);
    CalibrationRecord record = CalibrationRecordOf(s);
    EXPECT_EQ(record.kind, -1);  // a quadratic term goes over as coefficients
    EXPECT_FLOAT_EQ(record.offset, 1.5f);
    EXPECT_FLOAT_EQ(record.slope, 2.0f);
    EXPECT_FLOAT_EQ(record.quadratic, 1e-4f);
}

TEST(SpectrumFileTest, ZeroOrMissingCalibrationLeavesTheSetupsInForce) {
    // The three tails are no calibration section, a zero fit alone, and zeros in both sections.
    for (const char* tail : {"", "$ENER_FIT:\n0.000000 0.000000\n",
                             "$ENER_FIT:\n0 0\n$MCA_CAL:\n3\n0.0E+000 0.0E+000 0.0E+000\n"}) {
        SpectrumFile s =
            ParseSpectrumText(std::string("$MEAS_TIM:\n10\n$DATA:\n0 1\n1\n2\n") + tail);
        EXPECT_FALSE(s.calibration.has_value()) << tail;
        EXPECT_EQ(CalibrationRecordOf(s).kind, 0) << tail;
        EXPECT_FLOAT_EQ(s.realTime, 10.0f);  // the live time when only one is given
    }
}

TEST(SpectrumFileTest, MalformedFilesAreRejectedWithTheReason) {
    struct Case {
        const char* text;
        const char* reason;
    };
    const Case cases[] = {
        {"", "no $DATA:"},
        {"$MEAS_TIM:\n10 10\n", "no $DATA:"},
        {"$MEAS_TIM:\n10 10\n$DATA:\n", "no channel range"},
        {"$MEAS_TIM:\n10 10\n$DATA:\n1023\n", "first and the last channel"},
        {"$MEAS_TIM:\n10 10\n$DATA:\n5 2\n", "first and the last channel"},
        {"$MEAS_TIM:\n10 10\n$DATA:\n1e300 1e300\n7\n8\n", "first and the last channel"},
        {"$MEAS_TIM:\n10 10\n$DATA:\n0 3\n1\n2\n3\n", "announces 4 channels but holds 3"},
        {"$MEAS_TIM:\n10 10\n$DATA:\n0 1\n1\n2\n3\n", "line 7: more counts than channels"},
        {"$MEAS_TIM:\n10 10\n$DATA:\n0 1\n1\nx7\n", "line 6: \"x7\" is not a channel count"},
        {"$MEAS_TIM:\n10 10\n$DATA:\n0 1\n1\n-2\n", "\"-2\" is not a channel count"},
        {"$MEAS_TIM:\n10 10\n$DATA:\n0 1\n1\n4294967296\n", "is not a channel count"},
        {"$DATA:\n0 1\n1\n2\n", "no $MEAS_TIM:"},
        {"$MEAS_TIM:\nsoon\n$DATA:\n0 1\n1\n2\n", "live time"},
    };
    for (const Case& c : cases) {
        try {
            ParseSpectrumText(c.text);
            // Reached only when nothing was thrown; without it a text that is wrongly accepted
            // would pass unnoticed.
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const SpectrumFileError& error) {
            EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos)
                << error.what() << " for " << c.text;
        }
    }
    EXPECT_THROW(ReadSpectrumFile("/nonexistent/spectrum.spe"), SpectrumFileError);
}

TEST(SpectrumFileTest, LargeSpectraAreSummedDownTo512Channels) {
    SpectrumFile s;
    s.counts.resize(1024);
    std::iota(s.counts.begin(), s.counts.end(), 0u);
    s.calibration = EnergyCalibration{10.0, 2.0, 0.001};
    SpectrumFile r = RebinnedForTheInstrument(s);
    ASSERT_EQ(r.counts.size(), 512u);
    EXPECT_EQ(r.counts[0], 0u + 1u);
    EXPECT_EQ(r.counts[511], 1022u + 1023u);
    // A new channel sits at the middle of the two it gathers.
    auto old = [&](double x) { return 10.0 + 2.0 * x + 0.001 * x * x; };
    const EnergyCalibration& c = *r.calibration;
    // For j = 100 the old position is 200.5, which gives 10 + 401 + 40.20025 = 451.20025. The new
    // coefficients that yield the same are offset 11.00025, slope 4.002 and quadratic 0.004.
    for (double j : {0.0, 100.0, 511.0}) {
        EXPECT_NEAR(c.offset + c.slope * j + c.quadratic * j * j, old(2 * j + 0.5), 1e-9) << j;
    }
    // 1001 channels: pairs, and zeros after the last one.
    s.counts.assign(1001, 1);
    r = RebinnedForTheInstrument(s);
    ASSERT_EQ(r.counts.size(), 512u);
    // Old channels 998 and 999 share index 499, channel 1000 is alone in index 500, and the rest
    // up to 511 is padding.
    EXPECT_EQ(r.counts[499], 2u);
    EXPECT_EQ(r.counts[500], 1u);
    EXPECT_EQ(r.counts[501], 0u);
    // Smaller spectra stay.
    s.counts.assign(999, 1);
    // 999 is the largest size that is left alone; from 1000 channels on the result has 512.
    EXPECT_EQ(RebinnedForTheInstrument(s).counts.size(), 999u);
}

TEST(SpectrumFileTest, MeasuredSpectra) {
    const char* data = std::getenv("QARN_TEST_DATA_DIR");
    // Must stay ahead of the next line, since building a std::string from a null pointer is
    // undefined. An unset variable fails the test instead of skipping it.
    ASSERT_NE(data, nullptr);
    const std::string folder = std::string(data) + "/spectra/";
    SpectrumFile nai = ReadSpectrumFile(folder + "nai_detector.spe");
    EXPECT_EQ(nai.counts.size(), 1001u);
    EXPECT_FLOAT_EQ(nai.liveTime, 3600.0f);
    EXPECT_FALSE(nai.calibration.has_value());
    SpectrumFile digibase = ReadSpectrumFile(folder + "digibase_5min_30_1.spe");
    EXPECT_EQ(digibase.counts.size(), 1024u);
    EXPECT_FLOAT_EQ(digibase.liveTime, 296.0f);
    EXPECT_FALSE(digibase.calibration.has_value());  // all zeros
}

}  // namespace
}  // namespace isoscan_tool

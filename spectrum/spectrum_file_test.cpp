/*
 * Checks the writer and the reader of spectrum files, each against literal text and both against
 * one another. The writer's output is split into lines and compared with what a small fixed record
 * and context must give. The round trips hand the writer's text straight to the reader and compare
 * what comes back with what went in. Hand-built texts then vary one detail at a time to show what
 * the reader tolerates, what it replaces by a default and what it refuses. A refused text must
 * also leave the caller's record unchanged.
 */
#include "spectrum/spectrum_file.h"

#include <gtest/gtest.h>

#include <QString>
#include <algorithm>
#include <string>
#include <vector>

namespace qarn::spectrum {
namespace {

SpectrumRecord FourChannels() {
    SpectrumRecord record;
    record.channelCount = 4;
    record.channels[0] = 5;
    record.channels[1] = 0;
    record.channels[2] = 17;
    // The largest 32-bit count: a signed conversion in the writer would print it as -1.
    record.channels[3] = 4294967295u;
    record.channels[4] = 99;  // beyond the spectrum: never written
    record.accumulationTime = 120;
    record.countRate = 35;
    record.temperature = -7;
    // Both widths are exact in binary and fit in four decimals, so the writer's rounding loses
    // nothing and the round trip can ask for equality.
    record.fwhm1 = 21.25;
    record.fwhm2 = 70.5;
    record.dateText = u"12/22/26 10:05 AM";
    return record;
}

// With E = 4 + 2 * channel the reference energies fall on channels (1408 - 4) / 2 = 702 and
// (344.28 - 4) / 2 = 170.14, the values the writer's test expects. The capitals in the name show
// whether the reader keeps its case.
CalibrationContext Context() {
    return {.instrumentName = u"KV_PAGER#00000001",
            .a = 4.0,
            .b = 2.0,
            .fwExp1 = 0.0125,
            .energy1 = 661.66,
            .fwExp2 = 0.5,
            .energy2 = 1460.83};
}

// Splits at each CR LF and leaves the pair out. A last piece without CR LF fails the test and is
// not returned.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find("\r\n", at);
        EXPECT_NE(end, std::string::npos) << "every line ends with CR LF, the last too";
        // EXPECT_NE records the failure but does not leave the function. Without this break, npos
        // + 2 would wrap round to 1 and the loop would start again near the beginning of the text.
        if (end == std::string::npos) {
            break;
        }
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

TEST(SpectrumFileText, EveryLineInItsOrder) {
    // The setup differs from the key list on purpose: the detector type stands before the distance
    // and in capitals, and one key is not in the list. The output must follow the list's order and
    // spelling and drop the unlisted key.
    const std::string setup =
        "Peaksuchempfindlichkeit:\r\n3.5\r\nDETEKTORTYP:\r\nCsI(Tl) Pocket\r\n"
        "Abstand_Quelle:\r\n10\r\nunrelated:\r\n1\r\n";
    const std::vector<std::string> expected = {
        "$SPX_240_ID:", "KV_PAGER#00000001", "$DATE_MEA:", "12/22/26 10:05 AM",
        "$MEAS_TIM:", "120 120", "$COUNT:", "35", "$TEMP:", "-7", "$DATA:", "0 3", "5", "0", "17",
        "4294967295", "$ENER_FIT:", "4.0000 2.0000 0.00000000", "$ENER_DATA:", "2",
        "702.00 1408.00", "170.14 344.28", "$IDENTIFY_PARAMETER:", "\"output\"",
        "FWHM_FWHM1:", "21.2500", "FWHM_EXP1:", "0.012500", "FWHM_Energie1:", "661.66",
        "FWHM_FWHM2:", "70.5000", "FWHM_EXP2:", "0.500000", "FWHM_Energie2:", "1460.83",
        // The setup's keys in the list's order, as listed, with their values in small letters.
        "Peaksuchempfindlichkeit:", "3.5", "Abstand_Quelle:", "10",
        "Detektortyp:", "csi(tl) pocket"};
    EXPECT_EQ(Lines(SpectrumFileText(FourChannels(), Context(), setup)), expected);
}

TEST(SpectrumFileText, WithoutAnEnergyScaleBothPointsAreChannelZero) {
    CalibrationContext flat = Context();
    flat.a = 0;
    flat.b = 0;
    const std::vector<std::string> lines = Lines(SpectrumFileText(FourChannels(), flat, ""));
    // Twelve lines come before the counts, then four counts, then the energy fit with its key, the
    // next key and the number of points: 12 + 4 + 4 = 20, the index of the first point. Another
    // channel count in the record would shift it.
    EXPECT_EQ(lines[20], "0.00 1408.00");
    EXPECT_EQ(lines[21], "0.00 344.28");
    EXPECT_EQ(lines.back(), "1460.83") << "no setup, no copied parameters";
}

TEST(SpectrumFileReading, WhatIsWrittenComesBack) {
    SpectrumRecord written = FourChannels();
    written.channelCount = 512;
    // Neighbouring channels get different counts, so a reader that starts a line too early or too
    // late is noticed.
    for (uint32_t c = 0; c < 512; ++c) {
        written.channels[c] = c * 37 % 1001;
    }
    SpectrumRecord read;
    // The file has no place for this field. It is set before reading because the reader starts
    // from a copy of the caller's record, and only a value other than the default shows that.
    read.backgroundChannel = 33;
    const SpectrumFileReading reading =
        ParseSpectrumFile(SpectrumFileText(written, Context(), ""), read, u"None");
    ASSERT_TRUE(reading.ok) << reading.error;
    EXPECT_EQ(read.channelCount, 512);
    EXPECT_TRUE(
        std::equal(read.channels.begin(), read.channels.begin() + 512, written.channels.begin()));
    EXPECT_EQ(read.channels.size(), kChannelBufferSize);
    // The reader zeroes the whole buffer before it stores the counts, so the entry after the last
    // channel must be zero.
    EXPECT_EQ(read.channels[512], 0u);
    EXPECT_EQ(read.accumulationTime, 120);
    EXPECT_EQ(read.countRate, 35);
    EXPECT_EQ(read.temperature, -7);
    EXPECT_DOUBLE_EQ(read.fwhm1, 21.25);
    EXPECT_DOUBLE_EQ(read.fwhm2, 70.5);
    EXPECT_EQ(read.dateText, u"12/22/26 10:05 am") << "values come back in small letters";
    EXPECT_EQ(read.backgroundChannel, 33) << "what a file does not hold stays";
    ASSERT_TRUE(reading.calibration);
    EXPECT_DOUBLE_EQ(reading.calibration->a, 4.0);
    EXPECT_DOUBLE_EQ(reading.calibration->b, 2.0);
    EXPECT_EQ(reading.instrumentName, u"KV_PAGER#00000001") << "the identity keeps its case";
}

// Puts `head` before the "$DATA:" key and `tail` after the last count, so keys can be tried on
// both sides of the data. Three channels give the range "0 2" and the counts 0, 1, 2; the counts
// repeat from 0 to 6.
std::string FileWith(const std::string& head, int channels, const std::string& tail = "") {
    std::string text = head + "$DATA:\r\n0 " + std::to_string(channels - 1) + "\r\n";
    for (int c = 0; c < channels; ++c) {
        text += std::to_string(c % 7) + "\r\n";
    }
    return text + tail;
}

TEST(SpectrumFileReading, TextsThatHoldKeysComeBackAsWritten) {
    // A date and a name that look like keys, or hold them, are values all the same.
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"$temp: $data:", u"$DATA:"},
        {u"$DATE_MEA:", u"fwhm_fwhm1:"},
        {u"$COUNT:", u"$MEAS_TIM:"},
    };
    // The name comes first in the file, so if the reader took it for a key it would win over the
    // real one. With the name "$DATA:", the next line "$DATE_MEA:" would be read as the channel
    // range and refused for lack of a space.
    for (const auto& [date, name] : cases) {
        SpectrumRecord written = FourChannels();
        written.dateText = date;
        CalibrationContext context = Context();
        context.instrumentName = name;
        SpectrumRecord read;
        const SpectrumFileReading reading =
            ParseSpectrumFile(SpectrumFileText(written, context, ""), read, u"None");
        ASSERT_TRUE(reading.ok) << reading.error;
        EXPECT_TRUE(std::ranges::equal(read.Counts(), written.Counts()));
        EXPECT_EQ(read.temperature, written.temperature);
        EXPECT_EQ(read.countRate, written.countRate);
        EXPECT_EQ(read.accumulationTime, written.accumulationTime);
        EXPECT_DOUBLE_EQ(read.fwhm1, written.fwhm1);
        EXPECT_EQ(reading.instrumentName, name);
        // The dates are plain ASCII, so QString's lowering gives the same text as the reader's,
        // which changes only A to Z.
        EXPECT_EQ(QString::fromStdU16String(read.dateText),
                  QString::fromStdU16String(date).toLower());
    }
    // A key only counts on a line of its own.
    SpectrumRecord record;
    ASSERT_TRUE(ParseSpectrumFile(FileWith("note $TEMP:\r\n5\r\n", 1), record, u"").ok);
    EXPECT_EQ(record.temperature, kFileWithoutTemperature);
    // A key on the last line has an empty value.
    const SpectrumFileReading reading =
        ParseSpectrumFile(FileWith("", 1, "$SPX_240_ID:\r\n"), record, u"");
    ASSERT_TRUE(reading.ok);
    // The value is then the empty text at the very end, and its offset equals the length of the
    // file's text, a start that substr still accepts.
    EXPECT_EQ(reading.instrumentName, u"");
}

TEST(SpectrumFileReading, ToleratesWhatTheFormatAllows) {
    struct Case {
        const char* name;
        std::string text;
        int channels;
        int time;
        int countRate;
        int temperature;
        double fwhm1;
        std::u16string date;
    };
    // A missing key and an unreadable value differ: without "$COUNT:" the rate is -1, but "many"
    // gives 0, and "12abc" gives the 12 it begins with. A time line without a space is taken
    // whole.
    const Case cases[] = {
        {"1024 channels", FileWith("", 1024), 1024, -1, -1, -127, -1.0, u"None"},
        {"keys in any case",
         FileWith("$Meas_Tim:\r\n120 120\r\n$count:\r\n8\r\n$TeMp:\r\n49\r\n", 3,
                  "Fwhm_Fwhm1:\r\n20.5\r\n$date_MEA:\r\nToday\r\n"),
         3, 120, 8, 49, 20.5, u"today"},
        {"one time alone", FileWith("$MEAS_TIM:\r\n120\r\n", 2), 2, 120, -1, -127, -1.0, u"None"},
        {"LF line ends", "$DATA:\n0 1\n4\n5\n$TEMP:\n3\n", 2, -1, -1, 3, -1.0, u"None"},
        {"values that are no numbers", FileWith("$COUNT:\r\nmany\r\n$TEMP:\r\n12abc\r\n", 1), 1, -1,
         0, 12, -1.0, u"None"},
    };
    for (const Case& c : cases) {
        SpectrumRecord record;
        const SpectrumFileReading reading = ParseSpectrumFile(c.text, record, u"None");
        ASSERT_TRUE(reading.ok) << c.name << ": " << reading.error;
        EXPECT_EQ(record.channelCount, c.channels) << c.name;
        EXPECT_EQ(record.accumulationTime, c.time) << c.name;
        EXPECT_EQ(record.countRate, c.countRate) << c.name;
        EXPECT_EQ(record.temperature, c.temperature) << c.name;
        EXPECT_DOUBLE_EQ(record.fwhm1, c.fwhm1) << c.name;
        // None of the cases names the second width, so it keeps its default even where the first
        // is given.
        EXPECT_DOUBLE_EQ(record.fwhm2, -1.0) << c.name;
        EXPECT_EQ(record.dateText, c.date) << c.name;
    }
    SpectrumRecord record;
    ASSERT_TRUE(ParseSpectrumFile("$DATA:\r\n0 2\r\n7\r\nx\r\n-3\r\n", record, u"").ok);
    EXPECT_EQ(record.channels[0], 7u);
    EXPECT_EQ(record.channels[1], 0u) << "not a number";
    EXPECT_EQ(record.channels[2], 0u) << "no negative counts";
}

// The second space ends the number B, so "1.5 2.25" gives no calibration while "1.5 2.25 " does.
// The spectrum itself is read either way.
TEST(SpectrumFileReading, TheEnergyFitNeedsTwoSpaces) {
    const std::pair<std::string, std::optional<FileCalibration>> cases[] = {
        {"$ENER_FIT:\r\n1.5 2.25 0.00000000\r\n", FileCalibration{1.5, 2.25}},
        {"$ener_fit:\r\n1.5 2.25 \r\n", FileCalibration{1.5, 2.25}},
        {"$ENER_FIT:\r\n1.5 2.25\r\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [tail, expected] : cases) {
        SpectrumRecord record;
        const SpectrumFileReading reading = ParseSpectrumFile(FileWith("", 2, tail), record, u"");
        ASSERT_TRUE(reading.ok);
        // This has to stop the test on a mismatch, since the calibration is dereferenced below.
        ASSERT_EQ(reading.calibration.has_value(), expected.has_value()) << tail;
        if (expected) {
            EXPECT_DOUBLE_EQ(reading.calibration->a, expected->a);
            EXPECT_DOUBLE_EQ(reading.calibration->b, expected->b);
        }
    }
}

TEST(SpectrumFileReading, RefusesWhatHoldsNoSpectrumAndKeepsTheRecord) {
    std::string truncated = FileWith("", 512);
    // Each count takes three characters here, so 40 removes thirteen lines and the LF of the one
    // before. The reader gets 498 complete counts of 512.
    truncated.resize(truncated.size() - 40);
    std::string lastLineOpen = FileWith("", 3);
    lastLineOpen.resize(lastLineOpen.size() - 2);
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"not a spectrum", "Dear reader,\r\nthis is a letter.\r\n"},
        {"no range line", "$DATA:"},
        {"no space in the range", "$DATA:\r\n1023\r\n1\r\n"},
        {"no channels", "$DATA:\r\n0 -1\r\n"},
        {"more channels than the buffer", FileWith("", kMostFileChannels + 1)},
        {"truncated", truncated},
        {"the last count without its line end", lastLineOpen},
        {"range line without its line end", "$DATA:\r\n0 0"},
    };
    for (const auto& [name, text] : cases) {
        SpectrumRecord record;
        // Values other than the defaults, so that a reader writing into the record before it
        // refuses the text would be caught.
        record.channels[1] = 11;
        record.accumulationTime = 42;
        const SpectrumRecord before = record;
        const SpectrumFileReading reading = ParseSpectrumFile(text, record, u"None");
        EXPECT_FALSE(reading.ok) << name;
        EXPECT_FALSE(reading.error.empty()) << name;
        EXPECT_EQ(record.channels, before.channels) << name;
        EXPECT_EQ(record.accumulationTime, 42) << name;
    }
    // The largest size accepted, the counterpart of the refused case with one channel more.
    SpectrumRecord record;
    EXPECT_TRUE(ParseSpectrumFile(FileWith("", kMostFileChannels), record, u"").ok);
    EXPECT_EQ(record.channelCount, kMostFileChannels);
}

}  // namespace
}  // namespace qarn::spectrum

/*
 * Runs sentences through ApplyRmcSentence and compares its return value and the two sets of texts
 * it updates with expected ones. The table rows pass through a helper that gives them the form the
 * parser expects, and both sets start from known non-default texts. One table spells out the
 * outcome of its rows, while the other shares a single outcome: position gone, last valid texts
 * kept. Two single tests start from default texts instead. No state passes between tests, so their
 * order does not matter.
 */
#include "gnss/rmc_parser.h"

#include <gtest/gtest.h>

#include <string>

namespace qarn::gnss {

namespace {

// What the receive buffer hands out: lower case, CR at the end.
std::string AsReceived(std::string sentence) {
    // The parser compares "rmc", the status and the hemisphere letters in lower case, so an
    // upper-case row would be rejected as no RMC sentence. Checksums are left as written, since
    // ApplyRmcSentence does not look at them.
    for (char& c : sentence) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    // The CR becomes part of the last field and does not close it. In a sentence cut after "N" the
    // last field is "n\r": its first letter still gives the hemisphere, but without a comma the
    // longitude is not read.
    return sentence + "\r";
}

}  // namespace

// GoogleTest finds this by argument-dependent lookup, so it has to stand in the namespace of
// PositionTexts; inside the unnamed namespace it would not be found.
void PrintTo(const PositionTexts& texts, std::ostream* out) {
    *out << "{" << texts.longitude << ", " << texts.latitude << ", " << texts.speed << "}";
}

namespace {

// A state with values everywhere, so that what a sentence leaves alone shows.
const PositionTexts kBefore{"1.0000000", "2.0000000", "3.000"};

// One sentence and what must hold after it is applied to texts that both start as kBefore.
struct RmcCase {
    // Becomes part of the test's name, so it must be unique within its table and hold only
    // letters, digits and underscores.
    const char* name;
    const char* sentence;
    // The expected return value, which tells that the sentence was recognised, not that it held a
    // fix: status V also gives true.
    bool isRmc;
    // Longitude comes first in PositionTexts, although the sentence carries the latitude first.
    PositionTexts current;
    PositionTexts lastValid;
};

// Expected degrees follow from dddmm.mmmm: 4807.038 is 48 degrees and 7.038 minutes, 7.038 / 60 =
// 0.1173, hence "48.1173000". Rows copy kBefore when the table is initialised, so kBefore must
// stay defined above it.
const RmcCase kCases[] = {
    {"Example",
     "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A",
     true,
     {"11.5166667", "48.1173000", "22.400"},
     {"11.5166667", "48.1173000", "22.400"}},
    {"StatusVoidKeepsLastValid",
     "$GPRMC,123519,V,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*7D",
     true,
     {"N/A", "N/A", "0"},
     kBefore},
    {"SouthAndWest",
     "$GPRMC,030719.000,A,3747.0873,S,17518.8938,W,0.69,181.39,311214,,,A*6F",
     true,
     {"-175.3148967", "-37.7847883", "0.690"},
     {"-175.3148967", "-37.7847883", "0.690"}},
    {"AnyTalker",
     "$GNRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*74",
     true,
     {"11.5166667", "48.1173000", "22.400"},
     {"11.5166667", "48.1173000", "22.400"}},
    {"OtherHemisphereLetterCountsAsSouthAndWest",
     "$GPRMC,123519,A,4807.038,X,01131.000,Y,022.4,084.4,230394,003.1,W*60",
     true,
     {"-11.5166667", "-48.1173000", "22.400"},
     {"-11.5166667", "-48.1173000", "22.400"}},
    {"NearTheOrigin",
     "$GPRMC,1,A,0030.000,N,00030.000,W,1.5,,,,",
     true,
     {"-0.5000000", "0.5000000", "1.500"},
     {"-0.5000000", "0.5000000", "1.500"}},
    {"GgaChangesNothing",
     "$GPGGA,030719.000,3747.0873,S,17518.8938,E,1,08,1.1,59.9,M,23.7,M,,0000*7D", false, kBefore,
     kBefore},
    {"GsvChangesNothing", "$GPGSV,3,1,12,17,72,207,32,28,59,095,31,06,35,347,25,01,29,132,23*7B",
     false, kBefore, kBefore},
    {"OneCharacterSpeedKeepsLastValidSpeed",
     "$GPRMC,123519,A,4807.038,N,01131.000,E,0,084.4,230394,003.1,W*70",
     true,
     {"11.5166667", "48.1173000", "0"},
     {"11.5166667", "48.1173000", "3.000"}},
    {"EmptyLatitude",
     "$GPRMC,123519,A,,N,01131.000,E,022.4,084.4,230394,003.1,W*74",
     true,
     {"11.5166667", "N/A", "22.400"},
     {"11.5166667", "2.0000000", "22.400"}},
    {"OneCharacterLongitude",
     "$GPRMC,123519,A,4807.038,N,1,E,022.4,084.4,230394,003.1,W*77",
     true,
     {"N/A", "48.1173000", "22.400"},
     {"1.0000000", "48.1173000", "22.400"}},
    {"NoHemisphere",
     "$GPRMC,123519,A,4807.038,,01131.000,,022.4,084.4,230394,003.1,W*61",
     true,
     {"N/A", "N/A", "22.400"},
     {"1.0000000", "2.0000000", "22.400"}},
    {"CutAfterLatitudeHemisphere",
     "$GPRMC,123519,A,4807.038,N",
     true,
     {"1.0000000", "48.1173000", "3.000"},
     {"1.0000000", "48.1173000", "3.000"}},
    {"CutInLatitude", "$GPRMC,123519,A,4807.0", true, kBefore, kBefore},
    {"CutInSpeed",
     "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4",
     true,
     {"11.5166667", "48.1173000", "3.000"},
     {"11.5166667", "48.1173000", "3.000"}},
    {"StatusFieldGarbled",
     "$GPRMC,123519,A4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*46",
     true,
     {"N/A", "N/A", "0"},
     kBefore},
    {"NumberGarbledReadsAsZero",
     "$GPRMC,123519,A,abcd,N,01131.000,E,xy,084.4,230394,003.1,W*5B",
     true,
     {"11.5166667", "0.0000000", "0.000"},
     {"11.5166667", "0.0000000", "0.000"}},
    // Only a talker followed by "rmc" makes the address of an RMC sentence.
    {"GsvHoldingRmcTextChangesNothing", "$GPGSV,3,1,rmc,a,4807.038,n,09131.000,e,022.4,,", false,
     kBefore, kBefore},
    {"ProprietaryGarminSentenceChangesNothing", "$PGRMC,A,4807.038,N,09131.000,E,022.4,,", false,
     kBefore, kBefore},
    {"LongerAddressChangesNothing", "$GPRMCX,123519,A,4807.038,N,01131.000,E,022.4,,", false,
     kBefore, kBefore},
    // The status is the second field, not some "a" further on (a mode field).
    {"VoidWithModeAShowsNoPosition",
     "$GNRMC,123519,V,,,,,,,230394,,,A,V*3A",
     true,
     {"N/A", "N/A", "0"},
     kBefore},
};

// Values that are no time or position make the whole sentence invalid: no position now,
// the last valid one stays.
const RmcCase kInvalidCases[] = {
    {"LatitudeAbove90", "$GPRMC,123519,A,9030.000,N,01131.000,E,022.4,,", true, {}, {}},
    {"MinutesOf60", "$GPRMC,123519,A,4860.000,N,01131.000,E,022.4,,", true, {}, {}},
    {"LongitudeAbove180", "$GPRMC,123519,A,4807.038,N,18030.000,E,022.4,,", true, {}, {}},
    {"SignedLatitude", "$GPRMC,123519,A,-4807.038,N,01131.000,E,022.4,,", true, {}, {}},
    {"HugeLongitude", "$GPRMC,123519,A,4807.038,N,1e308,E,022.4,,", true, {}, {}},
    {"LatitudeNotANumber", "$GPRMC,123519,A,nan,N,01131.000,E,022.4,,", true, {}, {}},
    {"LongitudeInfinite", "$GPRMC,123519,A,4807.038,N,-inf,E,022.4,,", true, {}, {}},
    {"SpeedInfinite", "$GPRMC,123519,A,4807.038,N,01131.000,E,inf,,", true, {}, {}},
    {"SpeedNegative", "$GPRMC,123519,A,4807.038,N,01131.000,E,-22.4,,", true, {}, {}},
    {"HourOf24", "$GPRMC,240000,A,4807.038,N,01131.000,E,022.4,,", true, {}, {}},
    {"MinuteOf60", "$GPRMC,126000,A,4807.038,N,01131.000,E,022.4,,", true, {}, {}},
    {"SecondOf61", "$GPRMC,123561,A,4807.038,N,01131.000,E,022.4,,", true, {}, {}},
    {"TimeNotANumber", "$GPRMC,nan,A,4807.038,N,01131.000,E,022.4,,", true, {}, {}},
};

// Keeps failure output to the row's name; without it GoogleTest would print the raw bytes of the
// struct.
void PrintTo(const RmcCase& c, std::ostream* out) {
    *out << c.name;
}

class RmcSentence : public testing::TestWithParam<RmcCase> {};

TEST_P(RmcSentence, UpdatesCurrentAndLastValidTexts) {
    const RmcCase& c = GetParam();
    PositionTexts current = kBefore;
    PositionTexts lastValid = kBefore;
    // EXPECT rather than ASSERT, so the texts are still compared when the return value is wrong.
    EXPECT_EQ(ApplyRmcSentence(AsReceived(c.sentence), current, lastValid), c.isRmc);
    // Compared text by text, so that a failure names the one that differs.
    EXPECT_EQ(current.longitude, c.current.longitude);
    EXPECT_EQ(current.latitude, c.current.latitude);
    EXPECT_EQ(current.speed, c.current.speed);
    EXPECT_EQ(lastValid.longitude, c.lastValid.longitude);
    EXPECT_EQ(lastValid.latitude, c.lastValid.latitude);
    EXPECT_EQ(lastValid.speed, c.lastValid.speed);
}

INSTANTIATE_TEST_SUITE_P(Cases, RmcSentence, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A suite of its own because its rows share one outcome; their `current` and `lastValid` are left
// at the defaults and not read.
class InvalidRmcSentence : public testing::TestWithParam<RmcCase> {};

TEST_P(InvalidRmcSentence, ShowsNoPositionAndKeepsTheLastValidOne) {
    PositionTexts current = kBefore;
    PositionTexts lastValid = kBefore;
    EXPECT_TRUE(ApplyRmcSentence(AsReceived(GetParam().sentence), current, lastValid));
    // Covers the speed too, which must fall back to "0". In the rows with a bad speed both
    // coordinates are fine, yet they must not show: the parser checks the speed before it applies
    // either of them.
    EXPECT_EQ(current, PositionTexts{});
    EXPECT_EQ(lastValid, kBefore);
}

INSTANTIATE_TEST_SUITE_P(Cases, InvalidRmcSentence, testing::ValuesIn(kInvalidCases),
                         [](const auto& info) { return std::string(info.param.name); });

// 235960.5 splits into hour 23, minute 59 and second 60.5, which is below the limit of 61. A plain
// TEST may reuse the fixture's name here because the parameterised suite is registered as
// "Cases/RmcSentence".
TEST(RmcSentence, LeapSecondIsATime) {
    PositionTexts current;
    PositionTexts lastValid;
    ASSERT_TRUE(ApplyRmcSentence(AsReceived("$GPRMC,235960.5,A,4807.038,N,01131.000,E,022.4,,"),
                                 current, lastValid));
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(current, (PositionTexts{"11.5166667", "48.1173000", "22.400"}));
}

// The number is about 1e260, still finite as a double, so the sentence is valid. With three
// decimals its text has at least 264 characters, which fits the 400 of the conversion buffer but
// must be cut to 259.
TEST(RmcSentence, HugeSpeedStaysWithinItsTextBuffer) {
    // A speed of 260 digits: far beyond any receiver, never beyond 259 characters of text.
    std::string sentence = "$gprmc,1,a,4807.038,s,01131.000,e," + std::string(260, '9') + ",,\r";
    PositionTexts current;
    PositionTexts lastValid;
    ASSERT_TRUE(ApplyRmcSentence(sentence, current, lastValid));
    // The cut keeps the leading digits, so the decimal point and the decimals are gone.
    EXPECT_EQ(current.speed.size(), kGnssTextMaxLength);
    // An oversized speed must not disturb the coordinates of the same sentence; the "s" gives the
    // minus sign.
    EXPECT_EQ(current.latitude, "-48.1173000");
    EXPECT_EQ(current.longitude, "11.5166667");
}

}  // namespace

}  // namespace qarn::gnss

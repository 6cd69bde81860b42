/*
 * Checks how the text of an instrument's reply to "info" is turned into readings: ClassifyMode for
 * the mode word and progress, ParseStatus for the gamma, neutron and dose parts, ParseRegistration
 * for neutron counts and time. Payloads are lower case and end in " crc". The counts in them are
 * hexadecimal, which the expected numbers rely on. ParseStatus also writes the unit it met into
 * the settings passed in, so a Settings object is an output of the call as well as an argument.
 */
#include "link/status_reading.h"

#include <gtest/gtest.h>

#include "state/program_state.h"

namespace qarn::link {
namespace {

// The mode words share beginnings ("search", "search_gn", "search_abg"; "spectr_acc",
// "spectr_view"), so the order in which the classifier tries them decides the result. A change of
// that order shows up here as a wrong mode or a wrong result.
TEST(ModeReading, ClassifiesTheModeWordFirstMatchWins) {
    struct Case {
        const char* payload;
        ModeResult result;
        // Empty when the word names no mode of the program. A mode that is not driven can still be
        // named, as "spectr_view" is.
        std::optional<int> mode;
        // Connection::ReadMode copies a true value into its watch, which lets later failed
        // connections sound the disconnect tone. In these rows it is true exactly where the result
        // is kDriven.
        bool answering;
    };
    const Case cases[] = {
        {"spectr_acc tc=23deg t=1a ch_bg=12 bdg=10.0cps~5% crc", ModeResult::kDriven,
         state::kModeSpectrum, true},
        {"search_gn bdg=10.0cps~5% crc", ModeResult::kDriven, state::kModeSearch, true},
        {"search bdg=10.0cps~5% crc", ModeResult::kDriven, state::kModeSearch, true},
        {"regist_neu nn=1 nt=2 crc", ModeResult::kDriven, state::kModeNeutron, true},
        {"search_abg bdg=1.0cps~9% crc", ModeResult::kNotDriven, state::kModeAlphaBetaSearch,
         false},
        {"spectr_view crc", ModeResult::kNotDriven, state::kModeStoredSpectrum, false},
        {"test n=1 crc", ModeResult::kDriven, state::kModeTest, true},
        {"calibr n=1 crc", ModeResult::kDriven, state::kModeCalibration, true},
        {"spectr other crc", ModeResult::kNotDriven, state::kModeOtherSpectrum, false},
        {"sleeping crc", ModeResult::kNotDriven, std::nullopt, false},
        // "alfa" anywhere is tested before everything else.
        {"search_gn bdg=10.0cps~5% alfa crc", ModeResult::kNotDriven, std::nullopt, false},
        {"betta_1 crc", ModeResult::kNotDriven, std::nullopt, false},
        {"info error crc", ModeResult::kErrorReply, std::nullopt, false},
    };
    for (const Case& c : cases) {
        // Progress is not asked for, so even the "test n=1" and "calibr n=1" rows must come back
        // without it.
        const ModeReading reading = ClassifyMode(c.payload, false);
        EXPECT_EQ(reading.result, c.result) << c.payload;
        EXPECT_EQ(reading.mode, c.mode) << c.payload;
        EXPECT_EQ(reading.answering, c.answering) << c.payload;
        EXPECT_FALSE(reading.progress) << c.payload;
    }
}

// The count "n" is hexadecimal and each count is worth 3 percent: "a" is 10, which gives 30, and
// "21" is 33, which gives 99.
TEST(ModeReading, ProgressOfTestAndCalibration) {
    EXPECT_DOUBLE_EQ(*ClassifyMode("calibr n=a crc", true).progress, 30.0);
    EXPECT_DOUBLE_EQ(*ClassifyMode("test n=21 crc", true).progress, 99.0);
    // A count beyond the end is the end: a bar of percent never gets more.
    EXPECT_DOUBLE_EQ(*ClassifyMode("test n=22 crc", true).progress, 100.0);
    // The largest 32-bit count: multiplying by 3 must not wrap round to a small or negative
    // percentage before the cap is applied.
    EXPECT_DOUBLE_EQ(*ClassifyMode("calibr n=ffffffff crc", true).progress, 100.0);
    // With progress asked for, a missing "n=" turns a mode that is otherwise driven into an error
    // reply.
    const ModeReading missing = ClassifyMode("test crc", true);
    EXPECT_EQ(missing.result, ModeResult::kErrorReply);
    EXPECT_FALSE(missing.progress);
    // Without the request the field is not needed.
    EXPECT_EQ(ClassifyMode("test crc", false).result, ModeResult::kDriven);
}

// In order: gamma, neutron, dose, requireSearch.
constexpr StatusRequest kAll{true, true, true, true};

TEST(StatusReading, ReadsEveryPartOfASearchReply) {
    state::Settings settings;
    // Starts as the other unit, so that the last check proves that ParseStatus wrote the setting
    // and did not just find it at 0.
    settings.measureValue = 1;
    const StatusReading reading =
        ParseStatus("search_gn bdg=123.7cps~12% der=0.15usv/h~9% nn=10 nt=5 alarm_n crc", kAll,
                    state::kKindGammaNeutron, settings);
    ASSERT_EQ(reading.result, StatusResult::kRead);
    EXPECT_DOUBLE_EQ(reading.gamma->countRate, 123.7);
    // The fraction is dropped, not rounded: 123.7 gives 123.
    EXPECT_EQ(reading.gamma->countRateInt, 123u);
    EXPECT_EQ(reading.gamma->errorPercent, 12);
    EXPECT_FALSE(reading.gamma->alarm);
    // Half the gamma rate without its fraction: 123.7 / 2 = 61.85, read as 61.
    EXPECT_EQ(reading.backgroundEstimate, 61);
    EXPECT_DOUBLE_EQ(reading.neutron->countRate, 1.6);  // 16 counts in 5 units of 2 s
    EXPECT_EQ(reading.neutron->errorPercent, 50);       // 200 / sqrt(16)
    EXPECT_TRUE(reading.neutron->alarm);
    // The level that goes with "alarm_n"; without the alarm it is 1, as the test of zero counts
    // shows.
    EXPECT_EQ(reading.neutron->alarmLevel, 5);
    // Dose rates are held in Sv/h, so 0.15 uSv/h becomes 0.15e-6.
    EXPECT_NEAR(reading.dose->doseRate, 0.15e-6, 1e-15);
    EXPECT_EQ(reading.dose->errorPercent, 9);
    // Only kKindGm reports an accumulated dose; for the other kinds the field stays empty.
    EXPECT_FALSE(reading.dose->dose);
    EXPECT_EQ(settings.measureValue, 0u);  // the unit follows the instrument
}

// One missing or unreadable part that was asked for fails the whole reading, even when the other
// parts are good: the row without "nt=" has a valid gamma rate and still gives kFailed.
TEST(StatusReading, TableOfReplies) {
    struct Case {
        const char* name;
        const char* payload;
        StatusRequest request;
        int kind;
        StatusResult result;
    };
    const StatusRequest gammaOnly{true, false, false, true};
    const StatusRequest doseOnly{false, false, true, true};
    // The only request here that accepts a reply outside search; the "spectr_acc" rows show the
    // same kind of reply passing with it and failing with gammaOnly.
    const StatusRequest anyMode{true, false, true, false};
    const Case cases[] = {
        {"error reply", "info error crc", kAll, state::kKindGammaNeutron,
         StatusResult::kErrorReply},
        {"not in search", "regist_neu nn=1 nt=1 crc", gammaOnly, state::kKindGamma,
         StatusResult::kFailed},
        {"accumulating, search not required",
         "spectr_acc tc=20deg bdg=5.0cps~40% der=0.1usv/h~40% crc", anyMode, state::kKindGamma,
         StatusResult::kRead},
        {"accumulating, search required", "spectr_acc bdg=5.0cps~40% crc", gammaOnly,
         state::kKindGamma, StatusResult::kFailed},
        {"gamma rate missing", "search_gn der=0.1usv/h~4% crc", gammaOnly, state::kKindGamma,
         StatusResult::kFailed},
        {"gamma error missing", "search_gn bdg=5.0cps~ crc", gammaOnly, state::kKindGamma,
         StatusResult::kFailed},
        {"gamma rate not a number", "search_gn bdg=x1cps~4% crc", gammaOnly, state::kKindGamma,
         StatusResult::kFailed},
        {"neutron time missing", "search_gn bdg=5.0cps~4% nn=3 crc", kAll, state::kKindGammaNeutron,
         StatusResult::kFailed},
        {"dose error missing", "search_gn bdg=5.0cps~4% der=0.1usv/h crc", doseOnly,
         state::kKindGamma, StatusResult::kFailed},
        {"dose unit unreadable", "search_gn bdg=5.0cps~4% der=usv/h~3% crc", doseOnly,
         state::kKindGamma, StatusResult::kFailed},
        {"kind 8 without its dose", "search_gn bdg=5.0cps~4% der=0.1usv/h~3% crc", doseOnly,
         state::kKindGm, StatusResult::kFailed},
        {"upper case is not a field", "search_gn BDG=5.0cps~4% crc", gammaOnly, state::kKindGamma,
         StatusResult::kFailed},
    };
    for (const Case& c : cases) {
        // Fresh for each row, because ParseStatus may write the unit and a row must not depend on
        // the one before it.
        state::Settings settings;
        EXPECT_EQ(ParseStatus(c.payload, c.request, c.kind, settings).result, c.result) << c.name;
    }
}

// Zero counts would make the error 200 / sqrt(0), and zero time would make the rate 7 / 0. Either
// zero therefore gives the fixed pair of rate 0 and error 99, and the reading still succeeds.
TEST(StatusReading, NeutronCountsZeroReadAsRateZeroErrorNinetyNine) {
    state::Settings settings;
    for (const char* payload :
         {"search_gn bdg=1.0cps~9% nn=0 nt=5 crc", "search_gn bdg=1.0cps~9% nn=7 nt=0 crc"}) {
        const StatusReading reading =
            ParseStatus(payload, kAll, state::kKindGammaNeutron, settings);
        ASSERT_EQ(reading.result, StatusResult::kRead) << payload;
        EXPECT_EQ(reading.neutron->countRate, 0.0);
        EXPECT_EQ(reading.neutron->errorPercent, 99);
        EXPECT_FALSE(reading.neutron->alarm);
        EXPECT_EQ(reading.neutron->alarmLevel, 1);
    }
}

TEST(StatusReading, GammaAlarmKeepsTheBackgroundEstimate) {
    state::Settings settings;
    const StatusReading both =
        ParseStatus("search_gn bdg=9989.0cps~1% nn=4 nt=1 alarm_g alarm_n crc", kAll,
                    state::kKindGammaNeutron, settings);
    ASSERT_EQ(both.result, StatusResult::kRead);
    EXPECT_TRUE(both.gamma->alarm);
    EXPECT_TRUE(both.neutron->alarm);
    EXPECT_EQ(both.gamma->countRateInt, 9989u);
    // During a gamma alarm the estimate is empty, which leaves the caller nothing to replace its
    // earlier background with.
    EXPECT_FALSE(both.backgroundEstimate);
}

// The first reply also shows that a comma is accepted as the decimal sign, and that the "mr" unit
// switches measureValue to 1. One mR counts as 1e-5 Sv, so 3.2 mR is 3.2e-5.
TEST(StatusReading, DoseRateAndDoseInEitherUnit) {
    state::Settings settings;
    StatusReading reading =
        ParseStatus("search_gn bdg=50.0cps~5% der=2,5mr/h~7% de=3.2mr crc",
                    StatusRequest{false, false, true, true}, state::kKindGm, settings);
    ASSERT_EQ(reading.result, StatusResult::kRead);
    EXPECT_NEAR(reading.dose->doseRate, 2.5e-5, 1e-15);  // 2.5 mR/h
    EXPECT_NEAR(*reading.dose->dose, 3.2e-5, 1e-15);
    EXPECT_EQ(reading.dose->errorPercent, 7);
    EXPECT_EQ(settings.measureValue, 1u);

    // Without "der=" the dose rate comes from the count rate.
    reading = ParseStatus("search_gn bdg=50.0cps~5% crc", StatusRequest{false, false, true, true},
                          state::kKindGamma, settings);
    ASSERT_EQ(reading.result, StatusResult::kRead);
    // 50 cps at 1e-7 Sv/h per cps gives 5e-6; the error of 5 percent is then the one of the count
    // rate.
    EXPECT_NEAR(reading.dose->doseRate, 5e-6, 1e-18);
    EXPECT_EQ(reading.dose->errorPercent, 5);
}

// Both fields are needed, but zeros are valid values here. "2a" is 42 counts, and "1e" is 30 units
// of 2 s, so 60 seconds. A reading that does not succeed leaves counts and time at 0, even when
// the reply held both fields.
TEST(RegistrationReading, CountsAndTimeOfNeutronRegistration) {
    struct Case {
        const char* payload;
        StatusResult result;
        uint32_t counts;
        int64_t seconds;
    };
    const Case cases[] = {
        {"regist_neu nn=2a nt=1e crc", StatusResult::kRead, 42, 60},
        {"regist_neu nn=0 nt=0 crc", StatusResult::kRead, 0, 0},
        {"regist_neu error crc", StatusResult::kErrorReply, 0, 0},
        // The instrument left registration: the screen ends.
        {"search_gn bdg=1.0cps~9% nn=2a nt=1e crc", StatusResult::kFailed, 0, 0},
        {"regist_neu nn=2a crc", StatusResult::kFailed, 0, 0},
        {"regist_neu nt=1e crc", StatusResult::kFailed, 0, 0},
    };
    for (const Case& c : cases) {
        const RegistrationReading reading = ParseRegistration(c.payload);
        EXPECT_EQ(reading.result, c.result) << c.payload;
        EXPECT_EQ(reading.counts, c.counts) << c.payload;
        EXPECT_EQ(reading.Seconds(), c.seconds) << c.payload;
    }
}

}  // namespace
}  // namespace qarn::link

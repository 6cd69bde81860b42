/*
 * Checks the label texts at the points where they change form: on both sides of the overload
 * limits, in each blink phase with and without alarm, and where the number of digits changes.
 */
#include "measure/search_texts.h"

#include <gtest/gtest.h>

namespace qarn::measure {

namespace {

TEST(SearchTexts, GammaRateWithOverloadAndBlink) {
    struct Case {
        uint32_t rate;
        bool alarm;
        bool blinkOff;
        const char* text;
    };
    // 9989 is still a number without alarm but an overload with one. 4000000000 does not fit a
    // 32-bit int, so it must meet the limit before any cast.
    const Case cases[] = {
        {0, false, false, "0000"},          {42, false, true, "0042"},
        {9989, false, false, "9989"},       {9989, true, false, "OVL"},
        {9990, false, false, "OVL"},        {9990, true, false, "OVL"},
        {9988, true, false, "9988"},        {9988, true, true, ""},
        {4000000000u, false, false, "OVL"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GammaRateText(c.rate, c.alarm, c.blinkOff, "OVL"), c.text)
            << c.rate << " alarm " << c.alarm << " blink-off " << c.blinkOff;
}

TEST(SearchTexts, NeutronRateWithOverloadAndBlink) {
    struct Case {
        double rate;
        bool alarm;
        bool blinkOff;
        const char* text;
    };
    // The limit itself, 998, is still shown; 3.456 is rounded to 3.46, and 100 drops to one
    // decimal.
    const Case cases[] = {
        {0, false, false, "0.00"},    {3.456, false, false, "3.46"}, {99.99, false, false, "99.99"},
        {100, false, false, "100.0"}, {998, false, false, "998.0"},  {998.5, false, false, "OVL"},
        {12, true, true, ""},         {12, true, false, "12.00"},    {12, false, true, "12.00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NeutronRateText(c.rate, c.alarm, c.blinkOff, "OVL"), c.text) << c.rate;
}

TEST(SearchTexts, ErrorInPercent) {
    // Two digits are a minimum: 5 is padded, 100 keeps all three.
    EXPECT_EQ(ErrorText(5), "05%");
    EXPECT_EQ(ErrorText(99), "99%");
    EXPECT_EQ(ErrorText(100), "100%");
}

}  // namespace

}  // namespace qarn::measure

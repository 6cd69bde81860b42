/*
 * Pins the string base chosen for each stored language number and the single mode value that
 * counts as simple.
 */
#include "state/program_state.h"

#include <gtest/gtest.h>

namespace qarn::state {

namespace {

TEST(ProgramStateTest, LanguageBase) {
    EXPECT_EQ(LanguageBaseFor(0), kLanguageEnglish);
    EXPECT_EQ(LanguageBaseFor(1), kLanguageRussian);
    EXPECT_EQ(LanguageBaseFor(2), kLanguagePolish);
    // 3 is the first number without a language, 255 the largest an 8-bit setting holds.
    EXPECT_EQ(LanguageBaseFor(3), kLanguageEnglish);
    EXPECT_EQ(LanguageBaseFor(255), kLanguageEnglish);
}

TEST(ProgramStateTest, SimpleModeIsProgramModeTwo) {
    ProgramState state;
    state.settings.programMode = kSimpleMode;
    EXPECT_TRUE(state.SimpleMode());
    state.settings.programMode = kAdvancedMode;
    EXPECT_FALSE(state.SimpleMode());
    state.settings.programMode = 0;
    EXPECT_FALSE(state.SimpleMode());
}

}  // namespace

}  // namespace qarn::state

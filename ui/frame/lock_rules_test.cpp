/*
 * Checks the lock rules directly on Settings objects, with no screen or services involved. Each
 * test starts from its own default settings, then changes fields or submits entries and looks at
 * both the returned result and the fields left behind. Several steps build on the state left by
 * the one before, so their order within a test matters.
 */
#include "ui/frame/lock_rules.h"

#include <gtest/gtest.h>

#include "state/program_state.h"
#include "state/settings_file.h"

namespace qarn::frame {

namespace {

state::Settings Fresh() {
    return state::DefaultSettings();
}

TEST(LockCheckTest, PasswordIsTheUsersOrTheMasterOne) {
    state::Settings s = Fresh();
    s.pwd = u"abc";
    s.masterPassword = u"3917";
    EXPECT_TRUE(PasswordAccepted(s, u"abc"));
    EXPECT_TRUE(PasswordAccepted(s, u"3917"));
    // Near misses of both passwords: empty, other case, a trailing space, and a prefix of the
    // master password. They pin the comparison as exact, with no trimming or case folding.
    for (const std::u16string_view wrong : {u"", u"ABC", u"abc ", u"391", u"0"}) {
        EXPECT_FALSE(PasswordAccepted(s, wrong));
    }
    s.masterPassword = u"2468";
    EXPECT_FALSE(PasswordAccepted(s, u"3917")) << "the master password comes from its setting";
    EXPECT_TRUE(PasswordAccepted(s, u"2468"));
}

TEST(LockCheckTest, PasswordScreenOpensTheAdvancedMode) {
    state::Settings s = Fresh();
    s.programMode = state::kSimpleMode;
    EXPECT_FALSE(SubmitPasswordScreen(s, u"wrong"));
    EXPECT_EQ(s.programMode, state::kSimpleMode);
    EXPECT_TRUE(SubmitPasswordScreen(s, state::kDefaultPassword));
    EXPECT_EQ(s.programMode, state::kAdvancedMode);
}

TEST(LockCheckTest, RightPasswordAloneTogglesTheLockEachTime) {
    state::Settings s = Fresh();
    // The expected values below start at 1, which holds only if the defaults are unlocked, so the
    // test stops here otherwise.
    ASSERT_TRUE(SettingsUnlocked(s));
    for (const uint32_t expected : {1u, 0u, 1u, 0u}) {
        EXPECT_EQ(SubmitLockScreen(s, state::kDefaultPassword, u"", u""),
                  LockScreenResult::kLockToggled);
        EXPECT_EQ(s.lock, expected);
        EXPECT_EQ(SettingsUnlocked(s), expected == 0);
    }
    // A confirmation alone does not count as a new password.
    EXPECT_EQ(SubmitLockScreen(s, state::kDefaultPassword, u"", u"x"),
              LockScreenResult::kLockToggled);
}

TEST(LockCheckTest, ChangingThePasswordKeepsTheLock) {
    state::Settings s = Fresh();
    s.lock = 1;
    // The two entries differ only in case, which is enough for a mismatch.
    EXPECT_EQ(SubmitLockScreen(s, state::kDefaultPassword, u"new", u"New"),
              LockScreenResult::kNewPasswordMismatch);
    // A mismatch must leave the old password in force; the next submission depends on it.
    EXPECT_EQ(s.pwd, state::kDefaultPassword);
    EXPECT_EQ(SubmitLockScreen(s, state::kDefaultPassword, u"new", u"new"),
              LockScreenResult::kPasswordChanged);
    EXPECT_EQ(s.pwd, u"new");
    EXPECT_EQ(s.lock, 1u);
    // The default password was just replaced, so it is now refused. The empty new password would
    // toggle the lock if it were accepted, so a lock still at 1 shows that the password check
    // comes first.
    EXPECT_EQ(SubmitLockScreen(s, state::kDefaultPassword, u"", u""),
              LockScreenResult::kWrongPassword);
    EXPECT_EQ(s.lock, 1u);
    // The master password still opens the lock and the advanced mode.
    EXPECT_EQ(SubmitLockScreen(s, state::kDefaultMasterPassword, u"", u""),
              LockScreenResult::kLockToggled);
    EXPECT_EQ(s.lock, 0u);
    // The master password is a separate setting, so changing the user's password above did not
    // affect it.
    EXPECT_TRUE(SubmitPasswordScreen(s, state::kDefaultMasterPassword));
}

TEST(LockCheckTest, LabelFollowsTheLock) {
    state::Settings s = Fresh();
    EXPECT_EQ(LockScreenLabel(s).state, kTextUnlocked);
    EXPECT_EQ(LockScreenLabel(s).action, kTextLockAction);
    s.lock = 1;
    EXPECT_EQ(LockScreenLabel(s).state, kTextLocked);
    EXPECT_EQ(LockScreenLabel(s).action, kTextUnlockAction);
}

}  // namespace

}  // namespace qarn::frame

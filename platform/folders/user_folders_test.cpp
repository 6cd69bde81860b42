/*
 * Checks the documents and state folders against environment variables and a user-dirs.dirs file
 * in a scratch home. The fixture points HOME and XDG_CONFIG_HOME there and clears the variables
 * that would override the defaults. The steps within a test build on each other, which works
 * because the folders are looked up anew at each call.
 */
#include "platform/folders/user_folders.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/peers/peer_process.h"

namespace qarn::platform {

namespace {

class UserFolders : public testing::Test {
  protected:
    void SetUp() override {
        // Copied into a string before HOME is set, since setenv() may make the pointer from
        // getenv() invalid.
        if (const char* old = std::getenv("HOME")) {
            oldHome = old;
        }
        ::setenv("HOME", home.Path().c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
        ::unsetenv("QARN_DOCUMENTS_DIR");
        ::unsetenv("XDG_STATE_HOME");
    }
    void TearDown() override {
        // The other tests of this program set their own folders.
        ::unsetenv("QARN_DOCUMENTS_DIR");
        ::setenv("HOME", oldHome.c_str(), 1);
    }
    void UserDirs(const std::string& text) {
        std::filesystem::create_directories(home / "config");
        WriteFileBytes(home / "config" / "user-dirs.dirs", text);
    }
    ScratchFolder home;
    std::string oldHome;
};

TEST_F(UserFolders, DocumentsFolderComesFromTheUsersDirectoriesOrDefaults) {
    // No user-dirs.dirs exists yet, so the default under home is the answer.
    EXPECT_EQ(DocumentsFolder(), home / "Documents");
    // The comment and the desktop line come first to show that other lines are passed over.
    UserDirs(
        "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
        "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    EXPECT_EQ(DocumentsFolder(), home / "Dokumente");
    UserDirs("XDG_DOCUMENTS_DIR=\"/srv/papers\"\n");
    EXPECT_EQ(DocumentsFolder(), "/srv/papers");
    UserDirs("XDG_DOCUMENTS_DIR=\"relative/papers\"\n");  // not taken
    EXPECT_EQ(DocumentsFolder(), home / "Documents");
    ::setenv("QARN_DOCUMENTS_DIR", "/tmp/qarn-docs", 1);
    // The variable is looked at before the home folder and user-dirs.dirs.
    EXPECT_EQ(DocumentsFolder(), "/tmp/qarn-docs");
}

TEST_F(UserFolders, StateFolderIsTheXdgOneOrUnderHome) {
    EXPECT_EQ(StateFolder(), home / ".local" / "state");
    ::setenv("XDG_STATE_HOME", "/var/tmp/state", 1);
    EXPECT_EQ(StateFolder(), "/var/tmp/state");
    ::setenv("XDG_STATE_HOME", "state", 1);  // relative: ignored
    EXPECT_EQ(StateFolder(), home / ".local" / "state");
}

}  // namespace

}  // namespace qarn::platform

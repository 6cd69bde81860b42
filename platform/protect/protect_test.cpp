/*
 * Checks sealing and opening against real key files in a temporary folder. Each test starts with
 * XDG_CONFIG_HOME pointing into a folder of its own, so keys do not carry over between tests. The
 * first Protect makes the key there and later calls read it back, which lets a test switch keys
 * through the variable or damage the file directly. The last test shares one key folder among
 * forked processes.
 */
#include "platform/protect/protect.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace qarn::platform {

namespace fs = std::filesystem;

namespace {

// SetUp names the config folder without creating it, so the first Protect must also make the
// folders above the key.
class ProtectTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "protect-test-XXXXXX").string();
        // mkdtemp fills in the X's in place, so pattern holds the real folder name afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        UseConfig(root_ / "config");
    }
    void TearDown() override {
        fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(root_);
        unsetenv("XDG_CONFIG_HOME");
    }
    void UseConfig(const fs::path& config) { setenv("XDG_CONFIG_HOME", config.c_str(), 1); }
    std::string KeyBytes() const {
        std::ifstream in(ProtectionKeyFile(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path root_;
};

TEST_F(ProtectTest, RoundTripIsPrintableAndPrefixed) {
    // The last text needs its explicit length of 3, since its leading NUL would otherwise end it
    // at once.
    for (const std::string& plain :
         std::vector<std::string>{"", "0", "s3cret pass=word\r\n", std::string(5000, 'x'),
                                  std::string("\0\xff\x80", 3)}) {
        const std::optional<std::string> sealed = Protect(plain);
        ASSERT_TRUE(sealed);
        EXPECT_TRUE(IsProtected(*sealed));
        for (const char c : *sealed) {
            EXPECT_TRUE(c > ' ' && c < 127 && c != '=') << "byte " << int(c);
        }
        // Short texts are left out: an empty one is found in any string, and "0" can turn up in
        // base64 by chance.
        if (plain.size() > 3) {
            EXPECT_EQ(sealed->find(plain), std::string::npos);
        }
        EXPECT_EQ(Unprotect(*sealed), plain);
    }
}

// Holds because each call draws a fresh random nonce, although key and text are the same.
TEST_F(ProtectTest, SameTextSealsDifferentlyEachTime) {
    EXPECT_NE(*Protect("3917"), *Protect("3917"));
}

TEST_F(ProtectTest, KeyFileIsPrivateAndKept) {
    const std::string first = *Protect("a");
    const fs::path key = ProtectionKeyFile();
    EXPECT_EQ(key, root_ / "config" / "QarnIdentify" / "protect.key");
    struct stat info {};
    ASSERT_EQ(stat(key.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_size, 32);
    const std::string bytes = KeyBytes();
    // A second call must reuse the key; a new one would make the first text unreadable.
    Protect("b");
    EXPECT_EQ(KeyBytes(), bytes);
    EXPECT_EQ(Unprotect(first), "a");
}

TEST_F(ProtectTest, DefaultsToDotConfigUnderHome) {
    unsetenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(ProtectionKeyFile(), fs::path(home) / ".config" / "QarnIdentify" / "protect.key");
}

TEST_F(ProtectTest, RejectsWhatItDidNotSeal) {
    const std::string sealed = *Protect("password");
    std::string flipped = sealed;
    // The sealed text has 7 + 64 = 71 characters, so this changes number 35, past the prefix and
    // within the nonce. It still decodes, and the MAC check must refuse it.
    flipped[flipped.size() / 2] = flipped[flipped.size() / 2] == 'A' ? 'B' : 'A';
    // The cases fail at different steps: no prefix, nothing to decode, characters outside the
    // alphabet, 3 bytes where 40 are the least, and a wrong MAC. The cut text still decodes to 45
    // bytes, so the MAC must catch it too.
    const std::vector<std::string> bad = {"password",
                                          "",
                                          std::string(kProtectedPrefix),
                                          std::string(kProtectedPrefix) + "!!!!",
                                          std::string(kProtectedPrefix) + "AAAA",
                                          flipped,
                                          sealed.substr(0, sealed.size() - 4)};
    for (const std::string& text : bad) {
        EXPECT_FALSE(Unprotect(text)) << text;
    }
    // Nothing was sealed under this folder, so it holds no key file, and Unprotect does not make
    // one.
    UseConfig(root_ / "other-user");
    EXPECT_FALSE(Unprotect(sealed)) << "another user's key must not open it";
}

TEST_F(ProtectTest, DamagedKeyFileIsNotReplaced) {
    const std::string sealed = *Protect("x");
    // The temporary stream closes at the end of this statement, so the 5 bytes are in the file
    // before Protect reads it.
    std::ofstream(ProtectionKeyFile(), std::ios::trunc) << "short";
    std::string error;
    EXPECT_FALSE(Protect("y", &error));
    EXPECT_NE(error.find("damaged"), std::string::npos) << error;
    EXPECT_FALSE(Unprotect(sealed));
    EXPECT_EQ(KeyBytes(), "short");
}

TEST_F(ProtectTest, UnwritableConfigFolderGivesAnError) {
    if (geteuid() == 0) {
        // root writes anywhere: use a path below a plain file instead.
        std::ofstream(root_ / "file") << "x";
        // Below a plain file stat gives ENOTDIR, not ENOENT, so UserKey goes to ReadKey and the
        // error comes from there. In the locked folder it is CreateKey that fails.
        UseConfig(root_ / "file");
    } else {
        fs::create_directories(root_ / "locked");
        fs::permissions(root_ / "locked", fs::perms::owner_read | fs::perms::owner_exec);
        UseConfig(root_ / "locked");
    }
    std::string error;
    EXPECT_FALSE(Protect("x", &error));
    EXPECT_FALSE(error.empty());
}

TEST_F(ProtectTest, ProcessesRacingForTheKeyAgreeOnOne) {
    constexpr int kChildren = 8;
    const fs::path out = root_ / "sealed";
    fs::create_directories(out);
    std::vector<pid_t> children;
    for (int i = 0; i < kChildren; ++i) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const std::optional<std::string> sealed = Protect("child" + std::to_string(i));
            std::ofstream(out / std::to_string(i)) << sealed.value_or("");
            // _exit skips the exit handlers and buffered output inherited from the parent; the
            // child's own file is already closed by then.
            _exit(sealed ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // The parent opens all eight texts with the one key file left, so a child that had sealed with
    // a losing key would show up here.
    for (int i = 0; i < kChildren; ++i) {
        std::ifstream in(out / std::to_string(i));
        const std::string sealed(std::istreambuf_iterator<char>(in), {});
        EXPECT_EQ(Unprotect(sealed), "child" + std::to_string(i));
    }
    int leftovers = 0;
    for (const auto& entry : fs::directory_iterator(ProtectionKeyFile().parent_path())) {
        leftovers += entry.path().filename() != "protect.key";
    }
    EXPECT_EQ(leftovers, 0);
}

}  // namespace

}  // namespace qarn::platform

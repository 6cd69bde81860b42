/*
 * Tests registry keys against a real store file in a temporary folder. The fixture points
 * XDG_CONFIG_HOME at that folder before a test opens a key, so the user's own store is not used.
 * The tests go through handles and then check the result by opening the key again or by reading
 * the file directly. Two of them fork child processes, to write side by side with the parent or to
 * be killed in the middle of writing.
 */
#include "platform/registry/registry.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace qarn::platform {

namespace {

namespace fs = std::filesystem;

const std::u16string kGpsKey = u"SOFTWARE\\Apps\\Quarvisten Ltd\\RIR_GPS data transfer";
const std::u16string kBrowserKey = u"SOFTWARE\\Apps\\Quarvisten Ltd\\RIR Browser";

// Reads in binary so that comparisons see the exact bytes; a file that cannot be opened gives an
// empty string.
std::string ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each test gets a config folder of its own through XDG_CONFIG_HOME.
class Registry : public testing::Test {
  protected:
    void SetUp() override {
        const auto* test = testing::UnitTest::GetInstance()->current_test_info();
        // The process id and the test name keep test processes running at the same time out of
        // each other's folders.
        config = fs::temp_directory_path() /
                 ("qarn_registry_" + std::to_string(getpid()) + "_" + test->name());
        // Clears what an earlier run with the same process id may have left, since the tests rely
        // on starting without a store.
        fs::remove_all(config);
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    }
    void TearDown() override { fs::remove_all(config); }

    fs::path Store() const { return config / "QarnIdentify" / "registry"; }

    fs::path config;
};

TEST_F(Registry, StoreLivesInTheUsersConfigFolder) {
    EXPECT_EQ(RegistryStoreFile(), Store());
    setenv("XDG_CONFIG_HOME", "relative/path", 1);  // not absolute: does not count
    setenv("HOME", config.c_str(), 1);
    EXPECT_EQ(RegistryStoreFile(), config / ".config" / "QarnIdentify" / "registry");
    // HOME still points at the test folder from above, so the fallback gives the same path as for
    // the relative value.
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(RegistryStoreFile(), config / ".config" / "QarnIdentify" / "registry");
}

TEST_F(Registry, BothValueTypesRoundTripUnderTheKeyPaths) {
    // Opening must not create the key; only Create does that.
    EXPECT_FALSE(RegistryKey::Open(kGpsKey));
    auto created = RegistryKey::Create(kGpsKey);
    ASSERT_TRUE(created);
    EXPECT_TRUE(created->Values().empty());
    ASSERT_TRUE(created->Write({{u"hConnection", uint32_t{0}},
                                {u"Password", std::u16string()},
                                {u"Save password", uint32_t{0}},
                                {u"Send Count", uint32_t{4000000000u}},
                                {u"App path", std::u16string(u"Пусть \"здесь\"\r\n")}}));

    auto opened = RegistryKey::Open(kGpsKey);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->ReadUInt32(u"Send Count"), 4000000000u);
    EXPECT_EQ(opened->ReadUInt32(u"hConnection"), 0u);
    // An empty string is a stored value, distinct from the nullopt of a missing one.
    EXPECT_EQ(opened->ReadString(u"Password"), u"");
    EXPECT_EQ(opened->ReadString(u"App path"), u"Пусть \"здесь\"\r\n");
    EXPECT_EQ(opened->ReadString(u"Send Count"), std::nullopt);  // the other type
    EXPECT_EQ(opened->ReadUInt32(u"App path"), std::nullopt);
    EXPECT_EQ(opened->ReadUInt32(u"missing"), std::nullopt);
    EXPECT_FALSE(RegistryKey::Open(kBrowserKey));  // a key of its own

    std::string text = ReadFile(Store());
    EXPECT_NE(text.find("[SOFTWARE\\Apps\\Quarvisten Ltd\\RIR_GPS data transfer]\n"),
              std::string::npos);
    // 4000000000 is 0xEE6B2800, which is beyond the signed 32-bit range, so a signed conversion on
    // the way would show here.
    EXPECT_NE(text.find("\"Send Count\"=dword:ee6b2800\n"), std::string::npos);
    struct stat status {};
    ASSERT_EQ(stat(Store().c_str(), &status), 0);
    // The mask keeps only the permission bits: the owner may read and write, and nobody else has
    // access, which matters as passwords are stored here.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(Registry, WriteKeepsTheOtherValuesAndKeys) {
    auto browser = RegistryKey::Create(kBrowserKey);
    ASSERT_TRUE(browser);
    ASSERT_TRUE(
        browser->Write({{u"Save password", uint32_t{1}}, {u"Password", std::u16string(u"x")}}));
    auto gps = RegistryKey::Create(kGpsKey);
    ASSERT_TRUE(gps);
    ASSERT_TRUE(gps->Write({{u"Send Count", uint32_t{1}}}));
    // This handle was made before the other key existed. Writing back only what the handle knew
    // would lose that key, and the "Save password" value must survive as well.
    ASSERT_TRUE(browser->Write({{u"Password", std::u16string(u"y")}}));

    auto reopened = RegistryKey::Open(kBrowserKey);
    ASSERT_TRUE(reopened);
    RegistryValues expected{{u"Save password", uint32_t{1}}, {u"Password", std::u16string(u"y")}};
    EXPECT_EQ(reopened->Values(), expected);
    EXPECT_EQ(RegistryKey::Open(kGpsKey)->ReadUInt32(u"Send Count"), 1u);
    // Create on an existing key opens it as it is.
    EXPECT_EQ(RegistryKey::Create(kBrowserKey)->Values(), expected);
}

TEST_F(Registry, TwoHandlesSeeEachOthersWritesOnTheNextOpen) {
    auto first = RegistryKey::Create(kGpsKey);
    auto second = RegistryKey::Open(kGpsKey);
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(first->Write({{u"Send Count", uint32_t{5}}}));
    // A handle keeps its own copy of the values, so another handle's write does not show in it
    // until it writes or the key is opened anew.
    EXPECT_EQ(second->ReadUInt32(u"Send Count"), std::nullopt);  // read when it was opened
    ASSERT_TRUE(second->Write({{u"hConnection", uint32_t{7}}}));
    // The write merged into the file as it was: the other handle's value is not lost.
    EXPECT_EQ(second->ReadUInt32(u"Send Count"), 5u);
    auto third = RegistryKey::Open(kGpsKey);
    EXPECT_EQ(third->ReadUInt32(u"Send Count"), 5u);
    EXPECT_EQ(third->ReadUInt32(u"hConnection"), 7u);
}

TEST_F(Registry, ConcurrentWritersOfThreadsAndProcessesLoseNothing) {
    // The key has to exist first, because the writers below use Open and would fail without it.
    ASSERT_TRUE(RegistryKey::Create(kGpsKey));
    constexpr uint32_t kWrites = 60;
    // Each writer counts up under a name of its own through a single handle. A writer that put
    // back stale data would undo another's progress, so all three counters must end at 60.
    auto writeCounter = [&](const std::u16string& name) {
        auto key = RegistryKey::Open(kGpsKey);
        for (uint32_t i = 1; i <= kWrites; ++i) {
            if (!key || !key->Write({{name, i}})) {
                return false;
            }
        }
        return true;
    };
    // Forks before the second thread starts, so that the child is not copied while another thread
    // may hold a lock.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Leaves without returning into the test framework; otherwise the child would run the rest
        // of the test and remove the shared folder in TearDown.
        _exit(writeCounter(u"process") ? 0 : 1);
    }
    bool threadOk = false;
    std::thread other([&] { threadOk = writeCounter(u"thread"); });
    bool mainOk = writeCounter(u"main");
    other.join();
    int status = 0;
    // The child must be finished before the final counts are read.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(threadOk && mainOk);
    auto key = RegistryKey::Open(kGpsKey);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->ReadUInt32(u"process"), kWrites);
    EXPECT_EQ(key->ReadUInt32(u"thread"), kWrites);
    EXPECT_EQ(key->ReadUInt32(u"main"), kWrites);
}

TEST_F(Registry, WriterKilledMidWayLeavesACompleteStore) {
    ASSERT_TRUE(RegistryKey::Create(kGpsKey));
    // The value and a long text that repeats it: a torn write would show as a mismatch
    // or as damage.
    auto valuesOf = [](uint32_t i) {
        // The letter follows from the number, so the two values can be checked against each other:
        // 27 goes with a text of 'b', as 27 % 26 is 1.
        return RegistryValues{
            {u"Send Count", i},
            {u"App path", std::u16string(20000, static_cast<char16_t>(u'a' + i % 26))}};
    };
    for (int round = 0; round < 8; ++round) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            auto key = RegistryKey::Open(kGpsKey);
            // Once the key is open, this loop runs until the parent kills the child; the exit
            // below is reached only when opening failed.
            for (uint32_t i = 1; key; ++i) {
                key->Write(valuesOf(i));
            }
            _exit(1);
        }
        // The delay grows from 5 to 54 milliseconds over the eight rounds, so that the kill lands
        // at different moments of a write.
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + 7 * round));
        kill(child, SIGKILL);
        // Waits until the child is gone, so that nothing writes while the store is read.
        waitpid(child, nullptr, 0);

        RegistryText text = ParseRegistryText(ReadFile(Store()));
        EXPECT_EQ(text.damagedLines, 0u);
        const RegistryValues& stored = text.keys[kGpsKey];
        // In an early round the child may die before its first write finishes; the key is then
        // still empty and there is nothing to compare.
        if (auto count = stored.find(u"Send Count"); count != stored.end()) {
            uint32_t i = std::get<uint32_t>(count->second);
            EXPECT_EQ(stored, valuesOf(i)) << "round " << round;
        }
    }
    // A rescue copy would mean that some writer had found damage left by a killed one.
    EXPECT_FALSE(fs::exists(Store().string() + ".damaged"));
    // The next writer goes on where the killed one stopped.
    auto key = RegistryKey::Open(kGpsKey);
    ASSERT_TRUE(key && key->Write({{u"hConnection", uint32_t{0}}}));
}

TEST_F(Registry, DamagedStoreLoadsWhatReadsAndIsRescuedBeforeTheRewrite) {
    fs::create_directories(Store().parent_path());
    // Two lines do not read: the password without its closing quote and the line of raw bytes. The
    // value after them is intact and must still load into the same key.
    const std::string damaged =
        "[SOFTWARE\\Apps\\Quarvisten Ltd\\RIR Browser]\n"
        "\"Save password\"=dword:00000001\n"
        "\"Password\"=\"cut in the mid\n"
        "\x01\x02\xff\xfe garbage\n"
        "\"App path\"=\"\"\n";
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before the key is opened.
    std::ofstream(Store(), std::ios::binary) << damaged;

    auto key = RegistryKey::Open(kBrowserKey);
    ASSERT_TRUE(key);
    RegistryValues readable{{u"Save password", uint32_t{1}}, {u"App path", std::u16string()}};
    EXPECT_EQ(key->Values(), readable);

    ASSERT_TRUE(key->Write({{u"hConnection", uint32_t{0}}}));
    // The copy has to match byte for byte, including the lines that the rewritten store no longer
    // contains.
    EXPECT_EQ(ReadFile(Store().string() + ".damaged"), damaged);
    RegistryText rewritten = ParseRegistryText(ReadFile(Store()));
    EXPECT_EQ(rewritten.damagedLines, 0u);
    readable[u"hConnection"] = uint32_t{0};
    EXPECT_EQ(rewritten.keys[kBrowserKey], readable);
}

TEST_F(Registry, UnreadableStoreIsNeverReplaced) {
    // A folder where the store file should be: it cannot be read, whoever runs the test.
    fs::create_directories(Store());
    // Neither call may treat an unreadable store as an empty one, since a later write would then
    // replace it.
    EXPECT_FALSE(RegistryKey::Open(kGpsKey));
    EXPECT_FALSE(RegistryKey::Create(kGpsKey));
    EXPECT_TRUE(fs::is_directory(Store()));
}

TEST_F(Registry, PathsThatCannotBeStoredAreRefused) {
    EXPECT_FALSE(RegistryKey::Create(u""));
    EXPECT_FALSE(RegistryKey::Create(u"SOFTWARE\nApps"));
    // The refusal must come before a store file is made.
    EXPECT_FALSE(fs::exists(Store()));
}

}  // namespace

}  // namespace qarn::platform

#include "state/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <vector>

#include "tests/peers/peer_process.h"

namespace qarn::state {

namespace {

namespace fs = std::filesystem;

void Age(const fs::path& path, std::chrono::seconds age) {
    fs::last_write_time(path, fs::file_time_type::clock::now() - age);
}

TEST(AtomicFile, ReplacesTheFileAndLeavesNoTemporary) {
    ScratchFolder folder;
    WriteFileBytes(folder / "IniSetting.ini", "old");
    std::string error;
    ASSERT_TRUE(WriteFileAtomically(folder / "IniSetting.ini", "new", 0600, &error)) << error;
    EXPECT_EQ(ReadFileBytes(folder / "IniSetting.ini"), "new");
    EXPECT_EQ(FileNames(folder.Path()), std::vector<std::string>{"IniSetting.ini"});
    ASSERT_TRUE(WriteFileAtomically(folder / "fresh.bin", "x", 0640, &error)) << error;
    EXPECT_EQ(fs::status(folder / "fresh.bin").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST(AtomicFile, TemporariesThatAKillLeftGoWhenTheFolderIsNextWritten) {
    ScratchFolder folder;
    const std::vector<std::string> ours = {
        "IniSetting.ini.a1B2c3.tmp",  // of this writer, for any file of the folder
        "Identify.set.Zz9Yy8.tmp",
        "KV7711#00000001.bak.Ab12Cd",  // of the backup writer before, for the file written
        "KV7711#00000001.bak.tmp",     // of the settings writer before
    };
    const std::vector<std::string> kept = {
        "fresh.Qw3Er4.tmp",            // a write under way in another process
        "notes.tmp",                   // a user's
        "KV7711#00000002.bak.Ab12Cd",  // the old form, but for another file: not known as ours
        "IniSetting.ini.a1B2c.tmp",    // five characters: not ours
    };
    for (const std::string& name : ours) {
        WriteFileBytes(folder / name, "left");
        Age(folder / name, std::chrono::hours(2));
    }
    for (const std::string& name : kept) {
        WriteFileBytes(folder / name, "kept");
        Age(folder / name,
            name.starts_with("fresh") ? std::chrono::minutes(50) : std::chrono::hours(2));
    }
    std::string error;
    ASSERT_TRUE(WriteFileAtomically(folder / "KV7711#00000001.bak", "backup", 0644, &error))
        << error;
    std::vector<std::string> expected = kept;
    expected.push_back("KV7711#00000001.bak");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FileNames(folder.Path()), expected);
}

TEST(AtomicFile, FailedWriteKeepsTheOldFileAndSaysWhy) {
    ScratchFolder folder;
    fs::create_directories(folder / "IniSetting.ini" / "blocker");  // cannot be replaced
    std::string error;
    EXPECT_FALSE(WriteFileAtomically(folder / "IniSetting.ini", "new", 0600, &error));
    EXPECT_NE(error.find("cannot replace"), std::string::npos) << error;
    EXPECT_EQ(FileNames(folder.Path()), std::vector<std::string>{"IniSetting.ini"});
}

}  // namespace

}  // namespace qarn::state

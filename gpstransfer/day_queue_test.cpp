#include "gpstransfer/day_queue.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/peers/peer_process.h"

namespace qarn::gpstransfer {

namespace {

namespace fs = std::filesystem;

constexpr QueueDay kToday{2026, 12, 2};
constexpr QueueDay kYesterday{2026, 12, 1};

std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(DayQueue, NamesCarryTheDayWithoutLeadingZeros) {
    EXPECT_EQ(DayQueue::FileName({2026, 1, 5}, 1), "Sended_202615_1.xml");
    EXPECT_EQ(DayQueue::FileName({2026, 12, 31}, 14), "Sended_20261231_14.xml");
}

TEST(DayQueue, RecordsAreNumberedFromOneAndComeBackInNumberOrder) {
    ScratchFolder scratch;
    DayQueue queue(scratch / "Sentravix");  // made when missing
    for (int i = 1; i <= 11; ++i) {
        const auto added = queue.Add(kToday, "record " + std::to_string(i));
        ASSERT_TRUE(added);
        EXPECT_EQ(added->sequence, static_cast<uint32_t>(i));
    }
    const auto records = queue.Records(kToday);
    ASSERT_EQ(records.size(), 11u);
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].sequence, i + 1);  // 10 and 11 after 9
        EXPECT_EQ(ReadFileBytes(records[i].path), "record " + std::to_string(i + 1));
    }
    // Only queue files are left behind: no partial file of the atomic write.
    EXPECT_EQ(Names(queue.Folder()).size(), 11u);
}

TEST(DayQueue, NextNumberFollowsTheHighestAndNeverOverwrites) {
    ScratchFolder scratch;
    DayQueue queue(scratch.Path());
    WriteFileBytes(scratch / "Sended_2026122_4.xml", "four");
    const auto added = queue.Add(kToday, "five");
    ASSERT_TRUE(added);
    EXPECT_EQ(added->path.filename(), "Sended_2026122_5.xml");
    EXPECT_EQ(ReadFileBytes(scratch / "Sended_2026122_4.xml"), "four");
}

TEST(DayQueue, NewRecordDeletesOtherDaysAndLeavesOtherFiles) {
    ScratchFolder scratch;
    DayQueue queue(scratch.Path());
    ASSERT_TRUE(queue.Add(kYesterday, "old 1"));
    ASSERT_TRUE(queue.Add(kYesterday, "old 2"));
    WriteFileBytes(scratch / "notes.xml", "mine");
    WriteFileBytes(scratch / "Sended.txt", "mine too");
    EXPECT_TRUE(queue.Records(kToday).empty());  // yesterday's are never sent today

    ASSERT_TRUE(queue.Add(kToday, "new"));
    EXPECT_EQ(Names(scratch.Path()),
              (std::vector<std::string>{"Sended.txt", "Sended_2026122_1.xml", "notes.xml"}));
    EXPECT_TRUE(queue.Records(kYesterday).empty());
}

TEST(DayQueue, PartialFileOfACrashIsNoRecordAndGoesAway) {
    ScratchFolder scratch;
    DayQueue queue(scratch.Path());
    WriteFileBytes(scratch / ".partial-999999.xml", "<?xml version=\"1.0\"?>\r\n<method");
    EXPECT_TRUE(queue.Records(kToday).empty());
    ASSERT_TRUE(queue.Add(kToday, "whole"));
    EXPECT_EQ(Names(scratch.Path()), (std::vector<std::string>{"Sended_2026122_1.xml"}));
}

TEST(DayQueue, FilesWithoutANumberAreNoRecords) {
    ScratchFolder scratch;
    DayQueue queue(scratch.Path());
    WriteFileBytes(scratch / "Sended_2026122_.xml", "");
    WriteFileBytes(scratch / "Sended_2026122_x1.xml", "");
    EXPECT_TRUE(queue.Records(kToday).empty());
    const auto added = queue.Add(kToday, "first");
    ASSERT_TRUE(added);
    EXPECT_EQ(added->sequence, 1u);
}

TEST(DayQueue, UnwritableFolderGivesNoRecord) {
    ScratchFolder scratch;
    WriteFileBytes(scratch / "file", "");
    DayQueue queue(scratch / "file" / "Sentravix");
    EXPECT_FALSE(queue.Add(kToday, "lost?"));
}

}  // namespace

}  // namespace qarn::gpstransfer

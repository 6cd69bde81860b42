/*
 * Runs DayQueue on real files in a scratch folder and checks which names count as a day's records,
 * how Add picks the next number and what Add deletes. Many tests plant files by hand beside those
 * Add makes, because the names and write times on disk are what the queue works from. Records just
 * lists, while deletion comes with Add, so the tests look at the folder around an Add call.
 */
#include "gpstransfer/day_queue.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>

#include "tests/peers/peer_process.h"

namespace qarn::gpstransfer {

namespace {

namespace fs = std::filesystem;

constexpr QueueDay kToday{2026, 12, 2};
constexpr QueueDay kYesterday{2026, 12, 1};

// Sets access and modification time alike. A failed ASSERT here leaves this helper but not the
// test that called it.
void SetWrittenAt(const fs::path& path, std::time_t when) {
    const timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Noon of that local day.
void SetWrittenOn(const fs::path& path, const QueueDay& day) {
    std::tm local{};
    // std::tm counts years from 1900 and months from 0, so November 2024 goes in as 124 and 10.
    local.tm_year = day.year - 1900;
    local.tm_mon = day.month - 1;
    local.tm_mday = day.day;
    local.tm_hour = 12;
    // With -1 mktime itself works out whether summer time applies, so noon stays noon in both
    // halves of the year.
    local.tm_isdst = -1;
    SetWrittenAt(path, std::mktime(&local));
}

// Without leading zeros January 11 and November 1 of 2024 would both give 2024111. The sequence
// number is not padded, so 14 stays 14.
TEST(DayQueue, NamesCarryTheDayWithLeadingZeros) {
    EXPECT_EQ(DayQueue::FileName({2026, 1, 5}, 1), "Sended_20260105_1.xml");
    EXPECT_EQ(DayQueue::FileName({2024, 1, 11}, 2), "Sended_20240111_2.xml");
    EXPECT_EQ(DayQueue::FileName({2024, 11, 1}, 2), "Sended_20241101_2.xml");
    EXPECT_EQ(DayQueue::FileName({2026, 12, 31}, 14), "Sended_20261231_14.xml");
}

// It takes more than nine records to tell number order from name order: as text, _10 and _11 would
// sort before _2.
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
    EXPECT_EQ(FileNames(queue.Folder()).size(), 11u);
}

// The next number is the highest one present plus one, not the first free one: with just 4 in the
// folder the new record gets 5, and 1 to 3 stay unused.
TEST(DayQueue, NextNumberFollowsTheHighestAndNeverOverwrites) {
    ScratchFolder scratch;
    DayQueue queue(scratch.Path());
    WriteFileBytes(scratch / "Sended_20261202_4.xml", "four");
    const auto added = queue.Add(kToday, "five");
    ASSERT_TRUE(added);
    EXPECT_EQ(added->path.filename(), "Sended_20261202_5.xml");
    EXPECT_EQ(ReadFileBytes(scratch / "Sended_20261202_4.xml"), "four");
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
    // The expected names are in byte order: the dot of Sended.txt comes before the underscore, and
    // capitals before small letters.
    EXPECT_EQ(FileNames(scratch.Path()),
              (std::vector<std::string>{"Sended.txt", "Sended_20261202_1.xml", "notes.xml"}));
    EXPECT_TRUE(queue.Records(kYesterday).empty());
}

TEST(DayQueue, PartialFileOfACrashIsNoRecordAndGoesAwayOnceOld) {
    ScratchFolder scratch;
    DayQueue queue(scratch.Path());
    // A crash's file of two hours ago, and one that another process may be writing now.
    WriteFileBytes(scratch / ".partial-999998.xml", "<?xml version=\"1.0\"?>\r\n<method");
    // Two hours is past the one-hour limit for partial files; the second file keeps its fresh
    // write time and must survive the Add.
    SetWrittenAt(scratch / ".partial-999998.xml", std::time(nullptr) - 2 * 3600);
    WriteFileBytes(scratch / ".partial-999999.xml", "<?xml version=\"1.0\"?>\r\n<met");
    EXPECT_TRUE(queue.Records(kToday).empty());
    ASSERT_TRUE(queue.Add(kToday, "whole"));
    EXPECT_EQ(FileNames(scratch.Path()),
              (std::vector<std::string>{".partial-999999.xml", "Sended_20261202_1.xml"}));
}

TEST(DayQueue, FilesOfTheOldFormWithoutLeadingZerosAreStillSentInOrder) {
    ScratchFolder scratch;
    DayQueue queue(scratch.Path());
    constexpr QueueDay kMarch5{2026, 3, 5};
    WriteFileBytes(scratch / "Sended_202635_1.xml", "one");  // reads as March 5 only
    WriteFileBytes(scratch / "Sended_202635_2.xml", "two");
    WriteFileBytes(scratch / "Sended_202634_1.xml", "old");
    // Both name forms share one number sequence, so the old files 1 and 2 make this record number
    // 3, stored under the padded name.
    const auto added = queue.Add(kMarch5, "three");
    ASSERT_TRUE(added);
    EXPECT_EQ(added->path.filename(), "Sended_20260305_3.xml");
    std::vector<std::string> sent;
    for (const QueuedRecord& record : queue.Records(kMarch5)) {
        sent.push_back(ReadFileBytes(record.path));
    }
    EXPECT_EQ(sent, (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_FALSE(fs::exists(scratch / "Sended_202634_1.xml"));
}

TEST(DayQueue, OldFormDateOfTwoReadingsBelongsToTheDayItWasWritten) {
    // "2024111" reads as January 11 and as November 1.
    constexpr QueueDay kJanuary11{2024, 1, 11};
    constexpr QueueDay kNovember1{2024, 11, 1};
    ScratchFolder scratch;
    DayQueue queue(scratch.Path());
    const fs::path old = scratch / "Sended_2024111_1.xml";
    WriteFileBytes(old, "of January 11");
    // The file was written a moment ago, so its time has to be set back before the date can be
    // read as January 11.
    SetWrittenOn(old, kJanuary11);
    ASSERT_EQ(queue.Records(kJanuary11).size(), 1u);
    EXPECT_TRUE(queue.Records(kNovember1).empty());

    // On November 1 it is a record of another day, deleted by the day's first record.
    const auto added = queue.Add(kNovember1, "of November 1");
    ASSERT_TRUE(added);
    // The January file also carries number 1, but it does not count for November 1, so numbering
    // starts afresh.
    EXPECT_EQ(added->sequence, 1u);
    EXPECT_EQ(FileNames(scratch.Path()), (std::vector<std::string>{"Sended_20241101_1.xml"}));
}

TEST(DayQueue, FilesWithoutANumberAreNoRecords) {
    ScratchFolder scratch;
    DayQueue queue(scratch.Path());
    // One name has nothing after the last underscore, the other a letter before the digit. Neither
    // may raise the next number, which is why the Add below still gets 1.
    WriteFileBytes(scratch / "Sended_20261202_.xml", "");
    WriteFileBytes(scratch / "Sended_20261202_x1.xml", "");
    EXPECT_TRUE(queue.Records(kToday).empty());
    const auto added = queue.Add(kToday, "first");
    ASSERT_TRUE(added);
    EXPECT_EQ(added->sequence, 1u);
}

TEST(DayQueue, UnwritableFolderGivesNoRecord) {
    ScratchFolder scratch;
    // A plain file in the place of the parent folder makes creation fail even for root, whom
    // missing write permission would not stop.
    WriteFileBytes(scratch / "file", "");
    DayQueue queue(scratch / "file" / "Sentravix");
    EXPECT_FALSE(queue.Add(kToday, "lost?"));
}

}  // namespace

}  // namespace qarn::gpstransfer

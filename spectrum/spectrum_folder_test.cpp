/*
 * Exercises the spectrum folder functions against real files in a temporary directory: writing,
 * reading back, listing, deleting, the rules for names, and a writer killed while it saves. The
 * fixture hands most calls a pause function that records the requested waits, so a test can check
 * how often a call would have waited without spending the time. Files that are not proper spectra
 * are put in place by hand, and spectra go through the write function itself. The last test forks
 * a child process that keeps saving over one file, kills it and then reads the file in the parent.
 */
#include "spectrum/spectrum_folder.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <algorithm>
#include <fstream>
#include <random>

namespace qarn::spectrum {
namespace {

namespace fs = std::filesystem;

// googletest builds a new fixture for each test, so no files or recorded pauses carry over. `temp`
// must stay declared before `data`, whose initializer asks it for the path. The "Data" folder
// itself does not exist until a test writes into it.
struct Folder : testing::Test {
    QTemporaryDir temp;
    fs::path data = fs::path(temp.path().toStdString()) / "Data";
    std::vector<int> pauses;
    link::PauseFunction pause = [this](int ms) { pauses.push_back(ms); };

    void Touch(const std::string& name, const std::string& text = "x") {
        fs::create_directories(data);
        std::ofstream(data / name, std::ios::binary) << text;
    }
};

// Adding the count rate to each channel makes spectra of different rates differ in all 512
// channels, which the kill test relies on to notice a mixture. The last channel holds 511 * 131 =
// 66941 plus the rate, more than 16 bits can carry.
SpectrumRecord Spectrum(int32_t countRate) {
    SpectrumRecord record;
    for (uint32_t c = 0; c < 512; ++c) {
        record.channels[c] = c * 131 + static_cast<uint32_t>(countRate);
    }
    record.countRate = countRate;
    record.accumulationTime = 60;
    record.dateText = u"1/2/26 3:04 PM";
    return record;
}

TEST_F(Folder, AWrittenSpectrumIsReadBackAndListed) {
    std::string error;
    ASSERT_TRUE(WriteSpectrumFile(data, u"Cs source.spe", Spectrum(12), {}, "", &error, pause))
        << error;
    SpectrumRecord read;
    const SpectrumFileReading reading =
        ReadSpectrumFile(data, u"Cs source.spe", read, u"None", pause);
    ASSERT_TRUE(reading.ok) << reading.error;
    EXPECT_EQ(read.channels, Spectrum(12).channels);
    EXPECT_EQ(read.countRate, 12);
    // A write and a read that succeed at the first attempt must not wait at all.
    EXPECT_TRUE(pauses.empty());
    EXPECT_EQ(SpectrumFileNames(data), std::vector<std::u16string>{u"Cs source.spe"});
    EXPECT_TRUE(SpectrumFileExists(data, u"Cs source.spe"));
    EXPECT_FALSE(fs::exists(data / "Cs source.spe.tmp"));
}

TEST_F(Folder, ListingHoldsSpectrumFilesOnly) {
    Touch("a.spe");
    Touch("B.SPE");
    Touch("c.n42");
    Touch("d.spe.tmp");
    // A name that is nothing but the extension has no bare name to offer, so it must not be
    // listed.
    Touch(".spe");
    // The folder and the pipe carry the right extension but are not regular files; the extension
    // alone must not get them listed.
    fs::create_directories(data / "folder.spe");
    ASSERT_EQ(::mkfifo((data / "pipe.spe").c_str(), 0600), 0);
    std::vector<std::u16string> names = SpectrumFileNames(data);
    // The listing keeps the file system's order, which is not fixed, so it is sorted before
    // comparing; capital B sorts before small a.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::u16string>{u"B.SPE", u"a.spe"}));
    EXPECT_TRUE(SpectrumFileNames(data / "missing").empty());

    // A pipe under a spectrum's name is refused at once, not waited on.
    SpectrumRecord record;
    const SpectrumFileReading reading = ReadSpectrumFile(data, u"pipe.spe", record, u"", pause);
    EXPECT_FALSE(reading.ok);
    EXPECT_NE(reading.error.find("not a regular file"), std::string::npos) << reading.error;
}

TEST_F(Folder, AMissingFileIsRefusedAtOnceWithItsName) {
    SpectrumRecord record;
    const SpectrumFileReading reading = ReadSpectrumFile(data, u"gone.spe", record, u"", pause);
    EXPECT_FALSE(reading.ok);
    EXPECT_NE(reading.error.find("gone.spe"), std::string::npos) << reading.error;
    EXPECT_TRUE(pauses.empty()) << "nothing waits for a file that is not there";
}

TEST_F(Folder, AFolderThatCannotBeWrittenSaysWhy) {
    // A regular file stands where the folder should be, so each attempt fails in the same way.
    // Three attempts have two gaps between them, hence two pauses of 100 ms.
    Touch("plain");
    std::string error;
    EXPECT_FALSE(WriteSpectrumFile(data / "plain", u"x.spe", Spectrum(1), {}, "", &error, pause));
    EXPECT_NE(error.find("plain"), std::string::npos) << error;
    EXPECT_EQ(pauses, (std::vector<int>{100, 100}));
}

TEST_F(Folder, DeletingRemovesTheFileOrSaysWhy) {
    Touch("old.spe");
    std::string error;
    EXPECT_TRUE(DeleteSpectrumFile(data, u"old.spe", &error));
    EXPECT_FALSE(SpectrumFileExists(data, u"old.spe"));
    // The file is already gone, so a second delete has to report failure and name the file.
    EXPECT_FALSE(DeleteSpectrumFile(data, u"old.spe", &error));
    EXPECT_NE(error.find("old.spe"), std::string::npos);
}

TEST(SpectrumNames, WhatAUserMayType) {
    // Only the exact names "." and ".." are refused, so "..a" passes, and letters outside ASCII
    // are allowed.
    for (std::u16string_view good : {u"a", u"Cs-137 at 1 m", u"Spectrum", u"..a", u"спектр"}) {
        EXPECT_TRUE(IsUsableSpectrumName(good))
            << QString::fromStdU16String(std::u16string(good)).toStdString();
    }
    // With the four characters of ".spe" this makes 256, one more than the usual limit of 255 for
    // a file name; the 251 characters accepted below come to exactly 255.
    const std::u16string tooLong(252, u'x');
    const std::u16string_view bad[] = {u"",          u".",         u"..",      u"a/b", u"a\\b",
                                       u"tab\there", u"line\nend", u"del\x7f", tooLong};
    for (std::u16string_view name : bad) {
        EXPECT_FALSE(IsUsableSpectrumName(name))
            << QString::fromStdU16String(std::u16string(name)).toStdString();
    }
    EXPECT_TRUE(IsUsableSpectrumName(std::u16string(251, u'x')));
}

// A writer killed at any moment leaves the old file or the new one, whole.
TEST_F(Folder, AKillWhileSavingLeavesTheOldFileOrTheNew) {
    SpectrumRecord first = Spectrum(1);
    SpectrumRecord second = Spectrum(2);
    // Both records get the same channel count, so they differ only in the count rate and the
    // channel contents.
    first.channelCount = second.channelCount = kMostFileChannels;
    std::string error;
    ASSERT_TRUE(WriteSpectrumFile(data, u"kept.spe", first, {}, "", &error));
    // The fixed seed repeats the same delays on every run, though where in a save the kill lands
    // still varies.
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        const pid_t writer = ::fork();
        ASSERT_GE(writer, 0);
        if (writer == 0) {
            // The child stays in this loop until it is killed. It must not return into the test,
            // where it would run the fixture's cleanup and remove the folder the parent still
            // uses.
            for (int i = 0;; ++i) {
                WriteSpectrumFile(data, u"kept.spe", i % 2 ? first : second, {}, "", nullptr,
                                  [](int) {});
            }
        }
        ::usleep(std::uniform_int_distribution<useconds_t>(1000, 30000)(random));
        ::kill(writer, SIGKILL);
        // Waiting reaps the child and makes sure it has ended before the file is read and the next
        // writer starts.
        int status = 0;
        ::waitpid(writer, &status, 0);
        SpectrumRecord read;
        const SpectrumFileReading reading = ReadSpectrumFile(data, u"kept.spe", read, u"", pause);
        ASSERT_TRUE(reading.ok) << round << ": " << reading.error;
        ASSERT_TRUE(read.countRate == 1 || read.countRate == 2) << round;
        // The count rate tells which record was saved last, and every channel must then belong to
        // that record. A file mixed from both would fail here, as their channels differ by one.
        const SpectrumRecord& expected = read.countRate == 1 ? first : second;
        ASSERT_EQ(read.channels, expected.channels) << round;
    }
}

}  // namespace
}  // namespace qarn::spectrum

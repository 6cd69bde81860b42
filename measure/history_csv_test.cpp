// "Save as CSV": the file's text, its name, and writing it into a real folder.

#include "measure/history_csv.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <fstream>
#include <sstream>

namespace qarn::measure {

namespace {

namespace fs = std::filesystem;

// Binary mode keeps CR LF as written, so the result can be compared byte for byte.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The times are seconds since 1999-01-01. The first is 0x012345 = 74565 minutes and 7 seconds,
// that is 51 days, 18 hours and 45 minutes, giving 1999-02-21 18:45:07. The times are deliberately
// out of order, so any sorting in the text would show.
const std::vector<HistoryRow> kRows = {
    {.time = 0x012345 * 60 + 7, .event = "Gamma alarm", .value = "96 cps", .record = 1},
    {.time = 0, .event = "Instrument is on", .value = "", .record = 0},
    {.time = 3600, .event = "Say \"cheese\", twice", .value = "1,5\r\nmSv", .record = 2},
    {.time = 60, .event = QString::fromUtf8("Гамма-тревога"), .value = "0.41 uSv/h"},
};

TEST(HistoryCsv, TextOfTheRowsInTheirOrder) {
    // The third row covers both quoting rules: inner quotes are doubled, and the comma and line
    // break inside the value stay as they are between quotes.
    EXPECT_EQ(HistoryCsvText(kRows),
              "time,event,value\r\n"
              "1999-02-21 18:45:07,Gamma alarm,96 cps\r\n"
              "1999-01-01 00:00:00,Instrument is on,\r\n"
              "1999-01-01 01:00:00,\"Say \"\"cheese\"\", twice\",\"1,5\r\nmSv\"\r\n"
              "1999-01-01 00:01:00,\xD0\x93\xD0\xB0\xD0\xBC\xD0\xBC\xD0\xB0-\xD1\x82\xD1\x80"
              "\xD0\xB5\xD0\xB2\xD0\xBE\xD0\xB3\xD0\xB0,0.41 uSv/h\r\n");
    // With no rows the header line remains.
    EXPECT_EQ(HistoryCsvText({}), "time,event,value\r\n");
}

TEST(HistoryCsv, FileNameOfTheInstrumentAndTheDay) {
    const QDate day(2026, 3, 9);
    EXPECT_EQ(HistoryCsvFileName(u"KV_PAGER#00000001", day), "KV_PAGER#00000001_2026-03-09.csv");
    // A name that would leave the folder or hide the file cannot.
    EXPECT_EQ(HistoryCsvFileName(u"../KV/PAGER#1", day), "_._KV_PAGER#1_2026-03-09.csv");
    // The two dots become "_." because only the leading one is replaced; the underscore before the
    // date is the separator.
    EXPECT_EQ(HistoryCsvFileName(u"..", day), "_._2026-03-09.csv");
    // The space, the Cyrillic letter and the second space each turn into one underscore.
    EXPECT_EQ(HistoryCsvFileName(u"KV \u0416 1", day), "KV___1_2026-03-09.csv");
    EXPECT_EQ(HistoryCsvFileName(u"", day), "instrument_2026-03-09.csv");
}

// Neither of the last two folder levels exists yet, so saving has to create both.
TEST(HistoryCsv, SavedIntoTheFolderAndReadBack) {
    QTemporaryDir temp;
    const fs::path folder = fs::path(temp.path().toStdString()) / "Documents" / "new";
    const QDate day(2026, 12, 24);
    const SavedHistory first = SaveHistoryCsv(folder, u"KV_PAGER#00000001", day, kRows);
    ASSERT_TRUE(first.error.empty()) << first.error;
    EXPECT_EQ(first.path, folder / "KV_PAGER#00000001_2026-12-24.csv");
    EXPECT_EQ(ReadFile(first.path), HistoryCsvText(kRows));

    // A second list of the day goes beside the first, which stays as it was.
    const std::vector<HistoryRow> later(kRows.begin(), kRows.begin() + 1);
    // This list has one row instead of four, so an overwritten first file would be noticed when it
    // is read back below.
    const SavedHistory second = SaveHistoryCsv(folder, u"KV_PAGER#00000001", day, later);
    ASSERT_TRUE(second.error.empty()) << second.error;
    EXPECT_EQ(second.path, folder / "KV_PAGER#00000001_2026-12-24_2.csv");
    EXPECT_EQ(ReadFile(second.path), HistoryCsvText(later));
    EXPECT_EQ(ReadFile(first.path), HistoryCsvText(kRows));
    // Nothing but the two files is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);
}

TEST(HistoryCsv, AFolderThatCannotBeWrittenSaysWhy) {
    // Permission bits do not stop root, so the write would succeed and the test would fail for no
    // good reason.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into any folder";
    QTemporaryDir temp;
    const fs::path folder = fs::path(temp.path().toStdString()) / "locked";
    fs::create_directory(folder);
    ::chmod(folder.c_str(), 0555);
    // The folder already exists, so creating it succeeds and the error has to come from writing
    // the file.
    const SavedHistory saved = SaveHistoryCsv(folder, u"KV_PAGER#1", QDate(2026, 1, 2), kRows);
    ::chmod(folder.c_str(), 0755);
    EXPECT_NE(saved.error.find("Permission denied"), std::string::npos) << saved.error;
    // The failed write must not leave a partial or temporary file behind.
    EXPECT_TRUE(fs::is_empty(folder));
}

TEST(HistoryCsv, AFileInPlaceOfTheFolderSaysWhy) {
    QTemporaryDir temp;
    const fs::path file = fs::path(temp.path().toStdString()) / "Documents";
    // The temporary stream closes at the end of this statement, so the content is on file before
    // the save is tried.
    std::ofstream(file) << "not a folder";
    const SavedHistory saved = SaveHistoryCsv(file, u"KV_PAGER#1", QDate(2026, 1, 2), kRows);
    EXPECT_FALSE(saved.error.empty());
    // The path appears in the message because creating the folder fails, before any file name is
    // tried.
    EXPECT_NE(saved.error.find(file.string()), std::string::npos) << saved.error;
    EXPECT_EQ(ReadFile(file), "not a folder");
}

}  // namespace

}  // namespace qarn::measure

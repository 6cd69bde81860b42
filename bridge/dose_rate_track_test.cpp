/*
 * Writes tracks into a scratch folder and checks what is then on disk, reading the GPX file with
 * an XML parser and the CSV file line by line. The tests cover both formats, the choice of the
 * day, going on after damaged files and a folder that can't be made. The last test takes the
 * receiver's texts alone, without files.
 */
#include "bridge/dose_rate_track.h"

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/peers/peer_process.h"

namespace qarn::bridge {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using std::chrono::system_clock;

// 2026-06-22 21:30:00 UTC.
const system_clock::time_point kEvening = system_clock::time_point{} + 20626 * 24h + 21h + 30min;

// The device name is the same throughout and needs neither CSV quotes nor XML escapes, so the
// expected texts hold it as it stands.
TrackRecord Record(system_clock::time_point time, uint32_t value,
                   std::optional<TrackPosition> position, std::chrono::seconds offset = 0s) {
    TrackRecord record;
    record.time = time;
    record.utcOffset = offset;
    record.measurementValue = value;
    record.position = position;
    record.deviceName = u"KV7711#00000042";
    return record;
}

// Splits at CR LF. A closing line break adds no empty line, but a rest without one counts: "a\r\n"
// gives one line, "a\r\nb" gives two.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

class Track : public ::testing::Test {
  protected:
    ScratchFolder folder;
    // Must come after `folder`, whose path it uses when it is made. The fixture doesn't create
    // "Documents" itself; that is left to Append.
    DoseRateTrack track{folder.Path() / "Documents"};

    // A failed ASSERT leaves only this helper, so the calling test would still run on.
    void Append(const TrackRecord& record) {
        std::string error;
        ASSERT_TRUE(track.Append(record, &error)) << error;
    }
};

TEST_F(Track, GpxHoldsOneTrackPointPerRecordWithAPositionAndCsvEveryRecord) {
    // The three records differ in what they lack: nothing, the whole position, and only the speed.
    Append(Record(kEvening, 15, TrackPosition{-37.7847933, 175.3148950, 0.43}));
    Append(Record(kEvening + 60s, 123456, std::nullopt));  // no fix yet
    Append(Record(kEvening + 120s, 7, TrackPosition{48.1173, 11.5166667, std::nullopt}));

    const fs::path gpx = track.GpxFile(kEvening, 0s);
    EXPECT_EQ(gpx.filename(), "QarnIdentify-track-2026-06-22.gpx");
    pugi::xml_document document;
    const pugi::xml_parse_result parsed = document.load_file(gpx.c_str());
    ASSERT_TRUE(parsed) << parsed.description();
    const pugi::xml_node root = document.child("gpx");
    EXPECT_STREQ(root.attribute("version").value(), "1.1");
    EXPECT_STREQ(root.attribute("xmlns").value(), "http://www.topografix.com/GPX/1/1");
    EXPECT_EQ(std::string(root.attribute("xmlns:qarn").value()), kTrackNamespace);
    std::vector<pugi::xml_node> points;
    for (pugi::xml_node point : root.child("trk").child("trkseg").children("trkpt"))
        points.push_back(point);
    // Three records were added, but the one without a position has no track point, so points[1] is
    // the third record.
    ASSERT_EQ(points.size(), 2u);
    EXPECT_STREQ(points[0].attribute("lat").value(), "-37.7847933");
    EXPECT_STREQ(points[0].attribute("lon").value(), "175.3148950");
    EXPECT_STREQ(points[0].child_value("time"), "2026-06-22T21:30:00.000Z");
    const pugi::xml_node extensions = points[0].child("extensions");
    EXPECT_STREQ(extensions.child_value("qarn:doseRate"), "0.15");
    EXPECT_STREQ(extensions.child("qarn:doseRate").attribute("unit").value(), "uSv/h");
    EXPECT_STREQ(extensions.child_value("qarn:device"), "KV7711#00000042");
    EXPECT_STREQ(points[1].child_value("time"), "2026-06-22T21:32:00.000Z");
    EXPECT_STREQ(points[1].child("extensions").child_value("qarn:doseRate"), "0.07");
    // Nothing but the track's own elements in GPX's namespace.
    EXPECT_EQ(std::distance(root.children().begin(), root.children().end()), 1);

    const std::vector<std::string> csv = Lines(ReadFileBytes(track.CsvFile(kEvening, 0s)));
    // Lines drops the line breaks, so the header is compared without its last two characters. The
    // third record's line ends in a comma because its speed field is empty.
    const std::vector<std::string> expected{
        std::string(kTrackCsvHeader.substr(0, kTrackCsvHeader.size() - 2)),
        "2026-06-22T21:30:00.000Z,2026-06-22T21:30:00.000,0.15,KV7711#00000042,-37.7847933,"
        "175.3148950,0.430",
        "2026-06-22T21:31:00.000Z,2026-06-22T21:31:00.000,1234.56,KV7711#00000042,,,",
        "2026-06-22T21:32:00.000Z,2026-06-22T21:32:00.000,0.07,KV7711#00000042,48.1173000,"
        "11.5166667,",
    };
    EXPECT_EQ(csv, expected);
}

TEST_F(Track, TheLocalDayNamesTheFiles) {
    // 21:30 UTC is 00:30 of the next day at UTC+3.
    Append(Record(kEvening, 10, TrackPosition{1, 2, 3}, 3h));
    EXPECT_TRUE(fs::exists(folder.Path() / "Documents" / "QarnIdentify-track-2026-06-23.gpx"));
    EXPECT_TRUE(fs::exists(folder.Path() / "Documents" / "QarnIdentify-track-2026-06-23.csv"));
    // 49 characters are the two times with their commas: 24 + 1 for UTC with its "Z", 23 + 1 for
    // local time.
    EXPECT_EQ(Lines(ReadFileBytes(track.CsvFile(kEvening, 3h)))[1].substr(0, 49),
              "2026-06-22T21:30:00.000Z,2026-06-23T00:30:00.000,");
}

TEST_F(Track, EarlierRecordsSurviveADamagedFileAndACutLine) {
    Append(Record(kEvening, 10, TrackPosition{1, 2, 3}));
    const fs::path gpx = track.GpxFile(kEvening, 0s);
    const fs::path csv = track.CsvFile(kEvening, 0s);
    // A crash cut the CSV's last line; something else overwrote the GPX file.
    WriteFileBytes(csv, ReadFileBytes(csv) + "2026-06-22T21:30:30.000Z,2026-0");
    // The text has no closing segment tag, and that is what gets the file set aside.
    WriteFileBytes(gpx, "<gpx><trk>not a track of ours");

    Append(Record(kEvening + 60s, 20, TrackPosition{1, 2, 3}));
    const std::vector<std::string> lines = Lines(ReadFileBytes(csv));
    // The header, the first record, the cut line and the new record. The cut line stays
    // unrepaired, and the new record doesn't run on from it.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[2], "2026-06-22T21:30:30.000Z,2026-0");
    EXPECT_TRUE(lines[3].starts_with("2026-06-22T21:31:00.000Z,")) << lines[3];
    const fs::path aside = gpx.parent_path() / "QarnIdentify-track-2026-06-22.unreadable-1.gpx";
    EXPECT_EQ(ReadFileBytes(aside), "<gpx><trk>not a track of ours");
    pugi::xml_document document;
    ASSERT_TRUE(document.load_file(gpx.c_str()));
    // The GPX file was begun afresh, so it holds the second record's point alone.
    EXPECT_EQ(document.select_nodes("/gpx/trk/trkseg/trkpt").size(), 1u);
}

TEST_F(Track, AFolderThatCannotBeMadeIsReported) {
    // A plain file stands where a parent folder is needed, so creating the folder fails whatever
    // rights the test runs with.
    WriteFileBytes(folder / "file", "");
    DoseRateTrack blocked(folder / "file" / "Documents");
    std::string error;
    EXPECT_FALSE(blocked.Append(Record(kEvening, 1, std::nullopt), &error));
    EXPECT_NE(error.find("cannot create"), std::string::npos) << error;
}

TEST(TrackPosition, FromTheReceiversTexts) {
    const std::optional<TrackPosition> at =
        PositionFromReceiverTexts("-37.7847933", "175.3148950", "0.430");
    ASSERT_TRUE(at);
    EXPECT_DOUBLE_EQ(at->latitude, -37.7847933);
    EXPECT_DOUBLE_EQ(at->longitude, 175.314895);
    // The fallback of -1 makes a missing speed fail the comparison.
    EXPECT_DOUBLE_EQ(at->speedKnots.value_or(-1), 0.43);
    EXPECT_FALSE(PositionFromReceiverTexts("N/A", "N/A", "0"));
    // One readable coordinate isn't enough, and in the next case a latitude above 90 is refused
    // although it is a number.
    EXPECT_FALSE(PositionFromReceiverTexts("48.1", "N/A", "0"));
    EXPECT_FALSE(PositionFromReceiverTexts("91.0", "11.0", "0"));
}

}  // namespace

}  // namespace qarn::bridge

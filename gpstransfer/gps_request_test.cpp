/*
 * Checks the request text byte by byte, then has Python's XML-RPC reader parse it, so that both
 * the exact layout and its meaning to another implementation are covered. The tests start from one
 * example record and change just the fields they are about. A table of hour pairs covers
 * TimeZoneHours separately.
 */
#include "gpstransfer/gps_request.h"

#include <gtest/gtest.h>

#include "tests/peers/peer_process.h"

namespace qarn::gpstransfer {

namespace {

// The values are picked to show formatting: the password holds three markup characters, the date
// and time parts need leading zeros, the zone and the measurement code are negative, and
// 4000000000 does not fit a signed 32-bit integer. No attachment is set, so a test that wants one
// adds it.
GpsRecord ExampleRecord() {
    GpsRecord record;
    record.sendCount = 7;
    record.deviceName = u"KV7711#00000042";
    record.password = u"a<b&c>";
    record.latitude = u"48.1173000";
    record.longitude = u"-11.5166667";
    record.speed = u"22.400";
    record.fourth = u"0";
    record.utc = qarn::platform::CalendarTime{2026, 6, 2, 9, 5, 7, 42, 2};
    record.timeZone = -5;
    record.measurementValue = 4000000000u;
    record.measurementCode = -3;
    return record;
}

TEST(GpsRequest, EveryLineAsTheServerTakesIt) {
    GpsRecord record = ExampleRecord();
    // Four bytes make one full base64 group and one byte left over, so the padding shows as well:
    // abcd becomes YWJjZA==.
    record.attachment = GpsRecord::Attachment{u"Spectrum.spe", "abcd"};
    EXPECT_EQ(
        BuildGpsRequest(record),
        "<?xml version=\"1.0\"?>\r\n"
        "<methodCall xmlns:ex=\"http://ws.apache.org/xmlrpc/namespaces/extensions\">\r\n"
        "<methodName>Sentravix.SendGPSData</methodName>\r\n"
        "<params>\r\n<param><value><struct>\r\n"
        "<member><name>send_count</name><value><ex:i8>7</ex:i8></value></member>\r\n"
        "<member><name>serial</name><value><string>KV7711#00000042</string></value></member>\r\n"
        "<member><name>password</name><value><string>a&lt;b&amp;c&gt;</string></value></member>\r\n"
        "<member><name>gps_latitude</name><value><string>48.1173000</string></value></member>\r\n"
        "<member><name>gps_longitude</name><value><string>-11.5166667</string></value></member>\r\n"
        "<member><name>gps_speed</name><value><string>0/22.400</string></value></member>\r\n"
        "<member><name>date_time</name><value><string>2026-06-02 "
        "09:05:07:042</string></value></member>\r\n"
        "<member><name>time_zone</name><value><int>-5</int></value></member>\r\n"
        "<member><name>meas_val</name><value><ex:i8>4000000000</ex:i8></value></member>\r\n"
        "<member><name>meas_code</name><value><int>-3</int></value></member>\r\n"
        "<member><name>file_name</name><value><string>Spectrum.spe</string></value></member>\r\n"
        "<member><name>file_data</name><value><base64>YWJjZA==</base64></value></member>\r\n"
        "</struct></value></param>\r\n</params></methodCall>\r\n");
}

// The searched text runs on to the closing struct tag, so it also proves that the file members
// come last and in this order.
TEST(GpsRequest, WithoutFileTheNamesIsNilAndTheDataEmpty) {
    const std::string request = BuildGpsRequest(ExampleRecord());
    EXPECT_NE(request.find("<member><name>file_name</name><value><string>nil</string></value>"
                           "</member>\r\n<member><name>file_data</name><value><base64></base64>"
                           "</value></member>\r\n</struct>"),
              std::string::npos);
}

TEST(GpsRequest, CyrillicTextGoesOutInTheDeviceCodePage) {
    GpsRecord record = ExampleRecord();
    record.deviceName = u"Прибор";
    const std::string request = BuildGpsRequest(record);
    // One byte per letter, as in Windows-1251; UTF-8 would need twelve bytes for these six
    // letters.
    EXPECT_NE(request.find("<string>\xCF\xF0\xE8\xE1\xEE\xF0</string>"), std::string::npos);
}

TEST(GpsRequest, PythonReadsTheCallWithTheI8Extension) {
    ScratchFolder folder;
    GpsRecord record = ExampleRecord();
    // The explicit length is needed because the content starts with a zero byte, at which a plain
    // literal would end. The three bytes 00 01 FF fill one base64 group exactly and give AAH/
    // without padding.
    record.attachment = GpsRecord::Attachment{u"a.spe", std::string("\x00\x01\xFF", 3)};
    WriteFileBytes(folder / "call.xml", BuildGpsRequest(record));
    std::string output;
    // The exit status is asserted first, since the searches below mean something only when the
    // peer could parse the call.
    ASSERT_EQ(RunCommand({"python3", PeerScript("xmlrpc_peer.py").string(), "loads",
                          (folder / "call.xml").string()},
                         output),
              0);
    EXPECT_NE(output.find("\"method\": \"Sentravix.SendGPSData\""), std::string::npos) << output;
    EXPECT_NE(output.find("\"send_count\": 7"), std::string::npos) << output;
    EXPECT_NE(output.find("\"meas_val\": 4000000000"), std::string::npos) << output;
    EXPECT_NE(output.find("\"file_data\": {\"$base64\": \"AAH/\"}"), std::string::npos) << output;
}

// One row of the table: the two hours of the same instant and the zone they must give.
struct ZoneCase {
    int localHour;
    int utcHour;
    int32_t expected;
};

class TimeZone : public testing::TestWithParam<ZoneCase> {};

TEST_P(TimeZone, DifferenceIsBroughtIntoTwelveHoursEitherWay) {
    EXPECT_EQ(TimeZoneHours(GetParam().localHour, GetParam().utcHour), GetParam().expected);
}

// The rows reach each branch: 13 and 10 need no correction, 1 and 23 give -22 and gain 24, 22 and
// 3 give 19 and lose 24. The pairs with 12 and 0 sit on the limits, where a comparison that
// included 12 would flip the sign.
INSTANTIATE_TEST_SUITE_P(Hours, TimeZone,
                         testing::Values(ZoneCase{13, 10, 3},  // UTC+3
                                         ZoneCase{5, 10, -5},  // UTC-5
                                         ZoneCase{1, 23, 2},   // UTC+2 past local midnight
                                         ZoneCase{22, 3, -5},  // UTC-5 past UTC midnight
                                         ZoneCase{12, 0, 12}, ZoneCase{0, 12, -12},
                                         ZoneCase{0, 11, -11}, ZoneCase{10, 10, 0}));

}  // namespace

}  // namespace qarn::gpstransfer

/*
 * Builds the complete XML-RPC request in memory as one string, with one struct member per line.
 * Device, position and file texts pass through TagText before Member wraps them in tags; numbers
 * and the date go in directly, as they hold no markup characters.
 */
#include "gpstransfer/gps_request.h"

#include <cstdio>

#include "browser/base64_file.h"
#include "browser/store_text.h"
#include "browser/xml_escape.h"

namespace qarn::gpstransfer {

namespace {

constexpr char kMethodName[] = "Sentravix.SendGPSData";

// Texts between tags: the device's 8-bit code page, markup characters escaped.
std::string TagText(std::u16string_view text) {
    return qarn::browser::EscapeXmlText(qarn::browser::Utf16ToStoreText(text));
}

// Inserts the value as it stands, so a text must be escaped before it gets here. The type is used
// for both tags, prefix included, as in ex:i8.
std::string Member(const char* name, const char* type, const std::string& value) {
    return std::string("<member><name>") + name + "</name><value><" + type + ">" + value + "</" +
           type + "></value></member>\r\n";
}

}  // namespace

// The two hours may lie on different dates. Local 1 and UTC 23 give -22, which becomes 2; local 22
// and UTC 3 give 19, which becomes -5. Exactly 12 and -12 stay as they are.
int32_t TimeZoneHours(int localHour, int utcHour) {
    int32_t difference = localHour - utcHour;
    if (difference > 12) {
        difference -= 24;
    } else if (difference < -12) {
        difference += 24;
    }
    return difference;
}

std::string BuildGpsRequest(const GpsRecord& record) {
    char dateTime[64];
    // Milliseconds follow a colon, not a point: 2026-06-02 09:05:07:042, which is 23 characters
    // for a four-digit year.
    std::snprintf(dateTime, sizeof dateTime, "%04d-%02d-%02d %02d:%02d:%02d:%03d", record.utc.year,
                  record.utc.month, record.utc.day, record.utc.hour, record.utc.minute,
                  record.utc.second, record.utc.millisecond);

    std::string out;
    out += "<?xml version=\"1.0\"?>\r\n";
    out += std::string("<methodCall xmlns:ex=\"") + kApacheExtensionsNamespace + "\">\r\n";
    out += std::string("<methodName>") + qarn::browser::EscapeXmlText(kMethodName) +
           "</methodName>\r\n";
    out += "<params>\r\n<param><value><struct>\r\n";
    // The count is an unsigned 32-bit number and can exceed 2147483647, the limit of the plain
    // XML-RPC int, so it goes out as i8.
    out += Member("send_count", "ex:i8", std::to_string(record.sendCount));
    out += Member("serial", "string", TagText(record.deviceName));
    out += Member("password", "string", TagText(record.password));
    out += Member("gps_latitude", "string", TagText(record.latitude));
    out += Member("gps_longitude", "string", TagText(record.longitude));
    out += Member("gps_speed", "string", TagText(record.fourth) + "/" + TagText(record.speed));
    out += Member("date_time", "string", dateTime);
    out += Member("time_zone", "int", std::to_string(record.timeZone));
    out += Member("meas_val", "ex:i8", std::to_string(record.measurementValue));
    out += Member("meas_code", "int", std::to_string(record.measurementCode));
    if (record.attachment) {
        out += Member("file_name", "string", TagText(record.attachment->name));
        out += Member("file_data", "base64", qarn::browser::Base64Encode(record.attachment->bytes));
    } else {
        // Both file members are sent even without a file: the name is then the text nil and the
        // data an empty element.
        out += Member("file_name", "string", "nil");
        out += Member("file_data", "base64", "");
    }
    out += "</struct></value></param>\r\n</params></methodCall>\r\n";
    return out;
}

}  // namespace qarn::gpstransfer

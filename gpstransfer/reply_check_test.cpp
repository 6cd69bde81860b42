/*
 * Writes each sample reply to a scratch file, runs the check on it and compares the verdict. The
 * samples cover a plain result, accepted and refused fault codes, both spellings of the integer
 * type, and replies that cannot be parsed.
 */
#include "gpstransfer/reply_check.h"

#include <gtest/gtest.h>

#include "tests/peers/peer_process.h"

namespace qarn::gpstransfer {

namespace {

// Code and text are inserted as markup, so a case chooses the type element itself or leaves it
// out.
std::string Fault(const std::string& code, const std::string& text) {
    return "<?xml version='1.0'?>\n<methodResponse>\n<fault>\n<value><struct>\n"
           "<member>\n<name>faultCode</name>\n<value>" +
           code + "</value>\n</member>\n<member>\n<name>faultString</name>\n<value>" + text +
           "</value>\n</member>\n</struct></value>\n</fault>\n</methodResponse>\n";
}

struct ReplyCase {
    const char* name;
    std::string reply;
    bool accepted;
    bool fault;
    int32_t code;
    std::string text;
};

class GpsReply : public testing::TestWithParam<ReplyCase> {};

TEST_P(GpsReply, IsJudgedByItsFaultCode) {
    ScratchFolder folder;
    WriteFileBytes(folder / "ReceiveXML.xml", GetParam().reply);
    const ReplyVerdict verdict = CheckGpsReply(folder / "ReceiveXML.xml");
    EXPECT_EQ(verdict.accepted, GetParam().accepted);
    EXPECT_EQ(verdict.fault, GetParam().fault);
    // Code and text are compared only for reported faults. For an accepted fault 102 the verdict
    // still holds 102, while its case lists 0.
    if (GetParam().fault) {
        EXPECT_EQ(verdict.faultCode, GetParam().code);
        EXPECT_EQ(verdict.faultText, GetParam().text);
    }
}

// The case names become part of the test names, so they must be unique and made of letters and
// digits. In the Cyrillic case six letters are expected as six bytes, one each, where UTF-8 would
// need twelve.
INSTANTIATE_TEST_SUITE_P(
    Replies, GpsReply,
    testing::Values(
        ReplyCase{"Result",
                  "<?xml version=\"1.0\"?><methodResponse><params><param><value><i4>1</i4>"
                  "</value></param></params></methodResponse>",
                  true, false, 0, ""},
        ReplyCase{"Fault0", Fault("<int>0</int>", "<string>fine</string>"), true, false, 0, ""},
        ReplyCase{"Fault102", Fault("<int>102</int>", "<string>known</string>"), true, false, 0,
                  ""},
        ReplyCase{"Fault103", Fault("<int>103</int>", "<string>done</string>"), true, false, 0, ""},
        ReplyCase{"Fault5", Fault("<int>5</int>", "<string>Bad serial</string>"), false, true, 5,
                  "Bad serial"},
        ReplyCase{"I4CodeBareText", Fault("<i4>-7</i4>", "no string element"), false, true, -7,
                  "no string element"},
        ReplyCase{"UnreadableCodeIsZero", Fault("<int>x</int>", "<string>?</string>"), true, false,
                  0, ""},
        ReplyCase{"CyrillicText", Fault("<int>9</int>", "<string>Ошибка</string>"), false, true, 9,
                  "\xCE\xF8\xE8\xE1\xEA\xE0"},
        ReplyCase{"NotXml", "<?xml version=\"1.0\"?><methodResponse><params>", false, false, 0, ""},
        ReplyCase{"Empty", "", false, false, 0, ""}),
    [](const testing::TestParamInfo<ReplyCase>& info) { return info.param.name; });

// Unlike the empty reply above, no file exists here at all; the outcome must be the same, with no
// fault to show.
TEST(GpsReplyFile, MissingFileIsRefused) {
    ScratchFolder folder;
    const ReplyVerdict verdict = CheckGpsReply(folder / "ReceiveXML.xml");
    EXPECT_FALSE(verdict.accepted);
    EXPECT_FALSE(verdict.fault);
}

}  // namespace

}  // namespace qarn::gpstransfer

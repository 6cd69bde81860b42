/*
 * Runs ReadReply on reply files and checks what it leaves in `reply` and `session`, after
 * successes and failures alike. Well-formed replies mostly come from Python through Dumps, so the
 * queries are tried on the XML another implementation writes. Raw serves for what is easier to
 * write by hand: cut-off XML, a DOCTYPE, odd fault members and bytes in the code page.
 */
#include "browser/reply_reader.h"

#include <gtest/gtest.h>

#include "tests/peers/peer_process.h"

namespace qarn::browser {

namespace {

// GoogleTest builds a new fixture for each test, so every test starts from the old session below.
// No reply here carries those two values, which lets a test tell a field that was kept from one
// that was replaced.
class ReplyReaderTest : public ::testing::Test {
  protected:
    // A reply made by Python's XML-RPC implementation from JSON parameters.
    std::filesystem::path Dumps(const std::string& params, const std::string& name = "reply.xml") {
        const auto path = folder / name;
        std::string output;
        // EXPECT rather than ASSERT, since ASSERT can only be used in functions returning void. If
        // the command fails, the path is still returned and the failure is recorded.
        EXPECT_EQ(RunCommand({"python3", PeerScript("xmlrpc_peer.py").string(), "dumps", "--params",
                              params, "--output", path.string()},
                             output),
                  0);
        return path;
    }

    // Each call writes to the same raw.xml, so a reply has to be read before the next one is made.
    std::filesystem::path Raw(const std::string& text) {
        const auto path = folder / "raw.xml";
        WriteFileBytes(path, text);
        return path;
    }

    ScratchFolder folder;
    ReplySession session{"old-session", "Old.Method"};
    Reply reply;
};

// The outer array is the parameter list, here one struct. Its nine elements cover the value kinds
// in turn: int, none, string, array of items, empty string, double and boolean. The last one, an
// int here, is turned into an i4 by the test.
const char* const kForm = R"([{
  "session_id": "S-42", "function": "Sentravix.Next", "reload": 30,
  "data": {"single": [
    {"type": "hidden", "name": "form_id", "value": 17},
    {"type": "Static Text", "name": "t1", "title": "Welcome"},
    {"type": "Button", "name": "b1", "title": "Report", "value": "Sentravix.Report"},
    {"type": "check box", "name": "c1", "title": "Agree", "value": "yes"},
    {"type": "combo box", "name": "color", "title": "Colour",
     "value": [{"title": "Red", "value": "red"}, {"title": "Two", "value": 2}]},
    {"type": "edit box", "name": "e1", "title": "Result", "value": "",
     "required_info": "identify", "filter": "nuclear"},
    {"type": "edit box", "name": "e2", "title": "Factor", "value": 2.5, "required_info": "text"},
    {"type": "hidden", "name": "flag", "value": true},
    {"type": "hidden", "name": "counter", "value": 5}
  ]}}])";

TEST_F(ReplyReaderTest, FormReplyGivesEveryMemberTheQueriesTake) {
    // <i4> is as good XML-RPC as <int>, but only int, string and double are taken.
    const auto path = Dumps(kForm);
    std::string text = ReadFileBytes(path);
    // The value 5 occurs once as an int in the form (the others are 17, 30 and 2), so the
    // replacement changes the last element only.
    const std::string counter = "<value><int>5</int></value>";
    // Stops the test if Python writes the value in another form; replacing at npos would throw
    // instead.
    ASSERT_NE(text.find(counter), std::string::npos);
    text.replace(text.find(counter), counter.size(), "<value><i4>5</i4></value>");
    WriteFileBytes(path, text);

    ASSERT_TRUE(ReadReply(path, session, reply));
    EXPECT_FALSE(reply.isFault);
    EXPECT_EQ(session.sessionId, "S-42");
    EXPECT_EQ(session.method, "Sentravix.Next");
    EXPECT_EQ(reply.reload, 30);
    EXPECT_FALSE(reply.multiSelection);
    ASSERT_EQ(reply.elements.size(), 9u);

    const FormElement& hidden = reply.elements[0];
    EXPECT_EQ(hidden.type, "hidden");
    EXPECT_EQ(hidden.name, "form_id");
    // A member that is not in the struct gives nullopt, which differs from a member with an empty
    // text.
    EXPECT_FALSE(hidden.title.has_value());
    ASSERT_TRUE(hidden.value.has_value());
    EXPECT_EQ(hidden.value->type, TypedValue::Type::Int);
    EXPECT_EQ(hidden.value->text, "17");

    EXPECT_EQ(reply.elements[1].title, "Welcome");
    EXPECT_FALSE(reply.elements[1].value.has_value());

    // The same value member is read twice: as plain text for the method to call, and as a typed
    // value.
    const FormElement& button = reply.elements[2];
    EXPECT_EQ(button.buttonValue, "Sentravix.Report");
    EXPECT_EQ(button.value->type, TypedValue::Type::String);

    const FormElement& combo = reply.elements[4];
    // The items come from the array inside the value member, each with its own title and typed
    // value; the second shows that types may differ within one combo box.
    ASSERT_EQ(combo.items.size(), 2u);
    EXPECT_EQ(combo.items[0].title, "Red");
    EXPECT_EQ(combo.items[0].value->type, TypedValue::Type::String);
    EXPECT_EQ(combo.items[0].value->text, "red");
    EXPECT_EQ(combo.items[1].title, "Two");
    EXPECT_EQ(combo.items[1].value->type, TypedValue::Type::Int);
    EXPECT_EQ(combo.items[1].value->text, "2");
    // The combo box's own value is an array: no type of those taken.
    EXPECT_EQ(combo.value->type, TypedValue::Type::Unset);

    const FormElement& identify = reply.elements[5];
    EXPECT_EQ(identify.requiredInfo, "identify");
    EXPECT_EQ(identify.filter, "nuclear");
    // An empty string element still has its type. Only the type tells it from the Unset values
    // checked below, whose text is empty too.
    EXPECT_EQ(identify.value->type, TypedValue::Type::String);
    EXPECT_EQ(identify.value->text, "");

    EXPECT_EQ(reply.elements[6].value->type, TypedValue::Type::Double);
    // The number stays the text the reply carried; nothing converts it to a double.
    EXPECT_EQ(reply.elements[6].value->text, "2.5");
    EXPECT_FALSE(reply.elements[6].filter.has_value());

    for (const size_t unset : {7u, 8u}) {  // boolean, i4
        ASSERT_TRUE(reply.elements[unset].value.has_value()) << unset;
        EXPECT_EQ(reply.elements[unset].value->type, TypedValue::Type::Unset) << unset;
        EXPECT_EQ(reply.elements[unset].value->text, "") << unset;
    }
}

// "Multi_Select" is lowered to "multi_select" before the search for "multi", so the capital M does
// not matter. The form above names its member "single" and gets false.
TEST_F(ReplyReaderTest, MultiInTheFirstDataMemberNameSetsMultiSelection) {
    ASSERT_TRUE(ReadReply(
        Dumps(R"([{"data": {"Multi_Select": [{"type": "hidden", "name": "n", "value": "v"}]}}])"),
        session, reply));
    EXPECT_TRUE(reply.multiSelection);
    EXPECT_EQ(reply.reload, 0);
    // Neither session_id nor function: both kept.
    EXPECT_EQ(session.sessionId, "old-session");
    EXPECT_EQ(session.method, "Old.Method");
}

TEST_F(ReplyReaderTest, FaultGivesCodeAndTextAndNothingElse) {
    const auto path = folder / "fault.xml";
    std::string output;
    // The ampersand is escaped in the XML and must come back as a plain character.
    ASSERT_EQ(RunCommand({"python3", PeerScript("xmlrpc_peer.py").string(), "dumps", "--fault",
                          "103", "Session & login expired", "--output", path.string()},
                         output),
              0);
    ASSERT_TRUE(ReadReply(path, session, reply));
    EXPECT_TRUE(reply.isFault);
    EXPECT_EQ(reply.faultCode, 103);
    EXPECT_EQ(reply.faultText, "Session & login expired");
    EXPECT_TRUE(reply.elements.empty());
    // The fault returns before the session fields are looked up.
    EXPECT_EQ(session.sessionId, "old-session");

    // A code that is not a number falls back to 0 and a missing faultString to one blank. The same
    // `reply` is used again, so this also shows that 103 and the earlier text are cleared.
    ASSERT_TRUE(ReadReply(Raw("<?xml version=\"1.0\"?><methodResponse><fault><value><struct>"
                              "<member><name>faultCode</name><value><int>x</int></value></member>"
                              "</struct></value></fault></methodResponse>"),
                          session, reply));
    EXPECT_TRUE(reply.isFault);
    EXPECT_EQ(reply.faultCode, 0);
    EXPECT_EQ(reply.faultText, " ");
}

TEST_F(ReplyReaderTest, ReplyWithoutDataFailsButKeepsTheNewSessionId) {
    // The session fields are stored before the lookup of data fails, so the result is false and
    // yet both are new.
    EXPECT_FALSE(
        ReadReply(Dumps(R"([{"session_id": "NEW", "function": "F.New"}])"), session, reply));
    EXPECT_EQ(session.sessionId, "NEW");
    EXPECT_EQ(session.method, "F.New");

    // data present but without elements fails as well
    EXPECT_FALSE(ReadReply(Dumps(R"([{"data": {"single": []}}])"), session, reply));
}

TEST_F(ReplyReaderTest, BrokenTooLargeOrMissingRepliesFail) {
    EXPECT_FALSE(ReadReply(folder / "none.xml", session, reply));
    // The open elements are never closed, so the parser reports an error and no query runs.
    EXPECT_FALSE(ReadReply(Raw("<?xml version=\"1.0\"?><methodResponse><params>"), session, reply));
    const auto path = Dumps(R"([{"data": {"s": [{"type": "hidden", "name": "n", "value": 1}]}}])");
    EXPECT_TRUE(ReadReply(path, session, reply));
    // The same file was just read under the default limit, so the limit of one byte less than its
    // size is the only cause of the failure.
    EXPECT_FALSE(ReadReply(path, session, reply, std::filesystem::file_size(path) - 1));
}

TEST_F(ReplyReaderTest, DocumentTypeDeclarationsAreNeitherProcessedNorFetched) {
    const auto path =
        Raw("<?xml version=\"1.0\"?>\n"
            "<!DOCTYPE methodResponse [\n"
            "  <!ENTITY secret SYSTEM \"file:///etc/hostname\">\n"
            "  <!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">\n"
            "  <!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">\n"
            "]>\n"
            "<methodResponse><params><param><value><struct>"
            "<member><name>session_id</name><value><string>&secret;&b;</string></value></member>"
            "</struct></value></param></params></methodResponse>\n");
    // This fails because the reply has no data member, not because of the DOCTYPE. The session
    // identifier is taken before that, so it can still show what became of the references.
    EXPECT_FALSE(ReadReply(path, session, reply));
    // Both references remain as written: neither the file's content nor the repeated letters of
    // the nested entity appear.
    EXPECT_EQ(session.sessionId, "&secret;&b;");
}

TEST_F(ReplyReaderTest, CyrillicTextsBecomeStoreTextFromUtf8AndFromTheCodePage) {
    const std::string utf8Title = "\xd0\x94\xd0\xbe\xd0\xb7\xd0\xb0";  // "Доза" in UTF-8
    const std::string storeTitle = "\xc4\xee\xe7\xe0";                 // the same in the code page
    // The UTF-8 title has eight bytes and is converted to four. The code page title is not valid
    // UTF-8, as 0xC4 would need a continuation byte after it and 0xEE is none; it must come
    // through unchanged.
    for (const std::string& title : {utf8Title, storeTitle}) {
        // Written by hand so that the title bytes reach the file exactly as given. The nesting
        // follows the path of the element query: data, struct, member, array, data, struct.
        const auto path =
            Raw("<?xml version=\"1.0\"?><methodResponse><params><param><value><struct>"
                "<member><name>data</name><value><struct><member><name>s</name><value><array>"
                "<data><value><struct>"
                "<member><name>type</name><value><string>static text</string></value></member>"
                "<member><name>title</name><value><string>" +
                title +
                "</string></value></member>"
                "</struct></value></data></array></value></member></struct></value></member>"
                "</struct></value></param></params></methodResponse>");
        ASSERT_TRUE(ReadReply(path, session, reply));
        ASSERT_EQ(reply.elements.size(), 1u);
        EXPECT_EQ(reply.elements[0].title, storeTitle);
    }
}

}  // namespace

}  // namespace qarn::browser

/*
 * Builds small node trees in a store file, encodes them and checks the result, either as literal
 * text or through a Python reader that shows what a receiver would get. Trees are made from the
 * last sibling to the first, because a record needs the offset of its successor when it is
 * created. Those offsets also serve as keys for the scripted control states, which replace real
 * widgets. Other tests give the encoder damaged stores, check which file is left after a failed
 * write, and check time texts under several time zones.
 */
#include "browser/request_writer.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <set>

#include "browser/string_table.h"
#include "tests/peers/peer_process.h"

namespace qarn::browser {

namespace {

constexpr const char* kTime = "2026-06-22T10:00:00+03:00";

// Control state as the form's widgets would hold it.
class ScriptedControls : public FormControls {
  public:
    bool IsChecked(const NodeRecord& node) const override {
        return checked.count(node.ownOffset) > 0;
    }
    int32_t SelectedIndex(const NodeRecord& node) const override {
        const auto found = selected.find(node.ownOffset);
        return found == selected.end() ? -1 : found->second;
    }
    // A box without an entry in `typed` counts as empty and is skipped, even while `failing` is
    // set; the failure is simulated for boxes with typed text.
    EditInput StoreEditInput(NodeStore& store, const NodeRecord& editBox) override {
        const auto found = typed.find(editBox.ownOffset);
        if (found == typed.end()) {
            return EditInput::Skip;
        }
        if (failing) {
            return EditInput::Fail;
        }
        // The input node is the box's first child here: a string leaf.
        NodeRecord input;
        // The new string's offset first goes into the local copy of the record. WriteNode then
        // puts the record back, without which the encoder would still find the old text when it
        // reads the child.
        if (!store.ReadNode(editBox.value, input) ||
            !store.AppendString(found->second, input.value) || !store.WriteNode(input)) {
            return EditInput::Fail;
        }
        return EditInput::Write;
    }

    std::set<int32_t> checked;
    std::map<int32_t, int32_t> selected;
    std::map<int32_t, std::string> typed;
    bool failing = false;
};

class RequestWriterTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(store.Create((folder / "MyHeap.dat").string())); }

    // Returns the new record's offset for use as the `next` or `child` of a record made later. The
    // check is an EXPECT because gtest's ASSERT macros do not compile in a function that returns a
    // value.
    int32_t Make(std::string_view name, std::string_view text, uint8_t kind, int32_t next,
                 int32_t child = kNoOffset) {
        int32_t offset = kNoOffset;
        EXPECT_TRUE(store.MakeNode(name, text, kind, next, offset, child));
        return offset;
    }

    // A struct member holding one string leaf "value", as the login form has.
    int32_t Field(std::string_view name, std::string_view value, int32_t next) {
        // The inner record is made first, since the container needs its offset. Its name is not
        // empty, so the container is encoded as a struct: Field("a", "b", ...) becomes member "a"
        // holding {"value": "b"}.
        return Make(name, "", kNodeContainer, next, Make("value", value, kNodeString, kNoOffset));
    }

    // For requests that should succeed. Tests of failures call EncodeRequest themselves, because
    // this helper would report the false as an error.
    std::string Encode(const RequestState& state) {
        std::string text;
        EXPECT_TRUE(EncodeRequest(store, state, &controls, kTime, text));
        return text;
    }

    // The request as Python's XML-RPC implementation reads it, as JSON.
    std::string PythonLoads(const std::string& request) {
        const std::string json = XmlRpcAsJson(request, folder / "request.xml");
        EXPECT_FALSE(json.empty()) << request;
        return json;
    }

    // Members are destroyed in reverse order, so the store goes before the folder that holds its
    // file.
    ScratchFolder folder;
    NodeStore store;
    ScriptedControls controls;
};

TEST_F(RequestWriterTest, LoginRequestCarriesTheFormAsAStructAndNoSessionId) {
    // The serial field is made first and passed as the successor of the password field, so
    // password leads in the request.
    store.SetListHead(Field("password", "secret", Field("serial", "KV7711#0001", kNoOffset)));
    const std::string request = Encode({"Sentravix.Start", "", true});
    // The literal comparison fixes what a parser would not show: the line breaks and the place of
    // each tag. An empty session identifier leaves out its member altogether.
    EXPECT_EQ(request,
              "<?xml version=\"1.0\"?>\r\n<methodCall>\r\n"
              "<methodName>Sentravix.Start</methodName>\r\n"
              "<params>\r\n<param><value><struct>\r\n"
              "<member><name>time</name><value><dateTime.iso8601>2026-06-22T10:00:00+03:00"
              "</dateTime.iso8601></value></member>\r\n"
              "<member><name>arg</name><value><struct>\r\n"
              "<member><name>password</name><value><struct>\r\n"
              "<member><name>value</name><value><string>secret</string></value></member>\r\n"
              "</struct></value></member>\r\n"
              "<member><name>serial</name><value><struct>\r\n"
              "<member><name>value</name><value><string>KV7711#0001</string></value></member>\r\n"
              "</struct></value></member>\r\n"
              "</struct></value></member>\r\n"
              "</struct></value></param>\r\n</params>\r\n</methodCall>\r\n");
    EXPECT_EQ(PythonLoads(request),
              R"({"method": "Sentravix.Start", "params": [{"time": {"$datetime": )"
              R"("2026-06-22T10:00:00+03:00"}, "arg": {"password": {"value": "secret"}, )"
              R"("serial": {"value": "KV7711#0001"}}}]})");
}

TEST_F(RequestWriterTest, UnnamedFirstNodeSendsArgAsAnArrayOfEveryLeafKind) {
    // Each new record is put in front of the last one, so the leaf made first ends the array and
    // the string leads it.
    int32_t head = Make("", "ZGF0YQ==", kNodeBase64, kNoOffset);
    head = Make("", "20260622T10:00:00", kNodeDateTime, head);
    head = Make("", "2.5", kNodeDouble, head);
    head = Make("", "1", kNodeBoolean, head);
    head = Make("", "7", kNodeInt, head);
    head = Make("", "text", kNodeString, head);
    store.SetListHead(head);
    // The stored values are texts; the tag gives them their type. "7" is read back as a number and
    // "1" under the boolean tag as true.
    EXPECT_EQ(PythonLoads(Encode({"Form.Send", "s1", true})),
              R"({"method": "Form.Send", "params": [{"session_id": "s1", "time": {"$datetime": )"
              R"("2026-06-22T10:00:00+03:00"}, "arg": ["text", 7, true, 2.5, {"$datetime": )"
              R"("20260622T10:00:00"}, {"$base64": "ZGF0YQ=="}]}]})");
}

TEST_F(RequestWriterTest, WithoutArgumentOnlySessionAndTimeAreSent) {
    // The store does hold a form here, so its absence from the request comes from withArgument
    // being false.
    store.SetListHead(Field("ignored", "x", kNoOffset));
    EXPECT_EQ(PythonLoads(Encode({"Sentravix.Help", "abc", false})),
              R"({"method": "Sentravix.Help", "params": [{"session_id": "abc", "time": )"
              R"({"$datetime": "2026-06-22T10:00:00+03:00"}}]})");
}

TEST_F(RequestWriterTest, MarkupCharactersAreEscapedEverywhere) {
    // Markup characters stand in the method, the session identifier, a member name and a value,
    // and have to come back unchanged from the parser.
    store.SetListHead(Field("a<b>&c", "x < y && y > z", kNoOffset));
    EXPECT_EQ(PythonLoads(Encode({"M&<>", "s&<>", true})),
              R"({"method": "M&<>", "params": [{"session_id": "s&<>", "time": {"$datetime": )"
              R"("2026-06-22T10:00:00+03:00"}, "arg": {"a<b>&c": {"value": "x < y && y > z"}}}]})");
}

TEST_F(RequestWriterTest, NamesAreCutAt238Bytes) {
    // The letter needs no escaping, so one source byte is one output byte and the cut falls after
    // exactly 238 of the 300.
    const std::string longName(300, 'n');
    store.SetListHead(Field(longName, "v", kNoOffset));
    const std::string request = Encode({"M", "", true});
    EXPECT_NE(request.find("<member><name>" + std::string(238, 'n') + "</name>"),
              std::string::npos);
    EXPECT_EQ(request.find(std::string(239, 'n')), std::string::npos);
}

TEST_F(RequestWriterTest, ControlsAreWrittenByTheirState) {
    // static text, button, up-down: never sent
    // unchecked box, list box without selection, empty edit box: no trace
    // checked box, selected item, typed edit box, hidden field: sent
    const int32_t itemBlue =
        Make("color", "", kNodeContainer, kNoOffset,
             Make("value", "blue", kNodeString, Make("title", "Blue", kNodeString, kNoOffset)));
    // Red links to blue, so red has index 0 and blue index 1. Both list boxes below point to this
    // one chain, which works because encoding an item does not alter it.
    const int32_t itemRed =
        Make("color", "", kNodeContainer, itemBlue,
             Make("value", "red", kNodeString, Make("title", "Red", kNodeString, kNoOffset)));
    const int32_t emptyEdit =
        Make("note", "Note", kNodeEditBox, kNoOffset, Make("text", "", kNodeString, kNoOffset));
    // The input leaf starts out empty. Its text in the expected result therefore proves that the
    // typed value was stored before the children were written.
    const int32_t typedEdit =
        Make("dose", "Dose", kNodeEditBox, emptyEdit, Make("measure", "", kNodeString, kNoOffset));
    const int32_t upDown = Make("", "", kNodeUpDown, typedEdit);
    const int32_t unselectedList = Make("shape", "", kNodeListBox, upDown, itemRed);
    const int32_t selectedList = Make("color", "", kNodeListBox, unselectedList, itemRed);
    const int32_t unchecked =
        Make("no", "No", kNodeCheckBox, selectedList, Make("value", "0", kNodeString, kNoOffset));
    const int32_t checked =
        Make("yes", "Yes", kNodeCheckBox, unchecked, Make("value", "1", kNodeString, kNoOffset));
    const int32_t radio =
        Make("pick", "Pick", kNodeRadioButton, checked, Make("value", "p", kNodeString, kNoOffset));
    const int32_t button = Make("go", "Go", kNodeButton, radio);
    const int32_t hidden =
        Make("form_id", "", kNodeHidden, button, Make("value", "17", kNodeInt, kNoOffset));
    // The chain runs from this static text through hidden field, button, radio button, check
    // boxes, list boxes and up-down control to the edit boxes. The expected array keeps that order
    // with the unsent nodes left out.
    store.SetListHead(Make("", "Fill in", kNodeStaticText, hidden));
    // The radio button's offset is not in the set, so it is left out just like the unchecked box.
    controls.checked = {checked};
    controls.selected = {{selectedList, 1}};
    controls.typed = {{typedEdit, "0.12 uSv/h"}};

    // The first node (a static text) has no name: arg is an array.
    EXPECT_EQ(PythonLoads(Encode({"Form.Send", "s", true})),
              R"({"method": "Form.Send", "params": [{"session_id": "s", "time": {"$datetime": )"
              R"("2026-06-22T10:00:00+03:00"}, "arg": [{"value": 17}, {"value": "1"}, )"
              R"({"value": "blue", "title": "Blue"}, {"measure": "0.12 uSv/h"}]}]})");

    // The typed edit box comes near the end of the chain: one failure there rejects the whole
    // request, although earlier nodes were already encoded.
    controls.failing = true;
    std::string text;
    EXPECT_FALSE(EncodeRequest(store, {"Form.Send", "s", true}, &controls, kTime, text));
}

TEST_F(RequestWriterTest, SelectionPastTheItemsFails) {
    const int32_t item =
        Make("c", "", kNodeContainer, kNoOffset, Make("value", "x", kNodeString, kNoOffset));
    const int32_t list = Make("c", "", kNodeListBox, kNoOffset, item);
    store.SetListHead(list);
    // There is one item, at index 0. The walk to index 3 finds no successor after it and fails,
    // instead of sending the last item or nothing.
    controls.selected = {{list, 3}};
    std::string text;
    EXPECT_FALSE(EncodeRequest(store, {"M", "", true}, &controls, kTime, text));
}

TEST_F(RequestWriterTest, DamagedStoresThatLoopFailInsteadOfHanging) {
    // A container that is its own child, and a list box whose item is itself.
    const int32_t container = Make("a", "", kNodeContainer, kNoOffset);
    NodeRecord node;
    ASSERT_TRUE(store.ReadNode(container, node));
    // The container becomes its own first child, so each level opens the same member again until
    // the depth limit or the visit budget stops it.
    node.value = container;
    ASSERT_TRUE(store.WriteNode(node));
    const int32_t list = Make("l", "", kNodeListBox, kNoOffset);
    ASSERT_TRUE(store.ReadNode(list, node));
    // With selection 0 the chosen item is the list box itself. EncodeSelection passes a greater
    // depth each time, so this recursion ends too.
    node.value = list;
    ASSERT_TRUE(store.WriteNode(node));
    controls.selected = {{list, 0}};
    for (const int32_t head : {container, list}) {
        store.SetListHead(head);
        std::string text;
        EXPECT_FALSE(EncodeRequest(store, {"M", "", true}, &controls, kTime, text)) << head;
    }
    // A sibling chain that comes back to its start.
    const int32_t first = Make("x", "1", kNodeString, kNoOffset);
    ASSERT_TRUE(store.ReadNode(first, node));
    // This loop stays at depth 0, where the depth limit cannot help; the visit budget has to end
    // it.
    node.next = first;
    ASSERT_TRUE(store.WriteNode(node));
    store.SetListHead(first);
    std::string text;
    EXPECT_FALSE(EncodeRequest(store, {"M", "", true}, &controls, kTime, text));
}

TEST_F(RequestWriterTest, WriteRequestReplacesSendDataOnlyOnSuccess) {
    std::vector<std::u16string> captions;
    int restored = 0;
    // No controls and no clock are set, so the form is encoded without control states and the time
    // comes from the system clock.
    RequestContext context;
    context.folder = folder.Path();
    context.languageOffset = 1000;
    context.showBusy = [&](const std::u16string& caption) { captions.push_back(caption); };
    context.restore = [&] { ++restored; };

    WriteFileBytes(folder / kRequestFileName, "old request");
    // The argument asked for but no form to read: nothing is replaced.
    EXPECT_FALSE(WriteRequest(store, {"M", "", true}, context));
    EXPECT_EQ(ReadFileBytes(folder / kRequestFileName), "old request");

    store.SetListHead(Field("a", "b", kNoOffset));
    ASSERT_TRUE(WriteRequest(store, {"M", "", true}, context));
    const std::string written = ReadFileBytes(folder / kRequestFileName);
    // rfind with position 0 matches at the very start or not at all. The rest is not compared,
    // since it contains the current time.
    EXPECT_EQ(written.rfind("<?xml version=\"1.0\"?>\r\n<methodCall>", 0), 0u);
    EXPECT_FALSE(std::filesystem::exists(folder / kRequestTempName));

    // Two calls were made, one failed and one successful. Each has to show the caption, here the
    // Russian text chosen by offset 1000, and restore it afterwards.
    EXPECT_EQ(captions, (std::vector<std::u16string>(2, u"Кодирование...")));
    EXPECT_EQ(restored, 2);
}

TEST(RequestTime, OffsetSignAndDigits) {
    std::tm local{};
    local.tm_year = 2026 - 1900;
    local.tm_mon = 0;
    local.tm_mday = 5;
    local.tm_hour = 7;
    local.tm_min = 8;
    local.tm_sec = 9;
    // Offsets that are not whole hours test the minutes: 5 * 3600 + 2700 is 20700 seconds, or 345
    // minutes, which gives 05:45.
    const struct {
        long offset;
        const char* text;
    } cases[] = {
        {3 * 3600, "2026-01-05T07:08:09+03:00"},
        {-5 * 3600, "2026-01-05T07:08:09-05:00"},
        {0, "2026-01-05T07:08:09+00:00"},
        {2 * 3600, "2026-01-05T07:08:09+02:00"},
        {-(3 * 3600 + 1800), "2026-01-05T07:08:09-03:30"},
        {5 * 3600 + 2700, "2026-01-05T07:08:09+05:45"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatRequestTime(local, c.offset), c.text) << c.offset;
    }
}

// Local time under a given TZ, worked out in a child process so that the
// test's own time zone stays as it is.
std::string LocalTimeUnder(const char* zone, std::chrono::system_clock::time_point when) {
    int pipeFds[2];
    // This text equals no expected time, so the comparison in the calling test fails and prints
    // the cause.
    if (::pipe(pipeFds) != 0) {
        return "pipe failed";
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::setenv("TZ", zone, 1);
        ::tzset();
        // Runs in the child, after its TZ is set and tzset() has applied it; the parent's
        // environment is untouched.
        const std::string text = LocalRequestTime(when);
        [[maybe_unused]] const ssize_t written = ::write(pipeFds[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string text;
    char chunk[128];
    // The loop ends when read() returns 0, which requires every write end to be closed. That is
    // why the parent closes its own copy first; the child's copy closes when it exits.
    for (ssize_t got; (got = ::read(pipeFds[0], chunk, sizeof chunk)) > 0;) {
        text.append(chunk, static_cast<size_t>(got));
    }
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return text;
}

TEST(RequestTime, OffsetInForceIncludesDaylightSaving) {
    using namespace std::chrono;
    // 2026-07-01 12:00:00 UTC (summer) and 2026-01-15 12:00:00 UTC (winter).
    const system_clock::time_point summer = sys_days{year{2026} / July / 1} + hours{12};
    const system_clock::time_point winter = sys_days{year{2026} / January / 15} + hours{12};
    // POSIX zone strings count the offset westward, so "MSK-3" lies three hours ahead of UTC and
    // "EST5" five hours behind it.
    EXPECT_EQ(LocalTimeUnder("MSK-3", summer), "2026-07-01T15:00:00+03:00");
    EXPECT_EQ(LocalTimeUnder("EST5", winter), "2026-01-15T07:00:00-05:00");
    EXPECT_EQ(LocalTimeUnder("UTC0", summer), "2026-07-01T12:00:00+00:00");
    // The rule starts summer time on the last Sunday of March and ends it on the last Sunday of
    // October. July gets +02:00 and January +01:00 from the same string.
    EXPECT_EQ(LocalTimeUnder("CET-1CEST,M3.5.0,M10.5.0/3", summer), "2026-07-01T14:00:00+02:00");
    EXPECT_EQ(LocalTimeUnder("CET-1CEST,M3.5.0,M10.5.0/3", winter), "2026-01-15T13:00:00+01:00");
}

}  // namespace

}  // namespace qarn::browser

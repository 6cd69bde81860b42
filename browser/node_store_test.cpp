/*
 * Exercises the store against a real file in a scratch folder, since the byte layout and the
 * failure on short files are part of what it promises. Some tests go round the store, reading the
 * raw file or truncating it, and others damage a record through WriteNode. Forms are built as
 * callers must build them, children and later siblings first.
 */
#include "browser/node_store.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <set>

#include "tests/peers/peer_process.h"

namespace qarn::browser {

namespace {

class NodeStoreTest : public ::testing::Test {
  protected:
    // Runs before each test on a new fixture, so offsets start at 0 and the tests can name them as
    // plain numbers.
    void SetUp() override { ASSERT_TRUE(store.Create((folder / "MyHeap.dat").string())); }

    // Uses EXPECT because the ASSERT macros return without a value and do not compile in a
    // function that returns one.
    std::string Name(int32_t offset) {
        NodeRecord node;
        std::string name;
        EXPECT_TRUE(store.ReadNode(offset, node));
        EXPECT_TRUE(store.ReadString(node.name, name));
        return name;
    }

    // Kinds and names of a child chain, in order.
    std::vector<std::pair<int, std::string>> Children(int32_t first) {
        std::vector<std::pair<int, std::string>> out;
        // The record is declared in the loop header so that it outlives the body and the step can
        // take `next` from it.
        for (NodeRecord node; first != kNoOffset; first = node.next) {
            EXPECT_TRUE(store.ReadNode(first, node));
            out.emplace_back(node.kind, Name(first));
        }
        return out;
    }

    // Declared before the store and so destroyed after it: the file is closed before its folder
    // goes.
    ScratchFolder folder;
    NodeStore store;
};

TEST_F(NodeStoreTest, RecordIsFortyLittleEndianBytesAndStringsAreZeroTerminated) {
    NodeRecord node;
    ASSERT_TRUE(store.AppendNode(node));
    EXPECT_EQ(node.ownOffset, 0);
    EXPECT_EQ(node.next, kNoOffset);
    int32_t text = 0;
    ASSERT_TRUE(store.AppendString("abc", text));
    EXPECT_EQ(text, 40);
    node.name = text;
    node.kind = kNodeEditBox;
    node.value = 0x01020304;
    node.inputKind = kInputSpectrum;
    node.controlId = 60007;
    ASSERT_TRUE(store.WriteNode(node));

    const std::string bytes = ReadFileBytes(store.Path());
    ASSERT_EQ(bytes.size(), 44u);
    // The length is given because the text holds zero bytes, at which a plain C string would end.
    // Name 40 is 0x28, the edit box kind 108 is 0x6c, and 60007 is 0xEA67, stored low byte first.
    // "abc" needs its own literal, or its letters would be read as more hex digits of \xff.
    const std::string expected(
        "\0\0\0\0"
        "\x28\0\0\0"
        "\x6c\0\0\0"
        "\x04\x03\x02\x01"
        "\0\0\0\0"
        "\x05\0\0\0"
        "\0\0\0\0"
        "\x67\xea\0\0"
        "\0\0\0\0"
        "\xff\xff\xff\xff"
        "abc\0",
        44);
    EXPECT_EQ(bytes, expected);

    NodeRecord read;
    ASSERT_TRUE(store.ReadNode(0, read));
    EXPECT_EQ(read.value, 0x01020304);
    EXPECT_EQ(read.inputKind, kInputSpectrum);
    EXPECT_EQ(read.controlId, 60007);
    std::string name;
    ASSERT_TRUE(store.ReadString(read.name, name));
    EXPECT_EQ(name, "abc");
}

TEST_F(NodeStoreTest, ShortfallsAndDamageFail) {
    NodeRecord node;
    ASSERT_TRUE(store.AppendNode(node));
    // Starts non-empty, to show that offset -1 clears the text and does not merely leave it alone.
    std::string text = "kept";
    EXPECT_TRUE(store.ReadString(kNoOffset, text));
    EXPECT_EQ(text, "");
    // The file is 40 bytes long, so offset 40 leaves nothing to read and offset 4 leaves 36 of the
    // 40 bytes a record needs.
    EXPECT_FALSE(store.ReadNode(40, node));  // past the end
    EXPECT_FALSE(store.ReadNode(4, node));   // not where a record starts
    int32_t at = 0;
    ASSERT_TRUE(store.AppendString("x", at));
    // "x" and its zero are the last two bytes, again too few for a record.
    EXPECT_FALSE(store.ReadNode(at, node));  // a string is no record
    NodeRecord stray;
    stray.ownOffset = 1000;
    // 1000 + 40 lies past the 42 bytes of the file, so the write is refused instead of leaving a
    // gap.
    EXPECT_FALSE(store.WriteNode(stray));
    EXPECT_FALSE(store.ReadString(1000, text));
    int32_t offset = 0;
    EXPECT_FALSE(store.AppendFile((folder / "missing").string(), offset));
}

TEST_F(NodeStoreTest, StringWithoutItsZeroByteFails) {
    int32_t at = 0;
    ASSERT_TRUE(store.AppendString("abc", at));
    // Cuts the four stored bytes to "abc". The store notices through its open descriptor, as it
    // asks for the size at each read.
    ASSERT_EQ(::truncate(store.Path().c_str(), 3), 0);
    std::string text;
    EXPECT_FALSE(store.ReadString(at, text));
}

TEST_F(NodeStoreTest, AppendFileAddsItsBytesAndAZero) {
    // The source has no zero byte, so reading the text back works only if the store added one.
    WriteFileBytes(folder / "photo.b64", "QUJD");
    int32_t at = 0;
    ASSERT_TRUE(store.AppendFile((folder / "photo.b64").string(), at));
    std::string text;
    ASSERT_TRUE(store.ReadString(at, text));
    EXPECT_EQ(text, "QUJD");
}

TEST_F(NodeStoreTest, MakeNodeBuildsEveryKind) {
    int32_t leaf = 0;
    // A number is kept as its text, like the other leaf kinds. This leaf also serves below as the
    // child of a container and of a check box.
    ASSERT_TRUE(store.MakeNode("value", "42", kNodeInt, kNoOffset, leaf));
    NodeRecord node;
    ASSERT_TRUE(store.ReadNode(leaf, node));
    std::string text;
    ASSERT_TRUE(store.ReadString(node.value, text));
    EXPECT_EQ(text, "42");
    EXPECT_EQ(node.kind, kNodeInt);

    int32_t container = 0;
    ASSERT_TRUE(store.MakeNode("password", "", kNodeContainer, kNoOffset, container, leaf));
    ASSERT_TRUE(store.ReadNode(container, node));
    EXPECT_EQ(node.value, leaf);

    // The order in which the chain is followed, the reverse of the order in which the nodes are
    // appended.
    const std::vector<std::pair<int, std::string>> attachment = {
        {kNodeString, "name"}, {kNodeString, "content-type"}, {kNodeBase64, "data"}};
    for (const uint8_t kind : {kNodeImage, kNodeFile, kNodeSpectrum}) {
        int32_t at = 0;
        ASSERT_TRUE(store.MakeNode("photo", "", kind, container, at));
        ASSERT_TRUE(store.ReadNode(at, node));
        EXPECT_EQ(node.kind, kNodeContainer);
        EXPECT_EQ(node.next, container);
        EXPECT_EQ(Children(node.value), attachment) << int(kind);
    }

    int32_t identify = 0;
    ASSERT_TRUE(store.MakeNode("identify", "nuclear", kNodeIdentify, kNoOffset, identify));
    ASSERT_TRUE(store.ReadNode(identify, node));
    EXPECT_EQ(node.kind, kNodeContainer);
    const auto children = Children(node.value);
    // Must stop the test on a mismatch, since the next lines index into the vector.
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(children[0], std::make_pair(int(kNodeString), std::string("name")));
    EXPECT_EQ(children[1], std::make_pair(int(kNodeString), std::string("value")));
    NodeRecord filter;
    ASSERT_TRUE(store.ReadNode(node.value, filter));
    ASSERT_TRUE(store.ReadString(filter.value, text));
    EXPECT_EQ(text, "nuclear");

    int32_t box = 0;
    ASSERT_TRUE(store.MakeNode("agree", "I agree", kNodeCheckBox, kNoOffset, box, leaf));
    ASSERT_TRUE(store.ReadNode(box, node));
    EXPECT_EQ(node.kind, kNodeCheckBox);
    EXPECT_EQ(node.value, leaf);
    ASSERT_TRUE(store.ReadString(node.title, text));
    EXPECT_EQ(text, "I agree");

    int32_t label = 0;
    ASSERT_TRUE(store.MakeNode("", "Hello", kNodeStaticText, box, label));
    ASSERT_TRUE(store.ReadNode(label, node));
    // Static text has no child list, so its value stays -1 and a walk does not go below it.
    EXPECT_EQ(node.value, kNoOffset);
    EXPECT_EQ(node.next, box);
    ASSERT_TRUE(store.ReadString(node.title, text));
    EXPECT_EQ(text, "Hello");
}

TEST_F(NodeStoreTest, ResetVisitsTheWholeFormThenEmptiesTheStore) {
    // Without a list head Reset returns true at once and leaves the file alone.
    EXPECT_TRUE(store.Reset());  // no form: nothing happens

    int32_t value = 0;
    int32_t hidden = 0;
    int32_t label = 0;
    ASSERT_TRUE(store.MakeNode("value", "1", kNodeString, kNoOffset, value));
    ASSERT_TRUE(store.MakeNode("h", "", kNodeHidden, kNoOffset, hidden, value));
    // From the head the walk goes label, then its sibling hidden, then the child value, so both
    // kinds of link are followed. The set compares which nodes were met, not their order.
    ASSERT_TRUE(store.MakeNode("", "Title", kNodeStaticText, hidden, label));
    store.SetListHead(label);

    std::set<int32_t> visited;
    ASSERT_TRUE(store.Reset([&](const NodeRecord& node) { visited.insert(node.ownOffset); }));
    EXPECT_EQ(visited, (std::set<int32_t>{value, hidden, label}));
    EXPECT_EQ(store.ListHead(), kNoOffset);
    EXPECT_EQ(std::filesystem::file_size(store.Path()), 0u);
}

TEST_F(NodeStoreTest, ResetOfADamagedChainThatLoopsEnds) {
    int32_t first = 0;
    ASSERT_TRUE(store.MakeNode("a", "", kNodeContainer, kNoOffset, first));
    NodeRecord node;
    ASSERT_TRUE(store.ReadNode(first, node));
    // The node becomes its own sibling and its own child. The store holds 40 bytes of record and 2
    // of name, so the budget is 42 / 40 + 1 = 2 and the walk ends after two visits.
    node.next = first;
    node.value = first;
    ASSERT_TRUE(store.WriteNode(node));
    store.SetListHead(first);
    int visits = 0;
    ASSERT_TRUE(store.Reset([&](const NodeRecord&) { ++visits; }));
    EXPECT_GT(visits, 0);
    EXPECT_EQ(store.ListHead(), kNoOffset);
}

}  // namespace

}  // namespace qarn::browser

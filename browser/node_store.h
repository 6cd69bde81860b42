#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace qarn::browser {

// The browser's scratch store "MyHeap.dat": 40-byte node records and
// zero-terminated 8-bit strings, appended in order and addressed by their byte
// offset. Nothing is removed or moved, so an offset stays valid until the store
// is re-created. Every operation checks position, transfer and byte count; any
// shortfall fails it (and the caller gives up the form or request it built).

enum NodeKind : uint8_t {
    kNodeString = 1,
    kNodeInt = 2,
    kNodeBoolean = 3,
    kNodeDouble = 4,
    kNodeDateTime = 5,
    kNodeBase64 = 6,
    kNodeContainer = 10,
    // Only while a node is made: stored as containers with fixed children.
    kNodeImage = 11,
    kNodeFile = 12,
    kNodeSpectrum = 13,
    kNodeIdentify = 14,
    kNodeHidden = 100,
    kNodeStaticText = 101,
    kNodeButton = 102,
    kNodeCheckBox = 103,
    kNodeRadioButton = 104,
    kNodeListBox = 105,
    kNodeEditBox = 108,
    kNodeUpDown = 109,
};

// Input kinds of an edit box.
enum InputKind : uint8_t {
    kInputNone = 0,
    kInputText = 1,
    kInputImage = 2,
    kInputFile = 3,
    kInputMeasure = 4,
    kInputSpectrum = 5,
    kInputIdentify = 6,
};

constexpr int32_t kNoOffset = -1;
constexpr size_t kNodeRecordSize = 40;

// One node record as it stands in the file (little-endian, reserved bytes zero).
struct NodeRecord {
    int32_t ownOffset = 0;
    int32_t name = 0;
    uint8_t kind = 0;
    // Leaf kinds: offset of the value string; containers and value-carrying
    // controls: offset of the first child; -1 when none.
    int32_t value = 0;
    int32_t title = 0;
    uint8_t inputKind = kInputNone;
    int32_t buddy = 0;
    int32_t controlId = 0;
    // The form keeps its widgets beside the store; this field is written as
    // stored and not otherwise used.
    int32_t window = 0;
    int32_t next = kNoOffset;
};

// Leaf kinds 1 to 6 hold a value string.
bool IsLeafKind(uint8_t kind);
// Kinds whose value field is the first of a child list.
bool HasChildList(uint8_t kind);

class NodeStore {
  public:
    NodeStore() = default;
    ~NodeStore();
    NodeStore(const NodeStore&) = delete;
    NodeStore& operator=(const NodeStore&) = delete;

    // Creates the file empty (replacing an old one) and keeps it open for
    // reading and writing; the form list is then empty.
    bool Create(const std::string& path);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    const std::string& Path() const { return path_; }

    // Offset of the first node of the current form, -1 when there is none.
    int32_t ListHead() const { return listHead_; }
    void SetListHead(int32_t offset) { listHead_ = offset; }

    // Appends a zeroed record whose own offset is the current file size and
    // whose next is -1; gives it back as appended.
    bool AppendNode(NodeRecord& node);
    // Reads the record at `offset`; a record that does not name its own
    // offset counts as damaged and fails.
    bool ReadNode(int32_t offset, NodeRecord& node) const;
    // Rewrites the record at its own offset.
    bool WriteNode(const NodeRecord& node);
    // Appends the text and one zero byte (text is cut at an inner zero byte).
    bool AppendString(std::string_view text, int32_t& offset);
    // Offset -1 reads as the empty string; a string without its zero byte fails.
    bool ReadString(int32_t offset, std::string& text) const;
    // Appends the bytes of a file and one zero byte.
    bool AppendFile(const std::string& path, int32_t& offset);

    // Appends a node of `kind` named `name` followed by `next`:
    // - kinds 1 to 6: `text` is the value string;
    // - kind 10 and the value-carrying controls (100, 103, 104, 105, 108):
    //   `firstChild` becomes the child list;
    // - controls (100 to 109): `text` is the title;
    // - kinds 11 to 13 become containers with the children "name",
    //   "content-type" (strings) and "data" (Base64), all empty;
    // - kind 14 becomes a container with the children "name" (holding `text`,
    //   the filter) and "value" (empty).
    bool MakeNode(std::string_view name, std::string_view text, uint8_t kind, int32_t next,
                  int32_t& offset, int32_t firstChild = kNoOffset);

    // Visits every node of the current form, walking sibling chains and child
    // lists (so that the form can destroy the node's control), then re-creates
    // the file empty and clears the list head. Does nothing when there is no
    // form. Fails when the file cannot be re-created; a damaged chain stops the
    // walk but not the reset.
    bool Reset(const std::function<void(const NodeRecord&)>& visit = {});

    // Number of records a chain can hold at most: walks stop after it, so that
    // a damaged store with a loop cannot hang them.
    int64_t MaxNodeCount() const;

  private:
    bool Append(const void* bytes, size_t count, int32_t& offset);
    bool ReadAt(int64_t offset, void* bytes, size_t count) const;
    bool WriteAt(int64_t offset, const void* bytes, size_t count);
    int64_t Size() const;
    void Walk(int32_t offset, const std::function<void(const NodeRecord&)>& visit,
              int64_t& budget) const;

    int fd_ = -1;
    std::string path_;
    int32_t listHead_ = kNoOffset;
};

}  // namespace qarn::browser

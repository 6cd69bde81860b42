/*
 * Keeps a form as linked records in one append-only file, with 32-bit file offsets in place of
 * pointers. MakeNode appends a record, then its strings and children, and rewrites the record once
 * their offsets are known; a list is therefore built from its last node to its first. Reads and
 * writes go through ReadAt and WriteAt, which succeed only when the full count was moved. Reset
 * walks the form from the list head and then truncates the file, which ends the life of the
 * offsets handed out before.
 */
#include "browser/node_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

namespace qarn::browser {

namespace {

// Shifts instead of copying memory, so the file's byte order does not depend on the host's. Going
// through unsigned keeps negatives well defined: -1 is stored as FF FF FF FF.
void PutInt32(uint8_t* bytes, int32_t value) {
    const auto v = static_cast<uint32_t>(value);
    bytes[0] = static_cast<uint8_t>(v);
    bytes[1] = static_cast<uint8_t>(v >> 8);
    bytes[2] = static_cast<uint8_t>(v >> 16);
    bytes[3] = static_cast<uint8_t>(v >> 24);
}

int32_t GetInt32(const uint8_t* bytes) {
    return static_cast<int32_t>(
        static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
        (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24));
}

// The file layout is set by these offsets and not by the struct's own padding. Clearing first
// makes the gaps after the one-byte fields, bytes 9 to 11 and 21 to 23, zero. Decode must use the
// same offsets.
void Encode(const NodeRecord& node, uint8_t (&bytes)[kNodeRecordSize]) {
    std::memset(bytes, 0, sizeof bytes);
    PutInt32(bytes + 0, node.ownOffset);
    PutInt32(bytes + 4, node.name);
    bytes[8] = node.kind;
    PutInt32(bytes + 12, node.value);
    PutInt32(bytes + 16, node.title);
    bytes[20] = node.inputKind;
    PutInt32(bytes + 24, node.buddy);
    PutInt32(bytes + 28, node.controlId);
    PutInt32(bytes + 32, node.window);
    PutInt32(bytes + 36, node.next);
}

NodeRecord Decode(const uint8_t (&bytes)[kNodeRecordSize]) {
    NodeRecord node;
    node.ownOffset = GetInt32(bytes + 0);
    node.name = GetInt32(bytes + 4);
    node.kind = bytes[8];
    node.value = GetInt32(bytes + 12);
    node.title = GetInt32(bytes + 16);
    node.inputKind = bytes[20];
    node.buddy = GetInt32(bytes + 24);
    node.controlId = GetInt32(bytes + 28);
    node.window = GetInt32(bytes + 32);
    node.next = GetInt32(bytes + 36);
    return node;
}

}  // namespace

bool IsLeafKind(uint8_t kind) {
    return kind >= kNodeString && kind <= kNodeBase64;
}

// Decides whether Walk may follow a value as a node offset. A leaf's value points to a string, so
// adding a leaf kind here would make Walk try to read text as a record.
bool HasChildList(uint8_t kind) {
    switch (kind) {
        case kNodeContainer:
        case kNodeHidden:
        case kNodeCheckBox:
        case kNodeRadioButton:
        case kNodeListBox:
        case kNodeEditBox:
            return true;
        default:
            return false;
    }
}

NodeStore::~NodeStore() {
    Close();
}

bool NodeStore::Create(const std::string& path) {
    Close();
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    fd_ = fd;
    path_ = path;
    listHead_ = kNoOffset;
    return true;
}

// Setting the descriptor to -1 makes a second call harmless and lets the other operations fail
// early. The path stays, which Reset relies on.
void NodeStore::Close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

// Asks the file each time instead of keeping a counter; -1 means closed or unreadable and must be
// tested before using the result as an offset.
int64_t NodeStore::Size() const {
    struct stat info {};
    if (fd_ < 0 || ::fstat(fd_, &info) != 0) {
        return -1;
    }
    return info.st_size;
}

// The strings between records count as well, so this is an upper bound: 100 bytes give 100 / 40 +
// 1 = 3. A closed store gives 0, and a walk then visits nothing.
int64_t NodeStore::MaxNodeCount() const {
    const int64_t size = Size();
    return size < 0 ? 0 : size / static_cast<int64_t>(kNodeRecordSize) + 1;
}

// pread may return fewer bytes than asked, so the loop goes on from where it stopped. End of file
// before `count` is a failure, and `bytes` may then be partly filled.
bool NodeStore::ReadAt(int64_t offset, void* bytes, size_t count) const {
    if (fd_ < 0 || offset < 0) {
        return false;
    }
    auto* out = static_cast<uint8_t*>(bytes);
    size_t done = 0;
    while (done < count) {
        const ssize_t got = ::pread(fd_, out + done, count - done, offset + done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        done += static_cast<size_t>(got);
    }
    return true;
}

bool NodeStore::WriteAt(int64_t offset, const void* bytes, size_t count) {
    if (fd_ < 0 || offset < 0) {
        return false;
    }
    const auto* in = static_cast<const uint8_t*>(bytes);
    size_t done = 0;
    while (done < count) {
        const ssize_t put = ::pwrite(fd_, in + done, count - done, offset + done);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return false;
        }
        done += static_cast<size_t>(put);
    }
    return true;
}

// The sum is formed in 64 bits, so the limit is tested without overflow. `offset` is set only
// after the write succeeded.
bool NodeStore::Append(const void* bytes, size_t count, int32_t& offset) {
    const int64_t size = Size();
    // Offsets are 32-bit in the records: the store cannot grow past that.
    if (size < 0 || size + static_cast<int64_t>(count) > INT32_MAX) {
        return false;
    }
    if (!WriteAt(size, bytes, count)) {
        return false;
    }
    offset = static_cast<int32_t>(size);
    return true;
}

bool NodeStore::AppendNode(NodeRecord& node) {
    const int64_t size = Size();
    if (size < 0 || size + static_cast<int64_t>(kNodeRecordSize) > INT32_MAX) {
        return false;
    }
    // Discards what the caller had in the record, so fields must be filled in after this call and
    // stored with WriteNode.
    node = NodeRecord{};
    node.ownOffset = static_cast<int32_t>(size);
    node.next = kNoOffset;
    uint8_t bytes[kNodeRecordSize];
    Encode(node, bytes);
    return WriteAt(size, bytes, sizeof bytes);
}

bool NodeStore::ReadNode(int32_t offset, NodeRecord& node) const {
    uint8_t bytes[kNodeRecordSize];
    if (!ReadAt(offset, bytes, sizeof bytes)) {
        return false;
    }
    // Decoded into a local first, so `node` keeps its old content when the offset check fails.
    NodeRecord read = Decode(bytes);
    if (read.ownOffset != offset) {
        return false;
    }
    node = read;
    return true;
}

// Only overwrites existing bytes and cannot grow the file: in a 42-byte store offset 2 is the last
// one that passes, as 2 + 40 = 42. A closed store has size -1 and fails here too.
bool NodeStore::WriteNode(const NodeRecord& node) {
    if (node.ownOffset < 0 ||
        static_cast<int64_t>(node.ownOffset) + static_cast<int64_t>(kNodeRecordSize) > Size()) {
        return false;
    }
    uint8_t bytes[kNodeRecordSize];
    Encode(node, bytes);
    return WriteAt(node.ownOffset, bytes, sizeof bytes);
}

bool NodeStore::AppendString(std::string_view text, int32_t& offset) {
    // Without a zero byte find returns npos, the largest size_t, so the minimum is the whole text.
    const size_t length = std::min(text.size(), text.find('\0'));
    std::vector<char> bytes(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(length));
    bytes.push_back('\0');
    return Append(bytes.data(), bytes.size(), offset);
}

bool NodeStore::ReadString(int32_t offset, std::string& text) const {
    if (offset == kNoOffset) {
        text.clear();
        return true;
    }
    // First pass: find the zero byte; second pass: read up to it.
    const int64_t size = Size();
    if (offset < 0 || offset >= size) {
        return false;
    }
    int64_t length = -1;
    char chunk[256];
    for (int64_t at = offset; at < size && length < 0;) {
        // The last chunk is cut to what is left, since ReadAt would fail on a full 256 bytes
        // reaching past the end.
        const size_t want = static_cast<size_t>(std::min<int64_t>(sizeof chunk, size - at));
        if (!ReadAt(at, chunk, want)) {
            return false;
        }
        const void* zero = std::memchr(chunk, '\0', want);
        if (zero != nullptr) {
            // The distance from the string's start to the chunk plus the place in the chunk: a
            // zero at index 44 of the second chunk gives 256 + 44 = 300.
            length = at - offset + (static_cast<const char*>(zero) - chunk);
        }
        at += static_cast<int64_t>(want);
    }
    if (length < 0) {
        return false;
    }
    std::string read(static_cast<size_t>(length) + 1, '\0');
    if (!ReadAt(offset, read.data(), read.size()) || read.back() != '\0') {
        return false;
    }
    read.pop_back();
    text = std::move(read);
    return true;
}

bool NodeStore::AppendFile(const std::string& path, int32_t& offset) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // The whole file is gathered in memory before anything is appended, so a read error halfway
    // leaves the store as it was.
    std::vector<char> bytes;
    char chunk[65536];
    bool ok = true;
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            ok = false;
            break;
        }
        if (got == 0) {
            break;
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    ::close(fd);
    if (!ok) {
        return false;
    }
    bytes.push_back('\0');
    return Append(bytes.data(), bytes.size(), offset);
}

bool NodeStore::MakeNode(std::string_view name, std::string_view text, uint8_t kind, int32_t next,
                         int32_t& offset, int32_t firstChild) {
    // The record goes first, so a node's offset is lower than those of its strings. In an empty
    // store, "value" with text "42" puts the record at 0, the name at 40 and the text at 46; the
    // record is then rewritten at 0.
    NodeRecord node;
    if (!AppendNode(node)) {
        return false;
    }
    if (!AppendString(name, node.name)) {
        return false;
    }
    node.next = next;
    node.value = kNoOffset;
    node.title = kNoOffset;
    if (IsLeafKind(kind)) {
        node.kind = kind;
        if (!AppendString(text, node.value)) {
            return false;
        }
    } else if (kind == kNodeImage || kind == kNodeFile || kind == kNodeSpectrum) {
        node.kind = kNodeContainer;
        int32_t data = kNoOffset;
        int32_t contentType = kNoOffset;
        // Made from last to first, because each child needs the offset of the one after it; ||
        // keeps that order and stops at the first failure. The chain reads name, content-type,
        // data, with the container's value at "name".
        if (!MakeNode("data", "", kNodeBase64, kNoOffset, data) ||
            !MakeNode("content-type", "", kNodeString, data, contentType) ||
            !MakeNode("name", "", kNodeString, contentType, node.value)) {
            return false;
        }
    } else if (kind == kNodeIdentify) {
        node.kind = kNodeContainer;
        int32_t value = kNoOffset;
        if (!MakeNode("value", "", kNodeString, kNoOffset, value) ||
            !MakeNode("name", text, kNodeString, value, node.value)) {
            return false;
        }
    } else {
        node.kind = kind;
        if (HasChildList(kind)) {
            node.value = firstChild;
        }
        // A plain container is below this range, so its `text` is dropped and its title stays -1.
        if (kind >= kNodeHidden && !AppendString(text, node.title)) {
            return false;
        }
    }
    if (!WriteNode(node)) {
        return false;
    }
    offset = node.ownOffset;
    return true;
}

void NodeStore::Walk(int32_t offset, const std::function<void(const NodeRecord&)>& visit,
                     int64_t& budget) const {
    // Iterative, so that a damaged store nested deep cannot exhaust the stack.
    std::vector<int32_t> pending{offset};
    while (!pending.empty() && budget > 0) {
        const int32_t at = pending.back();
        pending.pop_back();
        NodeRecord node;
        if (at == kNoOffset || !ReadNode(at, node)) {
            continue;
        }
        // Only records that were read use up the budget; a bad offset just ends its branch. In a
        // loop the budget is what ends the walk.
        --budget;
        if (visit) {
            visit(node);
        }
        // The child is pushed last and so popped first: a node's children are visited before its
        // next sibling.
        pending.push_back(node.next);
        if (HasChildList(node.kind)) {
            pending.push_back(node.value);
        }
    }
}

bool NodeStore::Reset(const std::function<void(const NodeRecord&)>& visit) {
    if (listHead_ == kNoOffset) {
        return true;
    }
    int64_t budget = MaxNodeCount();
    Walk(listHead_, visit, budget);
    // Copied because Create assigns to path_ while still holding its argument by reference.
    const std::string path = path_;
    return Create(path);
}

}  // namespace qarn::browser

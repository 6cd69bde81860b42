/*
 * Builds the XML text of one method call in memory, then puts it in place on disk through a
 * temporary file. WriteRequest fetches the time and calls EncodeRequest, which writes the fixed
 * members and lets TreeEncoder append the form to the same string. The encoder starts at the
 * store's list head: EncodeChain goes along siblings, EncodeNode chooses by kind, and
 * EncodeContainer returns to EncodeChain for the children. A false from a store read or a limit
 * check passes up through these calls, so half-made text is dropped before the disk is touched.
 */
#include "browser/request_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "browser/string_table.h"
#include "browser/xml_escape.h"

namespace qarn::browser {

namespace {

// The member opening "<member><name>...</name>" is made in a 260-byte buffer.
constexpr size_t kMaxNameBytes = 238;
// Forms nest a few levels; a deeper chain can only be a damaged store.
constexpr int kMaxDepth = 64;

// Both tables are indexed by the node kind minus kNodeString, so their order has to follow the
// numbers of the leaf kinds. A tag out of step would send values under the wrong type.
const char* const kLeafOpen[] = {"<value><string>",           "<value><int>",
                                 "<value><boolean>",          "<value><double>",
                                 "<value><dateTime.iso8601>", "<value><base64>"};
const char* const kLeafClose[] = {"</string></value>",           "</int></value>",
                                  "</boolean></value>",          "</double></value>",
                                  "</dateTime.iso8601></value>", "</base64></value>"};

// The limit counts escaped bytes. Escaping one character at a time makes the cut fall between
// whole pieces: with 235 bytes held, a five-byte entity would make 240, more than 238, so the name
// ends at 235.
std::string EscapedName(std::string_view name) {
    std::string out;
    for (const char c : name) {
        const std::string piece = EscapeXmlText(std::string_view(&c, 1));
        if (out.size() + piece.size() > kMaxNameBytes) {
            break;
        }
        out += piece;
    }
    return out;
}

class TreeEncoder {
  public:
    TreeEncoder(NodeStore& store, FormControls* controls, std::string& out)
        // A sound tree visits each record once, and list items up to the
        // selection a second time: beyond that the store holds a loop.
        : store_(store), controls_(controls), out_(out), budget_(2 * store.MaxNodeCount()) {}

    // Writes the chain beginning at `offset` inside a struct or an array.
    bool EncodeChain(int32_t offset, bool inStruct, int depth) {
        while (offset != kNoOffset) {
            // The count is tested before the record is read. With a MaxNodeCount of 10 the budget
            // is 20: twenty visits pass and the twenty-first fails, even in a chain that links
            // back to itself.
            if (budget_-- <= 0) {
                return false;
            }
            NodeRecord node;
            if (!store_.ReadNode(offset, node) || !EncodeNode(node, inStruct, depth)) {
                return false;
            }
            // EncodeNode worked on its own copy, so this is the link as it was read before the
            // node was encoded, even if an edit box was stored meanwhile.
            offset = node.next;
        }
        return true;
    }

  private:
    bool EncodeNode(NodeRecord node, bool inStruct, int depth) {
        // This bounds the recursion, while the budget bounds the total of visits. The form's top
        // nodes have depth 0, so depth 64 still passes and 65 fails the request.
        if (depth > kMaxDepth) {
            return false;
        }
        switch (node.kind) {
            case kNodeString:
            case kNodeInt:
            case kNodeBoolean:
            case kNodeDouble:
            case kNodeDateTime:
            case kNodeBase64:
                return EncodeLeaf(node, inStruct);
            case kNodeContainer:
            case kNodeHidden:
                return EncodeContainer(node, inStruct, depth);
            case kNodeCheckBox:
            case kNodeRadioButton:
                if (controls_ == nullptr || !controls_->IsChecked(node)) {
                    return true;
                }
                return EncodeContainer(node, inStruct, depth);
            case kNodeListBox:
                return EncodeSelection(node, inStruct, depth);
            case kNodeEditBox:
                if (controls_ != nullptr) {
                    // The controls are asked before the wrapper is opened: a skipped box then
                    // leaves no empty member behind, and the children are read after the input is
                    // stored.
                    switch (controls_->StoreEditInput(store_, node)) {
                        case FormControls::EditInput::Skip:
                            return true;
                        case FormControls::EditInput::Fail:
                            return false;
                        case FormControls::EditInput::Write:
                            break;
                    }
                    // Storing the input may have filled the box's children.
                    if (!store_.ReadNode(node.ownOffset, node)) {
                        return false;
                    }
                }
                return EncodeContainer(node, inStruct, depth);
            default:
                return true;  // static texts, buttons and up-down controls are not sent
        }
    }

    bool OpenWrapper(const NodeRecord& node, bool inStruct) {
        if (!inStruct) {
            return true;
        }
        std::string name;
        if (!store_.ReadString(node.name, name)) {
            return false;
        }
        out_ += "<member><name>";
        out_ += EscapedName(name);
        out_ += "</name>";
        return true;
    }

    void CloseWrapper(bool inStruct) {
        if (inStruct) {
            out_ += "</member>";
        }
        out_ += "\r\n";
    }

    // For a leaf, node.value is the offset of its text; for a container or list box it is the
    // offset of the first child. The text goes out escaped but otherwise as stored.
    bool EncodeLeaf(const NodeRecord& node, bool inStruct) {
        std::string value;
        if (!OpenWrapper(node, inStruct) || !store_.ReadString(node.value, value)) {
            return false;
        }
        out_ += kLeafOpen[node.kind - kNodeString];
        out_ += EscapeXmlText(value);
        out_ += kLeafClose[node.kind - kNodeString];
        CloseWrapper(inStruct);
        return true;
    }

    bool EncodeContainer(const NodeRecord& node, bool inStruct, int depth) {
        if (!OpenWrapper(node, inStruct)) {
            return false;
        }
        bool childrenInStruct = false;
        // Needed before the opening tag, because the answer sets the tags and the children's
        // wrappers. The first child speaks for its siblings: after an unnamed first child, the
        // names of later ones are not written.
        if (!FirstChildNamed(node.value, childrenInStruct)) {
            return false;
        }
        out_ += childrenInStruct ? "<value><struct>\r\n" : "<value><array>\r\n<data>\r\n";
        if (!EncodeChain(node.value, childrenInStruct, depth + 1)) {
            return false;
        }
        out_ += childrenInStruct ? "</struct></value>" : "</data></array></value>";
        CloseWrapper(inStruct);
        return true;
    }

    // Writes the chosen item in place of the list box: the member name comes from the item, not
    // from the box.
    bool EncodeSelection(const NodeRecord& listBox, bool inStruct, int depth) {
        const int32_t selected = controls_ == nullptr ? -1 : controls_->SelectedIndex(listBox);
        if (selected < 0) {
            return true;
        }
        int32_t offset = listBox.value;
        NodeRecord item;
        // For selection 1 the loop reads item 0, follows its link, reads item 1 and stops, which
        // takes two visits from the budget. Unlike in EncodeChain, reaching the chain's end is a
        // failure.
        for (int32_t index = 0;; ++index) {
            if (offset == kNoOffset || budget_-- <= 0 || !store_.ReadNode(offset, item)) {
                return false;  // the selection names an item the store does not hold
            }
            if (index == selected) {
                break;
            }
            offset = item.next;
        }
        item.next = kNoOffset;
        return EncodeNode(item, inStruct, depth + 1);
    }

  public:
    // A container is a struct when its first child has a name, an array otherwise;
    // one without children (a hidden field whose value had no type to keep) is an
    // empty array.
    bool FirstChildNamed(int32_t firstChild, bool& named) {
        named = false;
        if (firstChild == kNoOffset) {
            return true;
        }
        NodeRecord child;
        std::string name;
        if (!store_.ReadNode(firstChild, child) || !store_.ReadString(child.name, name)) {
            return false;
        }
        named = !name.empty();
        return true;
    }

  private:
    NodeStore& store_;
    FormControls* controls_;
    std::string& out_;
    // Record visits left, shared by sibling chains at every depth and by the walk to a selected
    // item. It is not refilled, so an encoder serves one walk of the form.
    int64_t budget_;
};

bool WriteWholeFile(const std::filesystem::path& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    size_t done = 0;
    bool ok = true;
    // write() may take less than it is given: if it takes 600 of 1000 bytes, the next turn goes on
    // at byte 600 with the other 400.
    while (done < text.size()) {
        const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            ok = false;
            break;
        }
        done += static_cast<size_t>(put);
    }
    // close() stands first in the condition so that the descriptor is released after a failed
    // write too; an error it reports also counts as a failure.
    return ::close(fd) == 0 && ok;
}

}  // namespace

std::string FormatRequestTime(const std::tm& local, long offsetFromUtcSeconds) {
    const char sign = offsetFromUtcSeconds >= 0 ? '+' : '-';
    // The sign is taken beforehand, so the divisions work on a number that is not negative: -12600
    // seconds give '-' and 210 minutes, printed as -03:30.
    const long minutes = std::labs(offsetFromUtcSeconds) / 60;
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld",
                  local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                  local.tm_min, local.tm_sec, sign, minutes / 60, minutes % 60);
    return text;
}

std::string LocalRequestTime(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    localtime_r(&seconds, &local);
    return FormatRequestTime(local, local.tm_gmtoff);
}

// The text is built in a local string and handed over at the end, so `text` keeps its old content
// on failure. timeText is inserted without escaping.
bool EncodeRequest(NodeStore& store, const RequestState& state, FormControls* controls,
                   const std::string& timeText, std::string& text) {
    std::string out = "<?xml version=\"1.0\"?>\r\n<methodCall>\r\n";
    out += "<methodName>" + EscapeXmlText(state.method) + "</methodName>\r\n";
    out += "<params>\r\n<param><value><struct>\r\n";
    if (!state.sessionId.empty()) {
        out += "<member><name>session_id</name><value><string>" + EscapeXmlText(state.sessionId) +
               "</string></value></member>\r\n";
    }
    out += "<member><name>time</name><value><dateTime.iso8601>" + timeText +
           "</dateTime.iso8601></value></member>\r\n";
    if (state.withArgument) {
        TreeEncoder encoder(store, controls, out);
        bool asStruct = false;
        // The argument asked for needs a form.
        if (store.ListHead() == kNoOffset || !encoder.FirstChildNamed(store.ListHead(), asStruct)) {
            return false;
        }
        out += asStruct ? "<member><name>arg</name><value><struct>\r\n"
                        : "<member><name>arg</name><value><array>\r\n<data>\r\n";
        if (!encoder.EncodeChain(store.ListHead(), asStruct, 0)) {
            return false;
        }
        out += asStruct ? "</struct></value></member>\r\n" : "</data></array></value></member>\r\n";
    }
    out += "</struct></value></param>\r\n</params>\r\n</methodCall>\r\n";
    text = std::move(out);
    return true;
}

bool WriteRequest(NodeStore& store, const RequestState& state, const RequestContext& context) {
    if (context.showBusy) {
        context.showBusy(BrowserText(kTextCoding, context.languageOffset));
    }
    const auto now = context.now ? context.now() : std::chrono::system_clock::now();
    std::string text;
    // The temporary file lies in the target's own folder, because rename() cannot move a file
    // between file systems.
    const std::filesystem::path temp = context.folder / kRequestTempName;
    // A failed encoding skips the write. No return stands between here and the restore call, so
    // failures reach it as well.
    bool ok = EncodeRequest(store, state, context.controls, LocalRequestTime(now), text) &&
              WriteWholeFile(temp, text);
    if (ok) {
        // rename() replaces the old request in one step.
        std::error_code error;
        std::filesystem::rename(temp, context.folder / kRequestFileName, error);
        ok = !error;
    }
    if (context.restore) {
        context.restore();
    }
    return ok;
}

}  // namespace qarn::browser

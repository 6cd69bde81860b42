#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>

#include "browser/node_store.h"

namespace qarn::browser {

// Writes the XML-RPC method call of the browser: the method, the session
// identifier, the local time and, when asked for, the current form as the
// argument "arg". The request is written to "SendData.tmp" and then renamed to
// "SendData.xml"; any failure leaves the old "SendData.xml" as it was.

constexpr const char* kRequestTempName = "SendData.tmp";
constexpr const char* kRequestFileName = "SendData.xml";

// The method call to make: kept from reply to reply by the browser session.
struct RequestState {
    std::string method;     // 8-bit text
    std::string sessionId;  // empty before the first reply that names one
    bool withArgument = false;
};

// What only the form's controls know; the request writer asks while it walks.
class FormControls {
  public:
    enum class EditInput {
        Write,  // the typed text is stored in the box's input node: write the box
        Skip,   // an empty box is left out of the request
        Fail,   // the input cannot be stored: the request is not written
    };

    virtual ~FormControls() = default;
    // Check box or radio button: only a checked one is written.
    virtual bool IsChecked(const NodeRecord& node) const = 0;
    // List box: index of the selected item, -1 when none (the box is then skipped).
    virtual int32_t SelectedIndex(const NodeRecord& node) const = 0;
    // Edit box: stores what the user typed into the box's children.
    virtual EditInput StoreEditInput(NodeStore& store, const NodeRecord& editBox) = 0;
};

struct RequestContext {
    // Folder of "SendData.tmp" and "SendData.xml".
    std::filesystem::path folder;
    // Null: every check box and radio button counts as unchecked, every list
    // box as unselected, and edit boxes are written as they stand in the store.
    FormControls* controls = nullptr;
    // Language offset of the caption 40042 ("Coding...").
    int languageOffset = 0;
    // Called first: shows the caption with the wait cursor while the request
    // is written (the browser stops its reload timer here as well).
    std::function<void(const std::u16string& caption)> showBusy;
    // Restores the window caption and the arrow cursor (on success and failure).
    std::function<void()> restore;
    // The time of the time member; the system clock when not set.
    std::function<std::chrono::system_clock::time_point()> now;
};

// The time member's text, "YYYY-MM-DDThh:mm:ss+hh:mm": local time with the
// offset from UTC in force (daylight saving included); '+' when local time is
// ahead of UTC or equal to it.
std::string FormatRequestTime(const std::tm& local, long offsetFromUtcSeconds);
std::string LocalRequestTime(std::chrono::system_clock::time_point when);

// The whole request text, or false when the form cannot be read or encoded.
bool EncodeRequest(NodeStore& store, const RequestState& state, FormControls* controls,
                   const std::string& timeText, std::string& text);

// Encodes the request and writes it to "SendData.xml" in the context's folder.
bool WriteRequest(NodeStore& store, const RequestState& state, const RequestContext& context);

}  // namespace qarn::browser

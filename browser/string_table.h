#pragma once

#include <span>
#include <string>

namespace qarn::browser {

// The string tables of the reporting libraries: English texts under their ids,
// Russian ones under id + 1000 and Polish ones under id + 2000. A text is
// looked up as id + language offset (0, 1000 or 2000); a language a table does
// not carry gives empty texts.

struct TableText {
    int id;
    const char16_t* english;
    const char16_t* russian;
    const char16_t* polish = nullptr;
};

std::u16string LookUpTableText(std::span<const TableText> table, int id, int languageOffset);

// The browser's own table.
enum BrowserTextId {
    kTextAction = 40003,           // "ACTION"
    kTextConnectingTo = 40007,     // "Connecting to"
    kTextConnectionError = 40009,  // "Connection error!"
    kTextError = 40010,            // "Error!"
    kTextOk = 40011,               // "OK"
    kTextExit = 40012,             // "Exit"
    kTextSpectrum = 40014,         // "Spectrum"
    kTextIdentify = 40015,         // "Identify"
    kTextGetFile = 40017,          // "Get file..."
    kTextBack = 40018,             // "Back"
    kTextGetPhoto = 40019,         // "Get photo..."
    kTextMeasurement = 40020,      // "Measurement"
    kTextErrorCode = 40021,        // "Error code"
    kTextUpdate = 40022,           // "Update"
    kTextHome = 40023,             // "Home"
    kTextNoData = 40024,           // "Not data for sending!"
    kTextNoFile = 40025,           // "File not exists!"
    kTextDeviceName = 40026,       // "Device name:"
    kTextPassword = 40027,         // "Password:"
    kTextSavePassword = 40028,     // "Save password"
    kTextEnterPassword = 40029,    // "Enter password"
    kTextDialogOk = 40030,         // "OK"
    kTextCancel = 40031,           // "Cancel"
    kTextLogin = 40032,            // "Login"
    kTextCreateReport = 40033,     // "Create report"
    kTextCallAdviser = 40034,      // "Call adviser"
    kTextSelectFile = 40035,       // "Select file"
    kTextOpen = 40036,             // "Open"
    kTextSendReceive = 40039,      // "Send/Recv. data..."
    kTextCoding = 40042,           // "Coding..."
    kTextConnecting = 40043,       // "Connecting..."
    kTextFileTooLarge = 40045,     // "File is too large to send!"
    kTextReplyUnreadable = 40046,  // "The reply of the server cannot be read!"
};

std::u16string BrowserText(int id, int languageOffset);

}  // namespace qarn::browser

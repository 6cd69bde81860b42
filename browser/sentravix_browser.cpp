/*
 * Keeps one browser session for the process behind three C functions. InitBrowserData creates it
 * when there is none and initializes it, StartBrowser runs it, and CloseBrowserData closes and
 * destroys it, after which a new one can be made.
 */
#include "browser/sentravix_browser.h"

#include <memory>

#include "browser/browser_session.h"
#include "platform/folders/program_folders.h"
#include "platform/folders/user_folders.h"

namespace qarn::browser {

namespace {

// A null pointer becomes an empty string, because constructing a std::u16string from null is
// undefined.
std::u16string Text(const char16_t* text) {
    return text != nullptr ? std::u16string(text) : std::u16string();
}

// The one session of the process, from InitBrowserData to CloseBrowserData.
std::unique_ptr<BrowserSession>& Session() {
    static std::unique_ptr<BrowserSession> session;
    return session;
}

}  // namespace

}  // namespace qarn::browser

using qarn::browser::Session;

extern "C" int32_t InitBrowserData(const char16_t* destination, const char16_t* deviceName,
                                   const char16_t* serverAddress, int32_t languageOffset,
                                   const char16_t* /*unused*/, const char16_t* password) {
    namespace browser = qarn::browser;
    namespace platform = qarn::platform;
    const browser::BrowserArguments arguments{browser::Text(destination), browser::Text(deviceName),
                                              browser::Text(serverAddress), languageOffset,
                                              browser::Text(password)};
    const browser::BrowserPlaces places{platform::RunningProgramFile(), platform::InstallPrefix(),
                                        platform::DataFolder(), platform::StateFolder()};
    // A repeated call initializes the existing session again. The object also stays in place when
    // Init fails.
    if (!Session()) {
        Session() = std::make_unique<browser::BrowserSession>();
    }
    return Session()->Init(arguments, places) ? 1 : 0;
}

extern "C" int32_t StartBrowser(char16_t* buffer, int32_t* mode) {
    // Without a session, `buffer` and `mode` are left untouched.
    if (!Session()) {
        return 0;
    }
    return Session()->Start(buffer, mode);
}

extern "C" int32_t CloseBrowserData(void) {
    // A call without a session does nothing and still returns 1.
    if (Session()) {
        Session()->Close();
        Session().reset();
    }
    return 1;
}

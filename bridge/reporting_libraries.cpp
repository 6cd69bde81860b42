/*
 * Binds two shared libraries at run time in one pattern. Open loads the file, looks up three
 * functions by name and calls the library's init; the library and its pointers reach the members
 * only when all of that has succeeded. Until then they are locals, so a failed Open leaves the
 * object unloaded. Later calls go through the stored pointers, and Close, which the destructors
 * also call, ends the library's work before unloading it.
 */
#include "bridge/reporting_libraries.h"

#include <dlfcn.h>

#include <algorithm>
#include <cerrno>

#include "platform/text/text8.h"

namespace qarn::bridge {

namespace {

// The library by path, or the reason it is not there.
std::optional<platform::LoadedLibrary> LoadFile(const std::filesystem::path& file,
                                                std::string* reason) {
    // Cleared so that an ENOENT left by an earlier call is not taken for this load's.
    errno = 0;
    std::optional<platform::LoadedLibrary> library = platform::LoadedLibrary::Load(file);
    if (!library && reason) {
        // ENOENT words the reason as missing, and so does a null dlerror(); otherwise the loader's
        // own text is used.
        const char* error = errno == ENOENT ? nullptr : dlerror();
        *reason = file.string() +
                  (error ? std::string(" does not load: ") + error : std::string(" is missing"));
    }
    return library;
}

// Pairs a symbol's name with a reference to the caller's pointer, so a lookup fills the caller's
// Functions directly.
template <class Function>
struct Wanted {
    const char* name;
    Function& function;
};

template <class Function>
bool Find(const platform::LoadedLibrary& library, const Wanted<Function>& wanted,
          const std::filesystem::path& file, std::string* reason) {
    wanted.function = reinterpret_cast<Function>(library.Find(wanted.name));
    if (!wanted.function && reason)
        *reason = file.string() + " lacks " + wanted.name;
    return wanted.function != nullptr;
}

// The library with all of its functions; one that lacks any is freed at once.
template <class... Functions>
std::optional<platform::LoadedLibrary> LoadWith(const std::filesystem::path& file,
                                                std::string* reason,
                                                const Wanted<Functions>&... wanted) {
    std::optional<platform::LoadedLibrary> library = LoadFile(file, reason);
    // The fold stops at the first name not found, so the reason names that one and the later
    // pointers stay null.
    if (library && !(Find(*library, wanted, file, reason) && ...))
        return std::nullopt;
    return library;
}

}  // namespace

BrowserLibrary::~BrowserLibrary() {
    Close();
}

bool BrowserLibrary::Open(const std::filesystem::path& file, const BrowserArguments& arguments,
                          std::string* reason) {
    // An open library keeps its first arguments; new ones take effect only after Close.
    if (m_library)
        return true;
    Functions functions;
    std::optional<platform::LoadedLibrary> library =
        LoadWith(file, reason, Wanted<InitBrowserDataFn>{"InitBrowserData", functions.init},
                 Wanted<StartBrowserFn>{"StartBrowser", functions.start},
                 Wanted<CloseBrowserDataFn>{"CloseBrowserData", functions.close});
    if (!library)
        return false;
    // 0 means failure. The local library is then released without CloseBrowserData, which is
    // called only after an init that succeeded.
    if (functions.init(arguments.network.c_str(), arguments.deviceName.c_str(),
                       arguments.address.c_str(), arguments.languageOffset, u"",
                       arguments.password.c_str()) == 0) {
        if (reason)
            *reason = "InitBrowserData failed (" + file.string() + ")";
        return false;
    }
    m_library = std::move(library);
    m_functions = functions;
    return true;
}

std::optional<BrowserReturn> BrowserLibrary::Start(std::u16string_view text, BrowserData data) {
    if (!m_library)
        return std::nullopt;
    // Zero-filled, with one place kept for the terminator: a text of 600 characters is cut to 519
    // and buffer[519] stays 0.
    char16_t buffer[kBrowserTextCapacity] = {};
    const size_t length = std::min(text.size(), kBrowserTextCapacity - 1);
    std::copy_n(text.begin(), length, buffer);
    int32_t mode = static_cast<int32_t>(data);
    BrowserReturn answer;
    answer.result = m_functions.start(buffer, &mode);
    // The library may have filled the whole buffer; ending it here bounds the read in the next
    // line.
    buffer[kBrowserTextCapacity - 1] = u'\0';
    answer.text = buffer;
    answer.mode = mode;
    return answer;
}

void BrowserLibrary::Close() {
    if (!m_library)
        return;
    // The function's code lies in the library, so it must run before the reset; clearing the
    // pointers afterwards leaves none into unloaded code.
    m_functions.close();
    m_library.reset();
    m_functions = {};
}

GpsTransferLibrary::~GpsTransferLibrary() {
    Close();
}

bool GpsTransferLibrary::Open(const std::filesystem::path& file,
                              const GpsTransferArguments& arguments, std::string* reason) {
    if (m_library)
        return true;
    Functions functions;
    std::optional<platform::LoadedLibrary> library =
        LoadWith(file, reason, Wanted<InitBrowserDataGpsFn>{"InitBrowserData_GPS", functions.init},
                 Wanted<StartSendDataGpsFn>{"StartSendData_GPS", functions.send},
                 Wanted<CloseBrowserDataGpsFn>{"CloseBrowserData_GPS", functions.close});
    if (!library)
        return false;
    if (functions.init(arguments.network.c_str(), arguments.deviceName.c_str(),
                       arguments.address.c_str(), arguments.languageOffset, nullptr,
                       arguments.password.c_str(), arguments.mainWindow, arguments.sendInterval,
                       arguments.port.c_str()) == 0) {
        if (reason)
            *reason =
                "InitBrowserData_GPS failed: the transfer, the receiver library or the "
                "receiver on \"" +
                platform::ToText8(arguments.port) + "\" could not be opened";
        return false;
    }
    m_library = std::move(library);
    m_functions = functions;
    return true;
}

int32_t GpsTransferLibrary::Send(uint32_t measurementValue, const std::u16string& file,
                                 bool newRecord) const {
    // Tests the pointer instead of m_library; Open and Close set and clear the two together.
    if (!m_functions.send)
        return kSendFailed;
    return m_functions.send(measurementValue, 0, file.empty() ? nullptr : file.c_str(),
                            newRecord ? 1 : 0);
}

void GpsTransferLibrary::Close() {
    if (!m_library)
        return;
    m_functions.close();
    m_library.reset();
    m_functions = {};
}

}  // namespace qarn::bridge

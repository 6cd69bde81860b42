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
    errno = 0;
    std::optional<platform::LoadedLibrary> library = platform::LoadedLibrary::Load(file);
    if (!library && reason) {
        const char* error = errno == ENOENT ? nullptr : dlerror();
        *reason = file.string() +
                  (error ? std::string(" does not load: ") + error : std::string(" is missing"));
    }
    return library;
}

template <class Function>
bool Find(const platform::LoadedLibrary& library, const char* name, Function& function,
          const std::filesystem::path& file, std::string* reason) {
    function = reinterpret_cast<Function>(library.Find(name));
    if (!function && reason)
        *reason = file.string() + " lacks " + name;
    return function != nullptr;
}

}  // namespace

BrowserLibrary::~BrowserLibrary() {
    Close();
}

bool BrowserLibrary::Open(const std::filesystem::path& file, const BrowserArguments& arguments,
                          std::string* reason) {
    if (m_library)
        return true;
    std::optional<platform::LoadedLibrary> library = LoadFile(file, reason);
    if (!library)
        return false;
    if (!Find(*library, "InitBrowserData", m_init, file, reason) ||
        !Find(*library, "StartBrowser", m_start, file, reason) ||
        !Find(*library, "CloseBrowserData", m_close, file, reason)) {
        m_init = nullptr;
        m_start = nullptr;
        m_close = nullptr;
        return false;
    }
    if (m_init(arguments.network.c_str(), arguments.deviceName.c_str(), arguments.address.c_str(),
               arguments.languageOffset, u"", arguments.password.c_str()) == 0) {
        if (reason)
            *reason = "InitBrowserData failed (" + file.string() + ")";
        m_init = nullptr;
        m_start = nullptr;
        m_close = nullptr;
        return false;
    }
    m_library = std::move(library);
    return true;
}

std::optional<BrowserReturn> BrowserLibrary::Start(std::u16string_view text, BrowserData data) {
    if (!m_library)
        return std::nullopt;
    char16_t buffer[kBrowserTextCapacity] = {};
    const size_t length = std::min(text.size(), kBrowserTextCapacity - 1);
    std::copy_n(text.begin(), length, buffer);
    int32_t mode = static_cast<int32_t>(data);
    BrowserReturn answer;
    answer.result = m_start(buffer, &mode);
    buffer[kBrowserTextCapacity - 1] = u'\0';
    answer.text = buffer;
    answer.mode = mode;
    return answer;
}

void BrowserLibrary::Close() {
    if (!m_library)
        return;
    m_close();
    m_library.reset();
    m_init = nullptr;
    m_start = nullptr;
    m_close = nullptr;
}

GpsTransferLibrary::~GpsTransferLibrary() {
    Close();
}

bool GpsTransferLibrary::Open(const std::filesystem::path& file,
                              const GpsTransferArguments& arguments, std::string* reason) {
    if (m_library)
        return true;
    std::optional<platform::LoadedLibrary> library = LoadFile(file, reason);
    if (!library)
        return false;
    if (!Find(*library, "InitBrowserData_GPS", m_init, file, reason) ||
        !Find(*library, "StartSendData_GPS", m_send, file, reason) ||
        !Find(*library, "CloseBrowserData_GPS", m_close, file, reason)) {
        m_init = nullptr;
        m_send = nullptr;
        m_close = nullptr;
        return false;
    }
    if (m_init(arguments.network.c_str(), arguments.deviceName.c_str(), arguments.address.c_str(),
               arguments.languageOffset, nullptr, arguments.password.c_str(), arguments.mainWindow,
               arguments.sendInterval, arguments.port.c_str()) == 0) {
        if (reason)
            *reason =
                "InitBrowserData_GPS failed: the transfer, the receiver library or the "
                "receiver on \"" +
                platform::ToText8(arguments.port) + "\" could not be opened";
        m_init = nullptr;
        m_send = nullptr;
        m_close = nullptr;
        return false;
    }
    m_library = std::move(library);
    return true;
}

int32_t GpsTransferLibrary::Send(uint32_t measurementValue, const std::u16string& file,
                                 bool newRecord) const {
    if (!m_send)
        return kSendFailed;
    return m_send(measurementValue, 0, file.empty() ? nullptr : file.c_str(), newRecord ? 1 : 0);
}

void GpsTransferLibrary::Close() {
    if (!m_library)
        return;
    m_close();
    m_library.reset();
    m_init = nullptr;
    m_send = nullptr;
    m_close = nullptr;
}

}  // namespace qarn::bridge

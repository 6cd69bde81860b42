#pragma once

// The two reporting libraries the program loads from its own folder by path:
// the RIR browser (libSentravixBrowserDll.so) and the GPS data transfer
// (libSentravixGPS.so). Each is loaded, its three functions looked up by name
// (a library that lacks one is freed at once) and initialised in one step, and
// closed and freed in one step; the functions are forgotten with the library.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "browser/sentravix_browser.h"
#include "gpstransfer/sentravix_gps.h"
#include "platform/library/loaded_library.h"

namespace qarn::bridge {

// Characters of the text buffer that StartBrowser fills, terminator included.
inline constexpr size_t kBrowserTextCapacity = 520;

// What the browser hands over (mode of StartBrowser).
enum class BrowserData : int32_t {
    kNothing = 0,
    kMeasurement = 1,   // the dose-rate text
    kSpectrumFile = 2,  // the path of "Spectrum.spe"
    kIdentification = 3,
};

struct BrowserArguments {
    std::u16string network;  // "Network"
    std::u16string deviceName;
    std::u16string address;  // "RIR Address"
    int32_t languageOffset = 0;
    std::u16string password;  // "Net password"
};

struct BrowserReturn {
    int32_t result = 0;   // StartBrowser's: 0 when its window could not be made
    std::u16string text;  // what the buffer holds afterwards
    int32_t mode = 0;     // 0: the browser asks for data; 1: the user left it
};

class BrowserLibrary {
  public:
    BrowserLibrary() = default;
    ~BrowserLibrary();
    BrowserLibrary(const BrowserLibrary&) = delete;
    BrowserLibrary& operator=(const BrowserLibrary&) = delete;

    bool Loaded() const { return m_library.has_value(); }
    // Loads and initialises the library unless it is loaded. False, with the
    // library freed and the reason kept, when the file is missing or does not
    // load, a function is missing or InitBrowserData fails.
    bool Open(const std::filesystem::path& file, const BrowserArguments& arguments,
              std::string* reason);
    // Runs the browser modally with `text` (at most 519 characters are passed)
    // and what it holds. Nothing while the library is not loaded.
    std::optional<BrowserReturn> Start(std::u16string_view text, BrowserData data);
    // CloseBrowserData, then the library is freed; nothing when it is not loaded.
    void Close();

  private:
    struct Functions {
        InitBrowserDataFn init = nullptr;
        StartBrowserFn start = nullptr;
        CloseBrowserDataFn close = nullptr;
    };
    std::optional<platform::LoadedLibrary> m_library;
    Functions m_functions;
};

struct GpsTransferArguments {
    std::u16string network;  // "Network"
    std::u16string deviceName;
    std::u16string address;  // "GPS Address"
    int32_t languageOffset = 0;
    std::u16string password;     // "Net password"
    void* mainWindow = nullptr;  // owner of the library's message boxes
    uint32_t sendInterval = 0;   // seconds; 0 while "Auto send" is off
    std::u16string port;         // the receiver's port as the receiver library takes it
};

// What StartSendData_GPS answers.
inline constexpr int32_t kSendDone = 0;
inline constexpr int32_t kSendNoConnection = -1;
inline constexpr int32_t kSendFailed = 1;

class GpsTransferLibrary {
  public:
    GpsTransferLibrary() = default;
    ~GpsTransferLibrary();
    GpsTransferLibrary(const GpsTransferLibrary&) = delete;
    GpsTransferLibrary& operator=(const GpsTransferLibrary&) = delete;

    bool Loaded() const { return m_library.has_value(); }
    // Loads and initialises the library unless it is loaded; false as for the browser.
    bool Open(const std::filesystem::path& file, const GpsTransferArguments& arguments,
              std::string* reason);
    // StartSendData_GPS with the value, code 0 and the file (none when
    // empty); with `newRecord` a record of them is queued first, without it
    // only the day's queue is sent. Runs on the sending worker; kSendFailed
    // when the library is not loaded.
    int32_t Send(uint32_t measurementValue, const std::u16string& file, bool newRecord) const;
    // CloseBrowserData_GPS, then the library is freed. The sending worker must
    // have ended.
    void Close();

  private:
    struct Functions {
        InitBrowserDataGpsFn init = nullptr;
        StartSendDataGpsFn send = nullptr;
        CloseBrowserDataGpsFn close = nullptr;
    };
    std::optional<platform::LoadedLibrary> m_library;
    Functions m_functions;
};

}  // namespace qarn::bridge

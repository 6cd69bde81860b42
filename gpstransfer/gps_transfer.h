#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "gpstransfer/day_queue.h"
#include "gpstransfer/program_libraries.h"

namespace qarn::gpstransfer {

// The GPS data transfer behind the exports of libSentravixGPS.so: one per process,
// from InitBrowserData_GPS to CloseBrowserData_GPS. Time comes from TheClock(); the
// pauses go through the sleeper, so tests can drive both.

inline constexpr char16_t kGpsRegistryKey[] =
    u"SOFTWARE\\Apps\\Quarvisten Ltd\\RIR_GPS data transfer";

// The arguments of InitBrowserData_GPS.
struct GpsTransferSettings {
    std::u16string destination;
    std::u16string deviceName;
    std::u16string serverAddress;
    int32_t languageOffset = 0;
    std::u16string unused;
    std::u16string password;
    void* mainWindow = nullptr;
    uint32_t sendInterval = 0;
    std::u16string gpsPort;
};

// The values of the registry key; "Password" is kept empty and "App path" written empty.
struct GpsRegistryValues {
    uint32_t connection = 0;
    uint32_t savePassword = 0;
    uint32_t sendCount = 1;
};

class GpsTransfer {
  public:
    using Sleeper = std::function<void(std::chrono::milliseconds)>;

    explicit GpsTransfer(Sleeper sleep = RealSleep);
    ~GpsTransfer();
    GpsTransfer(const GpsTransfer&) = delete;
    GpsTransfer& operator=(const GpsTransfer&) = delete;

    bool Init(const GpsTransferSettings& settings);
    // Results as StartSendData_GPS gives them: 0, -1 or 1.
    int32_t StartSend(uint32_t measurementValue, int32_t measurementCode, const char16_t* filePath,
                      bool newRecord);
    void Close();

    uint32_t SendCount() const { return registry_.sendCount; }
    const DayQueue& Queue() const { return queue_; }
    std::filesystem::path RequestFile() const { return workFolder_ / "SendXML.xml"; }
    std::filesystem::path ReplyFile() const { return workFolder_ / "ReceiveXML.xml"; }

    static void RealSleep(std::chrono::milliseconds duration);

  private:
    void ReadRegistry();
    void WriteRegistry() const;
    bool QueueNewRecord(uint32_t measurementValue, int32_t measurementCode,
                        const char16_t* filePath);
    int32_t SendQueue();
    void ShowFault(int32_t code, const std::string& text) const;
    // Runs `attempt` up to three times 100 ms apart; when all fail and `folder` is
    // missing, waits 5 s and runs one more round.
    bool WithRetries(const std::function<bool()>& attempt, const std::filesystem::path& folder);

    Sleeper sleep_;
    GpsTransferSettings settings_;
    GpsRegistryValues registry_;
    DayQueue queue_{std::filesystem::path()};
    std::filesystem::path workFolder_;
    std::optional<qarn::transfer::WiretransLibrary> wiretrans_;
    std::optional<GnsslinkLibrary> gnsslink_;
};

}  // namespace qarn::gpstransfer

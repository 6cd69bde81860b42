/*
 * Turns a measurement into a stored request and sends the day's stored requests one after another.
 * Init loads the two libraries and must succeed before StartSend does anything; Close lets them
 * go. StartSend opens the connection, has QueueNewRecord build and store the request, raises the
 * send count and leaves the sending to SendQueue. Because the request is on disk before anything
 * is sent, a failed connection leaves it for a later call. The send count lives in registry_ and
 * is written to the registry at several points.
 */
#include "gpstransfer/gps_transfer.h"

#include <array>
#include <fstream>
#include <thread>

#include "browser/base64_file.h"
#include "browser/server_address.h"
#include "browser/store_text.h"
#include "gpstransfer/gps_request.h"
#include "gpstransfer/gps_texts.h"
#include "gpstransfer/reply_check.h"
#include "platform/clock/clock.h"
#include "platform/folders/program_folders.h"
#include "platform/folders/user_folders.h"
#include "platform/registry/registry.h"
#include "platform/shell/shell_api.h"

namespace qarn::gpstransfer {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr char16_t kAgent[] = u"Sentravix GPS data transfer";
constexpr uint32_t kConnectionTimeoutMs = 20000;
// The receiver library's texts are buffers of this many characters.
constexpr size_t kGpsTextUnits = 260;

QueueDay DayOf(const qarn::platform::CalendarTime& local) {
    return {local.year, local.month, local.day};
}

bool WriteWholeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing comes before the check because buffered bytes may reach the disk only then, and a
    // full disk would otherwise go unnoticed. A failed open also ends up as false here.
    out.close();
    return static_cast<bool>(out);
}

// A UTF-16 path as the file system takes it; empty when it has no UTF-8 form.
fs::path PathOf(std::u16string_view text) {
    try {
        return fs::path(text);
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace

GpsTransfer::GpsTransfer(Sleeper sleep) : sleep_(std::move(sleep)) {}

GpsTransfer::~GpsTransfer() {
    Close();
}

void GpsTransfer::RealSleep(std::chrono::milliseconds duration) {
    std::this_thread::sleep_for(duration);
}

// Starts from fresh defaults, so nothing of an earlier read remains. A value missing from an
// existing key falls back by itself: 0 for the first two, 1 for the send count.
void GpsTransfer::ReadRegistry() {
    registry_ = GpsRegistryValues{};
    const auto key = qarn::platform::RegistryKey::Open(kGpsRegistryKey);
    if (!key) {
        WriteRegistry();  // made with its first values
        return;
    }
    registry_.connection = key->ReadUInt32(u"hConnection").value_or(0);
    registry_.savePassword = key->ReadUInt32(u"Save password").value_or(0);
    registry_.sendCount = key->ReadUInt32(u"Send Count").value_or(1);
}

void GpsTransfer::WriteRegistry() const {
    // A store that cannot be written costs only the send count of later runs.
    if (auto key = qarn::platform::RegistryKey::Create(kGpsRegistryKey)) {
        // The password is written as an empty text whatever settings_ holds, so the one used for
        // sending does not get into the registry from here.
        key->Write({{u"hConnection", registry_.connection},
                    {u"Password", std::u16string()},
                    {u"Save password", registry_.savePassword},
                    {u"Send Count", registry_.sendCount},
                    {u"App path", std::u16string()}});
    }
}

bool GpsTransfer::Init(const GpsTransferSettings& settings) {
    ReadRegistry();
    settings_ = settings;
    const fs::path documents = qarn::platform::DocumentsFolder();
    workFolder_ = qarn::platform::StateFolder();
    if (documents.empty() || workFolder_.empty()) {
        return false;
    }
    queue_ = DayQueue(documents / "Sentravix");

    const fs::path folder = qarn::platform::ProgramFolder();
    // These flags note what this very call has loaded. A repeated Init that fails then gives back
    // just its own libraries and leaves those of an earlier successful Init in place.
    bool loadedWiretrans = false;
    bool loadedGnsslink = false;
    const auto unloadThisCall = [&] {
        if (loadedGnsslink) {
            gnsslink_.reset();
        }
        if (loadedWiretrans) {
            wiretrans_.reset();
        }
    };
    if (!wiretrans_) {
        wiretrans_ = qarn::transfer::LoadWiretrans(folder);
        if (!wiretrans_) {
            return false;
        }
        loadedWiretrans = true;
    }
    if (!gnsslink_) {
        gnsslink_ = LoadGnsslink(folder);
        if (!gnsslink_) {
            unloadThisCall();
            return false;
        }
        loadedGnsslink = true;
    }
    // Runs on every Init, even when the library was loaded before, so that a changed port takes
    // effect.
    if (gnsslink_->initGnsslink(settings_.gpsPort.c_str()) != 1) {
        unloadThisCall();
        return false;
    }
    WriteRegistry();
    return true;
}

// Each library gets its closing call before its pointer is reset, since the call goes through that
// pointer. The pointers are null afterwards, so a second Close, such as the destructor's, does
// nothing.
void GpsTransfer::Close() {
    if (wiretrans_) {
        wiretrans_->disconnect();
        wiretrans_.reset();
    }
    if (gnsslink_) {
        gnsslink_->closeGnsslink();
        gnsslink_.reset();
    }
}

// Tries three times with 100 ms between tries. If that fails and the given folder is not there, it
// waits 5 seconds and tries three times more, so the waits add up to 5.4 seconds at most. With an
// existing folder or an empty folder path it gives up after the first round.
bool GpsTransfer::WithRetries(const std::function<bool()>& attempt, const fs::path& folder) {
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 3; ++i) {
            if (attempt()) {
                return true;
            }
            if (i < 2) {
                sleep_(100ms);
            }
        }
        std::error_code error;
        if (round > 0 || folder.empty() || fs::is_directory(folder, error)) {
            return false;
        }
        sleep_(5000ms);  // a storage card that is still coming up
    }
    return false;
}

bool GpsTransfer::QueueNewRecord(uint32_t measurementValue, int32_t measurementCode,
                                 const char16_t* filePath) {
    // One instant for every field, so that date, day and offset agree.
    const qarn::platform::Clock& clock = qarn::platform::TheClock();
    const auto now = clock.Now();
    const qarn::platform::CalendarTime utc = qarn::platform::ToCalendar(now, 0s);
    const qarn::platform::CalendarTime local =
        qarn::platform::ToCalendar(now, clock.UtcOffset(now));

    GpsRecord record;
    // The record carries the count as it is now; StartSend raises it after this method has
    // succeeded.
    record.sendCount = registry_.sendCount;
    record.deviceName = settings_.deviceName;
    record.password = settings_.password;
    record.utc = utc;
    record.timeZone = TimeZoneHours(local.hour, utc.hour);
    record.measurementValue = measurementValue;
    record.measurementCode = measurementCode;

    // Zeroed buffers read as empty texts where the library writes nothing, and the terminator
    // forced into the last place below bounds the reading of a text that fills its buffer. The
    // library's order is longitude first, then latitude.
    std::array<std::array<char16_t, kGpsTextUnits>, 4> texts{};
    gnsslink_->getGpsData(texts[0].data(), texts[1].data(), texts[2].data(), texts[3].data());
    for (auto& text : texts) {
        text.back() = u'\0';
    }
    record.longitude = texts[0].data();
    record.latitude = texts[1].data();
    record.speed = texts[2].data();
    record.fourth = texts[3].data();

    if (filePath != nullptr) {
        const fs::path file = PathOf(filePath);
        if (file.empty()) {
            return false;
        }
        GpsRecord::Attachment attachment;
        attachment.name = file.filename().u16string();
        if (!WithRetries([&] { return qarn::browser::ReadWholeFile(file, attachment.bytes); },
                         file.parent_path())) {
            return false;
        }
        record.attachment = std::move(attachment);
    }

    std::string request;
    // Base64 makes the attached file a third longer, so a large file can exhaust memory here; the
    // call then fails without a record.
    try {
        request = BuildGpsRequest(record);
    } catch (const std::bad_alloc&) {
        return false;
    }
    std::error_code error;
    // The error is not looked at because a missing folder makes the write below fail anyway.
    fs::create_directories(workFolder_, error);
    if (!WithRetries([&] { return WriteWholeFile(RequestFile(), request); }, workFolder_)) {
        return false;
    }
    // The queue goes by the local day while the record holds UTC. At 01:00 on June 3 in UTC+2 the
    // record says June 2, 23:00 with zone 2, but is queued under June 3.
    return queue_.Add(DayOf(local), request).has_value();
}

// For the text "Bad serial" and code 5 the English message reads "Bad serial. Error code : 5."
// Without a message box function in the shell the fault is passed over silently.
void GpsTransfer::ShowFault(int32_t code, const std::string& text) const {
    const QarnShellApi shell = QarnShell();
    if (shell.messageBox == nullptr) {
        return;
    }
    const std::u16string message = qarn::browser::StoreTextToUtf16(text) + u". " +
                                   GpsText(kTextErrorCode, settings_.languageOffset) + u" : " +
                                   qarn::browser::StoreTextToUtf16(std::to_string(code)) + u".";
    const std::u16string caption = GpsText(kTextError, settings_.languageOffset);
    shell.messageBox(message.c_str(), caption.c_str(), QARN_MB_OK | QARN_MB_ICONERROR);
}

int32_t GpsTransfer::SendQueue() {
    const qarn::browser::ServerAddress address =
        qarn::browser::SplitServerAddress(settings_.serverAddress);
    // Taken once before the loop, so every round lists the same day.
    const QueueDay today = DayOf(qarn::platform::TheClock().LocalTime());
    const std::u16string replyFile = ReplyFile().u16string();
    for (;;) {
        // Listed anew each round, because the record handled in the round before has been deleted.
        // An empty list is the one way to return 0.
        const std::vector<QueuedRecord> records = queue_.Records(today);
        if (records.empty()) {
            return 0;
        }
        const QueuedRecord& next = records.front();
        const std::u16string requestFile = next.path.u16string();
        const int32_t result = wiretrans_->sendRecvBrowserData(
            kAgent, address.host.c_str(), address.objectPath.c_str(), requestFile.c_str(),
            replyFile.c_str(), &address.port);
        if (result != 0) {
            return 1;  // nothing came back: the record stays for the next call
        }
        const ReplyVerdict verdict = CheckGpsReply(ReplyFile());
        // The server has answered for this record: whether it took it or refused
        // it, sending it again would change nothing.
        std::error_code error;
        // remove also returns false for a file that is already gone, which is fine here; exists
        // tells that case from a file that could not be deleted.
        if (!fs::remove(next.path, error) && fs::exists(next.path, error)) {
            return 1;  // it would come round again and again
        }
        // The refused record is already deleted at this point. The ones behind it stay queued for
        // the next call.
        if (!verdict.accepted) {
            if (verdict.fault) {
                ShowFault(verdict.faultCode, verdict.faultText);
                WriteRegistry();
            }
            return 1;
        }
        // The pause follows each accepted record, the last one included, so three records take at
        // least three seconds.
        sleep_(1000ms);
    }
}

// Returns 0 when the queue was sent to its end or there was nothing to send, 1 on failure and -1
// without a connection. With newRecord false it adds no record and just sends what is queued.
int32_t GpsTransfer::StartSend(uint32_t measurementValue, int32_t measurementCode,
                               const char16_t* filePath, bool newRecord) {
    if (!wiretrans_ || !gnsslink_) {
        return 1;  // not initialised
    }
    // The result is kept, not acted on, because a new record must be queued even when the
    // connection fails.
    const bool connected =
        wiretrans_->startConnection(settings_.destination.c_str(), kConnectionTimeoutMs) == 1;
    const bool hasFile = filePath != nullptr && filePath[0] != u'\0';
    // A value of 0 without a file makes no record, so such a call does no more than start the
    // connection. An empty path counts as no file.
    if (measurementValue == 0 && !hasFile) {
        return 0;
    }
    if (newRecord &&
        !QueueNewRecord(measurementValue, measurementCode, hasFile ? filePath : nullptr)) {
        return 1;
    }
    // Raised after queueing, so a record sent with count 7 leaves 8 for the next one, and a record
    // that could not be queued uses up no number.
    ++registry_.sendCount;
    if (!connected) {
        // SendQueue is not reached on this path, so the raised count is stored here.
        WriteRegistry();
        return -1;
    }
    return SendQueue();
}

}  // namespace qarn::gpstransfer

#include "link/framed_exchange.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "link/checksum.h"
#include "link/link_log.h"

namespace qarn::link {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kAttempts = 3;
constexpr auto kLineEndPause = std::chrono::milliseconds(10);
// Names shorter than this are not searched for: the reply must start the buffer.
constexpr size_t kMinPrefixLength = 8;

// The checksum field: one to four hexadecimal digits of either case.
bool ParseChecksumField(std::string_view field, uint16_t& value) {
    if (field.empty() || field.size() > 4) {
        return false;
    }
    unsigned v = 0;
    for (char ch : field) {
        unsigned digit;
        if (ch >= '0' && ch <= '9') {
            digit = static_cast<unsigned>(ch - '0');
        } else if (ch >= 'a' && ch <= 'f') {
            digit = static_cast<unsigned>(ch - 'a' + 10);
        } else if (ch >= 'A' && ch <= 'F') {
            digit = static_cast<unsigned>(ch - 'A' + 10);
        } else {
            return false;
        }
        v = v * 16 + digit;
    }
    value = static_cast<uint16_t>(v);
    return true;
}

// Commands are logged up to here: a settings block write is long and says
// nothing more in its data.
constexpr size_t kLoggedCommandLength = 40;

void LogExchange(std::string_view command, int attempts, Clock::time_point start,
                 const char* outcome) {
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    const std::string shown(command.substr(0, kLoggedCommandLength));
    qCDebug(lcLink, "exchange \"%s%s\": %s after %d attempt%s, %lld ms", shown.c_str(),
            command.size() > kLoggedCommandLength ? "..." : "", outcome, attempts,
            attempts == 1 ? "" : "s", static_cast<long long>(elapsed));
}

char LowerAscii(char ch) {
    return (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
}

// The sequence field a reply may carry between the name and "MODE=": "$" and
// four hexadecimal digits of either case. Nothing when there is none.
std::optional<uint16_t> SequenceField(std::string_view text) {
    for (size_t dollar = text.find('$'); dollar != std::string_view::npos;
         dollar = text.find('$', dollar + 1)) {
        uint16_t value = 0;
        const std::string_view digits = text.substr(dollar + 1, 4);
        const bool isField = digits.size() == 4 && ParseChecksumField(digits, value) &&
                             (dollar + 5 == text.size() || text[dollar + 5] == ' ');
        if (isField) {
            return value;
        }
    }
    return std::nullopt;
}

// Where a valid reply sits in the buffer: its payload runs from after
// "MODE=" up to and including the letters "CRC" of " CRC=".
struct ReplySpan {
    size_t payloadBegin = 0;
    size_t payloadEnd = 0;
};

// Looks for a valid reply in what has arrived. Occurrences of the prefix
// before `scanFrom` have already turned out not to head a valid reply; an
// occurrence whose frame is complete but invalid (an echo, a damaged line, a
// late reply to an earlier request, whose sequence field is not `sequence`)
// is skipped so that a good reply after it still counts. With an empty prefix
// the reply has to begin the buffer.
std::optional<ReplySpan> FindReply(std::string_view data, std::string_view prefix,
                                   uint16_t sequence, size_t& scanFrom, bool& prefixSeen) {
    for (;;) {
        size_t start;
        if (prefix.empty()) {
            if (scanFrom > 0) {
                return std::nullopt;
            }
            start = 0;
        } else {
            start = data.find(prefix, scanFrom);
            if (start == std::string_view::npos) {
                return std::nullopt;
            }
        }
        prefixSeen = true;
        size_t crc = data.find("CRC=", start);
        if (crc == std::string_view::npos) {
            return std::nullopt;
        }
        size_t lineEnd = data.find("\r\n", crc);
        if (lineEnd == std::string_view::npos) {
            return std::nullopt;
        }
        const size_t fieldBegin = crc + 4;
        uint16_t field = 0;
        if (ParseChecksumField(data.substr(fieldBegin, lineEnd - fieldBegin), field) &&
            field == Crc16X25(data.data() + start, fieldBegin - start)) {
            size_t mode = data.find("MODE=", start + prefix.size());
            if (mode != std::string_view::npos && mode < crc) {
                const auto field =
                    SequenceField(data.substr(start + prefix.size(), mode - start - prefix.size()));
                if (!field || *field == sequence) {
                    return ReplySpan{mode + 5, crc + 3};
                }
            }
        }
        scanFrom = start + 1;
    }
}

}  // namespace

FramedExchange::FramedExchange(FrameLink& link, const std::u16string& deviceName)
    : link_(link), deviceName_(deviceName) {}

std::string FramedExchange::DeviceName8() const {
    std::string name;
    name.reserve(deviceName_.size());
    for (char16_t ch : deviceName_) {
        name.push_back(static_cast<char>(ch));
    }
    return name;
}

std::string FramedExchange::RequestFrame(std::string_view command) const {
    char sequence[16];
    std::snprintf(sequence, sizeof sequence, " $%04X ", static_cast<unsigned>(sequence_));
    std::string frame = DeviceName8();
    frame += sequence;
    frame += command;
    frame += " CRC=";
    char checksum[8];
    std::snprintf(checksum, sizeof checksum, "%04X",
                  static_cast<unsigned>(Crc16X25(frame.data(), frame.size())));
    frame += checksum;
    frame += "\r\n";
    return frame;
}

int FramedExchange::ReadReply(char* payload, size_t capacity, int timeoutMs) {
    const std::string prefix =
        deviceName_.size() >= kMinPrefixLength ? DeviceName8() : std::string();
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    char* buffer = reply_.data();
    size_t total = 0;
    size_t scanFrom = 0;
    bool prefixSeen = false;
    std::memset(buffer, 0, reply_.size());

    for (auto now = Clock::now(); now < deadline; now = Clock::now()) {
        // One byte stays free for the NUL; a flood without a frame just waits out the deadline.
        const size_t room = reply_.size() - total - 1;
        if (room == 0) {
            std::this_thread::sleep_until(deadline);
            break;
        }
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
        int count = link_.Read(buffer + total, room, static_cast<int>(left.count()));
        if (count < 0) {
            break;  // the port is gone; nothing more will arrive
        }
        if (count == 0) {
            continue;
        }
        total += static_cast<size_t>(count);
        auto span =
            FindReply(std::string_view(buffer, total), prefix, sequence_, scanFrom, prefixSeen);
        if (!span) {
            continue;
        }
        const size_t length = span->payloadEnd - span->payloadBegin;
        if (length + 1 > capacity) {
            return -1;
        }
        for (size_t i = 0; i < length; ++i) {
            payload[i] = LowerAscii(buffer[span->payloadBegin + i]);
        }
        payload[length] = '\0';
        return static_cast<int>(length + 1);
    }
    return prefixSeen ? 0 : -1;
}

Reply FramedExchange::Exchange(std::string_view command, int timeoutMs) {
    const std::string frame = RequestFrame(command);
    const size_t bodyLength = frame.size() - 2;
    std::array<char, kFrameBufferSize> payload;
    const auto start = Clock::now();
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        // The instrument wants the line end as a piece of its own, a little later.
        bool written = link_.Write(frame.data(), bodyLength);
        if (written) {
            std::this_thread::sleep_for(kLineEndPause);
            written = link_.Write(frame.data() + bodyLength, 2);
        }
        if (!written) {
            LogExchange(command, attempt, start, "link down");
            return LinkFailure::kLinkDown;
        }
        int length = ReadReply(payload.data(), payload.size(), timeoutMs);
        if (length > 2) {
            ++sequence_;
            LogExchange(command, attempt, start, "reply");
            return std::string(payload.data(), static_cast<size_t>(length) - 1);
        }
    }
    // The next request gets a number of its own, so that a late reply to this
    // one cannot pass for its reply.
    ++sequence_;
    LogExchange(command, kAttempts, start, "no reply");
    return LinkFailure::kNoReply;
}

}  // namespace qarn::link

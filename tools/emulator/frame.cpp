/*
 * Reads request lines and builds reply frames for the instrument's end of the link. Parsing finds
 * the name, checks the fixed layout, then the checksum, and fills the request only when all of
 * that holds. Replies go through one helper that adds the checksum and the line end.
 */
#include "tools/emulator/frame.h"

#include <cctype>
#include <cstdio>

#include "link/checksum.h"

namespace qarn::emulator {

namespace {

bool HexValue(std::string_view digits, unsigned& value) {
    // Four digits at most keep the value within 0xFFFF, so it fits the 16-bit fields. "1BF" builds
    // up as 1, 27, 447.
    if (digits.empty() || digits.size() > 4) {
        return false;
    }
    value = 0;
    for (char c : digits) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return false;
        }
        value =
            value * 16 +
            (std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::tolower(c) - 'a' + 10));
    }
    return true;
}

std::string WithChecksum(std::string text, uint16_t checksumError) {
    text += " CRC=";
    // XOR with 0 leaves the checksum as it is; a non-zero value is sure to change it.
    uint16_t crc = link::Crc16X25(text.data(), text.size()) ^ checksumError;
    char digits[8];
    std::snprintf(digits, sizeof digits, "%04X", crc);
    return text + digits + "\r\n";
}

}  // namespace

FrameStatus ParseRequest(std::string_view line, std::string_view name, Request& request) {
    // Searching for the name, not expecting it at the start, skips line noise in front of it.
    size_t start = line.find(name);
    if (name.empty() || start == std::string_view::npos) {
        return line.find(" $") == std::string_view::npos ? FrameStatus::Malformed
                                                         : FrameStatus::OtherName;
    }
    std::string_view frame = line.substr(start);
    // The last " CRC=" counts, so a command may contain that text itself.
    size_t crcAt = frame.rfind(" CRC=");
    std::string_view head = frame.substr(name.size());
    // The 7 is the length of " $0001 ". It also keeps the command length from going below zero; an
    // empty command needs both its spaces. The size test must stand before head[6].
    if (crcAt == std::string_view::npos || crcAt < name.size() + 7 || head.substr(0, 2) != " $" ||
        head.size() < 7 || head[6] != ' ') {
        return FrameStatus::Malformed;
    }
    unsigned sequence = 0;
    unsigned crc = 0;
    if (!HexValue(head.substr(2, 4), sequence) || !HexValue(frame.substr(crcAt + 5), crc)) {
        return FrameStatus::Malformed;
    }
    size_t covered = crcAt + 5;  // up to and including "CRC="
    if (link::Crc16X25(frame.data(), covered) != crc) {
        return FrameStatus::BadChecksum;
    }
    request.sequence = static_cast<uint16_t>(sequence);
    // With a 15-character name the command starts at 22. "get_battery" puts crcAt at 33, and the
    // checksum covers 38 bytes.
    size_t commandAt = name.size() + 7;
    request.command = std::string(frame.substr(commandAt, crcAt - commandAt));
    return FrameStatus::Ok;
}

std::string BuildReply(std::string_view name, uint16_t sequence, std::string_view payload,
                       uint16_t checksumError) {
    char head[16];
    std::snprintf(head, sizeof head, " $%04X MODE=", sequence);
    return WithChecksum(std::string(name) + head + std::string(payload), checksumError);
}

const char* FrameStatusText(FrameStatus status) {
    switch (status) {
        case FrameStatus::Ok:
            return "ok";
        case FrameStatus::OtherName:
            return "for another instrument";
        case FrameStatus::BadChecksum:
            return "bad checksum";
        case FrameStatus::Malformed:
            return "malformed";
    }
    return "malformed";
}

}  // namespace qarn::emulator

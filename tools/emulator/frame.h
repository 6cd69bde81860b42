#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qarn::emulator {

// The frames of the serial link, as the instrument sees them.
// Request: NAME " $" SEQ(4 hex) " " COMMAND " CRC=" CRC(4 hex) CR LF.
// Reply:   NAME " $" SEQ " MODE=" PAYLOAD " CRC=" CRC(4 hex) CR LF.
// Both checksums are CRC-16/X-25 from the name up to and including "CRC=".

struct Request {
    uint16_t sequence = 0;
    std::string command;
};

enum class FrameStatus { Ok, OtherName, BadChecksum, Malformed };

// Parses one received line (without its CR LF) addressed to `name`.
FrameStatus ParseRequest(std::string_view line, std::string_view name, Request& request);

// Builds the reply frame; `checksumError` (non-zero) is XORed into the
// checksum to send a damaged frame.
std::string BuildReply(std::string_view name, uint16_t sequence, std::string_view payload,
                       uint16_t checksumError = 0);

const char* FrameStatusText(FrameStatus status);

}  // namespace qarn::emulator

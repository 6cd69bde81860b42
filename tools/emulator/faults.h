#pragma once

#include <string>
#include <string_view>

namespace qarn::emulator {

// Link faults the emulator injects into its replies.
struct FaultOptions {
    double corrupt = 0.0;     // probability of a damaged checksum
    double drop = 0.0;        // probability of no reply at all
    double noise = 0.0;       // probability of line noise before a reply
    int delayMs = 0;          // every reply this much later
    int disconnectAfter = 0;  // drop the link after this many exchanges (0: never)
};

// Parses "corrupt=P,drop=P,noise=P,delay=MS,disconnect=N" (any subset, any
// order); false with a message on a bad item. Unnamed items keep their value.
bool ParseFaults(std::string_view list, FaultOptions& faults, std::string& error);

}  // namespace qarn::emulator

#pragma once

// Reading the event history out of the instrument: one "read_history"
// exchange per block, each reply carrying the block's index and its words,
// until a record with event code 0 ends the history or the 40 000-byte
// buffer is full.

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "measure/history_records.h"

namespace qarn::link {
class InstrumentCommands;
}

namespace qarn::measure {

// Why a readout gave no history.
enum class HistoryFailure {
    kNoReply,        // three exchanges of one block had no reply
    kLinkDown,       // ... the last of them because the link was down
    kErrorReply,     // ... the last of them held "error"
    kBlockRepeated,  // ... the last of them repeated a block already read
    kEmptyBlock,     // ... the last of them held no word
    kNotHistory,     // a reply without "read_history"
    kNoBlockIndex,   // a reply without "blk=", a hexadecimal index and a space
    kBadWord,        // a word that is not four hexadecimal digits and a space, or no "crc"
    kBlockSkipped,   // a block index beyond the next one
};

// "no reply", "link down", ... for the log.
const char* HistoryFailureText(HistoryFailure failure);

struct HistoryBlock {
    uint32_t index = 0;
    std::vector<uint16_t> words;
};

// One "read_history" reply payload: its block, or why it cannot be used
// (kErrorReply for a reply that holds "error", which is asked again).
std::variant<HistoryBlock, HistoryFailure> ParseHistoryBlock(std::string_view payload);

struct HistoryReadout {
    std::vector<HistoryEntry> entries;
    std::optional<HistoryFailure> failure;  // set: no entries
    bool bufferFull = false;  // the buffer filled up before the end: its records are kept
    int exchanges = 0;
};

// Reads the whole history of an instrument of `instrumentKind`.
HistoryReadout ReadHistory(link::InstrumentCommands& commands, int instrumentKind);

}  // namespace qarn::measure

/*
 * Collects the event history over a link that may lose or repeat replies. ReadHistory sends one
 * command per round, ParseHistoryBlock turns the reply into an index and 16-bit words or a reason
 * to refuse it, and the words go into one buffer that spans the blocks. The count of blocks taken
 * so far decides whether a block is next, repeated or too far ahead. Records are decoded once,
 * after the loop, because a record may straddle two blocks.
 */
#include "measure/history_readout.h"

#include <algorithm>
#include <cctype>

#include "link/commands.h"
#include "link/reply_fields.h"

namespace qarn::measure {

namespace {

// Replies of one block that may go wrong before the readout gives up.
constexpr int kTroublesPerBlock = 3;
constexpr size_t kWordText = 5;  // four hexadecimal digits and a space

// Empty text is refused, so "blk=" with nothing after it gives no index. The cast is needed
// because isxdigit is undefined for negative char values.
bool AllHex(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isxdigit(static_cast<unsigned char>(c)) != 0;
    });
}

HistoryFailure FailureOfExchange(const link::Reply& reply) {
    return reply.Failure() == link::LinkFailure::kLinkDown ? HistoryFailure::kLinkDown
                                                           : HistoryFailure::kNoReply;
}

}  // namespace

const char* HistoryFailureText(HistoryFailure failure) {
    switch (failure) {
        case HistoryFailure::kNoReply:
            return "no reply";
        case HistoryFailure::kLinkDown:
            return "link down";
        case HistoryFailure::kErrorReply:
            return "error reply";
        case HistoryFailure::kBlockRepeated:
            return "block repeated";
        case HistoryFailure::kEmptyBlock:
            return "block without words";
        case HistoryFailure::kNotHistory:
            return "not a history reply";
        case HistoryFailure::kNoBlockIndex:
            return "no block index";
        case HistoryFailure::kBadWord:
            return "malformed word";
        case HistoryFailure::kBlockSkipped:
            return "block skipped";
    }
    return "unknown";
}

std::variant<HistoryBlock, HistoryFailure> ParseHistoryBlock(std::string_view payload) {
    // Tested first because an error reply may also hold "read_history", and may equally come
    // without it; both must end as kErrorReply, which ReadHistory retries.
    if (payload.find("error") != std::string_view::npos)
        return HistoryFailure::kErrorReply;
    if (payload.find("read_history") == std::string_view::npos)
        return HistoryFailure::kNotHistory;
    const std::optional<std::string_view> indexText = link::FieldValue(payload, "blk=");
    const std::optional<uint32_t> index =
        indexText && AllHex(*indexText) ? link::ParseHexValue(*indexText) : std::nullopt;
    if (!index)
        return HistoryFailure::kNoBlockIndex;

    // The words follow the space after the index.
    const size_t wordsAt =
        static_cast<size_t>(indexText->data() - payload.data()) + indexText->size() + 1;
    // In "read_history blk=0 0001 ffff crc" the index sits at 17, so the words start at 19 and
    // "crc" is found at 29: ten characters, two words. Hexadecimal digits cannot form "crc", so
    // the search never stops inside a good word.
    const size_t end = payload.find("crc", wordsAt);
    if (end == std::string_view::npos)
        return HistoryFailure::kBadWord;
    const std::string_view text = payload.substr(wordsAt, end - wordsAt);
    HistoryBlock block{.index = *index, .words = {}};
    block.words.reserve(text.size() / kWordText);
    for (size_t at = 0; at + kWordText <= text.size(); at += kWordText) {
        const std::string_view digits = text.substr(at, 4);
        // The loop condition keeps at + 4 inside the text. For "00010002 " the digits pass but the
        // fifth character is '0', so the block is refused.
        if (!AllHex(digits) || text[at + 4] != ' ')
            return HistoryFailure::kBadWord;
        block.words.push_back(static_cast<uint16_t>(*link::ParseHexValue(digits)));
    }
    return block;
}

HistoryReadout ReadHistory(link::InstrumentCommands& commands, int instrumentKind) {
    HistoryReadout readout;
    HistoryBuffer buffer(RecordLayoutOf(instrumentKind));
    // A block is taken when its index is the number of blocks taken before
    // it (numbered from 0) or with it (numbered from 1).
    uint32_t taken = 0;
    int troubles = 0;
    auto fail = [&readout](HistoryFailure failure) {
        readout.failure = failure;
        readout.entries.clear();
        return readout;
    };
    // One more reply of this block that went wrong; true once it is one too many.
    auto troubled = [&troubles] { return ++troubles >= kTroublesPerBlock; };

    while (!buffer.Ended() && !buffer.Full()) {
        // Counted before the outcome is known, so lost and refused replies are included.
        ++readout.exchanges;
        const link::Reply reply = commands.Send("read_history", link::kCommandTimeoutMs, "", false);
        if (!reply) {
            if (troubled())
                return fail(FailureOfExchange(reply));
            continue;
        }
        auto parsed = ParseHistoryBlock(*reply);
        if (const auto* failure = std::get_if<HistoryFailure>(&parsed)) {
            // Only an error reply uses up a try; its third one falls through to the return. The
            // other parse failures end the readout at once.
            if (*failure == HistoryFailure::kErrorReply && !troubled())
                continue;
            return fail(*failure);
        }
        HistoryBlock& block = std::get<HistoryBlock>(parsed);
        // With one block taken, index 1 or 2 is accepted and 3 means words were lost, which would
        // shift every later record.
        if (block.index > taken + 1)
            return fail(HistoryFailure::kBlockSkipped);
        // A block read before came again: ask once more. So does a block
        // without words, which would otherwise be asked for without end.
        const std::optional<HistoryFailure> again =
            block.index < taken   ? std::optional(HistoryFailure::kBlockRepeated)
            : block.words.empty() ? std::optional(HistoryFailure::kEmptyBlock)
                                  : std::nullopt;
        if (again) {
            if (troubled())
                return fail(*again);
            continue;
        }
        // The whole block is appended even if the history ends inside it; the buffer drops what
        // follows the end or exceeds its capacity.
        for (const uint16_t word : block.words)
            buffer.Append(word);
        ++taken;
        // Tries are counted per block, so a long history may meet more than three troubles in
        // total.
        troubles = 0;
    }
    // The loop stops only at the end or when full, so no end means full.
    readout.bufferFull = !buffer.Ended();
    readout.entries = DecodeHistory(buffer);
    return readout;
}

}  // namespace qarn::measure

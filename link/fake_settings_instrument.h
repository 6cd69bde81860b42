/*
 * Plays the instrument's end of the settings block protocol in memory. A command is tried against
 * the read, write and info forms in turn, and one that fits none gets no answer. Reads give 256
 * bytes and writes take 64, so four write blocks cover one read block. Two one-shot hooks spoil a
 * read or a write, and counters show the traffic.
 */
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace qarn::link {

// The instrument's side of the block protocol: a settings image and a factory
// image, with hooks to misbehave.
class FakeSettingsInstrument {
  public:
    FakeSettingsInstrument() {
        settings.fill(0);
        factory.fill(0);
    }

    std::optional<std::string> Answer(std::string_view command) {
        unsigned block = 0;
        const std::string text(command);
        if (std::sscanf(text.c_str(), "SET_MODE=Read_Set blk=%X", &block) == 1) {
            return ReadReply("read_set", settings, block);
        }
        if (std::sscanf(text.c_str(), "SET_MODE=Read_ROM blk=%X", &block) == 1) {
            return ReadReply("read_rom", factory, block);
        }
        if (std::sscanf(text.c_str(), "SET_MODE=Write_Set blk=%X ", &block) == 1) {
            ++writes;
            // Words are found by position: the block number must have four digits, and each word
            // four digits and a separator.
            const char* words = text.c_str() + std::strlen("SET_MODE=Write_Set blk=0000 ");
            for (int k = 0; k < 32; ++k) {
                unsigned word = 0;
                std::sscanf(words + 5 * k, "%4X", &word);
                // Low byte first: 1234 as word 2 of block 1 puts 34 at byte 68 and 12 at byte 69.
                const size_t at = block * 64 + 2 * k;
                settings[at] = static_cast<uint8_t>(word);
                settings[at + 1] = static_cast<uint8_t>(word >> 8);
            }
            // Counts down per write; byte 100 lies in write block 1.
            if (corruptAfterWrites > 0 && --corruptAfterWrites == 0) {
                settings[100] ^= 0xFF;  // the write did not stick
            }
            return std::string("write_set blk=") + std::to_string(block) + " crc";
        }
        if (text == "info") {
            return std::string("search_gn crc");
        }
        return std::nullopt;
    }

    std::string ReadReply(const char* word, const std::array<uint8_t, 3584>& image,
                          unsigned block) {
        ++reads;
        if (repeatBlock && block == *repeatBlock) {
            // Cleared first, so asking again gets the right block. Needs a block of 1 or more.
            repeatBlock.reset();
            block -= 1;  // answers with the previous block once
        }
        char head[64];
        std::snprintf(head, sizeof head, "%s blk=%04x ", word, block);
        std::string reply = head;
        for (int i = 0; i < 128; ++i) {
            const size_t at = block * 256 + 2 * i;
            char value[8];
            std::snprintf(value, sizeof value, "%x ", image[at] | (image[at + 1] << 8));
            reply += value;
        }
        return reply + "crc";
    }

    std::array<uint8_t, 3584> settings;
    std::array<uint8_t, 3584> factory;
    std::optional<unsigned> repeatBlock;
    int corruptAfterWrites = 0;  // the nth block write is spoiled after it lands
    int reads = 0;
    int writes = 0;
};

}  // namespace qarn::link

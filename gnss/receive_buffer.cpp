/*
 * Collects raw bytes and cuts them into lower-cased sentences. Each read goes into FreeSpace,
 * Commit counts it, and NextSentence is called until it gives nothing. Between calls an unfinished
 * sentence waits at the front of bytes_, with a zero behind the fill_ bytes.
 */
#include "gnss/receive_buffer.h"

#include <algorithm>
#include <cstring>

#include "gnss/nmea_checksum.h"

namespace qarn::gnss {

void ReceiveBuffer::Commit(size_t count) {
    // The limit keeps the zero inside the array, whose one extra byte is at index kCapacity.
    fill_ = static_cast<uint16_t>(std::min(kCapacity, fill_ + count));
    bytes_[fill_] = '\0';
}

void ReceiveBuffer::Clear() {
    fill_ = 0;
    bytes_.fill('\0');
}

std::optional<std::string> ReceiveBuffer::NextSentence() {
    for (;;) {
        std::optional<Line> line = TakeLine();
        if (!line) {
            return std::nullopt;
        }
        if (line->checksumHolds) {
            return std::move(line->sentence);
        }
    }
}

std::optional<ReceiveBuffer::Line> ReceiveBuffer::TakeLine() {
    char* begin = bytes_.data();
    char* end = begin + fill_;
    char* start = std::find(begin, end, '$');
    if (start == end) {
        Clear();
        return std::nullopt;
    }
    if (start != begin) {
        std::memmove(begin, start, end - start);
        fill_ = static_cast<uint16_t>(end - start);
        std::fill(begin + fill_, bytes_.end(), '\0');
        end = begin + fill_;
    }
    static constexpr char kLineEnd[] = "\r\n";
    char* lineEnd = std::search(begin, end, kLineEnd, kLineEnd + 2);
    if (lineEnd == end) {
        if (fill_ == kCapacity) {
            Clear();
        }
        return std::nullopt;
    }
    // The checksum covers the sentence as it came, before case or length changes.
    Line line;
    line.checksumHolds = NmeaChecksumHolds(std::string_view(begin, lineEnd - begin));
    size_t length = lineEnd + 1 - begin;  // the CR belongs to the sentence
    // Only the text handed out is cut; length still covers the whole line, so its tail is removed
    // below. For "$A\r\n" length is 3 and the LF remains.
    line.sentence.assign(begin, std::min(length, kSentenceLimit));
    for (char& c : line.sentence) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');  // ASCII only, whatever the process locale
        }
    }
    // The LF stays; the next search for "$" drops it.
    std::memmove(begin, begin + length, fill_ - length);
    fill_ = static_cast<uint16_t>(fill_ - length);
    std::fill(begin + fill_, bytes_.end(), '\0');
    return line;
}

}  // namespace qarn::gnss

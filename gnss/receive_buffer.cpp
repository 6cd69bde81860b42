#include "gnss/receive_buffer.h"

#include <algorithm>
#include <cstring>

namespace qarn::gnss {

void ReceiveBuffer::Commit(size_t count) {
    fill_ = static_cast<uint16_t>(std::min(kCapacity, fill_ + count));
    bytes_[fill_] = '\0';
}

void ReceiveBuffer::Clear() {
    fill_ = 0;
    bytes_.fill('\0');
}

std::optional<std::string> ReceiveBuffer::NextSentence() {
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
    size_t length = lineEnd + 1 - begin;  // the CR belongs to the sentence
    std::string sentence(begin, std::min(length, kSentenceLimit));
    for (char& c : sentence) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');  // ASCII only, whatever the process locale
        }
    }
    // The LF stays; the next search for "$" drops it.
    std::memmove(begin, begin + length, fill_ - length);
    fill_ = static_cast<uint16_t>(fill_ - length);
    std::fill(begin + fill_, bytes_.end(), '\0');
    return sentence;
}

}  // namespace qarn::gnss

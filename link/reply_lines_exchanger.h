#pragma once

// For the link's fuzzers: an exchange that answers with the lines of the
// input in turn, each lower-cased and ending in " crc" as the framed exchange
// hands a payload on, and fails once they are used up (an instrument that fell
// silent).

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/exchange.h"

namespace qarn::link {

class ReplyLinesExchanger : public Exchanger {
  public:
    explicit ReplyLinesExchanger(std::string_view input) {
        size_t start = 0;
        while (start < input.size()) {
            const size_t end = std::min(input.find('\n', start), input.size());
            std::string payload(input.substr(start, end - start));
            for (char& c : payload) {
                if (c >= 'A' && c <= 'Z') {
                    c = static_cast<char>(c - 'A' + 'a');
                }
            }
            replies_.push_back(payload + " crc");
            start = end + 1;
        }
    }

    Reply Exchange(std::string_view, int) override {
        if (next_ == replies_.size()) {
            return LinkFailure::kNoReply;
        }
        return replies_[next_++];
    }

    const std::vector<std::string>& Replies() const { return replies_; }
    // The next exchange gets reply number `reply` (from 0).
    void StartAt(size_t reply) { next_ = reply; }

  private:
    std::vector<std::string> replies_;
    size_t next_ = 0;
};

}  // namespace qarn::link

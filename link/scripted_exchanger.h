#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/exchange.h"

namespace qarn::link {

// Test double of the exchange: answers from a queue of replies, then from an
// optional responder, and records every command with its time-out.
class ScriptedExchanger : public Exchanger {
  public:
    struct Call {
        std::string command;
        int timeoutMs;
    };

    link::Reply Exchange(std::string_view command, int timeoutMs) override {
        calls.push_back({std::string(command), timeoutMs});
        if (!replies.empty()) {
            auto reply = replies.front();
            replies.pop_front();
            return reply;
        }
        if (responder) {
            return responder(command);
        }
        return LinkFailure::kNoReply;
    }

    void Reply(std::string payload) { replies.emplace_back(std::move(payload)); }
    void Fail() { replies.emplace_back(std::nullopt); }

    std::vector<std::string> Commands() const {
        std::vector<std::string> texts;
        for (const Call& call : calls) {
            texts.push_back(call.command);
        }
        return texts;
    }

    std::deque<std::optional<std::string>> replies;
    std::function<link::Reply(std::string_view)> responder;
    std::vector<Call> calls;
};

}  // namespace qarn::link

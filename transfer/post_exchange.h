#pragma once

#include <cstdint>
#include <string>

namespace qarn::transfer {

// One exchange of SendRecvBrowserData: the request file posted over HTTP/1.0,
// the XML reply stored in the response file. Every step is logged.

// A reply body above this size is refused (-5) rather than held in memory.
constexpr uint64_t kMaxReplyBodyBytes = 16u * 1024u * 1024u;

struct PostTarget {
    std::string agent;       // UTF-8; empty: no User-Agent header; control characters dropped
    std::string host;        // host name or address
    std::string objectPath;  // "/" when empty
    uint16_t port = 80;
    std::string requestFile;
    std::string responseFile;
};

// A transfer that stays below this many bytes a second for a whole time-out
// ends like a stalled one: a link that slow is as good as gone.
constexpr long kLowSpeedBytesPerSecond = 100;
// The whole exchange, from connecting to the last byte of the reply, ends after
// this many time-outs: two minutes at the callers' 20 s.
constexpr uint32_t kExchangeTimeouts = 6;

// Returns 0 or one of the result codes of SendRecvBrowserData (wiretrans.h).
// `timeoutMs` limits connecting and any stretch in which no byte moves either
// way or fewer than kLowSpeedBytesPerSecond move; the whole exchange gets
// kExchangeTimeouts times `timeoutMs`. Each of these ends it with -5, as a send
// or read that timed out does. 0 leaves libcurl's own connect time-out and no
// limit on the waits or the whole.
int32_t PostRequestFile(const PostTarget& target, uint32_t timeoutMs,
                        uint64_t maxReplyBytes = kMaxReplyBodyBytes);

}  // namespace qarn::transfer

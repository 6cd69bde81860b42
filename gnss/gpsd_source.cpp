/*
 * Reads gpsd port names, connects to the daemon they name and reduces its stream to the lines that
 * start with "$". ConnectGpsd tries the resolved addresses in turn and sends the watch request,
 * with one deadline and one wake descriptor for all its waits. The socket it returns is
 * non-blocking and belongs to the caller. The filter keeps its state between calls, so it must see
 * the bytes of a stream in order.
 */
#include "gnss/gpsd_source.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>

namespace qarn::gnss {
namespace {

constexpr std::string_view kBareName = "gpsd";
constexpr std::string_view kScheme = "gpsd://";
// The watch with NMEA sentences; gpsd then sends no JSON reports of fixes.
constexpr std::string_view kWatchRequest = "?WATCH={\"enable\":true,\"nmea\":true};\n";

// Only `a` is folded to lower case, so `b` must already be lower case.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
        if (x != b[i]) {
            return false;
        }
    }
    return true;
}

// The whole text must be a decimal number: "2947x", "0" and "65536" fail, "02947" passes. Empty
// text already fails in from_chars, before front() is reached.
bool IsPortNumber(std::string_view text) {
    int number = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    return error == std::errc() && end == text.data() + text.size() && number >= 1 &&
           number <= 65535 && text.front() != '+';
}

// Waits until `fd` is ready for `events` or the wake descriptor fires; false on the
// latter, on a time-out and on errors.
bool WaitFor(int fd, short events, int wakeFd, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        // Worked out anew each round, so interrupting signals do not lengthen the wait. Rounding
        // up keeps a last 0.4 ms from counting as a time-out.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline -
                                                                 std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) {
            return false;
        }
        pollfd waits[2] = {{fd, events, 0}, {wakeFd, POLLIN, 0}};
        int ready = poll(waits, wakeFd >= 0 ? 2 : 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        // The wake descriptor wins when both are ready. An error or hang-up on `fd` counts as
        // ready; the caller's next socket call reports it.
        if (ready <= 0 || (wakeFd >= 0 && waits[1].revents != 0)) {
            return false;
        }
        return true;
    }
}

bool SendAll(int fd, std::string_view bytes, int wakeFd,
             std::chrono::steady_clock::time_point deadline) {
    while (!bytes.empty()) {
        // May take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer into
        // an error instead of a SIGPIPE that could end the process.
        ssize_t sent = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            bytes.remove_prefix(static_cast<size_t>(sent));
            continue;
        }
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
            WaitFor(fd, POLLOUT, wakeFd, deadline)) {
            continue;
        }
        return false;
    }
    return true;
}

int ConnectTo(const addrinfo& candidate, int wakeFd,
              std::chrono::steady_clock::time_point deadline) {
    int fd = socket(candidate.ai_family, candidate.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                    candidate.ai_protocol);
    if (fd < 0) {
        return -1;
    }
    if (connect(fd, candidate.ai_addr, candidate.ai_addrlen) != 0) {
        if (errno != EINPROGRESS || !WaitFor(fd, POLLOUT, wakeFd, deadline)) {
            close(fd);
            return -1;
        }
        // Being writable says only that the connection attempt has ended; SO_ERROR tells whether
        // it succeeded.
        int failure = 0;
        socklen_t length = sizeof failure;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &length) != 0 || failure != 0) {
            close(fd);
            return -1;
        }
    }
    return fd;
}

}  // namespace

std::optional<GpsdAddress> ParseGpsdAddress(std::string_view portName) {
    if (EqualsIgnoringCase(portName, kBareName)) {
        return GpsdAddress{};
    }
    if (portName.size() <= kScheme.size() ||
        !EqualsIgnoringCase(portName.substr(0, kScheme.size()), kScheme)) {
        return std::nullopt;
    }
    std::string_view rest = portName.substr(kScheme.size());
    GpsdAddress address;
    std::string_view host;
    std::string_view port;
    // Brackets keep the colons of an IPv6 host apart from the port's: "[::1]:2947" gives host
    // "::1" and port "2947".
    if (rest.front() == '[') {
        size_t close = rest.find(']');
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        host = rest.substr(1, close - 1);
        rest.remove_prefix(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') {
                return std::nullopt;
            }
            port = rest.substr(1);
            if (port.empty()) {
                return std::nullopt;
            }
        }
    } else {
        // The first colon ends the host, so an unbracketed "::1" yields an empty host and is
        // refused below. Without a colon the host is all of `rest`.
        size_t colon = rest.find(':');
        host = rest.substr(0, colon);
        if (colon != std::string_view::npos) {
            port = rest.substr(colon + 1);
            if (port.empty()) {
                return std::nullopt;
            }
        }
    }
    if (host.empty() || host.find_first_of("/[]@ ") != std::string_view::npos ||
        (!port.empty() && !IsPortNumber(port))) {
        return std::nullopt;
    }
    address.host = std::string(host);
    // Without a port in the name, the default of GpsdAddress stays.
    if (!port.empty()) {
        address.port = std::string(port);
    }
    return address;
}

int ConnectGpsd(const GpsdAddress& address, int wakeFd, int timeoutMs) {
    // Shared by all candidates and the request, not granted to each; time spent resolving the name
    // counts as well.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (getaddrinfo(address.host.c_str(), address.port.c_str(), &hints, &found) != 0) {
        return -1;
    }
    int fd = -1;
    for (addrinfo* candidate = found; candidate != nullptr && fd < 0;
         candidate = candidate->ai_next) {
        fd = ConnectTo(*candidate, wakeFd, deadline);
    }
    // Freed only after the loop, as the candidates live in this list.
    freeaddrinfo(found);
    if (fd >= 0 && !SendAll(fd, kWatchRequest, wakeFd, deadline)) {
        close(fd);
        fd = -1;
    }
    return fd;
}

// Compacts in place: `kept` never overtakes the read position, so no unread byte is overwritten.
// "{}\n$GP\n" becomes "$GP\n" with result 4; bytes past the result are leftovers.
size_t GpsdLineFilter::Filter(std::span<char> bytes) {
    size_t kept = 0;
    for (char byte : bytes) {
        if (state_ == State::kLineStart) {
            state_ = byte == '$' ? State::kSentence : State::kOther;
        }
        if (state_ == State::kSentence) {
            bytes[kept++] = byte;
        }
        // Comes after the copy, so a sentence keeps its own line end. A line cut off by the end of
        // `bytes` goes on in the next call.
        if (byte == '\n') {
            state_ = State::kLineStart;
        }
    }
    return kept;
}

}  // namespace qarn::gnss

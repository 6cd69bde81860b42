#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qarn::browser {

// A server address as the settings hold it: host, host:port, host/path or
// host:port/path. With a colon the host is the text before it and the port the
// decimal number after it up to the first slash; without one the port is 80 and the
// host ends at the first slash. The object path is the rest from that slash, "/"
// without one. A URL scheme in front is not supported (its colon reads as the port's).
struct ServerAddress {
    std::u16string host;
    uint16_t port = 80;
    std::u16string objectPath = u"/";
};

// A port that does not read as a number from 0 to 65535 comes out as 0, which the
// transfer takes as its default port.
ServerAddress SplitServerAddress(std::u16string_view address);

}  // namespace qarn::browser

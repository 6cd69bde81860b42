// Fuzzer of the reading of a gpsd port name: every input is the "GPS Port"
// setting. Beyond not crashing: an address has a host and a port that is a
// decimal number from 1 to 65535, and the gpsd name written for it names the
// same address.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "gnss/gpsd_source.h"
#include "tests/fuzz/fuzz_check.h"

namespace qarn::gnss {
namespace {

// Decimal digits only (leading zeros allowed), 1 to 65535.
bool IsPortNumber(std::string_view port) {
    if (port.empty() || port.find_first_not_of("0123456789") != std::string_view::npos) {
        return false;
    }
    const size_t first = port.find_first_not_of('0');
    if (first == std::string_view::npos || port.size() - first > 5) {
        return false;
    }
    return std::stoi(std::string(port.substr(first))) <= 65535;
}

void ReadPortName(std::string_view portName) {
    const std::optional<GpsdAddress> address = ParseGpsdAddress(portName);
    if (!address) {
        return;
    }
    test::FuzzCheck(!address->host.empty() && IsPortNumber(address->port));
    const bool v6 = address->host.find(':') != std::string::npos;
    const std::string name =
        "gpsd://" + (v6 ? "[" + address->host + "]" : address->host) + ":" + address->port;
    test::FuzzCheck(ParseGpsdAddress(name) == address);
}

}  // namespace
}  // namespace qarn::gnss

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qarn::gnss::ReadPortName(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}

#pragma once

// The "GPS Port" setting on this machine. The handheld named a COM port
// ("COM7:"); here the receiver is a serial device, or a running gpsd that owns
// it ("gpsd", "gpsd://HOST:PORT"), which the receiver library reads itself.

#include <string>
#include <string_view>
#include <vector>

namespace qarn::bridge {

// The value that reaches the receiver library: a "COMn:" name through the
// link's port-name map (empty when no device carries that number), any other
// value as it stands.
std::u16string ReceiverPortFor(std::u16string_view setting);

// What the ORNET settings offer for the port: the machine's serial ports
// (stable names first), then "gpsd".
std::vector<std::u16string> OfferedGpsPorts();

// The port name for a running gpsd on this machine.
inline constexpr std::u16string_view kGpsdPortName = u"gpsd";

}  // namespace qarn::bridge

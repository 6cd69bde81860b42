/*
 * Converts between the settings' 16-bit text and the serial layer's 8-bit names, in both
 * directions.
 */
#include "bridge/gps_port.h"

#include "platform/serial/serial_devices.h"
#include "platform/serial/serial_port.h"
#include "platform/text/text8.h"

namespace qarn::bridge {

std::u16string ReceiverPortFor(std::u16string_view setting) {
    return platform::FromText8(platform::ResolvePortName(platform::ToText8(setting)));
}

std::vector<std::u16string> OfferedGpsPorts() {
    std::vector<std::u16string> ports;
    for (const std::string& port : platform::ListSerialPorts())
        ports.push_back(platform::FromText8(port));
    // Added whatever the search finds, so the list is never empty.
    ports.emplace_back(kGpsdPortName);
    return ports;
}

}  // namespace qarn::bridge

#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace qarn::platform {

// The serial ports of the machine a receiver may be on, best names first: the stable
// names of /dev/serial/by-id/ (they survive replugging), then the USB modem ttys
// (ttyACM*), the USB serial adapters (ttyUSB*) and the Bluetooth RFCOMM ttys
// (rfcomm*) that no stable name already stands for, each kind in number order.
// `deviceFolder` is "/dev" but for tests.
std::vector<std::string> ListSerialPorts(const std::filesystem::path& deviceFolder = "/dev");

}  // namespace qarn::platform

#pragma once

#include <string>

namespace qarn::gnss {

// The receiver's serial port on a character device (a USB or Bluetooth RFCOMM tty, a
// pty). Opened exclusively and non-blocking, so that a read never waits.

// Opens the device for reading and writing; -1 when it cannot be opened.
int OpenGpsPort(const std::string& devicePath);

// 57600 baud, 8 data bits, no parity, 1 stop bit, raw bytes, DTR and RTS on, no flow
// control, reads that return at once with whatever has arrived. Purges both directions.
// False when the device takes no serial settings.
bool ConfigureGpsPort(int port);

// Drops what is queued in both directions and closes the port.
void CloseGpsPort(int port);

}  // namespace qarn::gnss

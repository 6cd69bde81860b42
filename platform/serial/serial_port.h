#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qarn::platform {

// One serial line to the instrument: a Bluetooth RFCOMM tty, a USB serial
// adapter or the emulator's pty. Set up as the instrument expects it:
// 115200 baud, 8 data bits, no parity, 2 stop bits, DTR and RTS on, no flow
// control, and reads that return at once with whatever has arrived.
// Not thread-safe: one thread owns the port.
class SerialPort {
  public:
    SerialPort() = default;
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Opens `name`, a device path or a "COM%d:" name mapped by MapPortNumber.
    // An open port is closed first. False when the device cannot be opened
    // or does not take the line settings.
    bool Open(std::string_view name);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    // False once the device has gone away (hang-up, adapter pulled out).
    bool IsAlive() const { return fd_ >= 0 && !lost_; }
    // The name as it was given to Open.
    const std::string& Name() const { return name_; }

    // Discards pending input and output.
    void Purge();
    // Writes every byte; false on any error or when the device stops taking
    // bytes for longer than a second.
    bool Write(const void* bytes, size_t count);
    // Waits up to `waitMs` for input, then reads what has arrived, at most
    // `capacity` bytes. Returns the count (0 when nothing came), or -1 when
    // the port is closed or the device has gone away.
    int Read(void* buffer, size_t capacity, int waitMs);

  private:
    int fd_ = -1;
    bool lost_ = false;
    std::string name_;
};

// The Bluetooth layer reports a connection as a port number; the link opens
// it as "COM%d:". These map such a number to the device that carries it.
void MapPortNumber(int number, std::string devicePath);
void UnmapPortNumber(int number);
// "COM%d:" becomes the mapped device path (empty when unmapped); any other
// name is a device path and comes back unchanged.
std::string ResolvePortName(std::string_view name);

}  // namespace qarn::platform

#include "gnss/gps_port.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace qarn::gnss {

int OpenGpsPort(const std::string& devicePath) {
    int port = open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (port < 0) {
        return -1;
    }
    // Not shared: nobody else may open the receiver while we read it.
    ioctl(port, TIOCEXCL);
    return port;
}

bool ConfigureGpsPort(int port) {
    termios settings{};
    if (tcgetattr(port, &settings) != 0) {
        return false;
    }
    cfmakeraw(&settings);
    settings.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    settings.c_cflag |= CS8 | CREAD | CLOCAL;
    settings.c_iflag &= ~(IXON | IXOFF | IXANY | IGNPAR | PARMRK | ISTRIP | IGNBRK | BRKINT);
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    if (cfsetispeed(&settings, B57600) != 0 || cfsetospeed(&settings, B57600) != 0 ||
        tcsetattr(port, TCSANOW, &settings) != 0) {
        return false;
    }
    // Modem lines exist on real serial devices only; a pty has none and refuses.
    int lines = TIOCM_DTR | TIOCM_RTS;
    ioctl(port, TIOCMBIS, &lines);
    tcflush(port, TCIOFLUSH);
    return true;
}

void CloseGpsPort(int port) {
    if (port < 0) {
        return;
    }
    tcflush(port, TCIOFLUSH);
    ioctl(port, TIOCNXCL);
    close(port);
}

}  // namespace qarn::gnss

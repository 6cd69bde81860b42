/*
 * Exercises SerialPort on a pseudo-terminal pair: the port opens the slave by its path while the
 * test holds the master and plays the instrument. What Write sends is collected from the master,
 * and what the test writes to the master must come out of Read. No serial hardware is needed. The
 * map of port numbers outlives a test, so the test that adds an entry also removes it.
 */
#include "platform/serial/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

namespace qarn::platform {

namespace {

// The far end of a pty pair, as the emulator holds it.
class PtyMaster {
  public:
    // The slave can be opened only after unlockpt, so the order of the calls matters. ptsname
    // returns a buffer that later calls may overwrite; `path` keeps a copy. The checks are EXPECT
    // because ASSERT returns from the function, which does not compile in a constructor.
    PtyMaster() {
        fd = ::posix_openpt(O_RDWR | O_NOCTTY);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::grantpt(fd), 0);
        EXPECT_EQ(::unlockpt(fd), 0);
        path = ::ptsname(fd);
        termios tio{};
        tcgetattr(fd, &tio);
        cfmakeraw(&tio);
        tcsetattr(fd, TCSANOW, &tio);
    }
    ~PtyMaster() { Close(); }
    // Setting fd to -1 lets a test close the master early without the destructor closing the
    // descriptor again.
    void Close() {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
    // Gives up after two seconds without input, so missing bytes show up as a failed comparison
    // and not as a hang. The result can be longer than `expected` when the last read brings more.
    std::string ReadAll(size_t expected) {
        std::string data;
        char buffer[256];
        while (data.size() < expected) {
            pollfd pfd{fd, POLLIN, 0};
            if (::poll(&pfd, 1, 2000) <= 0) {
                break;
            }
            ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            data.append(buffer, static_cast<size_t>(n));
        }
        return data;
    }
    int fd = -1;
    std::string path;
};

TEST(SerialPort, LineSettingsOfTheInstrument) {
    PtyMaster master;
    // Opened first, so the port's exclusive hold does not keep it out; it sees
    // the settings the port makes on the same line.
    int probe = ::open(master.path.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(probe, 0);
    SerialPort port;
    ASSERT_TRUE(port.Open(master.path));
    EXPECT_EQ(port.Name(), master.path);
    // The kernel lets a privileged process open a terminal despite TIOCEXCL, so the check would
    // fail for root.
    if (::geteuid() != 0) {
        EXPECT_LT(::open(master.path.c_str(), O_RDWR | O_NOCTTY), 0);  // not shared
    }
    termios tio{};
    ASSERT_EQ(tcgetattr(probe, &tio), 0);
    ::close(probe);
    EXPECT_EQ(cfgetospeed(&tio), B115200);
    EXPECT_EQ(cfgetispeed(&tio), B115200);
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_NE(tio.c_cflag & CSTOPB, 0u);
    EXPECT_EQ(tio.c_cflag & (PARENB | CRTSCTS), 0u);
    // ICRNL and INLCR would swap carriage return and newline, and OPOST could rewrite output; any
    // of them could alter the "\r\n" that ends a frame.
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | ICRNL | INLCR), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_EQ(tio.c_cc[VMIN], 0);
    EXPECT_EQ(tio.c_cc[VTIME], 0);
}

TEST(SerialPort, BytesPassUnchangedBothWays) {
    PtyMaster master;
    SerialPort port;
    ASSERT_TRUE(port.Open(master.path));

    const std::string frame = "KV7711#00000000 $0001 id CRC=1234\r\n";
    ASSERT_TRUE(port.Write(frame.data(), frame.size()));
    EXPECT_EQ(master.ReadAll(frame.size()), frame);

    // The bytes \x01 and \xff show that control characters and values above 0x7F pass untouched.
    const std::string reply = "KV7711#00000000 MODE=id=g \x01\xff CRC=ABCD\r\n";
    ASSERT_EQ(::write(master.fd, reply.data(), reply.size()), static_cast<ssize_t>(reply.size()));
    std::string got;
    char buffer[64];
    // Read hands over whatever has arrived, which may be only a piece of the reply.
    while (got.size() < reply.size()) {
        int n = port.Read(buffer, sizeof buffer, 2000);
        ASSERT_GT(n, 0);
        got.append(buffer, static_cast<size_t>(n));
    }
    EXPECT_EQ(got, reply);
    // Nothing pending: a read returns at once.
    EXPECT_EQ(port.Read(buffer, sizeof buffer, 0), 0);
}

TEST(SerialPort, PurgeDiscardsPendingInput) {
    PtyMaster master;
    SerialPort port;
    ASSERT_TRUE(port.Open(master.path));
    ASSERT_EQ(::write(master.fd, "stale", 5), 5);
    char buffer[16];
    // Let the bytes reach the slave's queue before they are thrown away.
    usleep(50000);
    port.Purge();
    // The 50 ms wait also catches bytes that would turn up shortly after the purge.
    EXPECT_EQ(port.Read(buffer, sizeof buffer, 50), 0);
}

TEST(SerialPort, DeviceThatGoesAwayFailsReadsAndWrites) {
    PtyMaster master;
    SerialPort port;
    ASSERT_TRUE(port.Open(master.path));
    master.Close();
    char buffer[16];
    // The hang-up wakes poll, so the two seconds are not waited out. This read is what marks the
    // port lost; the Write below is then refused by IsAlive without touching the device.
    EXPECT_EQ(port.Read(buffer, sizeof buffer, 2000), -1);
    EXPECT_FALSE(port.IsAlive());
    EXPECT_FALSE(port.Write("x", 1));
    port.Close();
    EXPECT_FALSE(port.IsOpen());
    // A closed port gives the same -1 as a lost one.
    EXPECT_EQ(port.Read(buffer, sizeof buffer, 0), -1);
}

TEST(SerialPort, ComNamesResolveThroughThePortMap) {
    PtyMaster master;
    MapPortNumber(7, master.path);
    EXPECT_EQ(ResolvePortName("COM7:"), master.path);
    EXPECT_EQ(ResolvePortName("COM8:"), "");
    EXPECT_EQ(ResolvePortName("/dev/ttyUSB0"), "/dev/ttyUSB0");
    // Without the colon it is not a port name and passes through as a path.
    EXPECT_EQ(ResolvePortName("COM7"), "COM7");

    SerialPort port;
    ASSERT_TRUE(port.Open("COM7:"));
    EXPECT_EQ(port.Name(), "COM7:");
    // Open closes the current port before it resolves the new name, so this failure also ends the
    // COM7: connection.
    EXPECT_FALSE(port.Open("COM8:"));
    EXPECT_FALSE(port.IsOpen());
    UnmapPortNumber(7);
    EXPECT_FALSE(port.Open("COM7:"));
    EXPECT_FALSE(port.Open("/nonexistent/tty"));
}

}  // namespace

}  // namespace qarn::platform

/*
 * Tests the address forms, the options, the emulator stack and the BlueZ stack. The stacks notify
 * from a thread of their own, so a recorder turns each notification into a line of text and the
 * tests wait for a total number of lines before they compare. The emulator test walks one link
 * through its whole life, while the BlueZ tests have to pass on machines with and without an
 * adapter.
 */
#include "platform/bluetooth/bluetooth_stack.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "platform/bluetooth/bluez_stack.h"
#include "platform/bluetooth/emulator_stack.h"
#include "platform/serial/serial_port.h"

namespace qarn::platform {

namespace {

using std::chrono::seconds;

// Records every notification in arrival order, as text.
class Recorder : public BtInquiryEvents, public BtClientEvents {
  public:
    void OnDeviceResponded(const BtAddress& address, uint32_t, std::string_view name,
                           bool connected) override {
        Add("device " + std::string(name) + (connected ? " connected" : "") + " " +
            address.ToString());
    }
    void OnInquiryComplete(bool success, int responses) override {
        Add("inquiry complete " + std::to_string(success) + " " + std::to_string(responses));
    }
    void OnDiscoveryComplete() override { Add("discovery complete"); }
    void OnStateChange(const BtAddress&, int port, int state) override {
        // Stored before the event is added, so a test woken by the event already finds its port
        // number. It is atomic because the test reads it without the mutex.
        lastPort = port;
        Add("state " + std::to_string(state));
    }

    // Waits until `count` notifications have arrived.
    std::vector<std::string> Await(size_t count) {
        std::unique_lock lock(mutex_);
        // The count is the total since the recorder was made, not the number of new events. After
        // ten seconds it gives up and returns what there is, so a missing notification fails the
        // comparison instead of hanging the test.
        arrived_.wait_for(lock, seconds(10), [&] { return events_.size() >= count; });
        return events_;
    }
    std::atomic<int> lastPort{0};

  private:
    void Add(std::string event) {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
        arrived_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<std::string> events_;
};

// A file standing in for the pty an emulator serves; removing it is the emulator quitting.
struct FakePty {
    FakePty() {
        // mkstemp writes the unique name over the six X, so this must be a writable array and not
        // a pointer to a literal.
        char name[] = "/tmp/qarn-btXXXXXX";
        int fd = ::mkstemp(name);
        EXPECT_GE(fd, 0);
        ::close(fd);
        path = name;
    }
    // The test may have removed the file already; the failing unlink is then of no consequence.
    ~FakePty() { ::unlink(path.c_str()); }
    std::string path;
};

// The leading zero byte shows that the text keeps both digits and that the number form does not
// shift the other bytes.
TEST(BluetoothAddress, NumberAndTextForms) {
    BtAddress address{{0x00, 0x1A, 0x7D, 0xDA, 0x71, 0x13}};
    EXPECT_EQ(address.ToUInt64(), 0x001A7DDA7113ull);
    EXPECT_EQ(BtAddress::FromUInt64(0x001A7DDA7113ull), address);
    EXPECT_EQ(address.ToString(), "00:1A:7D:DA:71:13");
}

TEST(BluetoothOptions, FromArgumentsAndTheirErrors) {
    BluetoothOptions options;
    EXPECT_TRUE(ParseBluetoothOption("--bluetooth=emulator", options));
    // The second option adds to the first in the same object, and an argument that is not about
    // Bluetooth leaves both as they are.
    EXPECT_TRUE(ParseBluetoothOption("--emulator-instruments=KV_PAGER#1=/dev/pts/3", options));
    EXPECT_FALSE(ParseBluetoothOption("--zoom=2", options));
    EXPECT_EQ(options.backend, "emulator");
    std::string error;
    EXPECT_NE(CreateBluetoothStack(options, error), nullptr);

    // An entry without an equals sign is refused, and the message tells the expected form.
    options.emulatorInstruments = "KV_PAGER#1";
    EXPECT_EQ(CreateBluetoothStack(options, error), nullptr);
    EXPECT_NE(error.find("NAME=PATH"), std::string::npos);
    options.backend = "widcomm";
    EXPECT_EQ(CreateBluetoothStack(options, error), nullptr);
}

TEST(EmulatedInstruments, ParsedWithStableAddresses) {
    std::vector<EmulatedInstrument> instruments;
    std::string error;
    // Empty entries between and after semicolons are skipped, and an entry is split at its first
    // equals sign, so the second path keeps its own.
    ASSERT_TRUE(ParseEmulatedInstruments("A#1=/dev/pts/1;;B#2=/tmp/x=y;", instruments, error));
    ASSERT_EQ(instruments.size(), 2u);
    EXPECT_EQ(instruments[0].name, "A#1");
    EXPECT_EQ(instruments[1].path, "/tmp/x=y");
    EXPECT_NE(instruments[0].address, instruments[1].address);
    std::vector<EmulatedInstrument> again;
    // The same name with another path gets the same address: the address depends on the name and
    // not on where the emulator serves it.
    ASSERT_TRUE(ParseEmulatedInstruments("A#1=/other", again, error));
    EXPECT_EQ(again[0].address, instruments[0].address);
    // In turn: no name, no path, no equals sign.
    for (const char* bad : {"=x", "A#1=", "A#1"}) {
        EXPECT_FALSE(ParseEmulatedInstruments(bad, again, error)) << bad;
    }
}

TEST(EmulatorStack, NotifiesInTheOrderOfARealStack) {
    FakePty pty;
    std::vector<EmulatedInstrument> instruments;
    std::string error;
    // The second instrument has a path that does not exist, which makes it out of range: the
    // inquiry below reports one device, and the discovery finds no record for it.
    ASSERT_TRUE(ParseEmulatedInstruments(
        "KV_PAGER#00000001=" + pty.path + ";KV_PAGER#00000002=/nonexistent", instruments, error));
    EmulatorBluetoothStack stack(instruments);
    Recorder recorder;
    stack.SetEvents(&recorder, &recorder);
    const BtAddress address = instruments[0].address;

    ASSERT_TRUE(stack.StartInquiry());
    // The numbers passed to Await grow through the whole test: two events from the inquiry, the
    // third from the discovery, the fourth from the connection and so on.
    auto events = recorder.Await(2);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], "device KV_PAGER#00000001 " + address.ToString());
    EXPECT_EQ(events[1], "inquiry complete 1 1");

    ASSERT_TRUE(stack.StartDiscovery(address, kServiceClassSerialPort));
    EXPECT_EQ(recorder.Await(3).back(), "discovery complete");
    DiscoveryRecord records[10];
    ASSERT_EQ(stack.ReadDiscoveryRecords(address, 10, records, kServiceClassSerialPort), 1);
    EXPECT_EQ(
        stack.ReadDiscoveryRecords(instruments[1].address, 10, records, kServiceClassSerialPort),
        0);

    ASSERT_TRUE(stack.CreateConnection(address, records[0].serviceName));
    EXPECT_EQ(recorder.Await(4).back(), "state 0");
    // Sixteen characters hold "COM", an int of up to eleven characters, the colon and the
    // terminating zero.
    char name[16];
    std::snprintf(name, sizeof name, "COM%d:", recorder.lastPort.load());
    // The port name leads to the emulator's path while the link is up; once it is removed the same
    // name resolves to nothing.
    EXPECT_EQ(ResolvePortName(name), pty.path);

    stack.RemoveConnection();
    EXPECT_EQ(recorder.Await(5).back(), "state 1");
    EXPECT_EQ(ResolvePortName(name), "");

    // The emulator quitting drops the connection too.
    ASSERT_TRUE(stack.CreateConnection(address, "Serial Port"));
    EXPECT_EQ(recorder.Await(6).back(), "state 0");
    ::unlink(pty.path.c_str());
    EXPECT_EQ(recorder.Await(7).back(), "state 1");

    // Nothing is in range now, and a radio switched off finds nothing at all.
    ASSERT_TRUE(stack.StartInquiry());
    // An inquiry that finds nobody still succeeds, with zero responses; with the radio off it does
    // not start.
    EXPECT_EQ(recorder.Await(8).back(), "inquiry complete 1 0");
    stack.RadioOff();
    EXPECT_FALSE(stack.StartInquiry());
    stack.RadioOn();
    stack.ShutDown();
    EXPECT_FALSE(stack.StartInquiry());
}

// There is no QCoreApplication here, so the stack starts no thread and its operations return false
// at once instead of waiting for one. The application object of the next test is local to it, so
// the order of the two does not matter.
TEST(BluezStack, FailsCleanlyWithoutAnApplicationObject) {
    BluezBluetoothStack stack;
    EXPECT_FALSE(stack.StartInquiry());
    EXPECT_FALSE(stack.StartDiscovery(BtAddress{}, kServiceClassSerialPort));
    EXPECT_FALSE(stack.CreateConnection(BtAddress{}, "Serial Port"));
    stack.ShutDown();
}

TEST(BluezStack, InquiryEitherFailsOrCompletes) {
    int argc = 1;
    char arg0[] = "bluetooth_stack_test";
    char* argv[] = {arg0, nullptr};
    // Qt keeps references to argc and argv, so both are declared before the application and
    // outlive it.
    QCoreApplication app(argc, argv);
    BluezBluetoothStack stack;
    Recorder recorder;
    stack.SetEvents(&recorder, &recorder);
    stack.RadioOn();
    // Whether an inquiry can start depends on the machine; both outcomes are accepted.
    if (stack.StartInquiry()) {
        // A machine with an adapter: the inquiry ends with its notification.
        auto events = recorder.Await(1);
        ASSERT_FALSE(events.empty());
        stack.StopInquiry();
    }
    DiscoveryRecord records[10];
    EXPECT_EQ(stack.ReadDiscoveryRecords(BtAddress{}, 10, records, kServiceClassSerialPort), 0);
    // Nothing is connected at this point, and these calls have to cope with that.
    stack.RemoveConnection();
    stack.RadioOff();
    stack.ReloadStack();
    // The recorder is declared after the stack and so destroyed before it; shutting down first
    // makes sure no notification reaches it afterwards.
    stack.ShutDown();
}

}  // namespace

}  // namespace qarn::platform

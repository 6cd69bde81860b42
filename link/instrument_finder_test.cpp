/*
 * Drives the connection path from search to identity query against a scripted stack, then against
 * the emulator. FakeStack only queues its notifications; its own thread delivers them, so Connect
 * has to wait for them across threads. The fixture replaces the framed exchange with canned
 * identity answers, while the port still opens a real pseudo-terminal reached through a mapped
 * port number. Tests fill in devices and the instrument list, call Connect or ConnectSelected, and
 * then compare the result code, the settings and the stack's call log. One test feeds state
 * changes straight to the port, with no stack at all.
 */
#include "link/instrument_finder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "link/framed_exchange.h"
#include "link/pty_instrument.h"
#include "platform/bluetooth/emulator_stack.h"
#include "state/program_state.h"

namespace qarn::link {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Shows up in the settings as COM9:, and is mapped to the fixture's pseudo-terminal before each
// connection notice.
constexpr int kFakePortNumber = 9;

struct FakeDevice {
    platform::BtAddress address;
    std::string name;
    bool connected = false;
    int records = 1;  // serial port records its discovery returns
};

platform::BtAddress Address(uint8_t last) {
    return platform::BtAddress{{0x00, 0x1A, 0x7D, 0xDA, 0x71, last}};
}

// A scripted Bluetooth stack: answers each operation with the notifications
// a real one sends, from a thread of its own, and logs the operations.
class FakeStack : public platform::BluetoothStack {
  public:
    // The script, set by a test before it calls Connect; the stack thread reads these fields
    // without the lock.
    std::vector<FakeDevice> devices;
    bool inquiryStarts = true;
    int connectState = platform::kBtConnected;
    std::string portPath;  // device behind the port a connection yields

    FakeStack() : thread_([this] { Run(); }) {}
    ~FakeStack() override { ShutDown(); }

    std::vector<std::string> Calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    int Count(const std::string& call) {
        auto calls = Calls();
        return static_cast<int>(std::count(calls.begin(), calls.end(), call));
    }
    // Delivers a state change and returns once it has been handled.
    void SendStateChange(const platform::BtAddress& address, int port, int state) {
        std::promise<void> done;
        // The task refers to locals of this call, which works only because the call waits for it.
        // Called from the stack thread itself, or after ShutDown, it would wait for ever.
        Post([&] {
            client_->OnStateChange(address, port, state);
            done.set_value();
        });
        done.get_future().wait();
    }

    void SetEvents(platform::BtInquiryEvents* inquiry, platform::BtClientEvents* client) override {
        inquiry_ = inquiry;
        client_ = client;
    }
    bool StartInquiry() override {
        Log("StartInquiry");
        if (!inquiryStarts) {
            return false;
        }
        Post([this] {
            for (const auto& device : devices) {
                inquiry_->OnDeviceResponded(device.address, 0x1F00, device.name, device.connected);
            }
            // Posted as one task: every device is reported before the end of the inquiry, and the
            // count includes devices the finder's filter drops.
            inquiry_->OnInquiryComplete(true, static_cast<int>(devices.size()));
        });
        return true;
    }
    void StopInquiry() override { Log("StopInquiry"); }
    bool StartDiscovery(const platform::BtAddress& address, uint16_t serviceClass) override {
        Log("StartDiscovery " + address.ToString());
        EXPECT_EQ(serviceClass, platform::kServiceClassSerialPort);
        Post([this] { inquiry_->OnDiscoveryComplete(); });
        return true;
    }
    // Called by the finder from inside OnDiscoveryComplete, on the stack thread. An address that
    // is not in the script yields 0 records, which the finder treats as a failed discovery.
    int ReadDiscoveryRecords(const platform::BtAddress& address, int capacity,
                             platform::DiscoveryRecord* records, uint16_t) override {
        for (const auto& device : devices) {
            if (device.address == address) {
                const int count = std::min(capacity, device.records);
                for (int i = 0; i < count; ++i) {
                    records[i] = {i == 0 ? "Serial Port" : "Other", i + 1};
                }
                return count;
            }
        }
        return 0;
    }
    bool CreateConnection(const platform::BtAddress& address,
                          std::string_view serviceName) override {
        Log("CreateConnection " + address.ToString() + " " + std::string(serviceName));
        // The address is copied, as the task outlives this call. The port number is mapped before
        // the notice goes out, because the port opens its device by that number.
        Post([this, address] {
            platform::MapPortNumber(kFakePortNumber, portPath);
            client_->OnStateChange(address, kFakePortNumber, connectState);
        });
        return true;
    }
    void RemoveConnection() override { Log("RemoveConnection"); }
    void RadioOff() override { Log("RadioOff"); }
    void RadioOn() override { Log("RadioOn"); }
    void ReloadStack() override { Log("ReloadStack"); }
    // Runs twice in the fixture, first from the finder's destructor and then from this class's
    // own; joinable() lets the second call pass without joining again.
    void ShutDown() override {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        if (thread_.joinable()) {
            thread_.join();
        }
    }

  private:
    void Log(std::string call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }
    void Post(std::function<void()> task) {
        {
            std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
        }
        wake_.notify_one();
    }
    // Tasks run in order with the mutex released, because they call back into Log and Post:
    // OnDiscoveryComplete leads to CreateConnection, and a held std::mutex would deadlock there.
    // Once stopping, the queue is still emptied before the thread ends, and that includes tasks
    // posted by the last ones.
    void Run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
            if (tasks_.empty()) {
                return;
            }
            auto task = std::move(tasks_.front());
            tasks_.pop_front();
            lock.unlock();
            task();
            lock.lock();
        }
    }

    platform::BtInquiryEvents* inquiry_ = nullptr;
    platform::BtClientEvents* client_ = nullptr;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    std::vector<std::string> calls_;
    bool stopping_ = false;
    // Declared last, so the mutex, the queue and the flag exist before Run starts to use them.
    std::thread thread_;
};

// Answers the identity query with a scripted payload.
class IdentityExchanger : public Exchanger {
  public:
    // The first space belongs to the marker the identity query looks for; the second starts the
    // crc ending of a reply.
    std::optional<std::string> reply = "id=g  crc";
    std::vector<std::string> commands;
    Reply Exchange(std::string_view command, int) override {
        commands.emplace_back(command);
        return reply;
    }
};

class FinderTest : public ::testing::Test {
  protected:
    void SetUp() override { stack.portPath = instrument.Path(); }

    // The members are destroyed in reverse: the finder goes first and stops the stack thread while
    // the port it notifies still exists. The handler returns an empty string, as the identity
    // comes from IdentityExchanger and the terminal only has to open.
    PtyInstrument instrument{[](std::string_view) { return std::string(); }};
    state::ProgramState program;
    FakeStack stack;
    CInstrumentPort port{program};
    IdentityExchanger identity;
    CInstrumentFinder finder{stack, port, identity, program};
};

TEST_F(FinderTest, MarkerInUpperCaseIsAcceptedAndTheConnectionMade) {
    stack.devices = {{Address(0x13), "KV_PAGER#00000001"}};
    program.settings.deviceList = u"KV_PAGER#00000001\r\n";

    EXPECT_EQ(finder.Connect(), state::kKindGamma);
    EXPECT_EQ(program.settings.deviceName, u"KV_PAGER#00000001");
    EXPECT_EQ(program.settings.port, u"COM9:");
    EXPECT_TRUE(port.Connected());
    EXPECT_EQ(identity.commands, std::vector<std::string>{"id"});
    // Bytes 0 to 3 little-endian in "BT AddrLo", 4 and 5 in "BT AddrHi".
    EXPECT_EQ(program.settings.btAddrLo, 0xDA7D1A00u);
    EXPECT_EQ(program.settings.btAddrHi, 0x1371u);
    EXPECT_TRUE(finder.ReconnectByAddress());
    EXPECT_EQ(stack.Count("CreateConnection 00:1A:7D:DA:71:13 Serial Port"), 1);
    // The radio is reset before the search, in this order.
    auto calls = stack.Calls();
    // Later entries come from the inquiry's end and the discovery, so only the first six calls are
    // compared. Closing the port comes earlier still but is not a stack call.
    std::vector<std::string> restart(calls.begin(), calls.begin() + 6);
    EXPECT_EQ(restart, (std::vector<std::string>{"RemoveConnection", "RadioOff", "ReloadStack",
                                                 "RadioOn", "StopInquiry", "StartInquiry"}));
}

TEST_F(FinderTest, NamesFilteredByMarkerHashConnectionAndRepeats) {
    stack.devices = {
        {Address(1), "KV_PAGER 00000001"},        // no "#"
        {Address(2), "kv7711#00000002"},          // no marker
        {Address(3), "kv_pager#00000003", true},  // already connected
        {Address(4), "Kv_Pager#00000004"},        // kept
        {Address(5), "Kv_Pager#00000004"},        // same name again
    };
    // The first two devices are listed on purpose: if the filter let one through, it would match
    // and Connect would not report not found. The one kept device is not listed.
    program.settings.deviceList = u"KV_PAGER 00000001\r\nkv7711#00000002\r\n";
    EXPECT_EQ(finder.Connect(), kConnectNotFound);
    EXPECT_EQ(finder.FoundCount(), 1);
    EXPECT_EQ(finder.FoundName(0), "Kv_Pager#00000004");
    EXPECT_EQ(stack.Count("StartDiscovery 00:1A:7D:DA:71:04"), 0);
}

TEST_F(FinderTest, DevicesBeyondTheTwentiethAreIgnored) {
    for (int i = 0; i < 25; ++i) {
        char name[32];
        // Names run from 00000100 to 00000124. The first twenty, up to 00000119, fill the table,
        // so the listed 00000124 is never stored and cannot match.
        std::snprintf(name, sizeof name, "KV_PAGER#%08d", 100 + i);
        stack.devices.push_back({Address(static_cast<uint8_t>(i)), name});
    }
    program.settings.deviceList = u"KV_PAGER#00000124\r\n";  // the 25th
    EXPECT_EQ(finder.Connect(), kConnectNotFound);
    EXPECT_EQ(finder.FoundCount(), CInstrumentFinder::kMaxDevices);
}

TEST_F(FinderTest, TwoListedInstrumentsLetTheUserChoose) {
    stack.devices = {{Address(1), "KV_PAGER#00000001"}, {Address(2), "KV_PAGER#00000002"}};
    program.settings.deviceList = u"KV_PAGER#00000001\r\nKV_PAGER#00000002\r\n";
    EXPECT_EQ(finder.Connect(), kConnectChoose);
    EXPECT_EQ(stack.Count("StartDiscovery 00:1A:7D:DA:71:01"), 0);

    const int inquiries = stack.Count("StartInquiry");
    // Index 1 is the second device reported; the choice works on the results kept from the search
    // above.
    EXPECT_EQ(finder.ConnectSelected(1), state::kKindGamma);
    EXPECT_EQ(stack.Count("StartInquiry"), inquiries);  // no new search
    EXPECT_EQ(stack.Count("StartDiscovery 00:1A:7D:DA:71:02"), 1);
    EXPECT_EQ(program.settings.deviceName, u"KV_PAGER#00000002");
    EXPECT_EQ(program.settings.deviceList, u"KV_PAGER#00000001\r\nKV_PAGER#00000002\r\n");
}

TEST_F(FinderTest, UnlistedInstrumentGivesSevenAndChoosingItAddsItToTheList) {
    stack.devices = {{Address(7), "KV_PAGER#00000007"}};
    program.settings.deviceList = u"KV_PAGER#00000001\r\n";
    EXPECT_EQ(finder.Connect(), kConnectNotFound);
    // Bad indexes are refused before the settings or the selection change, and the search result
    // stays usable for the valid choice after them.
    EXPECT_EQ(finder.ConnectSelected(-1), kConnectFailed);
    EXPECT_EQ(finder.ConnectSelected(1), kConnectFailed);  // beyond the devices found
    EXPECT_EQ(finder.ConnectSelected(0), state::kKindGamma);
    EXPECT_EQ(program.settings.deviceList, u"KV_PAGER#00000001\r\nKV_PAGER#00000007\r\n");
    EXPECT_EQ(program.settings.deviceName, u"KV_PAGER#00000007");
}

TEST_F(FinderTest, DiscoveryWithoutExactlyOneRecordEndsTheAttemptAtOnce) {
    // Two records reach the finder as a count of 2, none as 0; both set the port's failure flag,
    // which the waiting thread sees at its next check.
    for (int records : {0, 2}) {
        SCOPED_TRACE(records);
        stack.devices = {{Address(1), "KV_PAGER#00000001", false, records}};
        program.settings.deviceList = u"KV_PAGER#00000001\r\n";
        const auto start = Clock::now();
        EXPECT_EQ(finder.Connect(), kConnectFailed);
        // Far above the 400 ms of radio pauses and the polling steps, so a slow machine passes,
        // yet half of one full wait.
        EXPECT_LT(Clock::now() - start, seconds(15));  // not the 30 s of the waits
        EXPECT_EQ(stack.Count("CreateConnection 00:1A:7D:DA:71:01 Serial Port"), 0);
        EXPECT_FALSE(port.Connected());
    }
}

TEST_F(FinderTest, RefusedConnectionEndsTheAttemptAtOnce) {
    stack.devices = {{Address(1), "KV_PAGER#00000001"}};
    // The link is refused after a good discovery: the port was not connected yet, so this state
    // counts as a failure and not as a lost link.
    stack.connectState = platform::kBtDisconnected;
    program.settings.deviceList = u"KV_PAGER#00000001\r\n";
    const auto start = Clock::now();
    EXPECT_EQ(finder.Connect(), kConnectFailed);
    EXPECT_LT(Clock::now() - start, seconds(15));
    EXPECT_FALSE(finder.ReconnectByAddress());
}

TEST_F(FinderTest, InquiryThatDoesNotStartFails) {
    stack.inquiryStarts = false;
    EXPECT_EQ(finder.Connect(), kConnectFailed);
}

TEST_F(FinderTest, ReconnectByStoredAddressSkipsTheInquiry) {
    StoreAddress(Address(0x42), program.settings.btAddrLo, program.settings.btAddrHi);
    program.settings.deviceName = u"KV_PAGER#00000042";
    // Still needed without an inquiry, since discovery looks up its record count here by address.
    stack.devices = {{Address(0x42), "KV_PAGER#00000042"}};
    finder.SetReconnectByAddress(true);

    // The gm answer with simple mode set also shows the mode switch, from simple to advanced, on
    // the reconnect path.
    identity.reply = "id=gm  crc";
    program.settings.programMode = state::kSimpleMode;
    EXPECT_EQ(finder.Connect(), state::kKindGm);
    EXPECT_EQ(program.settings.programMode, state::kAdvancedMode);
    EXPECT_EQ(stack.Count("StartInquiry"), 0);
    EXPECT_EQ(stack.Count("StartDiscovery 00:1A:7D:DA:71:42"), 1);
    EXPECT_EQ(program.settings.deviceName, u"KV_PAGER#00000042");
}

TEST_F(FinderTest, StateChangesForAnotherAddressAreIgnored) {
    stack.devices = {{Address(1), "KV_PAGER#00000001"}};
    program.settings.deviceList = u"KV_PAGER#00000001\r\n";
    ASSERT_EQ(finder.Connect(), state::kKindGamma);
    program.instrumentMode = state::kModeSearch;

    stack.SendStateChange(Address(2), kFakePortNumber, platform::kBtDisconnected);
    port.ServiceStackEvents();
    EXPECT_TRUE(port.Connected());
    EXPECT_EQ(program.instrumentMode, state::kModeSearch);

    stack.SendStateChange(Address(1), kFakePortNumber, platform::kBtDisconnected);
    // The mark is dropped in the notification itself; ServiceStackEvents has not run in between.
    EXPECT_FALSE(port.Connected());
    // The next write notices the lost link: mode 0, the stale port closed.
    EXPECT_FALSE(port.Write("x", 1));
    EXPECT_EQ(program.instrumentMode, state::kModeNone);
}

TEST(InstrumentPort, StateChangeRules) {
    state::ProgramState program;
    PtyInstrument first{[](std::string_view) { return std::string(); }};
    PtyInstrument second{[](std::string_view) { return std::string(); }};
    platform::MapPortNumber(11, first.Path());
    platform::MapPortNumber(12, second.Path());
    CInstrumentPort port(program);
    port.SetPeer(Address(1));

    // Not connected: a refusal of any kind is a failure; another address is no business of ours.
    for (int state : {static_cast<int>(platform::kBtDisconnected), 5}) {
        port.ClearFailure();
        // Called directly, so the test thread plays the stack's part here and the connecting
        // thread's part in ServiceStackEvents.
        port.OnStateChange(Address(1), 11, state);
        port.ServiceStackEvents();
        EXPECT_TRUE(port.Failed());
        EXPECT_FALSE(port.Connected());
    }
    port.ClearFailure();
    port.OnStateChange(Address(2), 11, platform::kBtConnected);
    port.ServiceStackEvents();
    EXPECT_FALSE(port.Connected());

    // Connected: the port of the connection is opened and named in "Port".
    port.OnStateChange(Address(1), 11, platform::kBtConnected);
    port.ServiceStackEvents();
    EXPECT_TRUE(port.Connected());
    EXPECT_EQ(program.settings.port, u"COM11:");
    // A new port while connected replaces the open one.
    port.OnStateChange(Address(1), 12, platform::kBtConnected);
    port.ServiceStackEvents();
    EXPECT_TRUE(port.Connected());
    EXPECT_EQ(program.settings.port, u"COM12:");
    EXPECT_FALSE(port.Failed());

    // Disconnected: the mark goes, the instrument mode becomes 0.
    program.instrumentMode = state::kModeDoseRate;
    port.OnStateChange(Address(1), 12, platform::kBtDisconnected);
    EXPECT_FALSE(port.Connected());
    port.ServiceStackEvents();
    EXPECT_EQ(program.instrumentMode, state::kModeNone);
    // Unlike a refusal before the connection, losing an established link does not set the failure
    // flag.
    EXPECT_FALSE(port.Failed());

    // A port number that leads nowhere fails the connection.
    port.OnStateChange(Address(1), 13, platform::kBtConnected);
    port.ServiceStackEvents();
    EXPECT_FALSE(port.Connected());
    EXPECT_TRUE(port.Failed());
    platform::UnmapPortNumber(11);
    platform::UnmapPortNumber(12);
}

// The whole connection path on the emulator backend: inquiry, discovery,
// connection, and the identity query framed over the emulated instrument's pty.
TEST(EmulatorPath, ConnectFindsTheEmulatedInstrumentAndAsksWhoItIs) {
    state::ProgramState program;
    PtyInstrument emulated([](std::string_view request) {
        // Replies only to an identity request addressed to this name. The name is unset when the
        // exchange is built and filled in by Connect, so a reply also shows that the exchange
        // reads the current setting.
        if (request.starts_with("KV_PAGER#00000005 ") && request.find(" id CRC=") != request.npos) {
            return ReplyFrame("KV_PAGER#00000005", " ", "id=gn ");
        }
        return std::string();
    });
    std::vector<platform::EmulatedInstrument> instruments;
    std::string error;
    // The second instrument leads to a path that does not exist. It is listed as well, so if the
    // inquiry reported it, Connect would return a choice of two.
    ASSERT_TRUE(platform::ParseEmulatedInstruments(
        "KV_PAGER#00000005=" + emulated.Path() + ";KV_PAGER#00000006=/nonexistent/pty", instruments,
        error));
    platform::EmulatorBluetoothStack stack(instruments);
    CInstrumentPort port(program);
    FramedExchange exchange(port, program.settings.deviceName);
    CInstrumentFinder finder(stack, port, exchange, program);
    program.settings.deviceList = u"KV_PAGER#00000005\r\nKV_PAGER#00000006\r\n";

    EXPECT_EQ(finder.Connect(), state::kKindGammaNeutron);
    EXPECT_EQ(finder.FoundCount(), 1);
    EXPECT_EQ(program.settings.deviceName, u"KV_PAGER#00000005");
    EXPECT_EQ(exchange.Sequence(), 1);

    // Next time straight to the stored address.
    ASSERT_TRUE(finder.ReconnectByAddress());
    EXPECT_EQ(finder.Connect(), state::kKindGammaNeutron);
    EXPECT_EQ(exchange.Sequence(), 2);

    // The emulator goes away: the exchange fails at once instead of waiting.
    emulated.Close();
    const auto start = Clock::now();
    EXPECT_FALSE(exchange.Exchange("info", 2000).has_value());
    EXPECT_LT(Clock::now() - start, milliseconds(2000));
}

}  // namespace

}  // namespace qarn::link

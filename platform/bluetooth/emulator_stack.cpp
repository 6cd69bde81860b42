/*
 * Plays a Bluetooth stack over a fixed list of instruments, each a name and a pty path. Requests
 * check the state under mutex_ and queue a task; the stack's one thread runs the tasks in order
 * and calls the receivers with the mutex released. While the queue is idle, that thread also
 * checks whether the connected pty is still there. Code that already holds mutex_ calls the Locked
 * methods, which queue directly, because Post takes the mutex itself.
 */
#include "platform/bluetooth/emulator_stack.h"

#include "platform/bluetooth/bluetooth_log.h"

#include <unistd.h>

#include <chrono>

#include "platform/serial/serial_port.h"

namespace qarn::platform {

namespace {

// Port numbers of the emulated connections: one per listed instrument.
constexpr int kFirstPortNumber = 40;
// Uncategorised major device class.
constexpr uint32_t kDeviceClass = 0x1F00;
// How often a connected instrument's pty is checked for being gone.
constexpr auto kWatchInterval = std::chrono::milliseconds(250);

// Equal names give equal addresses, and Find then returns the first of them in the list.
BtAddress AddressForName(std::string_view name) {
    // FNV-1a over the name; the top byte marks the address as made up.
    uint64_t hash = 0xCBF29CE484222325ull;
    for (char ch : name) {
        // char may be signed: without the cast a byte such as 0xC3 would sign-extend and flip the
        // hash's upper bits as well.
        hash = (hash ^ static_cast<uint8_t>(ch)) * 0x100000001B3ull;
    }
    BtAddress address = BtAddress::FromUInt64(hash & 0xFFFFFFFFFFFFull);
    address.bytes[0] = 0xE1;
    return address;
}

// Checks that the path exists and that this process may read and write it; the pty is not opened.
bool InRange(const EmulatedInstrument& instrument) {
    return ::access(instrument.path.c_str(), R_OK | W_OK) == 0;
}

}  // namespace

// Empty entries are skipped, so "A=/x;;B=/y" gives two instruments. Parsing stops at the first
// malformed entry, and those read before it stay in the output. An empty list succeeds with no
// instruments.
bool ParseEmulatedInstruments(std::string_view list, std::vector<EmulatedInstrument>& instruments,
                              std::string& error) {
    instruments.clear();
    while (!list.empty()) {
        size_t end = list.find(';');
        std::string_view entry = list.substr(0, end);
        // Without the npos case, end + 1 would wrap to 0 and the last entry would be parsed
        // forever.
        list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
        if (entry.empty()) {
            continue;
        }
        // The first '=' splits the entry, so a path may contain '=' but a name may not.
        size_t equals = entry.find('=');
        if (equals == std::string_view::npos || equals == 0 || equals + 1 == entry.size()) {
            error = "emulated instrument \"" + std::string(entry) + "\" is not NAME=PATH";
            return false;
        }
        EmulatedInstrument instrument;
        instrument.name = std::string(entry.substr(0, equals));
        instrument.path = std::string(entry.substr(equals + 1));
        instrument.address = AddressForName(instrument.name);
        instruments.push_back(std::move(instrument));
    }
    return true;
}

// thread_ is declared last and so starts last: Run already uses the mutex, the queue and the
// flags.
EmulatorBluetoothStack::EmulatorBluetoothStack(std::vector<EmulatedInstrument> instruments)
    : instruments_(std::move(instruments)), thread_([this] { Run(); }) {}

EmulatorBluetoothStack::~EmulatorBluetoothStack() {
    ShutDown();
}

void EmulatorBluetoothStack::SetEvents(BtInquiryEvents* inquiry, BtClientEvents* client) {
    std::lock_guard lock(mutex_);
    inquiryEvents_ = inquiry;
    clientEvents_ = client;
}

// Callers must not hold mutex_. Once the stack is stopping, tasks are dropped silently.
void EmulatorBluetoothStack::Post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) {
            return;
        }
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void EmulatorBluetoothStack::Run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (tasks_.empty()) {
            // A timeout, a notify and a spurious wake-up are all handled alike: the connection is
            // checked, then the loop looks at the flag and the queue again.
            wake_.wait_for(lock, kWatchInterval);
            WatchConnectionLocked();
            continue;
        }
        // Taken off the queue before unlocking, since other threads may add to the queue or clear
        // it while the task runs.
        auto task = std::move(tasks_.front());
        tasks_.pop_front();
        // Notifications run unlocked: their receivers call back into the stack.
        lock.unlock();
        task();
        lock.lock();
    }
}

const EmulatedInstrument* EmulatorBluetoothStack::Find(const BtAddress& address) const {
    for (const auto& instrument : instruments_) {
        if (instrument.address == address) {
            return &instrument;
        }
    }
    return nullptr;
}

bool EmulatorBluetoothStack::StartInquiry() {
    std::unique_lock lock(mutex_);
    if (stopping_ || !radioOn_) {
        qCInfo(lcBluetooth, "emulated inquiry could not start: the radio is off");
        return false;
    }
    qCInfo(lcBluetooth, "emulated inquiry over %zu instruments", instruments_.size());
    // The task keeps this number and compares it later. StopInquiry, RadioOff and a newer
    // StartInquiry raise the counter: if two inquiries start as 1 and 2 before the first task
    // runs, task 1 finds 2, reports nothing and does not complete.
    const unsigned generation = ++inquiryGeneration_;
    // Post locks mutex_ itself, so it must be free here.
    lock.unlock();
    Post([this, generation] {
        int responses = 0;
        for (const auto& instrument : instruments_) {
            // Locked afresh for each instrument, so that a stop made during a callback takes
            // effect before the next response.
            std::unique_lock lock(mutex_);
            if (generation != inquiryGeneration_ || !InRange(instrument)) {
                continue;
            }
            auto* events = inquiryEvents_;
            const bool connected = connected_ == &instrument;
            lock.unlock();
            if (events != nullptr) {
                events->OnDeviceResponded(instrument.address, kDeviceClass, instrument.name,
                                          connected);
                ++responses;
            }
        }
        std::unique_lock lock(mutex_);
        if (generation != inquiryGeneration_) {
            return;  // stopped: a stopped inquiry does not complete
        }
        auto* events = inquiryEvents_;
        lock.unlock();
        if (events != nullptr) {
            events->OnInquiryComplete(true, responses);
        }
    });
    return true;
}

void EmulatorBluetoothStack::StopInquiry() {
    std::lock_guard lock(mutex_);
    ++inquiryGeneration_;
}

// True means only that the search was queued. An unknown address, another service class or a
// missing pty still completes, with an empty record list.
bool EmulatorBluetoothStack::StartDiscovery(const BtAddress& address, uint16_t serviceClass) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_ || !radioOn_) {
            return false;
        }
    }
    Post([this, address, serviceClass] {
        std::vector<DiscoveryRecord> records;
        const EmulatedInstrument* instrument = Find(address);
        if (instrument != nullptr && serviceClass == kServiceClassSerialPort &&
            InRange(*instrument)) {
            records.push_back({"Serial Port", 1});
        }
        std::unique_lock lock(mutex_);
        // Stored before the notification, so the receiver can call ReadDiscoveryRecords from
        // inside OnDiscoveryComplete. A repeated discovery replaces the earlier result.
        discovered_[address.ToUInt64()] = std::move(records);
        auto* events = inquiryEvents_;
        lock.unlock();
        if (events != nullptr) {
            events->OnDiscoveryComplete();
        }
    });
    return true;
}

// Copies at most `capacity` records from the last finished discovery of this address and returns
// how many; 0 if there was none.
int EmulatorBluetoothStack::ReadDiscoveryRecords(const BtAddress& address, int capacity,
                                                 DiscoveryRecord* records, uint16_t serviceClass) {
    std::lock_guard lock(mutex_);
    auto it = discovered_.find(address.ToUInt64());
    if (it == discovered_.end() || serviceClass != kServiceClassSerialPort) {
        return 0;
    }
    int count = 0;
    for (const auto& record : it->second) {
        if (count == capacity) {
            break;
        }
        records[count++] = record;
    }
    return count;
}

// True means the request was accepted; the outcome arrives through OnStateChange, as disconnected
// with port 0 if the pty is out of reach. The service name only has to be non-empty.
bool EmulatorBluetoothStack::CreateConnection(const BtAddress& address,
                                              std::string_view serviceName) {
    // Needs no lock: instruments_ is const, which also keeps the pointers into it valid for the
    // queued task.
    const EmulatedInstrument* instrument = Find(address);
    {
        std::lock_guard lock(mutex_);
        if (stopping_ || !radioOn_ || instrument == nullptr || serviceName.empty()) {
            qCInfo(lcBluetooth, "emulated connection refused");
            return false;
        }
    }
    qCInfo(lcBluetooth, "emulated connection to %s", instrument->name.c_str());
    Post([this, instrument] {
        std::unique_lock lock(mutex_);
        if (connected_ != nullptr && connected_ != instrument) {
            DropConnectionLocked();
        }
        auto* events = clientEvents_;
        int port = 0;
        int state = kBtDisconnected;
        if (InRange(*instrument)) {
            // The port follows from the position in the list: the third instrument gets 40 + 2 =
            // 42. It is mapped before the receiver hears of it.
            port = kFirstPortNumber + static_cast<int>(instrument - instruments_.data());
            MapPortNumber(port, instrument->path);
            connected_ = instrument;
            connectedPort_ = port;
            state = kBtConnected;
        }
        lock.unlock();
        if (events != nullptr) {
            events->OnStateChange(instrument->address, port, state);
        }
    });
    return true;
}

void EmulatorBluetoothStack::DropConnectionLocked() {
    if (connected_ == nullptr) {
        return;
    }
    // Copied first, because the fields are reset below while the notification runs later. With
    // connected_ cleared, a second drop does nothing, so a connection is reported lost once.
    const BtAddress address = connected_->address;
    const int port = connectedPort_;
    UnmapPortNumber(port);
    connected_ = nullptr;
    connectedPort_ = 0;
    auto* events = clientEvents_;
    if (events == nullptr) {
        return;
    }
    // Told from the stack's thread, like every other notification.
    tasks_.push_back(
        [events, address, port] { events->OnStateChange(address, port, kBtDisconnected); });
    wake_.notify_one();
}

void EmulatorBluetoothStack::WatchConnectionLocked() {
    if (connected_ != nullptr && !InRange(*connected_)) {
        DropConnectionLocked();
    }
}

void EmulatorBluetoothStack::RemoveConnection() {
    std::lock_guard lock(mutex_);
    if (!stopping_) {
        DropConnectionLocked();
    }
}

// Raising the generation ends a running inquiry without a completion, just as StopInquiry does.
void EmulatorBluetoothStack::RadioOff() {
    std::lock_guard lock(mutex_);
    radioOn_ = false;
    ++inquiryGeneration_;
    if (!stopping_) {
        DropConnectionLocked();
    }
}

void EmulatorBluetoothStack::RadioOn() {
    std::lock_guard lock(mutex_);
    radioOn_ = true;
}

// Forgets the discovery results only; the connection, the radio state and a running inquiry stay
// as they are.
void EmulatorBluetoothStack::ReloadStack() {
    std::lock_guard lock(mutex_);
    discovered_.clear();
}

// Unmaps the port without a notification and discards waiting tasks. A task already running is
// waited for, so call this from a thread other than the stack's own. Later calls return at once,
// which lets the destructor follow an explicit shutdown.
void EmulatorBluetoothStack::ShutDown() {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) {
            return;
        }
        if (connected_ != nullptr) {
            UnmapPortNumber(connectedPort_);
            connected_ = nullptr;
        }
        stopping_ = true;
        inquiryEvents_ = nullptr;
        clientEvents_ = nullptr;
        tasks_.clear();
    }
    // mutex_ is released by now; Run needs it to see stopping_ and leave, so joining under the
    // lock would hang.
    wake_.notify_one();
    if (thread_.joinable()) {
        thread_.join();
    }
}

}  // namespace qarn::platform

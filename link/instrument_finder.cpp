/*
 * Brings up a Bluetooth link in stages that are split over two threads. The connecting thread
 * resets the radio, starts an inquiry, picks a device by the user's list, starts service discovery
 * and then polls flags; the stack's thread fills the device table, raises those flags and asks for
 * the connection once discovery has returned its records. The two meet in atomics: a table slot is
 * written before the count that covers it, and the selected index is set before discovery starts.
 * After a successful connection the stored address lets the next attempt skip the inquiry.
 */
#include "link/instrument_finder.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "link/commands.h"
#include "state/program_state.h"

namespace qarn::link {

namespace {

constexpr int kRadioPauseMs = 100;
// The inquiry's end is a flag its notification sets: looked at as often as
// the other waits look at theirs, so that an inquiry that ends at once (an
// instrument nearby, the emulator) costs no dead time.
constexpr int kInquiryCheckMs = 100;
constexpr int kConnectCheckMs = 100;
constexpr int kWaitLimitMs = 30000;

std::u16string Widen(std::string_view text) {
    std::u16string wide;
    wide.reserve(text.size());
    for (char ch : text) {
        // A negative char would otherwise be sign-extended: byte 0xE9 has to become 0x00E9, not
        // 0xFFE9.
        wide.push_back(static_cast<unsigned char>(ch));
    }
    return wide;
}

// Keeps the low byte of each unit, which undoes Widen exactly; a character above 0xFF loses its
// upper half.
std::string Narrow(const std::u16string& text) {
    std::string narrow;
    narrow.reserve(text.size());
    for (char16_t ch : text) {
        narrow.push_back(static_cast<char>(ch));
    }
    return narrow;
}

}  // namespace

void StoreAddress(const platform::BtAddress& address, uint32_t& addrLo, uint32_t& addrHi) {
    const auto& b = address.bytes;
    // The casts come before the shifts, as a byte of 0x80 or more shifted by 24 as an int would
    // run into the sign bit. 00:1A:7D:DA:71:13 gives addrLo 0xDA7D1A00 and addrHi 0x1371.
    addrLo = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
             static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
    addrHi = static_cast<uint32_t>(b[4]) | static_cast<uint32_t>(b[5]) << 8;
}

platform::BtAddress StoredAddress(uint32_t addrLo, uint32_t addrHi) {
    platform::BtAddress address;
    for (int i = 0; i < 4; ++i) {
        address.bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(addrLo >> (8 * i));
    }
    address.bytes[4] = static_cast<uint8_t>(addrHi);
    address.bytes[5] = static_cast<uint8_t>(addrHi >> 8);
    return address;
}

CInstrumentFinder::CInstrumentFinder(platform::BluetoothStack& stack, CInstrumentPort& port,
                                     Exchanger& exchange, state::ProgramState& program)
    : stack_(stack), port_(port), exchange_(exchange), program_(program) {
    // Two receivers share the stack: inquiry and discovery notifications come to this object,
    // connection state changes go to the port.
    stack_.SetEvents(this, &port_);
}

CInstrumentFinder::~CInstrumentFinder() {
    stack_.ShutDown();
}

std::string CInstrumentFinder::FoundName(int index) const {
    if (index < 0 || index >= foundCount_) {
        return {};
    }
    const auto& name = names_[static_cast<size_t>(index)];
    return std::string(name.data(), strnlen(name.data(), name.size()));
}

platform::BtAddress CInstrumentFinder::FoundAddress(int index) const {
    if (index < 0 || index >= foundCount_) {
        return {};
    }
    return addresses_[static_cast<size_t>(index)];
}

bool CInstrumentFinder::RestartSearch() {
    port_.ClosePort();
    stack_.RemoveConnection();
    Pause(kRadioPauseMs);
    stack_.RadioOff();
    Pause(kRadioPauseMs);
    stack_.ReloadStack();
    Pause(kRadioPauseMs);
    stack_.RadioOn();

    // Cleared before StartInquiry, because its notifications may arrive on the other thread at
    // once and would be wiped out by a later reset.
    foundCount_ = 0;
    selected_ = -1;
    inquiryComplete_ = false;
    port_.ClearConnected();
    stack_.StopInquiry();
    Pause(kRadioPauseMs);

    if (reconnectByAddress_) {
        return true;
    }
    return stack_.StartInquiry();
}

template <typename Done>
bool CInstrumentFinder::WaitUnlessFailed(Done done, int stepMs, int limitMs) {
    // Failure is checked before success, and both once more at the limit: 100 ms steps up to 30000
    // give 301 checks and 300 pauses. Only the pauses count as time, not what done() itself takes.
    for (int waited = 0;; waited += stepMs) {
        if (port_.Failed()) {
            return false;
        }
        if (done()) {
            return true;
        }
        if (waited >= limitMs) {
            return false;
        }
        Pause(stepMs);
    }
}

int CInstrumentFinder::Connect() {
    if (!RestartSearch()) {
        inquiryComplete_ = true;
        return kConnectFailed;
    }
    state::Settings& settings = program_.settings;
    if (reconnectByAddress_) {
        // The stored device is set up as a one-entry search result, so OnDiscoveryComplete and
        // FoundName work as they do after an inquiry.
        addresses_[0] = StoredAddress(settings.btAddrLo, settings.btAddrHi);
        const std::string name = Narrow(settings.deviceName);
        names_[0] = {};
        std::memcpy(names_[0].data(), name.data(), std::min(name.size(), kNameSize - 1));
        foundCount_ = 1;
        selected_ = 0;
        port_.ClearConnected();
        port_.ClearFailure();
        return ConnectToSelected();
    }

    for (int waited = 0; !inquiryComplete_; waited += kInquiryCheckMs) {
        if (waited >= kWaitLimitMs) {
            stack_.StopInquiry();
            inquiryComplete_ = true;
            return kConnectFailed;
        }
        Pause(kInquiryCheckMs);
    }
    discoveryComplete_ = false;
    port_.ClearConnected();
    // A failure left from an earlier attempt would end the first wait at once.
    port_.ClearFailure();
    const int found = foundCount_;
    if (found == 0) {
        return kConnectFailed;
    }

    int matches = 0;
    int match = -1;
    for (int i = 0; i < found; ++i) {
        // The name has to occur in the list text exactly, including case; the lower-casing in
        // OnDeviceResponded serves its filter only.
        if (settings.deviceList.find(Widen(FoundName(i))) != std::u16string::npos) {
            ++matches;
            match = i;
        }
    }
    if (matches == 0) {
        return kConnectNotFound;
    }
    if (matches > 1) {
        return kConnectChoose;
    }
    selected_ = match;
    settings.deviceName = Widen(FoundName(match));
    return ConnectToSelected();
}

int CInstrumentFinder::ConnectSelected(int index) {
    if (index < 0 || index >= foundCount_) {
        return kConnectFailed;
    }
    selected_ = index;
    state::Settings& settings = program_.settings;
    const std::u16string name = Widen(FoundName(index));
    if (settings.deviceList.find(name) == std::u16string::npos) {
        settings.deviceList += name;
        settings.deviceList += u"\r\n";
    }
    settings.deviceName = name;
    return ConnectToSelected();
}

int CInstrumentFinder::ConnectToSelected() {
    // Off until the link is up, so that an attempt that fails here makes the next Connect search
    // again.
    reconnectByAddress_ = false;
    const platform::BtAddress address = addresses_[static_cast<size_t>(selected_.load())];
    port_.SetPeer(address);
    // The flag has to be this discovery's, not a stale one of an earlier attempt.
    discoveryComplete_ = false;
    if (!stack_.StartDiscovery(address, platform::kServiceClassSerialPort)) {
        return kConnectFailed;
    }
    // Discovery raises its flag before its records are examined, so a wrong record count may show
    // up only in the second wait.
    if (!WaitUnlessFailed([this] { return discoveryComplete_.load(); }, kConnectCheckMs,
                          kWaitLimitMs)) {
        return kConnectFailed;
    }
    // The port of a connection that came up is opened here, on this thread.
    if (!WaitUnlessFailed(
            [this] {
                port_.ServiceStackEvents();
                return port_.Connected();
            },
            kConnectCheckMs, kWaitLimitMs)) {
        return kConnectFailed;
    }
    state::Settings& settings = program_.settings;
    // Stored before the identity query: an instrument that answers with no known kind still stays
    // reconnectable by address.
    StoreAddress(address, settings.btAddrLo, settings.btAddrHi);
    reconnectByAddress_ = true;
    return InstrumentCommands(exchange_, program_).Identify();
}

void CInstrumentFinder::Shutdown() {
    port_.ClosePort();
    stack_.RemoveConnection();
    stack_.RadioOff();
    stack_.ReloadStack();
}

void CInstrumentFinder::OnDeviceResponded(const platform::BtAddress& address, uint32_t,
                                          std::string_view name, bool connected) {
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char ch) {
        return (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
    });
    if (lower.find("kv_pager") == std::string::npos || lower.find('#') == std::string::npos ||
        connected) {
        return;
    }
    const int count = foundCount_;
    for (int i = 0; i < count; ++i) {
        // Repeats are recognised by name, so of two devices with the same name the first keeps the
        // entry with its address.
        if (FoundName(i).find(name) != std::string::npos) {
            return;
        }
    }
    if (count >= kMaxDevices) {
        return;
    }
    auto& slot = names_[static_cast<size_t>(count)];
    slot = {};
    std::memcpy(slot.data(), name.data(), std::min(name.size(), kNameSize - 1));
    addresses_[static_cast<size_t>(count)] = address;
    foundCount_ = count + 1;
}

void CInstrumentFinder::OnInquiryComplete(bool, int) {
    stack_.StopInquiry();
    inquiryComplete_ = true;
}

void CInstrumentFinder::OnDiscoveryComplete() {
    discoveryComplete_ = true;
    const int selected = selected_;
    if (selected < 0) {
        port_.SetFailed();
        return;
    }
    const platform::BtAddress address = addresses_[static_cast<size_t>(selected)];
    // There is room for ten records, so that a second one is counted and the ambiguity refused,
    // not cut off unseen.
    const int count = stack_.ReadDiscoveryRecords(address, kScratchRecords, scratch_.data(),
                                                  platform::kServiceClassSerialPort);
    if (count != 1) {
        port_.SetFailed();
        return;
    }
    records_[static_cast<size_t>(selected)] = scratch_[0];
    if (!stack_.CreateConnection(address, scratch_[0].serviceName)) {
        port_.SetFailed();
    }
}

}  // namespace qarn::link

/*
 * Hands Bluetooth connection reports over to the thread that uses the serial port. OnStateChange
 * leaves its findings in atomics, and ServiceStackEvents collects them and opens the port. Write
 * runs that service step first, so a waiting connection is taken up before bytes go out; Read does
 * not.
 */
#include "link/instrument_port.h"

#include <cstdio>

#include "state/program_state.h"

namespace qarn::link {

bool CInstrumentPort::OpenPort(std::string_view name) {
    if (!serial_.Open(name)) {
        return false;
    }
    std::u16string& setting = program_.settings.port;
    // Reached only after a successful open, so a failed one keeps the old setting. The unsigned
    // cast below stops bytes above 0x7F from being sign-extended.
    setting.clear();
    for (char ch : name) {
        setting.push_back(static_cast<unsigned char>(ch));
    }
    return true;
}

void CInstrumentPort::ClosePort() {
    serial_.Close();
}

bool CInstrumentPort::ConnectDirect(std::string_view name) {
    connected_ = OpenPort(name);
    return connected_;
}

void CInstrumentPort::ServiceStackEvents() {
    // Exchange reads and clears in one step, so a report arriving just afterwards is kept for the
    // next call.
    if (dropped_.exchange(false)) {
        program_.instrumentMode = state::kModeNone;
    }
    const int port = pendingPort_.exchange(-1);
    if (port < 0) {
        return;
    }
    char name[24];
    std::snprintf(name, sizeof name, "COM%d:", port);
    if (OpenPort(name)) {
        connected_ = true;
    } else {
        failure_ = true;
    }
}

bool CInstrumentPort::Write(const void* bytes, size_t count) {
    ServiceStackEvents();
    if (connected_) {
        serial_.Purge();
        return serial_.Write(bytes, count);
    }
    // The link is down: a port still open is stale.
    serial_.Close();
    return false;
}

int CInstrumentPort::Read(char* buffer, size_t capacity, int waitMs) {
    return serial_.Read(buffer, capacity, waitMs);
}

void CInstrumentPort::OnStateChange(const platform::BtAddress& address, int portNumber, int state) {
    if (address.ToUInt64() != peer_) {
        return;
    }
    if (connected_) {
        if (state == platform::kBtDisconnected) {
            connected_ = false;
            dropped_ = true;
            return;
        }
    } else if (state != platform::kBtConnected) {
        // An attempt that ends in another state than connected counts as failed.
        failure_ = true;
        return;
    }
    pendingPort_ = portNumber;
}

}  // namespace qarn::link

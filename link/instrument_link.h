#pragma once

#include <memory>

#include "link/framed_exchange.h"
#include "link/instrument_finder.h"
#include "link/instrument_port.h"
#include "platform/bluetooth/bluetooth_stack.h"

// The program's one instrument link: the Bluetooth stack, the port on it,
// the framed exchange over the port (framed with the "Device name" setting)
// and the finder that connects them. Members are built in this order and torn
// down in reverse: the finder shuts the stack down before anything else goes.
// Start-up, once the settings are read, sets the finder's reconnect-by-address
// flag when "BT AddrLo" is non-zero.
struct InstrumentLink {
    explicit InstrumentLink(std::unique_ptr<BluetoothStack> bluetooth);

    std::unique_ptr<BluetoothStack> stack;
    CInstrumentPort port;
    FramedExchange exchange;
    CInstrumentFinder finder;
};

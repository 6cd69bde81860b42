#pragma once

#include <memory>

#include "link/commands.h"
#include "link/framed_exchange.h"
#include "link/instrument_finder.h"
#include "link/instrument_port.h"
#include "platform/bluetooth/bluetooth_stack.h"
#include "state/program_state.h"

namespace qarn::link {

// The program's one instrument link: the Bluetooth stack, the port on it,
// the framed exchange over the port (framed with the "Device name" setting of
// the program state) and the finder that connects them. Members are built in this order and torn
// down in reverse: the finder shuts the stack down before anything else goes.
// Start-up, once the settings are read, sets the finder's reconnect-by-address
// flag when "BT AddrLo" is non-zero.
struct InstrumentLink {
    InstrumentLink(std::unique_ptr<platform::BluetoothStack> bluetooth,
                   state::ProgramState& program);

    // The commands of the catalogue over this link, for the program state.
    InstrumentCommands Commands() { return InstrumentCommands(exchange, program); }

    state::ProgramState& program;
    std::unique_ptr<platform::BluetoothStack> stack;
    CInstrumentPort port;
    FramedExchange exchange;
    CInstrumentFinder finder;
};

}  // namespace qarn::link

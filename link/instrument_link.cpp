#include "link/instrument_link.h"

#include "state/program_state.h"

InstrumentLink::InstrumentLink(std::unique_ptr<BluetoothStack> bluetooth)
    : stack(std::move(bluetooth)),
      exchange(port, Program().settings.deviceName),
      finder(*stack, port, exchange) {}

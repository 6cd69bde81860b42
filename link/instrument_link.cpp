/*
 * Wires up the instrument link; the finder is handed references to the stack, port and exchange,
 * so bluetooth must not be null.
 */
#include "link/instrument_link.h"

namespace qarn::link {

InstrumentLink::InstrumentLink(std::unique_ptr<platform::BluetoothStack> bluetooth,
                               state::ProgramState& programState)
    : program(programState),
      stack(std::move(bluetooth)),
      port(programState),
      exchange(port, programState.settings.deviceName),
      finder(*stack, port, exchange, programState) {}

}  // namespace qarn::link

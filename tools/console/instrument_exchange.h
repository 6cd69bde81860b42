#pragma once

#include <memory>
#include <string>

#include "link/exchange.h"

namespace qarn::console {

// The one place where kv-console gets its link to the instrument: the framed
// exchange over the serial port (or emulator pty) at `port`, heading every
// frame with `deviceName`. Nothing when the port cannot be opened.
std::unique_ptr<link::Exchanger> OpenInstrumentExchange(const std::string& port,
                                                        const std::string& deviceName);

}  // namespace qarn::console

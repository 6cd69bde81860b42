#pragma once

#include <string>
#include <string_view>

#include "tools/emulator/faults.h"
#include "tools/emulator/instrument.h"

namespace qarn::emulator {

// What a control command may act on besides the instrument itself.
class ControlTarget {
  public:
    virtual ~ControlTarget() = default;
    virtual Instrument& Device() = 0;
    // Drops the link; the terminal comes back after `seconds` (the default
    // pause when not positive), as an instrument switched off that long.
    virtual void DropLink(double seconds = 0) = 0;
    virtual void SetFaults(const FaultOptions& faults) = 0;
    virtual const FaultOptions& Faults() const = 0;
    virtual void SetSpeed(double speed) = 0;
};

// Runs one line of the control channel, for example "source Cs137 5.0",
// "background 0.1", "temperature 31", "battery 35", "mode test",
// "disconnect", "disconnect 20", "spectrum" (the live time in quarter seconds and the 512
// channels the last readout was answered from). The answer is one line:
// "ok ..." or "error: ...".
std::string RunControlCommand(std::string_view line, ControlTarget& target);

}  // namespace qarn::emulator

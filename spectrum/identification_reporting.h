#pragma once

// What the quick identification screen asks of the reporting bridge: "Send to
// RIR" hands the RIR browser what its request asks for. The bridge implements
// it and provides it as a typed slot; without it the command does nothing.

namespace qarn::frame {
class Services;
}

namespace qarn::spectrum {

class IdentificationReporting {
  public:
    virtual ~IdentificationReporting() = default;
    // "Send to RIR" (20060) on the quick identification screen.
    virtual void SendToRir(frame::Services& services) = 0;
};

}  // namespace qarn::spectrum

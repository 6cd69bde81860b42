#pragma once

// What "Send to RIR" hands back to the RIR browser for each request, made
// where the request is answered: the dose rate read from the instrument, and
// the identification result in category form.

#include <optional>
#include <string>

namespace qarn::frame {
class Services;
}

namespace qarn::bridge {

class ReportingBridge;

// The measure request: the dose rate read from the instrument now, as the
// dose-rate screen words it ("0.12 uSv/h"); nothing when it cannot be read.
std::optional<std::u16string> DoseRateForRir(frame::Services& services);

// The identify request: the accumulation stopped, the goal cleared, and the
// last report's nuclides by category, handed to the browser.
void HandBackIdentification(frame::Services& services, ReportingBridge& bridge);

}  // namespace qarn::bridge

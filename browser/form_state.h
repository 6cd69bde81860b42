#pragma once

#include <cstdint>
#include <string>

namespace qarn::browser {

// Which optional commands the ACTION menu shows.
enum MenuFlag : uint16_t {
    kMenuMeasurement = 1,
    kMenuIdentify = 2,
    kMenuSpectrum = 4,
    kMenuPhoto = 8,
    kMenuFile = 16,
    kMenuHelp = 32,
    kMenuReport = 64,
    kMenuBack = 128,
    kMenuHome = 256,
};
// The five that the inputs of the current form set; every exchange clears them.
constexpr uint16_t kInputMenuFlags =
    kMenuMeasurement | kMenuIdentify | kMenuSpectrum | kMenuPhoto | kMenuFile;

// What the browser keeps beside the node store about the current form.
struct FormState {
    // Clear: filling one input empties all the others.
    bool multiSelection = false;
    uint16_t menuFlags = 0;
    // Taken from the first "Report" and "Help" buttons since the last login.
    std::string reportMethod;
    std::string helpMethod;
};

}  // namespace qarn::browser

#pragma once

#include <string_view>

namespace qarn::bridge {

// The pending RIR request (a start request) from what StartBrowser left in
// its buffer: "measure" 1, "spectrum" 2, "identify" 3, else 0. Only a browser
// that asks for data (mode 0) names a request; a buffer the user left the
// browser with still holds the data handed in, which names none.
int RequestFromBrowser(std::u16string_view text, int mode);

}  // namespace qarn::bridge

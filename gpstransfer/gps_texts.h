#pragma once

#include <string>

namespace qarn::gpstransfer {

// The GPS transfer's string table (English, Russian under id + 1000).

constexpr int kTextError = 40013;      // "Error!"
constexpr int kTextErrorCode = 40014;  // "Error code"

std::u16string GpsText(int id, int languageOffset);

}  // namespace qarn::gpstransfer

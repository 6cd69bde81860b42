#pragma once

// Where the program is, as far as a GPS receiver knows: the interface the
// spectrum files take a position through. The reporting bridge, which owns
// the receiver, provides it as a typed slot; without it files carry none.

#include <optional>

namespace qarn::spectrum {

struct GeographicPosition {
    double latitude = 0;              // degrees, north positive
    double longitude = 0;             // degrees, east positive
    std::optional<double> elevation;  // metres above sea level
};

class PositionSource {
  public:
    virtual ~PositionSource() = default;
    // The position of the last fix; nothing while the receiver has none.
    virtual std::optional<GeographicPosition> CurrentPosition() const = 0;
};

}  // namespace qarn::spectrum

// Scratch profile for kernels and peak shapes, indexed by an offset from -1000 to +1000 channels:
// every kernel and profile of the peak search and fit is bounded to that range.
#pragma once

#include <cstdint>
#include <new>
#include <vector>

namespace isoscan {

constexpr int32_t kProfileHalfRange = 1000;

class CenteredProfile {
  public:
    // Allocates the 2001 entries; false when memory runs out.
    bool Obtain() {
        try {
            values_.assign(2 * kProfileHalfRange + 1, 0.0f);
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }
    float& operator[](int32_t offset) { return values_[offset + kProfileHalfRange]; }
    float operator[](int32_t offset) const { return values_[offset + kProfileHalfRange]; }

  private:
    std::vector<float> values_;
};

}  // namespace isoscan

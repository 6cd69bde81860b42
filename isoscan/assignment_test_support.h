// A run prepared by hand for the assignment and report tests: 512 channels at 1 keV per
// channel, a flat efficiency of 1 %, a detector of 10 cm² and peaks placed directly into the
// run arrays, so that every expected number can be worked out on paper.
#pragma once

#include <string_view>

#include "isoscan/isoscan_test_support.h"

namespace isoscan {

class PreparedRunTest : public IsoscanTest {
  protected:
    static constexpr float kEfficiency = 0.01f;
    static constexpr float kArea = 10.0f;
    static constexpr float kLiveTime = 100.0f;

    void SetUp() override;
    void TearDown() override;

    void LoadLibrary(std::string_view lines, std::string_view properties = {});
    // A peak centred at `centroid` keV, standing in the channel nearest to it.
    void AddPeak(float centroid, float area, float sigma, float positionUncertainty = 1.0f,
                 int32_t marker = 1);
    void SetDetectionLimit(float limit);
};

}  // namespace isoscan

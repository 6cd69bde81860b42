#pragma once

// The spectrum view (25) with its reference-line choice (43), and the two
// calibration screens: the coefficients table (36) and the automatic
// calibration (37).

#include <memory>

#include "ui/frame/screen_definition.h"

namespace qarn::spectrum {

struct SpectrumState;
class ReferenceLines;

frame::ScreenDefinition SpectrumViewScreen(std::shared_ptr<SpectrumState> spectrum,
                                           std::shared_ptr<ReferenceLines> references);
frame::ScreenDefinition ReferenceLinesScreen(std::shared_ptr<ReferenceLines> references);
frame::ScreenDefinition EnergyCalibrationScreen(std::shared_ptr<SpectrumState> spectrum);
frame::ScreenDefinition AutoCalibrationScreen(std::shared_ptr<SpectrumState> spectrum);

}  // namespace qarn::spectrum

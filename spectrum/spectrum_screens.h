#pragma once

// The screens of the spectrum subsystem and the control identifiers their
// users and tests refer to.

#include <memory>

#include "spectrum/spectrum_state.h"
#include "ui/frame/screen_definition.h"

namespace qarn::frame {
class Services;
}

namespace qarn::spectrum {

// Screen 24.
constexpr int kPreAccumulationRate = 60130;
constexpr int kPreAccumulationStatistic = 60131;
constexpr int kCountRateBarControl = 60132;
constexpr int kCountRateLabel = 60133;
// Screen 27.
constexpr int kSpectrumListTitle = 60140;
constexpr int kSpectrumList = 60141;
// Screen 28.
constexpr int kSpectrumNameLabel = 60150;
constexpr int kSpectrumNameEdit = 60151;
constexpr int kAlsoSaveN42Box = 60152;
// Screen 29: label and value of each row in turn from here.
constexpr int kSpectrumInfoFirstRow = 60160;

// Adds the screens of the spectrum subsystem to the services' screen table,
// provides the program's one SpectrumState as a typed slot and sets the
// subsystem steps the frame's commands run.
void RegisterSpectrumScreens(frame::Services& services);

// Each screen's definition, in its own file.
frame::ScreenDefinition AccumulationStartScreen(std::shared_ptr<SpectrumState> spectrum);
frame::ScreenDefinition SpectrumSelectionScreen(std::shared_ptr<SpectrumState> spectrum);
frame::ScreenDefinition SpectrumNameScreen(std::shared_ptr<SpectrumState> spectrum);
frame::ScreenDefinition SpectrumInfoScreen(std::shared_ptr<SpectrumState> spectrum);

}  // namespace qarn::spectrum

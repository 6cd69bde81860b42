/*
 * Creates the single SpectrumState and the single ReferenceLines object, shares them among the
 * screen definitions that need them and adds those definitions to the frame's screen table.
 */
#include "spectrum/spectrum_screens.h"

#include <memory>

#include "spectrum/identification_screens.h"
#include "spectrum/reference_lines.h"
#include "spectrum/spectrum_state.h"
#include "spectrum/view_screens.h"
#include "ui/frame/services.h"

namespace qarn::spectrum {

void RegisterSpectrumScreens(frame::Services& services) {
    auto spectrum = std::make_shared<SpectrumState>();
    services.Provide(spectrum);
    frame::ScreenTable& table = services.Screens().Table();
    table.Add(AccumulationStartScreen(spectrum));
    table.Add(SpectrumSelectionScreen(spectrum));
    table.Add(SpectrumNameScreen(spectrum));
    table.Add(SpectrumInfoScreen(spectrum));
    // Captures a bare pointer, so this step does not own the state; it relies on the shared
    // pointers handed out above to keep it alive.
    services.Steps().clearSpectrumFile = [spectrum = spectrum.get()] {
        spectrum->fileName.clear();
    };
    const auto references = std::make_shared<ReferenceLines>();
    table.Add(SpectrumViewScreen(spectrum, references));
    table.Add(ReferenceLinesScreen(references));
    table.Add(EnergyCalibrationScreen(spectrum));
    table.Add(AutoCalibrationScreen(spectrum));
    RegisterIdentificationScreens(services);
}

}  // namespace qarn::spectrum

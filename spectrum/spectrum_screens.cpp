#include "spectrum/spectrum_screens.h"

#include "spectrum/identification_screens.h"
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
    services.Steps().clearSpectrumFile = [spectrum = spectrum.get()] {
        spectrum->fileName.clear();
    };
    RegisterIdentificationScreens(services);
}

}  // namespace qarn::spectrum

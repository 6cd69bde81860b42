#include "spectrum/identification.h"

#include <memory>

#include "spectrum/identification_settings.h"
#include "spectrum/identify_log.h"
#include "spectrum/spectrum_state.h"
#include "ui/frame/services.h"

namespace qarn::spectrum {

Identification& IdentificationOf(frame::Services& services) {
    if (Identification* identification = services.Find<Identification>())
        return *identification;
    auto identification = std::make_shared<Identification>();
    services.Provide(identification);
    return *identification;
}

int CheckIdentificationAtConnection(frame::Services& services) {
    // The library serves one caller at a time: a run still under way ends first.
    services.IdentificationWorker().CancelAndWait();
    Identification& identification = IdentificationOf(services);
    const link::SettingsRecord& settings = services.Instrument().record;
    const double fwhm1 = settings.fwhm1;
    const double fwhm2 = settings.fwhm2;
    if (SpectrumState* spectrum = services.Find<SpectrumState>()) {
        spectrum->record.fwhm1 = fwhm1;
        spectrum->record.fwhm2 = fwhm2;
    }
    SetupFile setup = identification.Setup(services.Files());
    setup.SetSetupValues(ConnectionSetupValues(settings));
    const int result = identification.Library().LoadIdentificationLibrary(
        IdentificationFilesOf(services.Files(), services.Settings().library), fwhm1, fwhm2, setup);
    qCInfo(lcIdentify, "identification library checked at connection: %d", result);
    return result;
}

}  // namespace qarn::spectrum

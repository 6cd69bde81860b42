/*
 * Makes the identification front-end known to the program: its shared state first, then its seven
 * screens in the table that opens them by number.
 */
#include "spectrum/identification_screens.h"

#include "spectrum/identification.h"
#include "ui/frame/services.h"

namespace qarn::spectrum {

void RegisterIdentificationScreens(frame::Services& services) {
    // Called for its effect; the result is not needed here.
    IdentificationOf(services);
    frame::ScreenTable& screens = services.Screens().Table();
    screens.Add(IsotopeLibraryScreen());
    screens.Add(QuickIdentificationScreen());
    screens.Add(ReportOptionsScreen());
    screens.Add(ViewLibraryScreen());
    screens.Add(ReportScreen());
    screens.Add(SimpleModeSettingsScreen());
    screens.Add(IdentificationSettingsScreen());
}

}  // namespace qarn::spectrum

/*
 * Collects the definitions of the frame's six screens and adds them to the table reached through
 * the services' screen machine.
 */
#include "ui/frame/frame_screens.h"

#include "ui/frame/services.h"

namespace qarn::frame {

void RegisterFrameScreens(Services& services) {
    ScreenTable& screens = services.Screens().Table();
    screens.Add(PasswordScreen());
    screens.Add(SettingsMenuScreen());
    screens.Add(PowerScreen());
    screens.Add(AboutScreen());
    screens.Add(LanguagesScreen());
    screens.Add(LockScreen());
}

}  // namespace qarn::frame

/*
 * Makes the ReportingBridge and connects it to the frame. The services get the bridge itself, two
 * adapters built on it and its position source; the screen table gets the two settings screens.
 * The frame then reaches the bridge through the step callbacks and the sending timer's handler.
 */
#include "bridge/bridge_screens.h"

#include "bridge/identification_reporting.h"
#include "bridge/measurement_reporting.h"
#include "bridge/reporting_bridge.h"
#include "bridge/reporting_commands.h"
#include "ui/frame/screen_numbers.h"
#include "ui/frame/services.h"

namespace qarn::bridge {

void RegisterBridgeScreens(frame::Services& services) {
    auto bridge = std::make_shared<ReportingBridge>(services);
    services.Provide(bridge);
    services.Provide<measure::MeasurementReporting>(
        std::make_shared<MeasurementReportingOfBridge>(services, *bridge));
    services.Provide<spectrum::IdentificationReporting>(
        std::make_shared<IdentificationReportingOfBridge>(*bridge));
    services.Provide<spectrum::PositionSource>(bridge->Position());
    frame::ScreenTable& table = services.Screens().Table();
    table.Add(RirSettingsScreen());
    table.Add(OrnetSettingsScreen(bridge));

    // The callbacks below capture a plain pointer, which doesn't keep the bridge alive, so they
    // may run only while a shared owner still holds it.
    ReportingBridge* reporting = bridge.get();
    frame::SubsystemSteps& steps = services.Steps();
    steps.rirService = [reporting] { reporting->RunRirService(); };
    steps.closeBrowserLibrary = [reporting] { reporting->CloseBrowser(); };
    steps.closeGpsLibrary = [reporting] { reporting->CloseGpsTransfer(); };
    steps.reportingCommand = [&services, reporting](int screen, int command) {
        return ReportingCommand(services, *reporting, screen, command);
    };
    services.SetTimerHandler(frame::kTimerSending,
                             [reporting] { reporting->SpectrumTimerFired(); });
}

}  // namespace qarn::bridge

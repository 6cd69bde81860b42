/*
 * Wires the measurement screens together at start-up. One measurement state, one simple mode and
 * one connection are created in that order, since each is built from the one before, and are then
 * shared by the screens, the subsystem steps and the battery timer. The history screens are
 * registered last, by their own function.
 */
#include "measure/measure_screens.h"

#include "measure/connection.h"
#include "measure/history_screens.h"
#include "measure/measurement_state.h"
#include "measure/simple_mode.h"
#include "ui/frame/screen_numbers.h"
#include "ui/frame/services.h"

namespace qarn::measure {

void RegisterMeasureScreens(frame::Services& services) {
    // Kept by the services, which outlive every definition that captures them.
    auto state = std::make_shared<MeasurementState>();
    auto simpleMode = std::make_shared<SimpleMode>(*state);
    auto connection = std::make_shared<Connection>(simpleMode);

    frame::ScreenTable& screens = services.Screens().Table();
    // All three numbers get the same connection object, so moving between them keeps its state.
    for (int number :
         {frame::kScreenConnectionFirst, frame::kScreenConnection, frame::kScreenConnectSelected})
        screens.Add(ConnectionScreen(number, connection));
    screens.Add(SelectionScreen(connection));
    screens.Add(BuiltInCalibrationScreen(connection));
    screens.Add(ProgressScreen(frame::kScreenCalibration, connection));
    screens.Add(ProgressScreen(frame::kScreenTest, connection));
    screens.Add(SearchScreen(frame::kScreenSearch, state, simpleMode));
    screens.Add(SearchScreen(frame::kScreenSearchSwitched, state, simpleMode));
    screens.Add(SoundScreen());
    for (int number :
         {frame::kScreenCoeffGamma, frame::kScreenCoeffNeutron, frame::kScreenThreshold,
          frame::kScreenThreshold2, frame::kScreenDoseThreshold})
        screens.Add(ValueEditorScreen(number));
    screens.Add(DoseRateScreen(state));
    screens.Add(NeutronScreen());
    screens.Add(CommunicationScreen());

    // The steps hold shared pointers to the objects but only a reference to the services, so they
    // must not be called once the services are gone.
    frame::SubsystemSteps& steps = services.Steps();
    steps.numberView = [state] { state->view = SearchView::kNumbers; };
    steps.undoSoundOff = [simpleMode, &services] { simpleMode->UndoSoundOff(services); };
    steps.startSimpleMode = [simpleMode, &services] { simpleMode->Start(services); };

    services.SetTimerHandler(frame::kTimerBattery,
                             [connection, &services] { connection->BatteryCheck(services); });
    // Handing the objects over lets code elsewhere reach the very instances the screens use.
    services.Provide(connection);
    services.Provide(state);
    services.Provide(simpleMode);
    RegisterHistoryScreens(services);
}

}  // namespace qarn::measure

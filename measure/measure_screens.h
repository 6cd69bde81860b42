#pragma once

// The screens of the measurement subsystem, each defined in its own file,
// and the registration that adds them to the screen table.

#include <memory>

#include "ui/frame/screen_definition.h"

namespace qarn::measure {

class Connection;
class SimpleMode;
struct MeasurementState;

// Adds the screens of the measurement subsystem to the services' screen
// table, sets the subsystem steps they own, makes timer 6 the battery check,
// and provides the connection and the measurement state as typed slots.
void RegisterMeasureScreens(frame::Services& services);

frame::ScreenDefinition SelectionScreen(std::shared_ptr<Connection> connection);
frame::ScreenDefinition BuiltInCalibrationScreen(std::shared_ptr<Connection> connection);
frame::ScreenDefinition ProgressScreen(int number, std::shared_ptr<Connection> connection);
frame::ScreenDefinition SearchScreen(int number, std::shared_ptr<MeasurementState> state,
                                     std::shared_ptr<SimpleMode> simpleMode);
frame::ScreenDefinition SoundScreen();
frame::ScreenDefinition ValueEditorScreen(int number);
frame::ScreenDefinition DoseRateScreen(std::shared_ptr<MeasurementState> state);
frame::ScreenDefinition NeutronScreen();
frame::ScreenDefinition CommunicationScreen();

}  // namespace qarn::measure

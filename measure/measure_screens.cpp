#include "measure/measure_screens.h"

#include <memory>

#include "measure/connection.h"
#include "measure/history_screens.h"
#include "ui/frame/screen_numbers.h"
#include "ui/frame/services.h"

namespace qarn::measure {

void RegisterMeasureScreens(frame::Services& services) {
    // Owned by the definitions that use it, which live as long as the services.
    auto connection = std::make_shared<Connection>();
    frame::ScreenTable& screens = services.Screens().Table();
    screens.Add(ConnectionScreen(frame::kScreenConnectionFirst, connection));
    screens.Add(ConnectionScreen(frame::kScreenConnection, connection));

    services.SetTimerHandler(frame::kTimerBattery,
                             [connection, &services] { connection->BatteryCheck(services); });
    services.Provide<Connection>(connection.get());
    RegisterHistoryScreens(services);
}

}  // namespace qarn::measure

#include "measure/history_screens.h"

#include "ui/frame/services.h"

namespace qarn::measure {

void RegisterHistoryScreens(frame::Services& services) {
    // Shared by the list's definition and the "View history" step, which live
    // as long as the services.
    auto view = std::make_shared<HistoryViewState>();
    frame::ScreenTable& screens = services.Screens().Table();
    screens.Add(HistoryViewScreen(view));
    screens.Add(HistorySettingsScreen());
    services.Steps().historyFromStart = [view] {
        view->filter = HistoryFilter::kAll;
        view->position = HistoryPosition::kEnd;
    };
}

}  // namespace qarn::measure

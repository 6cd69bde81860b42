/*
 * Holds the steps that the history screens share: a yes/no question, the message for a failed
 * command, the deletion of the instrument's history and the registration of the screens.
 */
#include "measure/history_screens.h"

#include "link/commands.h"
#include "platform/shell/shell_api.h"
#include "ui/frame/services.h"

namespace qarn::measure {

namespace {

constexpr int kTextWarning = 40112;
constexpr int kTextError = 40117;
constexpr int kTextRepeatOperation = 40267;

}  // namespace

bool AskedYes(frame::Services& services, int questionId) {
    // Any result other than yes counts as no.
    return services.MessageBox(services.Text(questionId), services.Text(kTextWarning),
                               QARN_MB_YESNO | QARN_MB_ICONQUESTION) == QARN_ID_YES;
}

void ShowCommandFailed(frame::Services& services) {
    services.MessageBox(services.Text(kTextRepeatOperation), services.Text(kTextError),
                        QARN_MB_OK | QARN_MB_ICONERROR);
}

// Having no commands to use and a failed command end the same way: the message is shown here and
// false is returned, so a caller need not report the failure again.
bool DeleteInstrumentHistory(frame::Services& services) {
    std::optional<link::InstrumentCommands> commands = services.Commands();
    if (commands && commands->DeleteHistory())
        return true;
    ShowCommandFailed(services);
    return false;
}

void RegisterHistoryScreens(frame::Services& services) {
    // Shared by the list's definition and the "View history" step, which live
    // as long as the services.
    auto view = std::make_shared<HistoryViewState>();
    frame::ScreenTable& screens = services.Screens().Table();
    screens.Add(HistoryViewScreen(view));
    screens.Add(HistorySettingsScreen());
    // The lambda holds its own shared pointer, so the state stays alive with it and the changes
    // reach the same object that HistoryViewScreen was given. The step resets both filter and
    // position, whatever they were set to before.
    services.Steps().historyFromStart = [view] {
        view->filter = HistoryFilter::kAll;
        view->position = HistoryPosition::kEnd;
    };
}

}  // namespace qarn::measure

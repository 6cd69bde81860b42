#pragma once

// The event history screens: the history list (11) with its all/alarms
// filter, its scroll commands, clearing the history and "Save as CSV", and
// the history settings (34): record interval and the instrument's clock.

#include <memory>
#include <vector>

#include "measure/history_rows.h"
#include "ui/frame/screen_definition.h"

namespace qarn::frame {
class Services;
}

namespace qarn::measure {

// Control identifiers.
constexpr int kHistoryList = 60220;
constexpr int kHistoryEnabledBox = 60280;
constexpr int kHistoryIntervalEdit = 60290;
constexpr int kHistoryDeleteButton = 60291;
constexpr int kHistorySetTimeButton = 60292;
constexpr int kHistoryClockLabel = 60294;

// Commands of the history popup.
constexpr int kCmdHistoryBeginning = 20001;
constexpr int kCmdHistoryEnd = 20002;
constexpr int kCmdHistoryAll = 20003;
constexpr int kCmdHistoryAlarms = 20004;
constexpr int kCmdHistorySaveCsv = 20005;
constexpr int kCmdHistoryDelete = 20006;

// Where the list stands in the history. The list shows the newest date
// first, so the end of the history is its first row and the beginning its
// last.
enum class HistoryPosition {
    kBeginning = 1,  // the last row is made visible
    kEnd = 2,        // the first row is made visible
};

// What the history list remembers between its entries: the filter, the
// position, and the rows it shows (which "Save as CSV" writes).
struct HistoryViewState {
    HistoryFilter filter = HistoryFilter::kAll;
    HistoryPosition position = HistoryPosition::kEnd;
    std::vector<HistoryRow> rows;  // in the order shown
};

// What both screens ask and do.
constexpr int kTextDeleteHistoryQuestion = 40175;  // "Delete all history?"
// A question with Yes and No; true for Yes.
bool AskedYes(frame::Services& services, int questionId);
// Says that an instrument command failed ("Error! Try to repeat the operation.").
void ShowCommandFailed(frame::Services& services);
// Sends "delete_history"; a failure is shown. True when the history is gone.
bool DeleteInstrumentHistory(frame::Services& services);

frame::ScreenDefinition HistoryViewScreen(std::shared_ptr<HistoryViewState> state);
frame::ScreenDefinition HistorySettingsScreen();

// Adds screens 11 and 34 and sets the "View history" step (all events, the end).
void RegisterHistoryScreens(frame::Services& services);

}  // namespace qarn::measure

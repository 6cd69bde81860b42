// The history list (11): the instrument's events read out on every entry,
// all of them or the alarms only, newest date first.

#include <QFontMetrics>
#include <QHeaderView>
#include <QTreeWidget>

#include "link/commands.h"
#include "link/status_reading.h"
#include "measure/history_csv.h"
#include "measure/history_readout.h"
#include "measure/history_screens.h"
#include "measure/measure_log.h"
#include "platform/clock/clock.h"
#include "platform/folders/user_folders.h"
#include "platform/gui/main_window.h"
#include "platform/gui/ui_thread.h"
#include "platform/shell/shell_api.h"
#include "ui/frame/screen_numbers.h"
#include "ui/frame/services.h"
#include "ui/kit/strings.h"

namespace qarn::measure {

namespace {

using frame::Services;

constexpr int kTextMenu = 40102;
constexpr int kTextError = 40117;
constexpr int kTextDateColumn = 40171;
constexpr int kTextTimeColumn = 40172;
constexpr int kTextEventColumn = 40173;
constexpr int kTextValueColumn = 40174;
constexpr int kTextClose = 40176;
constexpr int kTextSaveCsv = 40420;
constexpr int kTextSaved = 40421;
constexpr int kTextNotSaved = 40422;

// The instrument wants these pauses around the status read.
constexpr int kPauseMs = 10;

// A row keeps its place in the order the rows were put in, whatever the
// list's sorting makes of the texts: sorted descending, the first put in
// shows first.
class HistoryItem : public QTreeWidgetItem {
  public:
    HistoryItem(const QStringList& texts, int place) : QTreeWidgetItem(texts), m_place(place) {}
    bool operator<(const QTreeWidgetItem& other) const override {
        // The comparison is reversed on purpose: place 0 is the greatest item, so a descending
        // sort puts it on top. The column sorted by plays no part. The cast requires every item of
        // the list to be a HistoryItem, which FillList ensures.
        return m_place > static_cast<const HistoryItem&>(other).m_place;
    }

  private:
    int m_place;
};

// The rows of the history read out now; none when the readout fails.
std::vector<HistoryRow> ReadRows(Services& services, HistoryFilter filter) {
    // No connection gives an empty result, the same as a failed readout, so the caller can't tell
    // either from a history without events.
    std::optional<link::InstrumentCommands> commands = services.Commands();
    if (!commands)
        return {};
    state::ProgramState& program = services.Program();
    platform::ShowWaitCursor();
    // A refusal is only logged, and the readout is still tried.
    if (!commands->BringIntoSearch())
        qCInfo(lcMeasure, "history: the instrument did not go into search");
    commands->Wait(kPauseMs);
    // The status tells which units the instrument shows.
    if (const link::Reply info = commands->ReadInfo())
        link::ParseStatus(*info, {.dose = true, .requireSearch = false}, program.instrumentKind,
                          program.settings);
    commands->Wait(kPauseMs);
    const HistoryReadout readout = ReadHistory(*commands, program.instrumentKind);
    platform::RestoreCursor();

    // Entries that arrived before the failure are dropped, so a partial history is never shown or
    // saved as if it were whole.
    if (readout.failure) {
        qCWarning(lcMeasure, "history readout failed after %d exchanges: %s", readout.exchanges,
                  HistoryFailureText(*readout.failure));
        return {};
    }
    qCInfo(lcMeasure, "history: %zu records in %d exchanges%s", readout.entries.size(),
           readout.exchanges, readout.bufferFull ? ", the buffer is full" : "");
    // This has to follow the status read, since the unit is chosen from the program settings that
    // ParseStatus was given to fill. The filter is applied here, after the whole history has been
    // read.
    std::vector<HistoryRow> rows = HistoryRows(readout.entries, filter,
                                               {.instrumentKind = program.instrumentKind,
                                                .roentgen = program.settings.measureValue == 1,
                                                .languageBase = program.languageBase});
    // Sorted before the rows are stored, so that the list and the CSV file share one order.
    SortAsShown(rows);
    return rows;
}

void SetUpColumns(Services& services, QTreeWidget& list, const QLocale& locale) {
    list.setColumnCount(4);
    list.setHeaderLabels({services.Text(kTextDateColumn), services.Text(kTextTimeColumn),
                          services.Text(kTextEventColumn), services.Text(kTextValueColumn)});
    // As wide as a short date, a time, 15 and 11 zeros, with the cell's margins.
    const QFontMetrics metrics(list.font());
    const int margin = 2 * metrics.averageCharWidth();
    // Day 0 is 1 January 1999, so day 361 is 28 December; with 86338 seconds for the time of day
    // the sum is 31276738. Two-digit day, month and hour make the sample texts long enough for
    // other dates.
    const int64_t wideDay = 361 * 86400 + 23 * 3600 + 58 * 60 + 58;  // 1999-12-28 23:58:58
    const QString samples[] = {HistoryDateText(wideDay, locale), HistoryTimeText(wideDay, locale),
                               QString(15, '0'), QString(11, '0')};
    for (int column = 0; column < 4; ++column)
        list.header()->resizeSection(column, metrics.horizontalAdvance(samples[column]) + margin);
}

// Expects the rows already in display order, because each row's index becomes the place its item
// sorts by. The list takes ownership of the items when they are added.
void FillList(QTreeWidget& list, const std::vector<HistoryRow>& rows, const QLocale& locale) {
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i) {
        const HistoryRow& row = rows[i];
        items.push_back(new HistoryItem({HistoryDateText(row.time, locale),
                                         HistoryTimeText(row.time, locale), row.event, row.value},
                                        static_cast<int>(i)));
    }
    // Sorted once, after all rows are in; sorting shows the header's
    // indicator again, which the list has none of.
    list.setSortingEnabled(false);
    list.addTopLevelItems(items);
    // Turning sorting on sorts at once by the header's current section and order. That order is
    // descending unless changed, which is what HistoryItem's comparison needs to keep row 0 on
    // top.
    list.setSortingEnabled(true);
    list.header()->setSortIndicatorShown(false);
}

// Null when the control has not been built or is of another widget type, so callers check before
// using it.
QTreeWidget* List(Services& services) {
    return qobject_cast<QTreeWidget*>(services.Controls().ById(kHistoryList));
}

void ShowPosition(Services& services, HistoryPosition position) {
    QTreeWidget* list = List(services);
    // An empty history has no item to scroll to, and the last index below would become -1.
    if (!list || list->topLevelItemCount() == 0)
        return;
    // With 5 rows the end is row 0 and the beginning is row 4, since the newest date comes first.
    const int row = position == HistoryPosition::kEnd ? 0 : list->topLevelItemCount() - 1;
    list->scrollToItem(list->topLevelItem(row));
}

bool Paint(Services& services, HistoryViewState& state) {
    // The stored rows are replaced even when the readout fails. The screen then still opens, with
    // an empty list, and saving would write no rows from an earlier readout.
    state.rows = ReadRows(services, state.filter);
    kit::ControlDescription& list = services.Controls().AddField(kHistoryList, 'h');
    list.right = platform::kScreenWidth;
    list.bottom = platform::kClientHeight;
    // The check for the list here is what allows it to be dereferenced below without another one.
    if (!services.BuildControls() || !List(services))
        return false;
    const QLocale locale = QLocale::system();
    SetUpColumns(services, *List(services), locale);
    FillList(*List(services), state.rows, locale);
    // Scrolling comes last because it needs the filled list. The position is the remembered one,
    // so it survives a change of filter.
    ShowPosition(services, state.position);
    return true;
}

// A new entry runs Paint, which reads the instrument again with the current filter. If the screen
// can't be entered, the one before is shown.
void Reenter(Services& services) {
    if (!services.Screens().Enter(frame::kScreenHistoryView))
        services.Screens().GoBack();
}

// After a successful deletion the screen is left, as there is nothing more to list. A No or a
// failed command keeps the rows on view.
void Delete(Services& services) {
    if (AskedYes(services, kTextDeleteHistoryQuestion) && DeleteInstrumentHistory(services))
        services.Screens().GoBack();
}

void SaveCsv(Services& services, const HistoryViewState& state) {
    const platform::CalendarTime today = platform::TheClock().LocalTime();
    // Writes the rows of the last Paint without asking the instrument again, so with the alarms
    // filter on only alarms reach the file. The date is the computer's local one, not the
    // instrument's.
    const SavedHistory saved =
        SaveHistoryCsv(platform::DocumentsFolder(), services.Settings().deviceName,
                       QDate(today.year, today.month, today.day), state.rows);
    // An empty error text is the sign of success; only then is the path reported to the user.
    if (saved.error.empty()) {
        qCInfo(lcMeasure, "history: %zu rows saved to %s", state.rows.size(), saved.path.c_str());
        services.MessageBox(
            kit::FormatText(services.Text(kTextSaved), {QString::fromStdString(saved.path)}),
            services.Text(kTextSaveCsv), QARN_MB_OK | QARN_MB_ICONINFORMATION);
        return;
    }
    qCWarning(lcMeasure, "history: not saved: %s", saved.error.c_str());
    services.MessageBox(
        kit::FormatText(services.Text(kTextNotSaved), {QString::fromStdString(saved.error)}),
        services.Text(kTextError), QARN_MB_OK | QARN_MB_ICONERROR);
}

bool Handle(Services& services, const platform::Message& message, HistoryViewState& state) {
    if (message.kind != platform::MessageKind::Command)
        return false;
    switch (message.id) {
        case platform::kSecondKeyCommand:
            services.Screens().GoBack();
            return true;
        case kCmdHistoryBeginning:
        case kCmdHistoryEnd:
            // Stored as well as shown, so that the next Paint scrolls to the same end.
            state.position = message.id == kCmdHistoryBeginning ? HistoryPosition::kBeginning
                                                                : HistoryPosition::kEnd;
            ShowPosition(services, state.position);
            return true;
        case kCmdHistoryAll:
        case kCmdHistoryAlarms:
            // The filter must be set before the screen is entered again, because Paint reads it
            // from the state. Choosing the filter already in force therefore still causes a fresh
            // readout.
            state.filter =
                message.id == kCmdHistoryAll ? HistoryFilter::kAll : HistoryFilter::kAlarms;
            Reenter(services);
            return true;
        case kCmdHistoryDelete:
            Delete(services);
            return true;
        case kCmdHistorySaveCsv:
            SaveCsv(services, state);
            return true;
        default:
            return false;
    }
}

platform::MenuBarModel Keys(const kit::MenuBarState& s) {
    // The first key keeps the text it shows.
    const QString first =
        s.firstKeyText.isEmpty() ? kit::LoadString(s.languageBase, kTextMenu) : s.firstKeyText;
    return kit::Keys(s, kit::PopupKey(first, kit::HistoryPopup(s)), kit::PlainKey(s, kTextClose));
}

}  // namespace

// Both lambdas hold the same shared state, so the rows that painting stores are those the save
// command writes, and the state lives at least as long as the definition.
frame::ScreenDefinition HistoryViewScreen(std::shared_ptr<HistoryViewState> state) {
    return {.number = frame::kScreenHistoryView,
            .name = "history view",
            .handler = frame::ScreenHandler::kHistoryView,
            .menu = Keys,
            .paint = [state](Services& services) { return Paint(services, *state); },
            .handle =
                [state](Services& services, const platform::Message& message) {
                    return Handle(services, message, *state);
                }};
}

}  // namespace qarn::measure

// The history screens on kv-emulator over its pty: the list read out of the
// instrument's history memory record by record for every kind, its filter,
// position, clearing and CSV file, and the history settings with the record
// interval and the instrument's clock.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTreeWidget>
#include <chrono>
#include <ctime>
#include <deque>
#include <fstream>
#include <sstream>

#include "link/instrument_link.h"
#include "measure/history_readout.h"
#include "measure/history_screens.h"
#include "platform/bluetooth/emulator_stack.h"
#include "platform/gui/main_window.h"
#include "platform/gui/message_box.h"
#include "platform/gui/test_app.h"
#include "platform/shell/shell_api.h"
#include "tests/instrument/emulator_session.h"
#include "tools/emulator/history_memory.h"
#include "ui/frame/frame_screens.h"
#include "ui/frame/mode_commands.h"
#include "ui/frame/screen_numbers.h"
#include "ui/frame/services.h"
#include "ui/kit/menu_bar.h"

namespace qarn::measure {

namespace {

namespace fs = std::filesystem;
using emulator::HistoryMemory;

constexpr int64_t kDay = 86400;

// Seconds since 1999-01-01 00:00 of a wall-clock time.
int64_t At(int year, int month, int day, int hour, int minute, int second = 0) {
    const QDateTime epoch(QDate(1999, 1, 1), QTime(0, 0), Qt::UTC);
    return epoch.secsTo(QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC));
}

// The wall-clock time of this moment, as the instrument's clock counts it.
int64_t LocalNow() {
    return link::LocalSecondsSince1999(std::time(nullptr));
}

// An event put into the instrument's memory, and the rows the list shows for it.
struct Event {
    int64_t time;
    char code;
    double first;  // as the instrument stores it
    double second;
    std::vector<std::pair<std::string, std::string>> rows;  // event, value
};

struct Instrument {
    std::string kind;   // kv-emulator's --kind
    std::string units;  // --units
    std::vector<Event> events;
};

const int64_t kMorning = At(2024, 3, 9, 8, 0);
const int64_t kNextDay = At(2024, 3, 10, 9, 15);

// Every event code the table knows and one it does not, as each kind records
// them. Kinds g and gn keep the first value in hundredths, the times in minutes.
std::vector<Instrument> Instruments() {
    const std::vector<Event> gamma = {
        {kMorning, '1', 0, 0, {{"Instrument is on", ""}}},
        {kMorning + 60, 'C', 0, 0, {{"Calibration", ""}}},
        {kMorning + 120, 'c', 0, 0, {{"Calibration", ""}}},
        {kMorning + 600, 'F', 24, 0, {{"Gamma count", "24 cps"}}},
        {kMorning + 1200, 'f', 0.001953125, 0, {{"Gamma value", "19.53 uSv/h"}}},
        {kMorning + 1260, 'A', 96, 0, {{"Gamma alarm", "96 cps"}}},
        {kMorning + 1320, 'a', 0.001953125, 0, {{"Gamma alarm", "19.53 uSv/h"}}},
        {kMorning + 1380, 'e', 0.001953125, 0, {{"Gamma thres. 1", "19.53 uSv/h"}}},
        {kMorning + 1440, 'E', 0.001953125, 0, {{"Gamma thres. 2", "19.53 uSv/h"}}},
        {kMorning + 1500, 'D', 0.5, 0.5, {{"DE thres.", "0.00 uSv"}}},
        {kMorning + 1560, 'd', 0.5, 0.5, {{"DE thres.", "0.00 uSv"}}},
        {kMorning + 1620, 'X', 1, 1, {}},
        {kMorning + 3600, '0', 0, 0, {{"Instrument is off", ""}}},
        {kNextDay, '1', 0, 0, {{"Instrument is on", ""}}},
    };
    // In roentgen, with the neutron channel.
    const std::vector<Event> neutrons = {
        {kMorning, '1', 0, 0, {{"Instrument is on", ""}}},
        {kMorning + 600, 'F', 24, 0.75, {{"Gamma count", "24 cps"}, {"Neutron count", "0.75 cps"}}},
        {kMorning + 1200,
         'f',
         0.001953125,
         0.5,
         {{"Gamma value", "1.95 mR/h"}, {"Neutron count", "0.50 cps"}}},
        {kMorning + 1260, 'A', 96, 0, {{"Gamma alarm", "96 cps"}}},
        {kMorning + 1320, 'a', 0.001953125, 0, {{"Gamma alarm", "1.95 mR/h"}}},
        {kMorning + 1380, 'N', 96, 0.75, {{"Neutron alarm", "0.75 cps"}}},
        {kMorning + 1440, 'n', 96, 2.5, {{"Neutron alarm", "2.50 cps"}}},
        {kMorning + 1500, 'd', 0.5, 0.5, {{"DE thres.", "0 uR"}}},
        {kMorning + 1560, 'C', 0, 0, {{"Calibration", ""}}},
        {kMorning + 1620, 'q', 1, 1, {}},
        {kNextDay, '0', 0, 0, {{"Instrument is off", ""}}},
    };
    // Times in seconds, values in Sv/h and Sv.
    const std::vector<Event> kind8 = {
        {kMorning + 7, '1', 0, 0, {{"Instrument is on", ""}}},
        {kMorning + 65, 'c', 0, 0, {{"Calibration", ""}}},
        {kMorning + 601,
         'F',
         1.1e-7,
         2.5e-5,
         {{"Gamma value", "0.11 uSv/h"}, {"DE value", "25.00 uSv"}}},
        {kMorning + 1201,
         'f',
         4.1e-7,
         1.5e-3,
         {{"Gamma value", "0.41 uSv/h"}, {"DE value", "1.50 mSv"}}},
        {kMorning + 1259, 'A', 2.5e-6, 0, {{"Gamma alarm", "2.50 uSv/h"}}},
        {kMorning + 1319, 'a', 4.1e-7, 0, {{"Gamma alarm", "0.41 uSv/h"}}},
        {kMorning + 1381, 'e', 3e-7, 0, {{"Gamma thres. 1", "0.30 uSv/h"}}},
        {kMorning + 1442, 'E', 1.2e-5, 0, {{"Gamma thres. 2", "12.00 uSv/h"}}},
        {kMorning + 1503, 'D', 1.2e-5, 1.5e-3, {{"DE thres.", "1.50 mSv"}}},
        {kMorning + 1564, 'd', 1.2e-5, 2.5e-5, {{"DE thres.", "25.00 uSv"}}},
        {kMorning + 1625, 'Z', 1, 1, {}},
        {kNextDay + 30, '0', 0, 0, {{"Instrument is off", ""}}},
    };
    return {{"g", "sv", gamma}, {"gn", "r", neutrons}, {"gm", "sv", kind8}};
}

// A row as the list shows it.
struct ShownRow {
    std::string date, time, event, value;
    bool operator==(const ShownRow&) const = default;
};

std::ostream& operator<<(std::ostream& out, const ShownRow& row) {
    return out << row.date << " " << row.time << " | " << row.event << " | " << row.value;
}

ShownRow Shown(int64_t time, const std::pair<std::string, std::string>& texts) {
    const QLocale locale = QLocale::system();
    return {HistoryDateText(time, locale).toStdString(),
            HistoryTimeText(time, locale).toStdString(), texts.first, texts.second};
}

// The program's frame on an emulated instrument: the screens of the frame and
// of the history, the instrument link on the emulator's pty, message boxes
// answered by the test.
class HistoryOnInstrument : public ::testing::Test {
  protected:
    void SetUp() override {
        docs = scratch / "Documents";
        ::setenv("QARN_DOCUMENTS_DIR", docs.c_str(), 1);
        platform::SetMessageBoxHook([this](const QString& text, const QString&, uint32_t style) {
            boxes.push_back(text.toStdString());
            if (answers.empty())
                return platform::EscapeAnswer(style);
            const int answer = answers.front();
            answers.pop_front();
            return answer;
        });
    }

    void TearDown() override {
        platform::SetMessageBoxHook(nullptr);
        services.BindWindow(nullptr);
        ::unsetenv("QARN_DOCUMENTS_DIR");
    }

    // Starts the emulator of `kind` with `events` in its history memory.
    void StartInstrument(const std::string& kind, const std::string& units,
                         const std::vector<Event>& events, std::vector<std::string> options = {}) {
        const fs::path folder = scratch / "instrument";
        if (!events.empty()) {
            fs::create_directories(folder);
            HistoryMemory memory(kind == "gm" ? HistoryMemory::Format::Long
                                              : HistoryMemory::Format::Short);
            for (const Event& event : events) {
                const int64_t count = kind == "gm" ? event.time : event.time / 60;
                memory.Append(
                    {static_cast<uint32_t>(count), event.code, event.first, event.second});
            }
            const std::vector<uint8_t> bytes = memory.Records();
            WriteFileBytes(folder / "instrument.conf", "kind=" + kind + "\n");
            WriteFileBytes(folder / "history.bin", std::string(bytes.begin(), bytes.end()));
            options.insert(options.end(), {"--state", folder.string()});
        }
        options.insert(options.end(), {"--kind", kind, "--units", units, "--seed", "7", "--control",
                                       control.string(), "--transcript", transcript.string()});
        ASSERT_TRUE(emulator.Start(options));
        program.instrumentKind = test::KindNumber(kind);
        program.settings.deviceName = u"KV7711#00000001";
        ASSERT_TRUE(link.port.ConnectDirect(emulator.Terminal()));
        services.SetLink(&link);
        services.BindWindow(&window);
        window.Create();
        frame::RegisterFrameScreens(services);
        RegisterHistoryScreens(services);
        ASSERT_TRUE(services.Screens().Open(frame::kScreenAbout));
    }

    // What the instrument's history holds now, from its control socket.
    int HistoryCount() {
        const std::string status = test::ControlCommand(control.string(), "status").value_or("");
        const size_t at = status.find("history=");
        return at == std::string::npos ? -1 : std::stoi(status.substr(at + 8));
    }

    std::string Requests() const { return ReadFileBytes(transcript); }

    bool Command(int id) {
        return services.Screens().Dispatch(
            {.kind = platform::MessageKind::Command, .id = id, .notification = 0});
    }

    QTreeWidget* List() {
        return qobject_cast<QTreeWidget*>(services.Controls().ById(kHistoryList));
    }

    std::vector<ShownRow> ShownRows() {
        std::vector<ShownRow> rows;
        QTreeWidget* list = List();
        for (int i = 0; list && i < list->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = list->topLevelItem(i);
            rows.push_back({item->text(0).toStdString(), item->text(1).toStdString(),
                            item->text(2).toStdString(), item->text(3).toStdString()});
        }
        return rows;
    }

    int Screen() const { return services.Screens().CurrentScreen(); }

    QApplication& app = platform::TestApp();
    ScratchFolder scratch;
    fs::path docs;
    fs::path control = scratch / "kv.sock";
    fs::path transcript = scratch / "transcript.txt";
    std::vector<std::string> boxes;
    std::deque<int> answers;
    test::EmulatorProcess emulator;
    state::ProgramState program;
    link::InstrumentLink link{std::make_unique<platform::EmulatorBluetoothStack>(
                                  std::vector<platform::EmulatedInstrument>{}),
                              program};
    frame::Services services{program};
    platform::MainWindow window{"QarnIdentify /KV ZIR/"};
};

class EveryKind : public HistoryOnInstrument, public ::testing::WithParamInterface<Instrument> {};

TEST_P(EveryKind, TheListShowsWhatTheInstrumentRecordedRecordByRecord) {
    const Instrument& instrument = GetParam();
    StartInstrument(instrument.kind, instrument.units, instrument.events);
    ASSERT_TRUE(frame::ModeCommand(services, kit::kCmdViewHistory));
    ASSERT_EQ(Screen(), frame::kScreenHistoryView);
    const std::vector<ShownRow> rows = ShownRows();
    // Newest date first: the instrument's own power-on record of today, then
    // the next day, then the morning with its latest record first.
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front().event, "Instrument is on");
    EXPECT_EQ(rows.front().date, HistoryDateText(LocalNow(), QLocale::system()).toStdString());
    std::vector<ShownRow> expected;
    for (auto event = instrument.events.rbegin(); event != instrument.events.rend(); ++event)
        for (const auto& texts : event->rows)
            expected.push_back(Shown(event->time, texts));
    EXPECT_EQ(std::vector<ShownRow>(rows.begin() + 1, rows.end()), expected);
    EXPECT_EQ(program.settings.measureValue, instrument.units == "r" ? 1u : 0u);
    // The instrument was asked for its status (and so its units) first.
    const std::string requests = Requests();
    EXPECT_LT(requests.find("info"), requests.find("read_history"));

    // The alarm filter: the alarm rows only, in the same order.
    ASSERT_TRUE(Command(kCmdHistoryAlarms));
    std::vector<ShownRow> alarms;
    for (auto event = instrument.events.rbegin(); event != instrument.events.rend(); ++event)
        if (IsAlarmEvent(event->code))
            for (const auto& texts : event->rows)
                alarms.push_back(Shown(event->time, texts));
    EXPECT_FALSE(alarms.empty());
    EXPECT_EQ(ShownRows(), alarms);
    ASSERT_TRUE(Command(kCmdHistoryAll));
    EXPECT_EQ(ShownRows(), rows);
}

INSTANTIATE_TEST_SUITE_P(Kinds, EveryKind, ::testing::ValuesIn(Instruments()),
                         [](const auto& info) { return info.param.kind; });

TEST_F(HistoryOnInstrument, PositionSaveAndDelete) {
    std::vector<Event> events;
    for (int i = 0; i < 40; ++i)
        events.push_back({kMorning + 600 * i, 'F', 20.0 + i, 0.25, {}});
    events.push_back({kMorning + 600 * 40, 'A', 96, 0, {}});
    StartInstrument("gn", "sv", events);
    ASSERT_TRUE(frame::ModeCommand(services, kit::kCmdViewHistory));
    QTreeWidget* list = List();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->topLevelItemCount(), 1 + 2 * 40 + 1);
    EXPECT_FALSE(list->header()->isSortIndicatorShown());
    QScrollBar* scroll = list->verticalScrollBar();
    ASSERT_GT(scroll->maximum(), 0);
    // "View history" shows the end of the history: the newest rows, at the top.
    EXPECT_EQ(scroll->value(), 0);
    ASSERT_TRUE(Command(kCmdHistoryBeginning));
    EXPECT_EQ(scroll->value(), scroll->maximum());
    // The position stays when the filter changes.
    ASSERT_TRUE(Command(kCmdHistoryAll));
    ASSERT_TRUE(List());
    EXPECT_EQ(List()->verticalScrollBar()->value(), List()->verticalScrollBar()->maximum());
    ASSERT_TRUE(Command(kCmdHistoryEnd));
    EXPECT_EQ(List()->verticalScrollBar()->value(), 0);

    // Save as CSV: the shown list, read back from the documents folder.
    const std::vector<ShownRow> shown = ShownRows();
    ASSERT_TRUE(Command(kCmdHistorySaveCsv));
    ASSERT_EQ(boxes.size(), 1u);
    const fs::path file =
        docs /
        ("KV7711#00000001_" + QDate::currentDate().toString("yyyy-MM-dd").toStdString() + ".csv");
    EXPECT_EQ(boxes.back(), "The history was saved to " + file.string());
    std::ifstream in(file, std::ios::binary);
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_EQ(line, "time,event,value\r");
    std::vector<std::string> lines;
    while (std::getline(in, line))
        lines.push_back(line);
    ASSERT_EQ(lines.size(), shown.size());
    // The morning's last records: the alarm, then the periodic values of 39.
    EXPECT_EQ(lines[1], "2024-03-09 14:40:00,Gamma alarm,96 cps\r");
    EXPECT_EQ(lines[2], "2024-03-09 14:30:00,Gamma count,59 cps\r");
    EXPECT_EQ(lines[3], "2024-03-09 14:30:00,Neutron count,0.25 cps\r");
    for (size_t i = 0; i < shown.size(); ++i)
        EXPECT_NE(lines[i].find("," + shown[i].event + "," + shown[i].value + "\r"),
                  std::string::npos)
            << lines[i];

    // Delete asks; No leaves everything as it is, Yes clears the instrument's history.
    const int count = HistoryCount();
    ASSERT_EQ(count, 42);
    answers = {QARN_ID_NO};
    ASSERT_TRUE(Command(kCmdHistoryDelete));
    EXPECT_EQ(boxes.back(), "Delete all history?");
    EXPECT_EQ(Screen(), frame::kScreenHistoryView);
    EXPECT_EQ(HistoryCount(), count);
    answers = {QARN_ID_YES};
    ASSERT_TRUE(Command(kCmdHistoryDelete));
    EXPECT_EQ(HistoryCount(), 0);
    EXPECT_EQ(Screen(), frame::kScreenAbout);

    // An empty history is an empty list.
    ASSERT_TRUE(frame::ModeCommand(services, kit::kCmdViewHistory));
    ASSERT_TRUE(List());
    EXPECT_EQ(List()->topLevelItemCount(), 0);
    // CLOSE goes back.
    ASSERT_TRUE(Command(platform::kSecondKeyCommand));
    EXPECT_EQ(Screen(), frame::kScreenAbout);
}

TEST_F(HistoryOnInstrument, AFreshInstrumentsWholeMemoryIsReadOut) {
    // Past days fill the memory up to what the instrument keeps.
    StartInstrument("gn", "sv", {}, {"--history-days", "30"});
    const int recorded = HistoryCount();
    ASSERT_EQ(recorded, static_cast<int>(HistoryMemory::kCapacity));
    std::optional<link::InstrumentCommands> commands = services.Commands();
    ASSERT_TRUE(commands);
    const HistoryReadout readout = ReadHistory(*commands, program.instrumentKind);
    ASSERT_FALSE(readout.failure) << HistoryFailureText(*readout.failure);
    EXPECT_FALSE(readout.bufferFull);
    ASSERT_EQ(readout.entries.size(), static_cast<size_t>(recorded));
    EXPECT_EQ(readout.entries.back().code, '1');  // switched on for this run
    for (size_t i = 1; i < readout.entries.size(); ++i)
        ASSERT_LE(readout.entries[i - 1].time, readout.entries[i].time) << i;
    EXPECT_NEAR(static_cast<double>(readout.entries.back().time), static_cast<double>(LocalNow()),
                120.0);

    // A link that died gives an empty list and no message.
    emulator.Stop();
    ASSERT_TRUE(frame::ModeCommand(services, kit::kCmdViewHistory));
    ASSERT_TRUE(List());
    EXPECT_EQ(List()->topLevelItemCount(), 0);
    EXPECT_TRUE(boxes.empty());
    // A delete that cannot be sent says so and stays.
    answers = {QARN_ID_YES};
    ASSERT_TRUE(Command(kCmdHistoryDelete));
    EXPECT_EQ(boxes.back(), "Error! Try to repeat the operation.");
    EXPECT_EQ(Screen(), frame::kScreenHistoryView);
    // A documents folder that cannot be made says why.
    WriteFileBytes(docs, "a file where the folder should be");
    ASSERT_TRUE(Command(kCmdHistorySaveCsv));
    EXPECT_EQ(
        boxes.back().rfind("The history could not be saved: cannot create " + docs.string(), 0), 0u)
        << boxes.back();
}

class HistorySettings : public HistoryOnInstrument {
  protected:
    void SetUp() override {
        // A zone far from UTC: the instrument's clock must keep the wall clock.
        const char* zone = std::getenv("TZ");
        savedZone = zone ? std::optional<std::string>(zone) : std::nullopt;
        ::setenv("TZ", "XST-05:30", 1);
        ::tzset();
        HistoryOnInstrument::SetUp();
    }
    void TearDown() override {
        HistoryOnInstrument::TearDown();
        if (savedZone)
            ::setenv("TZ", savedZone->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

    QString Edit() {
        auto* edit = qobject_cast<QLineEdit*>(services.Controls().ById(kHistoryIntervalEdit));
        return edit ? edit->text() : QString();
    }
    void Type(const QString& text) {
        if (auto* edit = qobject_cast<QLineEdit*>(services.Controls().ById(kHistoryIntervalEdit)))
            edit->setText(text);
    }
    QString ClockLabel() { return services.Controls().TextOf(kHistoryClockLabel); }
    // The instrument's clock as the screen shows it, a minute either way.
    bool ShowsClock(int64_t clock) {
        for (int64_t t : {clock - 60, clock, clock + 60})
            if (ClockLabel() == HistoryClockText(t, QLocale::system()))
                return true;
        return false;
    }

    std::optional<std::string> savedZone;
};

TEST_F(HistorySettings, IntervalWithinItsRangeGoesToTheInstrument) {
    StartInstrument("g", "sv", {});
    ASSERT_TRUE(services.Screens().Open(frame::kScreenHistorySettings));
    EXPECT_EQ(Edit(), "10");
    EXPECT_EQ(program.settings.historyInterval, 10u);
    auto* box = qobject_cast<QCheckBox*>(services.Controls().ById(kHistoryEnabledBox));
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->isChecked());
    EXPECT_FALSE(box->isEnabled());
    EXPECT_TRUE(ShowsClock(LocalNow())) << ClockLabel().toStdString();

    // Refused without a word: the screen stays, nothing is sent, the setting stays.
    for (const char* refused : {"9", "3601", "abc", "", "12x", "-10"}) {
        Type(refused);
        ASSERT_TRUE(Command(platform::kFirstKeyCommand));
        EXPECT_EQ(Screen(), frame::kScreenHistorySettings) << refused;
        EXPECT_EQ(program.settings.historyInterval, 10u) << refused;
    }
    EXPECT_EQ(Requests().find("set_hist_time"), std::string::npos);
    EXPECT_TRUE(boxes.empty());
    ASSERT_TRUE(Command(platform::kSecondKeyCommand));  // CANCEL
    EXPECT_EQ(Screen(), frame::kScreenAbout);

    struct Case {
        const char* typed;
        uint32_t minutes;
        const char* sent;
    } cases[] = {{"10", 10, "Time=000A"}, {" 3600 ", 3600, "Time=0E10"}, {"45", 45, "Time=002D"}};
    for (const Case& c : cases) {
        ASSERT_TRUE(services.Screens().Open(frame::kScreenHistorySettings));
        Type(c.typed);
        ASSERT_TRUE(Command(platform::kFirstKeyCommand));
        EXPECT_EQ(Screen(), frame::kScreenAbout) << c.typed;
        EXPECT_EQ(program.settings.historyInterval, c.minutes);
        EXPECT_EQ(program.settings.history, 1u);
        const std::string requests = Requests();
        EXPECT_NE(requests.find(std::string("set_hist_time ") + c.sent), std::string::npos);
        EXPECT_NE(requests.find(std::string("set_hist_time_F ") + c.sent), std::string::npos);
        ASSERT_TRUE(services.Screens().Open(frame::kScreenHistorySettings));
        EXPECT_EQ(Edit(), QString::number(c.minutes));
        ASSERT_TRUE(Command(platform::kSecondKeyCommand));  // CANCEL
        EXPECT_EQ(Screen(), frame::kScreenAbout);
    }

    // A dead link keeps the screen and the old value.
    ASSERT_TRUE(services.Screens().Open(frame::kScreenHistorySettings));
    emulator.Stop();
    Type("20");
    ASSERT_TRUE(Command(platform::kFirstKeyCommand));
    EXPECT_EQ(Screen(), frame::kScreenHistorySettings);
    EXPECT_EQ(program.settings.historyInterval, 45u);
    // Without its values the screen is not entered.
    ASSERT_TRUE(Command(platform::kSecondKeyCommand));
    EXPECT_FALSE(services.Screens().Open(frame::kScreenHistorySettings));
    EXPECT_EQ(Screen(), frame::kScreenAbout);
}

TEST_F(HistorySettings, ClockFromTheComputersLocalTimeAndDeleteHistory) {
    std::vector<Event> events = {{kMorning, '1', 0, 0, {}}, {kMorning + 60, 'A', 80, 0, {}}};
    StartInstrument("gm", "sv", events);
    // Local time is 5 h 30 min ahead of UTC here, and the instrument keeps it.
    const int64_t utc = std::time(nullptr) - 915148800;  // 1999-01-01 00:00 UTC
    EXPECT_EQ(LocalNow() - utc, 5 * 3600 + 30 * 60);
    std::optional<link::InstrumentCommands> commands = services.Commands();
    ASSERT_TRUE(commands);
    ASSERT_TRUE(commands->SetEnterTime(LocalNow() - 3 * kDay));

    ASSERT_TRUE(services.Screens().Open(frame::kScreenHistorySettings));
    EXPECT_TRUE(ShowsClock(LocalNow() - 3 * kDay)) << ClockLabel().toStdString();
    answers = {QARN_ID_NO};
    ASSERT_TRUE(Command(kHistorySetTimeButton));
    EXPECT_EQ(boxes.back(), "Set instrument time from PDA?");
    EXPECT_TRUE(ShowsClock(LocalNow() - 3 * kDay));
    answers = {QARN_ID_YES};
    ASSERT_TRUE(Command(kHistorySetTimeButton));
    EXPECT_EQ(Screen(), frame::kScreenHistorySettings);
    EXPECT_TRUE(ShowsClock(LocalNow())) << ClockLabel().toStdString();
    const std::optional<int64_t> clock = commands->ReadEnterTime();
    ASSERT_TRUE(clock);
    EXPECT_NEAR(static_cast<double>(*clock), static_cast<double>(LocalNow()), 5.0);

    ASSERT_EQ(HistoryCount(), 3);  // and the instrument's own power-on
    answers = {QARN_ID_NO};
    ASSERT_TRUE(Command(kHistoryDeleteButton));
    EXPECT_EQ(boxes.back(), "Delete all history?");
    EXPECT_EQ(HistoryCount(), 3);
    answers = {QARN_ID_YES};
    ASSERT_TRUE(Command(kHistoryDeleteButton));
    EXPECT_EQ(HistoryCount(), 0);
    EXPECT_EQ(Screen(), frame::kScreenHistorySettings);
    EXPECT_EQ(boxes.size(), 4u);  // no failure was reported
}

}  // namespace

}  // namespace qarn::measure

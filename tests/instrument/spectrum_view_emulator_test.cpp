// The spectrum view and the calibration against kv-emulator over its pty:
// the accumulation polled, stopped and continued, the peak information of a
// caesium spectrum, and auto-calibrations at several detector temperatures
// (set through the emulator's control socket) that recover the emulator's
// gain and reach the instrument with the settings image and its backup.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QLoggingCategory>
#include <cmath>
#include <cstring>
#include <deque>
#include <string>
#include <thread>

#include "link/instrument_link.h"
#include "link/settings_image.h"
#include "platform/clock/clock.h"
#include "platform/gui/main_window.h"
#include "platform/gui/message_box.h"
#include "platform/gui/soft_key_bar.h"
#include "platform/gui/test_app.h"
#include "platform/shell/shell_api.h"
#include "spectrum/auto_calibration.h"
#include "spectrum/auto_calibration_run.h"
#include "spectrum/peak_fit.h"
#include "spectrum/readout.h"
#include "spectrum/spectrum_reporting.h"
#include "spectrum/spectrum_screens.h"
#include "spectrum/spectrum_state.h"
#include "tests/instrument/emulator_session.h"
#include "ui/frame/frame_screens.h"
#include "ui/frame/screen_numbers.h"
#include "ui/frame/services.h"
#include "ui/kit/menu_bar.h"

namespace qarn::test {

namespace {

using platform::MessageKind;

// The emulator runs its clock this many times faster than the wall clock, so
// that the five minutes of an auto-calibration accumulate in seconds.
constexpr int kSpeed = 60;
constexpr int kAutoCalibrationSeconds = 300;

// The program's screens on the emulated instrument, its link reached directly
// on the pty, and the message boxes answered by the test.
class SpectrumOnEmulator : public ::testing::Test {
  protected:
    QApplication& app = platform::TestApp();
    ScratchFolder folder;
    EmulatorProcess emulator;
    platform::MainWindow window{"QarnIdentify /KV ZIR/"};
    state::ProgramState program;
    frame::Services services{program};
    std::unique_ptr<link::InstrumentLink> instrumentLink;
    std::vector<QString> boxes;
    std::deque<int> answers;
    spectrum::SpectrumState* spectrum = nullptr;

    std::string Socket() const { return (folder / "kv.sock").string(); }

    void Start(double temperature) {
        // Why a calibration failed, in the output of a failed test.
        QLoggingCategory::setFilterRules(QStringLiteral("qarn.spectrum.info=true"));
        ASSERT_TRUE(
            emulator.Start({"--kind", "gn", "--source", "Cs137:2.0", "--source", "K40:4.0",
                            "--temperature", std::to_string(temperature), "--speed",
                            std::to_string(kSpeed), "--seed", "11", "--control", Socket()}));
        platform::SetMessageBoxHook([this](const QString& text, const QString&, uint32_t style) {
            boxes.push_back(text);
            if (answers.empty())
                return platform::EscapeAnswer(style);
            const int answer = answers.front();
            answers.pop_front();
            return answer;
        });
        program.settings.deviceName = std::u16string(kEmulatorName.begin(), kEmulatorName.end());
        program.settings.programMode = state::kAdvancedMode;
        program.instrumentKind = state::kKindGammaNeutron;
        state::FileLayout files;
        files.backupFolder = folder / "Backup";
        files.spectrumFolder = folder / "Data";
        std::filesystem::create_directories(files.backupFolder);
        services.SetFiles(files);
        instrumentLink = test::DirectInstrumentLink(program);
        ASSERT_TRUE(instrumentLink->port.ConnectDirect(emulator.Terminal()));
        services.SetLink(instrumentLink.get());
        frame::RegisterFrameScreens(services);
        spectrum::RegisterSpectrumScreens(services);
        spectrum = services.Find<spectrum::SpectrumState>();
        services.BindWindow(&window);
        window.Create();
        window.StopTimer(frame::kTimerPoll);
        ASSERT_EQ(Image().ReadImage(link::ImageSource::kSettings, services.Instrument()),
                  link::ImageReadResult::kGood);
        factory = services.Instrument();
    }

    void TearDown() override {
        window.DestroyWindow();
        services.BindWindow(nullptr);
        services.SetLink(nullptr);
        platform::SetMessageBoxHook(nullptr);
    }

    link::SettingsImage Image() {
        commands.emplace(instrumentLink->Commands());
        return link::SettingsImage(*commands, services.Files().backupFolder, kEmulatorName);
    }

    void Temperature(int degrees) {
        const auto answer = ControlCommand(Socket(), "temperature " + std::to_string(degrees));
        ASSERT_TRUE(answer && answer->starts_with("ok")) << answer.value_or("no answer");
    }

    // A new accumulation, as the count screen starts it, then `seconds` of
    // the emulator's time.
    void Accumulate(int mode, int goal, int seconds) {
        auto link = instrumentLink->Commands();
        ASSERT_TRUE(link.StartAccumulation());
        program.instrumentMode = mode;
        program.accumulationGoal = goal;
        spectrum->record.Clear();
        spectrum->view = {};
        spectrum->readoutCompression = 8;
        spectrum->timing.startSecond = platform::TheClock().TickCount() / 1000;
        std::this_thread::sleep_for(std::chrono::milliseconds(seconds * 1000 / kSpeed + 200));
    }

    void Send(platform::Message message) {
        window.Dispatch(message);
        QApplication::processEvents();
    }
    void Command(int id) { Send({.kind = MessageKind::Command, .id = id}); }
    int Screen() const { return services.Screens().CurrentScreen(); }
    QStringList MenuTexts() {
        QStringList texts;
        for (const platform::MenuItem& item : window.MenuBar()->Model().keys[0].popup)
            if (!item.separator)
                texts << item.text;
        return texts;
    }

    std::optional<link::InstrumentCommands> commands;
    link::InstrumentSettings factory;
};

TEST_F(SpectrumOnEmulator, AccumulationPolledStoppedAndContinued) {
    Start(22);
    Accumulate(state::kModeSpectrum, state::kGoalView, 120);
    ASSERT_TRUE(services.Screens().Open(frame::kScreenAccumulation));
    EXPECT_EQ(services.Screens().PollInterval(), 10000);
    EXPECT_TRUE(window.TimerActive(frame::kTimerPoll));
    EXPECT_TRUE(MenuTexts().contains("Stop accumulation"));
    EXPECT_EQ(window.MenuBar()->Model().keys[1].popup.size(), 3u) << "MODE: only Exit";

    // The poll step reads the quick spectrum over the whole window.
    services.Screens().RunPollStep();
    QApplication::processEvents();
    EXPECT_EQ(Screen(), frame::kScreenAccumulation);
    EXPECT_TRUE(window.TimerActive(frame::kTimerPoll));
    EXPECT_GT(spectrum->record.accumulationTime, 60);
    uint64_t total = 0;
    for (uint32_t count : spectrum->record.Counts())
        total += count;
    EXPECT_GT(total, 1000u);
    EXPECT_NE(services.Controls().TextOf(60255), "None");

    Command(20009);  // Stop accumulation
    EXPECT_EQ(program.instrumentMode, state::kModeSpectrumHeld);
    EXPECT_FALSE(window.TimerActive(frame::kTimerPoll));
    EXPECT_TRUE(MenuTexts().contains("Continue accumulat."));
    EXPECT_TRUE(MenuTexts().contains("Save spectrum"));
    EXPECT_GT(window.MenuBar()->Model().keys[1].popup.size(), 3u) << "the whole MODE popup";
    EXPECT_EQ(spectrum->record.temperature, 22);
    EXPECT_NE(spectrum->calibration.b, 0.0) << "post-processed";
    const int held = spectrum->record.accumulationTime;
    services.Screens().RunPollStep();  // a stopped accumulation is not polled
    EXPECT_EQ(spectrum->record.accumulationTime, held);

    // Peak information at the caesium line.
    const double channel = (661.66 - spectrum->calibration.a) / spectrum->calibration.b;
    spectrum->view.markerX = static_cast<int>(channel * spectrum->view.pixelsPerBin / 3);
    Send({.kind = MessageKind::Redraw, .id = platform::kRedrawRequest});
    boxes.clear();
    Command(20014);
    ASSERT_EQ(boxes.size(), 1u);
    const QStringList lines = boxes[0].split('\n');
    ASSERT_GE(lines.size(), 2);
    const double centroid = lines[0].section('\t', 1).section(' ', 0, 0).toDouble();
    const double fwhm = lines[1].section('\t', 2).section(' ', 0, 0).toDouble();
    EXPECT_NEAR(centroid, 661.66, 12.0) << boxes[0].toStdString();
    EXPECT_GT(fwhm, 25.0) << boxes[0].toStdString();
    EXPECT_LT(fwhm, 70.0) << boxes[0].toStdString();

    spectrum->fileName = u"earlier.spe";
    Command(20010);  // Continue accumulat.
    EXPECT_EQ(program.instrumentMode, state::kModeSpectrum);
    EXPECT_TRUE(spectrum->fileName.empty());
    EXPECT_GT(spectrum->record.countRate, 0);
    EXPECT_TRUE(window.TimerActive(frame::kTimerPoll));
    services.Screens().RunPollStep();
    EXPECT_GE(spectrum->record.accumulationTime, held);

    // The instrument stopped behind the program's back: back to screen 0.
    ASSERT_TRUE(instrumentLink->Commands().SetSearchMode());
    services.Screens().RunPollStep();
    EXPECT_EQ(Screen(), frame::kScreenConnectionFirst);
}

// What the reporting bridge is asked for, as it would be.
struct RecordingReporting : spectrum::SpectrumReporting {
    int restarts = 0;
    int due = 0;
    std::vector<std::filesystem::path> rir;
    int ornet = 0;
    void RestartSpectrumInterval() override { ++restarts; }
    void SendSpectrumWhenDue() override { ++due; }
    void SendSpectrumToRir(const std::filesystem::path& file) override { rir.push_back(file); }
    void SendSnapshotToOrnet() override { ++ornet; }
};

TEST_F(SpectrumOnEmulator, TheReportingBridgeIsAskedForTheSpectrumSends) {
    Start(22);
    RecordingReporting reporting;
    services.Provide<spectrum::SpectrumReporting>(&reporting);
    Accumulate(state::kModeSpectrum, state::kGoalView, 60);
    ASSERT_TRUE(services.Screens().Open(frame::kScreenAccumulation));
    EXPECT_EQ(reporting.restarts, 1) << "entering the view starts the send interval";
    services.Screens().RunPollStep();
    EXPECT_EQ(reporting.due, 1) << "each tick of the accumulation";

    // "Send to RIR" of a program started for a spectrum: read, held, written.
    program.startRequest = state::kStartSpectrum;
    Command(kit::kCmdSendToRir);
    ASSERT_EQ(reporting.rir.size(), 1u);
    EXPECT_EQ(reporting.rir[0].filename(), "Spectrum.spe");
    EXPECT_TRUE(std::filesystem::exists(reporting.rir[0]));
    EXPECT_EQ(program.instrumentMode, state::kModeSpectrumHeld);
    EXPECT_FALSE(window.TimerActive(frame::kTimerPoll));

    // "Send to ORNET": the snapshot, then the bridge's send.
    Command(kit::kCmdSendToOrnet);
    EXPECT_EQ(reporting.ornet, 1);
    EXPECT_TRUE(spectrum->snapshot.has_value());
    EXPECT_EQ(program.instrumentMode, state::kModeSpectrumHeld);
    services.Provide<spectrum::SpectrumReporting>(
        static_cast<spectrum::SpectrumReporting*>(nullptr));
}

// The auto-calibration's windows as a user sets them for the temperature of
// the calibration: each from the foot of its line, a width and a half below
// the line, to two and a half widths above it. The fit finds a peak's foot by
// the sign of a noisy derivative; a window that opens in the flat valley below
// the foot lets the noise hide it now and then, which these tests of what the
// program does with a calibration must not depend on.
link::SettingsRecord WindowsAround(link::SettingsRecord record, const link::TableEntry& truth) {
    auto window = [&truth](float energy, float fwhm, uint16_t& first, uint16_t& last) {
        const double channel = (energy - truth.a) / truth.b;
        const double width = fwhm / truth.b;
        first = static_cast<uint16_t>(std::lround(channel - 1.5 * width));
        last = static_cast<uint16_t>(std::lround(channel + 2.5 * width));
    };
    window(record.autoEnergy1, record.fwhm1, record.autoRegion1Min, record.autoRegion1Max);
    window(record.autoEnergy2, record.fwhm2, record.autoRegion2Min, record.autoRegion2Max);
    return record;
}

// The slope of the emulator's crystal at a band temperature is its own
// table's entry: an auto-calibration there must find it again.
TEST_F(SpectrumOnEmulator, AutoCalibrationRecoversTheGainAtSeveralTemperatures) {
    Start(20);
    for (const int temperature : {-20, 0, 20, 36}) {
        Temperature(temperature);
        Accumulate(state::kModeAutoCalibrationAccumulation, state::kGoalAutoCalibration,
                   kAutoCalibrationSeconds);
        auto link = instrumentLink->Commands();
        ASSERT_TRUE(spectrum::ReadFullSpectrum(link, spectrum->record));
        ASSERT_EQ(spectrum->record.temperature, temperature);
        const link::TableEntry truth = factory.table[spectrum::TemperatureBand(temperature)];
        link::TableEntry entry{};
        std::string why;
        const auto saved = spectrum::AutoCalibrate(spectrum->record, entry,
                                                   WindowsAround(factory.record, truth), &why);
        ASSERT_TRUE(saved) << temperature << " degrees: " << why;
        const double gain = truth.b;
        EXPECT_NEAR(entry.b / gain, 1.0, 0.01) << temperature << " degrees";
        EXPECT_NEAR(entry.a + entry.b * 100, truth.a + truth.b * 100, 0.01 * truth.b * 100);
        EXPECT_LT(std::fabs(entry.dFwhm), 15.0) << temperature;
    }
}

TEST_F(SpectrumOnEmulator, AutoCalibrationAcceptedReachesTheInstrumentAndItsBackup) {
    Start(22);
    // An instrument whose table is off: every band with the slope of the coldest.
    link::InstrumentSettings& instrument = services.Instrument();
    const double coldSlope = instrument.table[0].b;
    for (link::TableEntry& entry : instrument.table)
        entry.b = coldSlope;
    instrument.record =
        WindowsAround(instrument.record, factory.table[spectrum::TemperatureBand(36)]);
    ASSERT_TRUE(Image().WriteImage(&instrument.record, &instrument.table, instrument.calibration));
    const spectrum::EnergyCalibration off = spectrum::SelectCalibration(instrument.table, 36);

    Temperature(36);
    Accumulate(state::kModeAutoCalibrationAccumulation, state::kGoalAutoCalibration,
               kAutoCalibrationSeconds);
    ASSERT_TRUE(services.Screens().Open(frame::kScreenAccumulation));
    EXPECT_TRUE(MenuTexts().contains("Stop accumulation"));
    answers = {QARN_ID_OK};
    spectrum->timing.startSecond -= kAutoCalibrationSeconds;  // its time has run
    services.Screens().RunPollStep();
    QApplication::processEvents();

    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].startsWith("E = ")) << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].endsWith("T = 36")) << boxes[0].toStdString();
    EXPECT_EQ(Screen(), frame::kScreenSettingsMenu);
    const frame::ScreenHistory& history = services.Screens().History();
    ASSERT_GE(history.depth, 2);
    EXPECT_EQ(history.screens[static_cast<size_t>(history.depth) - 2], frame::kScreenSearch)
        << "the settings over the search";
    EXPECT_EQ(program.instrumentMode, state::kModeSpectrumHeld);

    const size_t band = static_cast<size_t>(spectrum::TemperatureBand(36));
    const double slope = instrument.table[band].b;
    const double truth = factory.table[band].b;
    EXPECT_NEAR(slope / truth, 1.0, 0.01);
    link::InstrumentSettings read;
    ASSERT_EQ(Image().ReadImage(link::ImageSource::kSettings, read), link::ImageReadResult::kGood);
    EXPECT_EQ(std::memcmp(&read.table, &instrument.table, sizeof read.table), 0)
        << "written to the instrument";
    link::InstrumentSettings backup;
    ASSERT_TRUE(Image().ReadBackup(backup));
    EXPECT_EQ(std::memcmp(&backup.table, &instrument.table, sizeof backup.table), 0)
        << "and to its backup";

    // The caesium peak of the spectrum at 36 degrees: far off on the old
    // scale, back at 662 keV on the new one.
    const auto peak = spectrum::FitPeak(spectrum->record.Counts(), 95, 140);
    ASSERT_TRUE(peak);
    const spectrum::EnergyCalibration now = spectrum::SelectCalibration(instrument.table, 36);
    EXPECT_GT(std::fabs(off.EnergyOf(peak->centroid) - 661.66), 50.0);
    EXPECT_NEAR(now.EnergyOf(peak->centroid), 661.66, 3.0);
}

TEST_F(SpectrumOnEmulator, AutoCalibrationCancelledOrFailed) {
    Start(22);
    link::InstrumentSettings& instrument = services.Instrument();
    const link::TableEntry before = instrument.table[spectrum::TemperatureBand(22)];
    instrument.record = WindowsAround(instrument.record, before);

    // Stopped by the user: completed at once, and cancelled.
    Accumulate(state::kModeAutoCalibrationAccumulation, state::kGoalAutoCalibration,
               kAutoCalibrationSeconds);
    ASSERT_TRUE(services.Screens().Open(frame::kScreenAccumulation));
    answers = {QARN_ID_CANCEL};
    Command(20009);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(Screen(), frame::kScreenSettingsMenu) << boxes[0].toStdString();
    const link::TableEntry after = instrument.table[spectrum::TemperatureBand(22)];
    EXPECT_EQ(std::memcmp(&after, &before, sizeof after), 0) << "restored";

    // Regions left at their defaults: "Calibration Error!", then screen 0.
    instrument.record.autoEnergy1 = 0;
    instrument.record.autoEnergy2 = 0;
    Accumulate(state::kModeAutoCalibrationAccumulation, state::kGoalAutoCalibration, 30);
    ASSERT_TRUE(services.Screens().Open(frame::kScreenAccumulation));
    spectrum->timing.startSecond -= kAutoCalibrationSeconds;
    boxes.clear();
    services.Screens().RunPollStep();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Calibration Error!");
    EXPECT_EQ(Screen(), frame::kScreenConnectionFirst);
    const link::TableEntry unchanged = instrument.table[spectrum::TemperatureBand(22)];
    EXPECT_EQ(std::memcmp(&unchanged, &before, sizeof unchanged), 0);
}

TEST_F(SpectrumOnEmulator, CalibrationFromTheSpectrumTheInstrumentHolds) {
    Start(28);
    // The instrument accumulated and was stopped; the spectrum stays in it.
    Accumulate(state::kModeSpectrum, state::kGoalView, kAutoCalibrationSeconds);
    ASSERT_TRUE(instrumentLink->Commands().SetSearchMode());
    program.instrumentMode = state::kModeSearch;
    link::InstrumentSettings& instrument = services.Instrument();
    const size_t band = static_cast<size_t>(spectrum::TemperatureBand(28));
    instrument.record = WindowsAround(instrument.record, factory.table[band]);
    instrument.table[band].b *= 1.05;
    answers = {QARN_ID_OK};
    spectrum::CalibrateFromInstrumentSpectrum(services, *spectrum);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].startsWith("E = ")) << boxes[0].toStdString();
    const double slope = instrument.table[band].b;
    EXPECT_NEAR(slope / factory.table[band].b, 1.0, 0.01);
    EXPECT_EQ(program.instrumentMode, state::kModeSearch);
    link::InstrumentSettings read;
    ASSERT_EQ(Image().ReadImage(link::ImageSource::kSettings, read), link::ImageReadResult::kGood);
    const link::TableEntry written = read.table[band];
    const double writtenSlope = written.b;
    EXPECT_EQ(writtenSlope, slope);
}

TEST_F(SpectrumOnEmulator, TheTableEditorWritesTheTable) {
    Start(22);
    spectrum->record.temperature = 22;
    ASSERT_TRUE(services.Screens().Open(frame::kScreenEnergyCalibration));
    auto* list = qobject_cast<QListWidget*>(services.Controls().ById(60361));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->currentRow(), spectrum::TemperatureBand(20));
    auto* b = qobject_cast<QLineEdit*>(services.Controls().ById(60367));
    ASSERT_NE(b, nullptr);
    b->setText("5.555");
    Command(platform::kFirstKeyCommand);
    EXPECT_NE(Screen(), frame::kScreenEnergyCalibration) << "written, and back";
    link::InstrumentSettings read;
    ASSERT_EQ(Image().ReadImage(link::ImageSource::kSettings, read), link::ImageReadResult::kGood);
    const double slope = read.table[spectrum::TemperatureBand(20)].b;
    EXPECT_EQ(slope, 5.555);
    link::InstrumentSettings backup;
    ASSERT_TRUE(Image().ReadBackup(backup));
    const double backupSlope = backup.table[spectrum::TemperatureBand(20)].b;
    EXPECT_EQ(backupSlope, 5.555);
}

}  // namespace
}  // namespace qarn::test

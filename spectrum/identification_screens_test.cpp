// The identification screens on a main window: the quick identification with
// its worker against the real library and kv-emulator over a pty, the report,
// the settings round trip through the instrument's settings record, and the
// screens that work on files alone.

#include <gtest/gtest.h>

#include <QListWidget>
#include <chrono>
#include <thread>

#include "link/instrument_link.h"
#include "platform/clock/clock.h"
#include "platform/gui/main_window.h"
#include "platform/gui/soft_key_bar.h"
#include "platform/gui/test_app.h"
#include "platform/gui/ui_thread.h"
#include "spectrum/identification.h"
#include "spectrum/identification_test_support.h"
#include "spectrum/spectrum_screens.h"
#include "spectrum/spectrum_state.h"
#include "tests/instrument/emulator_session.h"
#include "ui/frame/frame_screens.h"
#include "ui/frame/mode_commands.h"
#include "ui/frame/screen_numbers.h"
#include "ui/frame/services.h"
#include "ui/kit/menu_bar.h"
#include "ui/kit/strings.h"

namespace qarn::spectrum {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Also the base name of the settings backup, which one of the tests looks for.
constexpr const char16_t* kEmulatorName = u"KV7711#00000001";
// What the result field holds while no nuclide is shown: nine line ends and no text.
const QString kNoResult(9, QChar(u'\n'));

// A main window with the frame's and the spectrum's screens on it but no instrument. Tests drive
// it through the helpers below, which send commands and fill in controls by their numbers, as a
// user would.
class IdentificationScreens : public testing::Test {
  protected:
    // Comes before the window, because Qt needs its application object before any widget is made.
    QApplication& app = platform::TestApp();
    FactoryDataFolder data;
    platform::MainWindow window{"QarnIdentify"};
    state::ProgramState program;
    frame::Services services{program};

    void SetUp() override {
        program.settings.programMode = state::kAdvancedMode;
        program.settings.library = u"Roziz.lib";
        program.settings.deviceName = kEmulatorName;
        program.settings.removeBackgroundSubstitution = 1;
        services.SetFiles(data.Files());
        frame::RegisterFrameScreens(services);
        RegisterSpectrumScreens(services);
        services.BindWindow(&window);
        window.Create();
        // Stops the polling by timer: a poll step then runs only when a test asks for it, and the
        // number of polls is known.
        window.StopTimer(frame::kTimerPoll);
    }
    void TearDown() override {
        window.DestroyWindow();
        services.BindWindow(nullptr);
    }

    SpectrumState& Spectrum() { return *services.Find<SpectrumState>(); }
    int CurrentScreen() const { return services.Screens().CurrentScreen(); }
    QString TextOf(int id) { return services.Controls().TextOf(id); }
    // Goes through the same dispatch as a command from a key or a menu, so the open screen gets it
    // first-hand. The result is whatever the dispatch returns.
    bool Command(int id) {
        return services.Screens().Dispatch({.kind = platform::MessageKind::Command, .id = id});
    }
    // The first soft key is OK or SELECT, the second CANCEL, on the screens tested here.
    void Ok() { Command(platform::kFirstKeyCommand); }
    void Cancel() { Command(platform::kSecondKeyCommand); }
    // Null when the open screen has no such control or when it is no list.
    QListWidget* List(int id) { return qobject_cast<QListWidget*>(services.Controls().ById(id)); }
    void Type(int id, const QString& text) {
        kit::SetTextIfChanged(services.Controls().ById(id), text);
    }
    // Does nothing when there is no such button; the check that follows in the test then shows it.
    void Click(int id) {
        if (auto* button = qobject_cast<QAbstractButton*>(services.Controls().ById(id)))
            button->click();
    }
    // Has to process events while it waits, since a run's result is taken on this thread; sleeping
    // would hold it up. False when the run does not end in the time allowed.
    bool WaitForTheRun() {
        return platform::ProcessEventsUntil([&] { return !IdentificationUnderWay(services); });
    }
};

// The same with the instrument: kv-emulator with a Cs-137 source, its time
// running 50 times faster, and a clock the test moves.
class IdentificationOnTheInstrument : public IdentificationScreens {
  protected:
    test::EmulatorProcess emulator;
    std::unique_ptr<link::InstrumentLink> instrumentLink;
    platform::ManualClock clock;

    // The order matters: the screens and services exist first, then the emulator is started and
    // connected, and its settings record is read into the services before identification is
    // checked for this connection. The seed is fixed so that the emulator's random numbers repeat.
    void SetUp() override {
        IdentificationScreens::SetUp();
        ASSERT_TRUE(emulator.Start(
            {"--kind", "gn", "--source", "Cs137:1.0", "--speed", "50", "--seed", "3"}));
        instrumentLink = test::DirectInstrumentLink(program);
        ASSERT_TRUE(instrumentLink->port.ConnectDirect(emulator.Terminal()));
        services.SetLink(instrumentLink.get());
        program.instrumentKind = state::kKindGammaNeutron;
        link::InstrumentCommands commands = instrumentLink->Commands();
        link::SettingsImage image(commands, data.Files().backupFolder, "KV7711#00000001");
        ASSERT_EQ(image.ReadImage(link::ImageSource::kSettings, services.Instrument()),
                  link::ImageReadResult::kGood);
        ASSERT_EQ(CheckIdentificationAtConnection(services), 0);
        // Milliseconds, so the program's time starts at 1000 s. The clock is installed last, and
        // connecting therefore still runs on the real one.
        clock.SetTickCount(1'000'000);
        platform::SetClock(&clock);
    }
    void TearDown() override {
        // The reverse of the set-up. The real clock returns before the test's own is destroyed,
        // the window closes while the link is still there, and the services let go of the link
        // before it is deleted.
        platform::SetClock(nullptr);
        IdentificationScreens::TearDown();
        services.SetLink(nullptr);
        instrumentLink.reset();
    }

    // Screen 24's OK, as far as this screen needs it.
    void StartQuickIdentification() {
        ASSERT_TRUE(instrumentLink->Commands().StartAccumulation());
        program.instrumentMode = state::kModeSpectrum;
        program.accumulationGoal = state::kGoalQuickIdentification;
        // The spectrum and its timing start afresh at the clock's present second, and the list of
        // reported nuclides is emptied, since a name left in it could keep the same nuclide from
        // being shown. All this is in place before the screen opens and reads it.
        SpectrumState& spectrum = Spectrum();
        spectrum.record.Clear();
        spectrum.timing = {clock.TickCount() / 1000, 0, 0};
        spectrum.reportedNuclides.clear();
        ASSERT_TRUE(services.Screens().Open(frame::kScreenIdentification));
    }

    // 15 s of the program's time, and as much of the emulator's; a step
    // that has more to do goes on, as the window's timer runs it.
    void NextPoll() {
        // 300 ms at 50 times the speed are 15 s in the emulator, the same step the program's clock
        // takes, so both agree on the measuring time.
        std::this_thread::sleep_for(300ms);
        clock.Advance(15s);
        services.Screens().RunPollStep();
        // The limit of 100 keeps a step that never finishes from hanging the test.
        for (int i = 0; i < 100 && services.Screens().PollContinues(); ++i)
            services.Screens().RunPollStep();
    }
};

// The whole way of a quick identification: polls read the spectrum, a run goes off in the
// background, and its result appears on the screen, in the list of reported nuclides, in the last
// report and in the category summary.
TEST_F(IdentificationOnTheInstrument, QuickIdentificationShowsCesiumInItsCategory) {
    StartQuickIdentification();
    EXPECT_EQ(TextOf(60521), "TIME");
    EXPECT_EQ(TextOf(60522), "STATISTIC");
    EXPECT_EQ(TextOf(60524), "00:00");
    EXPECT_EQ(TextOf(60525), "99 %");
    EXPECT_EQ(TextOf(kIdentificationResultControl), kNoResult);
    int polls = 0;
    // The poll in which the library first finds the source depends on the counts, so the test goes
    // on until the name shows, for at most 8 polls or 120 s of measuring.
    while (!TextOf(kIdentificationResultControl).contains("Cs137") && polls < 8) {
        NextPoll();
        ++polls;
        ASSERT_EQ(CurrentScreen(), frame::kScreenIdentification);
        // The run started by a poll is brought to its end before the field is read again;
        // otherwise the loop would look at the result of an earlier one.
        ASSERT_TRUE(WaitForTheRun());
    }
    EXPECT_TRUE(TextOf(kIdentificationResultControl).startsWith("Inds - Cs137"))
        << TextOf(kIdentificationResultControl).toStdString();
    EXPECT_NE(TextOf(60525), "99 %");
    EXPECT_EQ(TextOf(60524), QString("00:%1").arg(15 * polls, 2, 10, QChar('0')).left(5));
    // An entry of the list ends with a semicolon, which is part of the text searched for.
    EXPECT_NE(Spectrum().reportedNuclides.find(u"Cs137_0A;"), std::u16string::npos);
    EXPECT_TRUE(IdentificationOf(services).LastReport().starts_with(u"E="));

    std::u16string summary;
    // The summary is built from what the run above left behind, so it comes after it.
    ASSERT_TRUE(BuildCategorySummary(services, summary));
    EXPECT_NE(summary.find(u"###industrial Cs137"), std::u16string::npos)
        << QString::fromStdU16String(summary).toStdString();
}

// Leaving the screen does not stop the worker at once. What has to hold is that its result is
// dropped when it arrives: no control, no reported nuclide and no last report may change.
TEST_F(IdentificationOnTheInstrument, ARunCancelledByLeavingTheScreenShowsNothing) {
    StartQuickIdentification();
    // A poll starts a run only when the conditions for one are met, so the test polls until one is
    // under way. Its result cannot be taken yet, because no events are processed between here and
    // the change of screen.
    for (int polls = 0; polls < 8 && !IdentificationUnderWay(services); ++polls)
        NextPoll();
    ASSERT_TRUE(IdentificationUnderWay(services)) << "a run was started";
    // The user leaves before its result is taken.
    ASSERT_TRUE(frame::ModeCommand(services, kit::kCmdSettings));
    ASSERT_EQ(CurrentScreen(), frame::kScreenSettingsMenu);
    // The cancelled run still has to end; the checks after it are worth something only once it
    // has.
    ASSERT_TRUE(WaitForTheRun());
    EXPECT_EQ(services.Controls().ById(kIdentificationResultControl), nullptr);
    EXPECT_TRUE(Spectrum().reportedNuclides.empty());
    EXPECT_TRUE(IdentificationOf(services).LastReport().empty());
    // Back on the screen, nothing of it shows.
    ASSERT_TRUE(services.Screens().Open(frame::kScreenIdentification));
    // The condition is never true, so this simply processes events for 100 ms and gives a late
    // result the chance to show up.
    platform::ProcessEventsUntil([] { return false; }, 100);
    EXPECT_EQ(TextOf(kIdentificationResultControl), kNoResult);
}

// Identify is asked for while the worker is busy with a quick run. The quick run's result is
// dropped, and the full run follows and opens the report.
TEST_F(IdentificationOnTheInstrument, IdentifyDuringAQuickRunDropsItsResultAndFollowsIt) {
    StartQuickIdentification();
    for (int polls = 0; polls < 8 && !IdentificationUnderWay(services); ++polls)
        NextPoll();
    ASSERT_TRUE(IdentificationUnderWay(services)) << "a quick run was started";
    IdentifyCommand(services);
    // Both parts are needed: the report screen must be open and no run may be left, or the checks
    // could fall between the two runs.
    ASSERT_TRUE(platform::ProcessEventsUntil([&] {
        return CurrentScreen() == frame::kScreenReport && !IdentificationUnderWay(services);
    }));
    EXPECT_TRUE(TextOf(60530).contains("*** identified nuclides ***"));
    EXPECT_TRUE(Spectrum().reportedNuclides.empty()) << "the quick run's result was dropped";
}

// The report follows the language of the screens for one run only. The setup file must hold the
// English flags again afterwards.
TEST_F(IdentificationOnTheInstrument, IdentifyShowsTheReportInTheLanguageOfTheScreens) {
    std::this_thread::sleep_for(200ms);
    ASSERT_TRUE(instrumentLink->Commands().StartAccumulation());
    program.instrumentMode = state::kModeSpectrum;
    ASSERT_TRUE(services.Screens().Open(frame::kScreenReportOptions));
    // About 30 s of measuring in the emulator, enough for the library to find the source.
    std::this_thread::sleep_for(600ms);
    program.languageBase = state::kLanguageRussian;
    IdentifyCommand(services);
    ASSERT_TRUE(WaitForTheRun());
    ASSERT_EQ(CurrentScreen(), frame::kScreenReport);
    const QString report = TextOf(60530);
    EXPECT_TRUE(report.startsWith("E=")) << report.toStdString();
    EXPECT_TRUE(report.contains(QString::fromUtf8("идентифицированные"))) << report.toStdString();
    EXPECT_TRUE(report.contains("Cs137"));
    // Opened anew after the run, so the values are those in the file.
    const SetupFile setup(data.Files().identifySetup, nullptr, [](int) {});
    EXPECT_EQ(setup.Value("Sprache_englisch:"), "#TRUE#") << "English again after the run";
    EXPECT_EQ(setup.Value("Sprache_russisch:"), "#FALSE#");
    // OK leads back to the screen from which the report was asked for.
    Ok();
    EXPECT_EQ(CurrentScreen(), frame::kScreenReportOptions);
}

// Changes four settings on the screen and follows them to each place that keeps them: the
// instrument's record, the current spectrum, the setup file and the backup.
TEST_F(IdentificationOnTheInstrument, SettingsRoundTripThroughTheSettingsRecord) {
    ASSERT_TRUE(services.Screens().Open(frame::kScreenIdentifySettings));
    // A copy, because OK changes the record in the services and the old values are needed for
    // comparison.
    const link::SettingsRecord before = services.Instrument().record;
    // The screen shows the record's value times 0.05 as a percentage: 6.0 in the record is "0.30"
    // on the screen, and the reverse on the way back.
    EXPECT_EQ(TextOf(60625), QString::number(before.temperatureVariation * 0.05, 'f', 2));
    Type(60625, "0.30");  // energy variation, %
    Type(60640, "45.0");  // FWHM1
    Type(60621, "2.5");   // search sensitivity
    Click(60602);         // add background
    Ok();
    ASSERT_EQ(CurrentScreen(), frame::kScreenConnectionFirst) << "back from a screen opened first";

    // The instrument holds the new values, and so does the setup.
    link::InstrumentSettings read;
    link::InstrumentCommands commands = instrumentLink->Commands();
    link::SettingsImage image(commands, std::nullopt, "KV7711#00000001");
    ASSERT_EQ(image.ReadImage(link::ImageSource::kSettings, read), link::ImageReadResult::kGood);
    EXPECT_FLOAT_EQ(read.record.temperatureVariation, 6.0f);
    EXPECT_FLOAT_EQ(read.record.fwhm1, 45.0f);
    EXPECT_FLOAT_EQ(read.record.searchSensitivity, 2.5f);
    // The click turned the setting round, whichever way the instrument had it.
    EXPECT_EQ(read.record.addBackground, before.addBackground == 0 ? 1u : 0u);
    // A width the screen shows with one decimal comes back as shown.
    EXPECT_FLOAT_EQ(read.record.fwhm2, QString::number(before.fwhm2, 'f', 1).toFloat());
    // The spectrum in memory takes the new width as well, since a later request copies it from
    // there.
    EXPECT_DOUBLE_EQ(Spectrum().record.fwhm1, 45.0);
    const SetupFile setup(data.Files().identifySetup, nullptr, [](int) {});
    EXPECT_EQ(setup.Value("Temperaturschwankungen:"), "6.00");
    EXPECT_EQ(setup.Value("FWHM_FWHM1:"), "45.0");
    EXPECT_EQ(setup.Value("Peaksuchempfindlichkeit:"), "2.5");
    EXPECT_TRUE(fs::exists(data.Files().backupFolder / "KV7711#00000001.bak"));

    // Opened again, the screen shows what the record holds now.
    ASSERT_TRUE(services.Screens().Open(frame::kScreenIdentifySettings));
    EXPECT_EQ(TextOf(60625), "0.30");
    EXPECT_EQ(TextOf(60640), "45.0");
}

// Without a link the settings cannot be written to an instrument, and OK leaves the screen open.
// The program's record, the chosen library and the setup file still take the new values.
TEST_F(IdentificationScreens, WithoutAnInstrumentTheSettingsScreenStays) {
    services.Instrument().record.temperatureVariation = 4.0f;
    ASSERT_TRUE(services.Screens().Open(frame::kScreenIdentifySettings));
    EXPECT_EQ(TextOf(60625), "0.20");
    EXPECT_EQ(List(60601)->currentItem()->text(), "Roziz.lib");
    EXPECT_EQ(List(60629)->currentItem()->text(), "10") << "the factory setup's 0.10";
    EXPECT_EQ(List(60633)->count(), 10) << "the data pool's materials";
    EXPECT_EQ(List(60633)->currentItem()->text(), "Air");
    // The list has Extended.lib in row 0, which the check on the library setting below relies on.
    List(60601)->setCurrentRow(0);
    Type(60625, "0.1");
    Ok();
    EXPECT_EQ(CurrentScreen(), frame::kScreenIdentifySettings);
    // "0.1" divided by 0.05 is 2.0, which the setup file holds as "2.00".
    EXPECT_FLOAT_EQ(services.Instrument().record.temperatureVariation, 2.0f)
        << "the values are taken although the image could not be written";
    EXPECT_EQ(program.settings.library, u"Extended.lib");
    EXPECT_EQ(SetupFile(data.Files().identifySetup).Value("Temperaturschwankungen:"), "2.00");
    Cancel();
}

// Two check boxes stand for three options: both on is "mdapeaks", only "uncertain" on is
// "unsurepeaks", both off is "peaks". "Not found" without "uncertain" has no option, so each box
// takes the other along where needed.
TEST_F(IdentificationScreens, ReportOptionsFollowTheSetupAndEachOther) {
    SetupFile setup(data.Files().identifySetup, nullptr, [](int) {});
    ASSERT_TRUE(setup.SetSetupValue("Reportoption:", "\"unsurepeaks\""));
    ASSERT_TRUE(services.Screens().Open(frame::kScreenReportOptions));
    EXPECT_TRUE(services.Controls().IsChecked(60541));
    EXPECT_FALSE(services.Controls().IsChecked(60542));
    Ok();
    EXPECT_EQ(setup.Value("Reportoption:"), "\"unsurepeaks\"");

    ASSERT_TRUE(services.Screens().Open(frame::kScreenReportOptions));
    Click(60541);  // unchecking "uncertain" unchecks nothing more here
    EXPECT_FALSE(services.Controls().IsChecked(60541));
    Click(60542);  // "not found" takes "uncertain" with it
    EXPECT_TRUE(services.Controls().IsChecked(60541));
    EXPECT_TRUE(services.Controls().IsChecked(60542));
    Ok();
    EXPECT_EQ(setup.Value("Reportoption:"), "\"mdapeaks\"");

    ASSERT_TRUE(services.Screens().Open(frame::kScreenReportOptions));
    // The other direction of the link: with both on, switching "uncertain" off switches "not
    // found" off too.
    Click(60541);
    EXPECT_FALSE(services.Controls().IsChecked(60542));
    Cancel();
    EXPECT_EQ(setup.Value("Reportoption:"), "\"mdapeaks\"") << "CANCEL writes nothing";
    ASSERT_TRUE(services.Screens().Open(frame::kScreenReportOptions));
    Click(60541);
    Ok();
    EXPECT_EQ(setup.Value("Reportoption:"), "\"peaks\"");
    // The choice is kept in the program's settings as well as in the setup file.
    EXPECT_EQ(program.settings.reportOption1, 0u);
}

// The choice made on one screen decides what the other shows: after Extended.lib is selected, the
// view lists that library, whose own name opens its first line.
TEST_F(IdentificationScreens, TheLibraryChoiceAndItsView) {
    ASSERT_TRUE(services.Screens().Open(frame::kScreenIsotopeLibrary));
    EXPECT_EQ(TextOf(60550), "Isotope library");
    QListWidget* list = List(60551);
    // The data folder has two libraries, Extended.lib in row 0 and Roziz.lib.
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->currentItem()->text(), "Roziz.lib");
    list->setCurrentRow(0);
    Ok();
    EXPECT_EQ(program.settings.library, u"Extended.lib");

    ASSERT_TRUE(services.Screens().Open(frame::kScreenViewLibrary));
    EXPECT_EQ(TextOf(60560), "View library");
    EXPECT_GT(List(60561)->count(), 100);
    EXPECT_EQ(List(60561)->item(0)->text().left(9), "Extended:");
    Ok();

    // A choice whose file is gone: nothing selected, SELECT does nothing,
    // and the view does not open.
    program.settings.library = u"Gone.lib";
    ASSERT_TRUE(services.Screens().Open(frame::kScreenIsotopeLibrary));
    EXPECT_EQ(List(60551)->currentItem(), nullptr);
    Ok();
    EXPECT_EQ(CurrentScreen(), frame::kScreenIsotopeLibrary);
    Cancel();
    EXPECT_FALSE(services.Screens().Open(frame::kScreenViewLibrary));
}

// Starts with a wait of 60 and the alarm start on, changes all three settings and checks that OK
// carries them into the program's settings.
TEST_F(IdentificationScreens, SimpleModeSettingsRoundTrip) {
    program.settings.alarmIdWait = 60;
    program.settings.startAlarmId = 1;
    ASSERT_TRUE(services.Screens().Open(frame::kScreenSimpleModeSettings));
    EXPECT_EQ(TextOf(60574), "60");
    EXPECT_TRUE(services.Controls().IsChecked(60571));
    EXPECT_FALSE(services.Controls().IsChecked(60570));
    // Each click reverses its box: the first goes from off to on, the second from on to off.
    Click(60570);
    Click(60571);
    Type(60574, "45");
    Ok();
    EXPECT_EQ(program.settings.startupAlwaysSimpleMode, 1u);
    EXPECT_EQ(program.settings.startAlarmId, 0u);
    EXPECT_EQ(program.settings.alarmIdWait, 45u);
    ASSERT_TRUE(services.Screens().Open(frame::kScreenSimpleModeSettings));
    // Text that is no number is accepted and stored as 0; the 45 from before is not kept.
    Type(60574, "abc");
    Ok();
    EXPECT_EQ(program.settings.alarmIdWait, 0u);
}

}  // namespace
}  // namespace qarn::spectrum

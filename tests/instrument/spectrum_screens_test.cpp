// The screens of the spectrum files on a main window, with the program's
// instrument link on kv-emulator's pty and a data folder of their own: the
// count-rate check and the start of an accumulation (24), the spectrum
// selection (27), saving under a name (28), the information (29), deleting
// and the files of the reporting bridge.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/all_screens.h"
#include "app/frame_test_support.h"
#include "link/instrument_link.h"
#include "spectrum/count_rate_bar.h"
#include "spectrum/n42_document.h"
#include "spectrum/spectrum_folder.h"
#include "spectrum/spectrum_screens.h"
#include "spectrum/spectrum_store.h"
#include "state/file_layout.h"
#include "tests/instrument/emulator_session.h"
#include "ui/frame/mode_commands.h"
#include "ui/frame/screen_numbers.h"

namespace qarn::test {

namespace {

namespace fs = std::filesystem;
using app::BoxAnswerer;
using app::PressSoftKey;
using frame::ScreenDefinition;

// The tests reach the emulator in two ways: the program talks to it through the link on the pty,
// and the tests ask it through the control socket and read its transcript. This lets them compare
// what a screen shows with what the instrument holds and was sent.
class SpectrumScreens : public ::testing::Test {
  protected:
    QApplication& app = platform::TestApp();
    QTemporaryDir temp;
    fs::path dataFolder = fs::path(temp.path().toStdString()) / "data";
    ScratchFolder scratch;
    std::string control = (scratch / "kv.sock").string();
    fs::path transcript = scratch / "transcript.txt";
    EmulatorProcess emulator;
    platform::MainWindow window{"QarnIdentify /KV ZIR/"};
    state::ProgramState program;
    frame::Services services{program};
    std::unique_ptr<link::InstrumentLink> link;
    BoxAnswerer boxes;
    // The state the spectrum screens share, looked up in services and not owned here. Tests plant
    // values in it before a step and look at it afterwards.
    spectrum::SpectrumState* spectrum = nullptr;

    void SetUp() override {
        ASSERT_TRUE(temp.isValid());
        fs::create_directories(dataFolder);
        // The factory setup, whose parameters a spectrum file carries.
        fs::copy_file(fs::path(std::getenv("QARN_SOURCE_DIR")) / "data" / "Identify.set",
                      dataFolder / "Identify.set");
        ASSERT_TRUE(emulator.Start({"--source", "Cs137:2", "--speed", "20", "--seed", "9",
                                    "--control", control, "--transcript", transcript.string()}));
        // Widens each char to one UTF-16 unit, which is right as long as the name is plain ASCII.
        program.settings.deviceName = std::u16string(kEmulatorName.begin(), kEmulatorName.end());
        program.settings.programMode = state::kAdvancedMode;
        link = test::DirectInstrumentLink(program);
        ASSERT_TRUE(link->port.ConnectDirect(emulator.Terminal()));
        services.SetLink(link.get());
        services.SetFiles(state::MakeFileLayout(dataFolder / "QarnIdentify", dataFolder));
        program.instrumentKind = state::kKindGamma;
        boxes.Watch(services);
        app::RegisterAllScreens(services);
        // The screens these lead to belong to others: where they are not
        // built yet, stand-ins show where the way leads.
        for (int number :
             {frame::kScreenSearch, frame::kScreenAccumulation, frame::kScreenIdentification})
            PlugStandIn(number);
        // Looked up after the screens are registered, and checked at once because the tests use
        // the pointer without looking again.
        spectrum = services.Find<spectrum::SpectrumState>();
        ASSERT_NE(spectrum, nullptr);
        services.BindWindow(&window);
        window.Create();
        // Polls happen when a test calls RunPollStep, so a planted value such as a count rate is
        // not overwritten in between.
        window.StopTimer(frame::kTimerPoll);
    }
    void TearDown() override {
        // The window is destroyed while services still knows it, and unbound afterwards. Both are
        // members, so services must not keep the pointer any longer.
        window.DestroyWindow();
        services.BindWindow(nullptr);
    }

    void PlugStandIn(int number) {
        const ScreenDefinition* listed = services.Screens().Table().Find(number);
        ASSERT_NE(listed, nullptr) << number;
        if (listed->Built())
            return;
        ScreenDefinition screen = *listed;
        screen.paint = [](frame::Services& s) { return s.BuildControls(); };
        screen.poll = nullptr;
        screen.pollIntervalMs = 0;
        screen.pollStep = frame::PollStep::kNone;
        ASSERT_TRUE(services.Screens().Table().Add(std::move(screen)));
    }

    int Screen() const { return services.Screens().CurrentScreen(); }
    QString Text(int id) const { return services.Text(id); }
    QString ControlText(int id) { return services.Controls().TextOf(id); }
    std::string Requests() const { return ReadFileBytes(transcript); }
    // Counts the places in the transcript where the text occurs. The transcript covers the whole
    // test from the emulator's start, so a later count includes the earlier ones.
    int Sent(const std::string& command) const {
        const std::string requests = Requests();
        int count = 0;
        for (size_t at = requests.find(command); at != std::string::npos;
             at = requests.find(command, at + 1))
            ++count;
        return count;
    }
    // The emulator drops the link; the program's port is left on the old pty.
    void DropLink() {
        ControlCommand(control, "disconnect");
        // The new terminal shows that the old one has been given up. Nothing connects the program
        // to the new one, so its next exchange fails.
        ASSERT_TRUE(emulator.NextTerminal(10000)) << "the link did not go";
    }
    // No answer becomes an empty text, in which no mode is found, so the checks for a mode then
    // fail instead of passing.
    std::string EmulatorStatus() const { return ControlCommand(control, "status").value_or(""); }

    QListWidget* SpectrumList() {
        // Looked up afresh on each call, because opening a screen can replace its controls. The
        // result is null when no such list is shown.
        return qobject_cast<QListWidget*>(services.Controls().ById(spectrum::kSpectrumList));
    }
    QStringList ListEntries() {
        QStringList entries;
        // A missing list gives no entries, just like an empty one. Tests that must tell them apart
        // need to check the screen as well.
        for (int i = 0; SpectrumList() && i < SpectrumList()->count(); ++i)
            entries << SpectrumList()->item(i)->text();
        return entries;
    }
    void SelectEntry(const QString& text) {
        const auto found = SpectrumList()->findItems(text, Qt::MatchExactly);
        // Exactly one match is wanted, so a file listed twice fails here too. Soft key 0 then
        // selects the entry.
        ASSERT_EQ(found.size(), 1) << text.toStdString();
        SpectrumList()->setCurrentItem(found.front());
        ASSERT_TRUE(PressSoftKey(window, 0));
    }

    fs::path SpectrumFolder() const { return services.Files().spectrumFolder; }

    spectrum::SpectrumRecord StoredRecord(int channels, int32_t time, int32_t temperature) {
        spectrum::SpectrumRecord record;
        record.channelCount = channels;
        for (int c = 0; c < channels; ++c)
            record.channels[size_t(c)] = uint32_t(c * 3 + 1);
        record.accumulationTime = time;
        record.temperature = temperature;
        // The saving test relies on this 44: it is how the file written first is told from its
        // replacement.
        record.countRate = 44;
        record.dateText = u"3/4/26 5:06 PM";
        return record;
    }
    // Writes straight through the file store, without the naming screen, so a test of the
    // selection does not depend on saving.
    void Store(const std::u16string& name, const spectrum::SpectrumRecord& record, double a = 2.5,
               double b = 3.0) {
        std::string error;
        ASSERT_TRUE(spectrum::WriteSpectrumFile(SpectrumFolder(), name, record,
                                                {.instrumentName = u"KV#1", .a = a, .b = b}, "",
                                                &error))
            << error;
    }
    // The emulator's spectrum behind its last readout: live time in quarter seconds, channels.
    std::vector<uint32_t> EmulatorReadout() {
        std::istringstream in(ControlCommand(control, "spectrum").value_or("").substr(3));
        // The live time comes first, so channel c is at index c + 1 and a full answer has 513
        // values.
        std::vector<uint32_t> values;
        for (uint32_t v; in >> v;)
            values.push_back(v);
        return values;
    }
};

TEST_F(SpectrumScreens, TheCountRateCheckShowsTheRateItsStatisticAndTheBar) {
    ASSERT_TRUE(frame::ModeCommand(services, kit::kCmdSpectrumAccumulation));
    ASSERT_EQ(Screen(), frame::kScreenPreAccumulation);
    EXPECT_EQ(program.instrumentMode, state::kModeSpectrum);
    EXPECT_EQ(program.accumulationGoal, state::kGoalView);
    EXPECT_EQ(services.Screens().PollInterval(), 1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // ten seconds of counting
    services.Screens().RunPollStep();
    const int rate = spectrum->record.countRate;
    EXPECT_GT(rate, 0);
    // The rate is padded with zeros to four digits: 35 is shown as "0035".
    EXPECT_EQ(ControlText(spectrum::kPreAccumulationRate), QString::asprintf("%.4d", rate));
    EXPECT_TRUE(ControlText(spectrum::kPreAccumulationStatistic).endsWith('%'));
    QWidget* bar = services.Controls().ById(spectrum::kCountRateBarControl);
    ASSERT_NE(bar, nullptr);
    // Which text belongs to a rate also depends on the width of the bar, so the expected one is
    // worked out with the width the bar has on this screen.
    EXPECT_EQ(ControlText(spectrum::kCountRateLabel),
              Text(spectrum::CountRateBarFor(rate, bar->width()).textId));

    // CANCEL: back to the search in search mode, and nothing started.
    ASSERT_TRUE(PressSoftKey(window, 1));
    EXPECT_EQ(Screen(), frame::kScreenSearch);
    EXPECT_EQ(program.instrumentMode, state::kModeSearch);
    EXPECT_EQ(Sent("SET_MODE=spectr_acc"), 0);
}

TEST_F(SpectrumScreens, OkStartsTheAccumulationWithTheCommandTwiceAndResets) {
    ASSERT_TRUE(frame::ModeCommand(services, kit::kCmdQuickIdentification));
    services.Screens().RunPollStep();
    // Remains of an earlier spectrum. Each of these four must be back at its starting value after
    // OK, or the new spectrum would be shown under an old name, with an old view or with old
    // nuclides.
    spectrum->fileName = u"old.spe";
    spectrum->view.firstChannel = 100;
    spectrum->readoutCompression = 2;
    spectrum->reportedNuclides = u"CS137_01;";
    const int rate = spectrum->record.countRate;
    ASSERT_TRUE(PressSoftKey(window, 0));
    EXPECT_TRUE(boxes.boxes.empty()) << "no question below 1000 cps";
    // The start command goes out twice, and the test holds the program to that: a single one would
    // fail here.
    EXPECT_EQ(Sent("SET_MODE=spectr_acc"), 2);
    EXPECT_NE(EmulatorStatus().find("spectr_acc"), std::string::npos) << EmulatorStatus();
    // The goal decides where OK leads: quick identification ends here, while a plain accumulation
    // leads to the accumulation screen.
    EXPECT_EQ(Screen(), frame::kScreenIdentification);
    EXPECT_TRUE(spectrum->fileName.empty());
    EXPECT_EQ(spectrum->view.firstChannel, 0);
    EXPECT_EQ(spectrum->readoutCompression, 8);
    EXPECT_TRUE(spectrum->reportedNuclides.empty());
    EXPECT_EQ(spectrum->record.countRate, rate) << "the rate stays with the new spectrum";
    EXPECT_EQ(spectrum->record.lastStatistic, 99);
}

TEST_F(SpectrumScreens, AHighCountRateAsksFirst) {
    ASSERT_TRUE(frame::ModeCommand(services, kit::kCmdSpectrumAccumulation));
    // Exactly the limit: 1000 already asks, and a rate below it does not. No poll runs before the
    // key, so the planted value is the one that counts.
    spectrum->record.countRate = 1000;
    boxes.answers = {QARN_ID_NO};
    ASSERT_TRUE(PressSoftKey(window, 0));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, Text(40207));
    EXPECT_EQ(boxes.boxes[0].caption, Text(40112));
    EXPECT_EQ(boxes.boxes[0].screen, frame::kScreenModal);
    EXPECT_EQ(Screen(), frame::kScreenPreAccumulation);
    EXPECT_EQ(Sent("SET_MODE=spectr_acc"), 0);

    boxes.answers = {QARN_ID_YES};
    // The No left the screen and the rate as they were, so the same key asks again and this time
    // gets a Yes.
    ASSERT_TRUE(PressSoftKey(window, 0));
    EXPECT_EQ(Sent("SET_MODE=spectr_acc"), 2);
    EXPECT_EQ(Screen(), frame::kScreenAccumulation);
    // No time has been read yet. The information screen shows -1 as "none", whereas 0 would look
    // like a real value.
    EXPECT_EQ(spectrum->record.accumulationTime, -1);
    EXPECT_FALSE(spectrum->record.dateText.empty());
}

TEST_F(SpectrumScreens, ALinkLostOnTheCountRateCheckLeavesForTheConnectionScreen) {
    ASSERT_TRUE(frame::ModeCommand(services, kit::kCmdSpectrumAccumulation));
    DropLink();
    // The program has no notice of the loss by itself in this test; the poll runs into it, sets
    // the mode to kModeNone and leaves the screen.
    services.Screens().RunPollStep();
    EXPECT_EQ(program.instrumentMode, state::kModeNone);
    // Screen 0, which becomes 3 once painted.
    EXPECT_TRUE(Screen() == frame::kScreenConnectionFirst || Screen() == frame::kScreenConnection)
        << Screen();
}

TEST_F(SpectrumScreens, AStoredSpectrumOpensWithItsEnergyScale) {
    // The scale differs from the defaults of Store, so the values checked below must come from
    // this file. The damaged file announces channels 0 to 9 but holds a single count.
    Store(u"long.spe", StoredRecord(1024, 120, 21), 1.5, 0.75);
    spectrum::WriteFileInFolder(SpectrumFolder(), u"damaged.spe", "$DATA:\r\n0 9\r\n1\r\n",
                                nullptr);
    // Planted to show how much of the view a newly opened file changes: the last channel follows
    // its length, while these two stay.
    spectrum->view.firstChannel = 30;
    spectrum->view.markerX = 17;
    ASSERT_TRUE(frame::ModeCommand(services, kit::kCmdSpectrumView));
    ASSERT_EQ(Screen(), frame::kScreenSelectSpectrum);
    EXPECT_EQ(program.instrumentMode, state::kModeStoredSpectrum);
    EXPECT_EQ(program.accumulationGoal, state::kGoalNone);
    EXPECT_EQ(ControlText(spectrum::kSpectrumListTitle), Text(40218));
    QStringList entries = ListEntries();
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries.front(), Text(40219)) << "the instrument's spectrum first";
    EXPECT_EQ(SpectrumList()->currentRow(), 0);
    // Sorted after the instrument's entry has been found in front, because the order of the files
    // among themselves is not part of the test.
    entries.sort();
    EXPECT_EQ(entries, QStringList({Text(40219), "damaged.spe", "long.spe"}));

    // A damaged file keeps the screen, without a word.
    SelectEntry("damaged.spe");
    EXPECT_EQ(Screen(), frame::kScreenSelectSpectrum);
    EXPECT_TRUE(boxes.boxes.empty());
    // The name is taken over although the file could not be read, so a set fileName does not mean
    // that the record belongs to it.
    EXPECT_EQ(spectrum->fileName, u"damaged.spe");

    SelectEntry("long.spe");
    EXPECT_EQ(Screen(), frame::kScreenAccumulation);
    EXPECT_EQ(spectrum->fileName, u"long.spe");
    EXPECT_EQ(spectrum->record.channelCount, 1024);
    EXPECT_EQ(spectrum->record.channels[1023], 3070u);
    EXPECT_DOUBLE_EQ(spectrum->calibration.a, 1.5);
    EXPECT_DOUBLE_EQ(spectrum->calibration.b, 0.75);
    EXPECT_EQ(spectrum->view.lastChannel, 1023);
    EXPECT_EQ(spectrum->view.firstChannel, 30) << "the rest of the view stays";
    EXPECT_EQ(spectrum->view.markerX, 17);
    EXPECT_EQ(program.instrumentMode, state::kModeStoredSpectrum);
}

TEST_F(SpectrumScreens, TheCurrentSpectrumIsReadFromTheInstrumentAndHeld) {
    // The instrument holds a spectrum from an accumulation stopped before.
    ASSERT_TRUE(link->Commands().StartAccumulation());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Stopping leaves the counts in the instrument's memory, and these are what the first entry of
    // the list reads.
    ASSERT_TRUE(link->Commands().SetSearchMode());
    spectrum->fileName = u"old.spe";
    ASSERT_TRUE(frame::ModeCommand(services, kit::kCmdSpectrumView));
    EXPECT_TRUE(spectrum->fileName.empty());
    ASSERT_TRUE(frame::ModeCommand(services, kit::kCmdSpectrumView));
    SelectEntry(Text(40219));
    ASSERT_EQ(Screen(), frame::kScreenAccumulation) << boxes.boxes.size();
    // Held means that the spectrum came from the instrument but no longer grows. Without an
    // accumulation under way the instrument can go back to search mode.
    EXPECT_EQ(program.instrumentMode, state::kModeSpectrumHeld);
    EXPECT_EQ(program.accumulationGoal, state::kGoalInstrumentSpectrum);
    EXPECT_NE(EmulatorStatus().find("search"), std::string::npos) << "back in search mode";
    const std::vector<uint32_t> memory = EmulatorReadout();
    ASSERT_EQ(memory.size(), 513u);
    uint64_t total = 0;
    // The comparison leaves out the first two channels. The index is shifted by one because memory
    // starts with the live time.
    for (size_t c = 2; c < 512; ++c) {
        ASSERT_EQ(spectrum->record.channels[c], memory[c + 1]) << c;
        total += memory[c + 1];
    }
    EXPECT_GT(total, 0u);
    // 300 ms at speed 20 are about 6 seconds of counting, so the lower limit usually applies and
    // the record shows 10.
    EXPECT_EQ(spectrum->record.accumulationTime, std::max<int>(10, int(memory[0] / 4)))
        << "the instrument's own time";
    // The instrument's memory brings no count rate with it, so the rate is marked as unknown
    // rather than kept from an earlier spectrum.
    EXPECT_EQ(spectrum->record.countRate, -1);
    EXPECT_FALSE(spectrum->record.dateText.empty());
    // Reading takes one continue command. A second one would mean that the instrument was set
    // counting again.
    EXPECT_EQ(Sent("SET_MODE=spectr_continue"), 1);
}

TEST_F(SpectrumScreens, AFailedCurrentSpectrumSaysSoAndStays) {
    ASSERT_TRUE(frame::ModeCommand(services, kit::kCmdSpectrumView));
    // The link goes after the list has been built, so the instrument's entry is still there to be
    // chosen and the failure comes from the readout.
    DropLink();
    SelectEntry(Text(40219));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, Text(40220));
    EXPECT_EQ(boxes.boxes[0].caption, Text(40117));
    EXPECT_EQ(boxes.boxes[0].screen, frame::kScreenModal);
    EXPECT_EQ(Screen(), frame::kScreenSelectSpectrum);
    EXPECT_EQ(program.instrumentMode, state::kModeNone);

    // BACK: search mode and the screen before.
    ASSERT_TRUE(PressSoftKey(window, 1));
    // The program's mode returns to search although this test never connects it to the new
    // terminal.
    EXPECT_EQ(program.instrumentMode, state::kModeSearch);
    EXPECT_NE(Screen(), frame::kScreenSelectSpectrum);
}

TEST_F(SpectrumScreens, WithoutInstrumentOrFilesTheListIsEmptyAndSelectDoesNothing) {
    // Without an instrument the entry for its current spectrum is missing, and the folder holds no
    // files, so no row can be current when the key is pressed.
    program.instrumentKind = state::kKindNone;
    ASSERT_TRUE(frame::ModeCommand(services, kit::kCmdSpectrumView));
    EXPECT_TRUE(ListEntries().isEmpty());
    ASSERT_TRUE(PressSoftKey(window, 0));
    EXPECT_EQ(Screen(), frame::kScreenSelectSpectrum);
}

TEST_F(SpectrumScreens, SavingUnderANameChecksItAndAsksBeforeReplacing) {
    services.Screens().Open(frame::kScreenAccumulation);
    spectrum->record = StoredRecord(512, 300, 22);
    spectrum->calibration.a = 4.0;
    spectrum->calibration.b = 2.0;
    // Opens the naming screen only when it is not shown, since a refused name leaves it open. A
    // freshly opened one must start with an empty box.
    auto save = [&](const QString& name) {
        if (Screen() != frame::kScreenSpectrumName) {
            services.Screens().Open(frame::kScreenSpectrumName);
            EXPECT_EQ(ControlText(spectrum::kSpectrumNameLabel), Text(40235));
            EXPECT_TRUE(ControlText(spectrum::kSpectrumNameEdit).isEmpty());
        }
        kit::SetTextIfChanged(services.Controls().ById(spectrum::kSpectrumNameEdit), name);
        EXPECT_TRUE(PressSoftKey(window, 0));
    };
    // The refused kinds: no name, the two names that mean a folder itself, a name with a slash
    // that would lead into another folder, and one with a control character.
    for (const QString& bad :
         {QString(), QString("."), QString(".."), QString("sub/name"), QString("a\tb")}) {
        // Emptied for each name, so that the single box expected below belongs to this one.
        boxes.boxes.clear();
        save(bad);
        ASSERT_EQ(boxes.boxes.size(), 1u) << bad.toStdString();
        EXPECT_EQ(boxes.boxes[0].text, Text(40236));
        EXPECT_EQ(boxes.boxes[0].caption, Text(40117));
        EXPECT_EQ(Screen(), frame::kScreenSpectrumName);
    }
    EXPECT_TRUE(spectrum::SpectrumFileNames(SpectrumFolder()).empty());

    boxes.boxes.clear();
    save("C");
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(Screen(), frame::kScreenAccumulation);
    EXPECT_EQ(spectrum->fileName, u"C.spe");
    spectrum::SpectrumRecord read;
    ASSERT_TRUE(spectrum::ReadSpectrumFile(SpectrumFolder(), u"C.spe", read, u"").ok);
    EXPECT_EQ(read.channels, spectrum->record.channels);
    const std::string file = ReadFileBytes(SpectrumFolder() / "C.spe");
    // The line ends on both sides make sure that the name fills a whole line and is not just part
    // of another.
    EXPECT_NE(file.find("\r\n" + kEmulatorName + "\r\n"), std::string::npos)
        << "the connected instrument's name";
    EXPECT_NE(file.find("\r\nPeaksuchempfindlichkeit:\r\n"), std::string::npos)
        << "the setup's parameters";

    // The same name again: No keeps the file, Yes replaces it.
    spectrum->record.countRate = 77;
    boxes.answers = {QARN_ID_NO};
    save("C");
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, Text(40237));
    EXPECT_EQ(boxes.boxes[0].caption, Text(40112));
    EXPECT_EQ(Screen(), frame::kScreenSpectrumName);
    ASSERT_TRUE(spectrum::ReadSpectrumFile(SpectrumFolder(), u"C.spe", read, u"").ok);
    EXPECT_EQ(read.countRate, 44);
    boxes.answers = {QARN_ID_YES};
    // The No left the naming screen open with "C" still in the box, so the key alone repeats the
    // attempt.
    ASSERT_TRUE(PressSoftKey(window, 0));
    EXPECT_EQ(Screen(), frame::kScreenAccumulation);
    ASSERT_TRUE(spectrum::ReadSpectrumFile(SpectrumFolder(), u"C.spe", read, u"").ok);
    EXPECT_EQ(read.countRate, 77);

    // CANCEL writes nothing.
    services.Screens().Open(frame::kScreenSpectrumName);
    ASSERT_TRUE(PressSoftKey(window, 1));
    EXPECT_EQ(Screen(), frame::kScreenAccumulation);
    EXPECT_EQ(spectrum::SpectrumFileNames(SpectrumFolder()).size(), 1u);
}

TEST_F(SpectrumScreens, AlsoSaveN42WritesTheDocumentBesideTheSpectrum) {
    services.Screens().Open(frame::kScreenAccumulation);
    spectrum->record = StoredRecord(512, 300, 22);
    services.Screens().Open(frame::kScreenSpectrumName);
    EXPECT_FALSE(services.Controls().IsChecked(spectrum::kAlsoSaveN42Box));
    services.Controls().SetChecked(spectrum::kAlsoSaveN42Box, true);
    kit::SetTextIfChanged(services.Controls().ById(spectrum::kSpectrumNameEdit), "Cs 137");
    ASSERT_TRUE(PressSoftKey(window, 0));
    // OK stores the choice in the settings, which is why the box is checked when the screen is
    // opened again further down.
    EXPECT_EQ(program.settings.alsoSaveN42, 1u);
    const std::string document = ReadFileBytes(SpectrumFolder() / "Cs 137.n42");
    EXPECT_NE(document.find(spectrum::kN42Namespace), std::string::npos);
    // The record's 300 seconds written as an ISO 8601 duration.
    EXPECT_NE(document.find("<RealTimeDuration>PT300S</RealTimeDuration>"), std::string::npos);
    EXPECT_EQ(document.find("GeographicPoint"), std::string::npos) << "no receiver, no position";
    // The document lies in the same folder, but the list of spectra leaves it out, so the
    // selection does not offer it.
    EXPECT_EQ(spectrum::SpectrumFileNames(SpectrumFolder()),
              std::vector<std::u16string>{u"Cs 137.spe"});

    // With the export on, an N42 document of the name counts as an existing file.
    fs::remove(SpectrumFolder() / "Cs 137.spe");
    // With the .spe file gone, the question can come from nothing but the .n42 document. Saving
    // without asking would overwrite it.
    boxes.answers = {QARN_ID_NO};
    services.Screens().Open(frame::kScreenSpectrumName);
    EXPECT_TRUE(services.Controls().IsChecked(spectrum::kAlsoSaveN42Box));
    kit::SetTextIfChanged(services.Controls().ById(spectrum::kSpectrumNameEdit), "Cs 137");
    ASSERT_TRUE(PressSoftKey(window, 0));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, Text(40237));
}

TEST_F(SpectrumScreens, AFolderThatCannotBeWrittenSaysWhyAndKeepsTheSpectrum) {
    fs::create_directories(dataFolder);
    // A plain file in the folder's place makes writing fail for any user. Taking away write
    // permission would not stop a test that runs as root. The data folder must exist first, or
    // this file could not be created.
    std::ofstream(SpectrumFolder()) << "a file where the folder should be";
    services.Screens().Open(frame::kScreenAccumulation);
    spectrum->record = StoredRecord(512, 300, 22);
    const spectrum::SpectrumRecord kept = spectrum->record;
    services.Screens().Open(frame::kScreenSpectrumName);
    kit::SetTextIfChanged(services.Controls().ById(spectrum::kSpectrumNameEdit), "x");
    ASSERT_TRUE(PressSoftKey(window, 0));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    // Formatting the message with an empty reason yields its fixed beginning, so the test does not
    // depend on the wording of the system's error.
    EXPECT_TRUE(boxes.boxes[0].text.startsWith(kit::FormatText(Text(40450), {""})))
        << boxes.boxes[0].text.toStdString();
    EXPECT_TRUE(boxes.boxes[0].text.contains("Data")) << "the reason names the folder";
    EXPECT_EQ(Screen(), frame::kScreenSpectrumName);
    EXPECT_EQ(spectrum->record.channels, kept.channels);
    // The name is taken over after a successful write, so a failed save does not make the spectrum
    // look stored.
    EXPECT_TRUE(spectrum->fileName.empty());
}

TEST_F(SpectrumScreens, TheInformationShowsTheRecordOrNone) {
    struct Case {
        int32_t time, countRate, temperature;
        QString shownTime, shownRate, shownTemperature;
    };
    const QString none = Text(40212);
    // The cases sit on the limits. For time and rate -1 means none, while 0 is a value to be
    // shown. Temperatures from -49 to 49 are shown; 50, -50 and anything beyond count as none.
    const Case cases[] = {
        {120, 35, 49, "120", "35", "49"}, {0, 0, -49, "0", "0", "-49"},
        {-1, -1, 50, none, none, none},   {10, 10, -50, "10", "10", none},
        {300, 7, -127, "300", "7", none}, {300, 7, -999, "300", "7", none},
    };
    for (const Case& c : cases) {
        spectrum->record = StoredRecord(1024, c.time, c.temperature);
        // StoredRecord sets its own rate, so the one of the case has to be put in afterwards.
        spectrum->record.countRate = c.countRate;
        services.Screens().Open(frame::kScreenSpectrumInfo);
        // The rows alternate between a label and its value: the date is at row + 1, the time at
        // row + 3, the rate at row + 5, the temperature at row + 7 and the channel count at row +
        // 9.
        const int row = spectrum::kSpectrumInfoFirstRow;
        EXPECT_EQ(ControlText(row), Text(40238));
        EXPECT_EQ(ControlText(row + 1), "3/4/26 5:06 PM");
        EXPECT_EQ(ControlText(row + 2), Text(40239));
        EXPECT_EQ(ControlText(row + 3), c.shownTime);
        EXPECT_EQ(ControlText(row + 5), c.shownRate);
        EXPECT_EQ(ControlText(row + 6), Text(40241));
        EXPECT_EQ(ControlText(row + 7), c.shownTemperature) << c.temperature;
        EXPECT_EQ(ControlText(row + 8), Text(40242));
        EXPECT_EQ(ControlText(row + 9), "1024");
        EXPECT_TRUE(window.MenuBar()->Model().keys[0].visible);
        EXPECT_FALSE(window.MenuBar()->Model().keys[1].visible);
        ASSERT_TRUE(PressSoftKey(window, 0));
        EXPECT_NE(Screen(), frame::kScreenSpectrumInfo) << "OK goes back";
    }
}

TEST_F(SpectrumScreens, DeletingTheShownSpectrumLeadsToTheSelectionWithScreenZeroBehind) {
    Store(u"gone.spe", StoredRecord(512, 60, 20));
    Store(u"kept.spe", StoredRecord(512, 60, 20));
    ASSERT_TRUE(frame::ModeCommand(services, kit::kCmdSpectrumView));
    SelectEntry("gone.spe");
    ASSERT_EQ(Screen(), frame::kScreenAccumulation);

    boxes.answers = {QARN_ID_NO};
    spectrum::DeleteShownSpectrum(services, *spectrum);
    EXPECT_EQ(boxes.boxes.back().text, Text(40234));
    EXPECT_TRUE(fs::exists(SpectrumFolder() / "gone.spe"));
    EXPECT_EQ(Screen(), frame::kScreenAccumulation);

    boxes.answers = {QARN_ID_YES};
    spectrum::DeleteShownSpectrum(services, *spectrum);
    EXPECT_FALSE(fs::exists(SpectrumFolder() / "gone.spe"));
    EXPECT_EQ(Screen(), frame::kScreenSelectSpectrum);
    EXPECT_FALSE(ListEntries().contains("gone.spe"));
    EXPECT_TRUE(ListEntries().contains("kept.spe"));
    // Going back must not lead to the accumulation screen, which was showing the deleted spectrum.
    // Screen 0 has taken its place.
    services.Screens().Navigate(frame::kScreenBack);
    EXPECT_EQ(Screen(), frame::kScreenConnectionFirst);
}

TEST_F(SpectrumScreens, TheBridgesFilesHoldTheInstrumentsSpectrum) {
    ASSERT_TRUE(link->Commands().StartAccumulation());
    // The test started the accumulation through the link itself, so it also has to tell the
    // program that a spectrum is being counted.
    program.instrumentMode = state::kModeSpectrum;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    const auto rir = spectrum::WriteRirSpectrumFile(services, *spectrum);
    ASSERT_TRUE(rir);
    EXPECT_EQ(*rir, SpectrumFolder() / "Spectrum.spe");
    // Writing the file reads the instrument and leaves the spectrum held, so the caller must not
    // expect the mode from before.
    EXPECT_EQ(program.instrumentMode, state::kModeSpectrumHeld);
    spectrum::SpectrumRecord read;
    ASSERT_TRUE(spectrum::ReadSpectrumFile(SpectrumFolder(), u"Spectrum.spe", read, u"").ok);
    std::vector<uint32_t> memory = EmulatorReadout();
    ASSERT_EQ(memory.size(), 513u);
    for (size_t c = 2; c < 512; ++c)
        ASSERT_EQ(read.channels[c], memory[c + 1]) << c;

    // The snapshot continues the accumulation, reads it and stops it again.
    ASSERT_TRUE(spectrum::TakeSpectrumSnapshot(services, *spectrum));
    ASSERT_TRUE(spectrum->snapshot);
    EXPECT_NE(EmulatorStatus().find("search"), std::string::npos);
    // Asked again because the snapshot let the accumulation go on: the counts have grown since the
    // first file, and the old values would no longer match.
    memory = EmulatorReadout();
    spectrum->record.channels[100] = 0;  // the view may change the record; the snapshot stays
    std::string error;
    // Written from the snapshot. If the record were used instead, the comparison below would trip
    // over channel 100, which was just set to zero.
    ASSERT_TRUE(spectrum::WriteNetworkSpectrumFile(services.Files(), *spectrum->snapshot, &error))
        << error;
    spectrum::SpectrumFileReading reading =
        spectrum::ReadSpectrumFile(SpectrumFolder(), u"SpecGIS.spe", read, u"");
    ASSERT_TRUE(reading.ok);
    EXPECT_EQ(reading.instrumentName, program.settings.deviceName);
    for (size_t c = 2; c < 512; ++c)
        ASSERT_EQ(read.channels[c], memory[c + 1]) << c;

    // Not accumulating any more: another snapshot fails and keeps the last one.
    DropLink();
    // A copy, because the snapshot itself is what a failed attempt might change. Comparing it with
    // itself would prove nothing.
    const spectrum::SpectrumRecord last = spectrum->snapshot->record;
    EXPECT_FALSE(spectrum::TakeSpectrumSnapshot(services, *spectrum));
    EXPECT_EQ(spectrum->snapshot->record.channels, last.channels);
}

}  // namespace

}  // namespace qarn::test

// The spectrum view, its reference-line choice and the calibration table on a
// main window (offscreen), without an instrument: what the graph shows,
// pixel by pixel, and what the keys, taps and commands do.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QTemporaryDir>
#include <cmath>
#include <deque>
#include <fstream>

#include "platform/gui/main_window.h"
#include "platform/gui/message_box.h"
#include "platform/gui/soft_key_bar.h"
#include "platform/gui/test_app.h"
#include "platform/shell/shell_api.h"
#include "spectrum/peak_test_support.h"
#include "spectrum/spectrum_folder.h"
#include "spectrum/spectrum_plot.h"
#include "spectrum/spectrum_screens.h"
#include "spectrum/spectrum_state.h"
#include "ui/frame/frame_screens.h"
#include "ui/frame/screen_numbers.h"
#include "ui/frame/services.h"
#include "ui/kit/shared_objects.h"

namespace qarn::spectrum {
namespace {

using platform::MessageKind;

// Control numbers of the graph and its text cells, the keys by which the tests look the widgets
// up.
constexpr int kGraph = 60250;
constexpr int kMarkerPosition = 60252;
constexpr int kMarkerCounts = 60253;
constexpr int kTime = 60255;

// Written out in numbers instead of taken from the kit, so that a changed background in the
// painting fails here.
const QColor kBackground(0, 0, 127);

// One message box as the program asked for it, with the screen that was current at that moment.
// The style holds the button and icon flags together.
struct Box {
    QString text;
    QString caption;
    uint32_t style;
    int screen;
};

// Runs the real screens on a real window and replaces only the message boxes. The order of the
// members matters: the application must exist before the window, and the program state before the
// services built on it; destruction runs the other way round.
class ViewScreens : public ::testing::Test {
  protected:
    QApplication& app = platform::TestApp();
    platform::MainWindow window{"QarnIdentify /KV ZIR/"};
    state::ProgramState program;
    frame::Services services{program};
    std::vector<Box> boxes;
    // Answers for the coming message boxes, first in, first out. Once it is empty a box gets its
    // escape answer, so a test that expects a question must queue the reply before the command.
    std::deque<int> answers;
    // Borrowed from the services, not owned. The screens work on the same object, so a test can
    // set up a spectrum here and read back what a key changed.
    SpectrumState* spectrum = nullptr;
    QTemporaryDir folder;

    void SetUp() override {
        // The hook is global and captures this fixture, which is why TearDown has to remove it.
        platform::SetMessageBoxHook(
            [this](const QString& text, const QString& caption, uint32_t style) {
                boxes.push_back({text, caption, style, services.Screens().CurrentScreen()});
                if (answers.empty())
                    return platform::EscapeAnswer(style);
                const int answer = answers.front();
                answers.pop_front();
                return answer;
            });
        program.settings.programMode = state::kAdvancedMode;
        // In this mode the screen shows the record as it stands and asks no instrument for data.
        program.instrumentMode = state::kModeStoredSpectrum;
        state::FileLayout files;
        // The library comes from the source tree, so QARN_SOURCE_DIR must be set for the test run.
        // Spectrum files go into the temporary folder, which is removed with the fixture.
        files.libraryFolder = std::filesystem::path(std::getenv("QARN_SOURCE_DIR")) / "data/Lib";
        files.spectrumFolder = std::filesystem::path(folder.path().toStdString()) / "Data";
        services.SetFiles(files);
        frame::RegisterFrameScreens(services);
        RegisterSpectrumScreens(services);
        // Looked up after the spectrum screens are registered and before anything is written to
        // the record.
        spectrum = services.Find<SpectrumState>();
        ASSERT_NE(spectrum, nullptr);
        services.BindWindow(&window);
        window.Create();
        // Without the poll timer, screens change only through the messages a test sends.
        window.StopTimer(frame::kTimerPoll);

        // A caesium peak at channel 117 on a falling continuum, 300 s.
        SpectrumRecord& record = spectrum->record;
        record.Clear();
        for (int c = 0; c < kInstrumentChannels; ++c) {
            // A Gaussian of height 900 and sigma 4, so about 9.4 channels wide at half height.
            // With the continuum, channel 117 holds 1139 counts, channel 0 holds 300 and channel
            // 511 about 45.
            const double peak = 900 * std::exp(-(c - 117.3) * (c - 117.3) / (2 * 4.0 * 4.0));
            record.channels[static_cast<size_t>(c)] =
                static_cast<uint32_t>(std::lround(300 - 0.5 * c + peak));
        }
        record.accumulationTime = 300;
        record.dateText = u"24.12.2026 10:15";
        // Puts 661.66 keV at channel (661.66 - 4) / 5.6 = 117.4, on the peak.
        spectrum->calibration.a = 4.0;
        spectrum->calibration.b = 5.6;
    }
    // The window goes while the services still know it, then the binding is cleared, and the hook
    // last, so a box raised during the closing would still be caught.
    void TearDown() override {
        window.DestroyWindow();
        services.BindWindow(nullptr);
        platform::SetMessageBoxHook(nullptr);
    }

    // A failed assertion here ends this helper, not the calling test, which goes on with the
    // screen that was open before.
    void Open(int screen) {
        ASSERT_TRUE(services.Screens().Open(screen)) << screen;
        ProcessEvents();
    }
    void ProcessEvents() { QApplication::processEvents(); }
    // The pending events are run as well, so repaints and widget signals are done before the next
    // check.
    void Send(platform::Message message) {
        window.Dispatch(message);
        ProcessEvents();
    }
    void Command(int id) { Send({.kind = MessageKind::Command, .id = id}); }
    // A full press and release. The release resets the key repeat, so successive calls move the
    // marker one pixel each; a held key needs repeated KeyDown messages instead.
    void Key(int key) {
        Send({.kind = MessageKind::KeyDown, .id = key});
        Send({.kind = MessageKind::KeyUp, .id = key});
    }
    // Only x matters for the marker; the fixed y of 20 lies inside the graph.
    void Tap(int x) { Send({.kind = MessageKind::Tap, .point = QPoint(x, 20)}); }

    QWidget* Graph() { return services.Controls().ById(kGraph); }
    QImage Grab() { return Graph()->grab().toImage(); }
    // Rows from this one down belong to the margin, so the lowest row of the plot is one less.
    int PlotHeight() { return Graph()->height() - kPlotMargin; }
    QString Text(int id) { return services.Controls().TextOf(id); }

    static QColor At(const QImage& image, int x, int y) { return QColor(image.pixel(x, y)); }
    // The columns of a row that show the colour.
    static std::vector<int> Columns(const QImage& image, int y, const QColor& colour) {
        std::vector<int> columns;
        for (int x = 0; x < image.width(); ++x)
            if (At(image, x, y) == colour)
                columns.push_back(x);
        return columns;
    }
    // The columns of a row where text in the yellow of the texts shows
    // (smoothed glyphs mix it with the background).
    static std::vector<int> TextColumns(const QImage& image, int y) {
        std::vector<int> columns;
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = At(image, x, y);
            // The background fails on red and green. A pixel that is half background reaches a red
            // of 127 at most and is left out too, so only pixels that are mostly text count.
            if (c.red() > 150 && c.green() > 150 && c.blue() < 110)
                columns.push_back(x);
        }
        return columns;
    }
    // The highest row of the column that shows the colour; -1: none.
    static int TopOf(const QImage& image, int x, const QColor& colour) {
        // Rows count downwards, so a smaller result means a taller column.
        for (int y = 0; y < image.height(); ++y)
            if (At(image, x, y) == colour)
                return y;
        return -1;
    }
};

TEST_F(ViewScreens, TheGraphAndItsCells) {
    Open(frame::kScreenAccumulation);
    EXPECT_EQ(window.windowTitle(), "24.12.2026 10:15") << "the spectrum's date";
    ASSERT_NE(Graph(), nullptr);
    // 240 pixels less the margin of 4 leave the 236 on which the positions below are worked out.
    EXPECT_EQ(Graph()->width(), 240);
    EXPECT_GT(Graph()->height(), 180);
    EXPECT_EQ(services.Screens().PollInterval(), 0) << "a stored spectrum is not polled";

    const QImage image = Grab();
    const int h = PlotHeight();
    EXPECT_EQ(At(image, 2, 2), kBackground);
    EXPECT_EQ(At(image, 239, h + 3), kBackground) << "the background fills the whole control";
    // 512 channels in 170 bins of 3 on 236 pixels: channel 117 at x = 54.
    const int peakX = static_cast<int>(117 / 3 * (236.0 / 170));
    EXPECT_EQ(peakX, 54);
    EXPECT_LE(TopOf(image, peakX, kSpectrumFill), 2) << "the peak reaches the top";
    // Pixel 200 shows channels around 432, with some 84 counts against 1139 at the peak.
    EXPECT_GT(TopOf(image, 200, kSpectrumFill), h / 2) << "the continuum stays low";
    EXPECT_EQ(At(image, 200, h - 1), kSpectrumFill);
    // The marker at pixel 0, red from the top down.
    EXPECT_EQ(At(image, 0, 1), kMarkerColour);
    EXPECT_EQ(At(image, 0, h - 1), kMarkerColour);
    EXPECT_TRUE(TextColumns(image, 10).empty()) << "no \"log \" in the linear scale";

    // The marker starts at channel 0, where the energy is just the offset a = 4.0.
    EXPECT_EQ(Text(kMarkerPosition), "4.0 keV");
    EXPECT_EQ(Text(kMarkerCounts), "300 counts");
    EXPECT_EQ(Text(kTime), "300 sec");
    EXPECT_EQ(Graph()->accessibleDescription(),
              "channels 0 to 511, marker at channel 0 with 300 counts, linear");
    // Screen readers come in by this interface, so it must report the same text as the widget
    // property.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(Graph());
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Chart);
    EXPECT_EQ(accessible->text(QAccessible::Name), "Spectrum");
    EXPECT_EQ(accessible->text(QAccessible::Description), Graph()->accessibleDescription());
}

TEST_F(ViewScreens, LabelsScaleAndTime) {
    // A file name takes precedence over the date as the window title.
    spectrum->fileName = u"cs137.spe";
    spectrum->record.accumulationTime = 0;
    Open(frame::kScreenAccumulation);
    EXPECT_EQ(window.windowTitle(), "cs137.spe");
    EXPECT_EQ(Text(kTime), "None");
    // Pixel 54 lies in the bin of channel 117, but the marker's channel is 54 / 1.388 * 3 = 116.7,
    // cut to 116.
    Tap(54);
    EXPECT_EQ(Text(kMarkerPosition), "653.6 keV");  // 4 + 5.6 * 116
    // Command 20002 switches the label between energy and channel; the marker stays on channel
    // 116, so a second call brings the first text back.
    Command(20002);
    EXPECT_EQ(Text(kMarkerPosition), "116 ch.");
    Command(20002);
    EXPECT_EQ(Text(kMarkerPosition), "653.6 keV");

    // Grabbed before the switch, as both images are compared at the same column.
    const QImage linear = Grab();
    Command(20003);
    const QImage logarithmic = Grab();
    const int h = PlotHeight();
    // The continuum rises towards the peak on the logarithmic scale.
    EXPECT_LT(TopOf(logarithmic, 200, kSpectrumFill), TopOf(linear, 200, kSpectrumFill) - 40);
    // "log " opaque at two thirds of the width, five pixels down.
    const std::vector<int> text = TextColumns(logarithmic, 12);
    ASSERT_FALSE(text.empty());
    // Two thirds of 240 pixels is 160, so no part of the text may lie to the left of it.
    EXPECT_GE(text.front(), 160);
    EXPECT_LT(text.back(), 200);
    EXPECT_TRUE(TextColumns(logarithmic, 4).empty()) << "the text begins five pixels down";
    EXPECT_NE(Graph()->accessibleDescription().indexOf("logarithmic"), -1);
    EXPECT_LT(TopOf(logarithmic, 54, kMarkerColour), 2);
    EXPECT_EQ(At(logarithmic, 54, h - 1), kMarkerColour);
}

TEST_F(ViewScreens, ZoomAndTheMarkerAtBothEdges) {
    Open(frame::kScreenAccumulation);
    Tap(54);  // channel 116
    // Down zooms in around channel 116: the first channel goes from 0 to 58, and the last from 511
    // by 395 / 2 = 197 to 314.
    Key(platform::kKeyDown);
    EXPECT_EQ(spectrum->view.firstChannel, 58);
    EXPECT_EQ(spectrum->view.lastChannel, 314);
    EXPECT_EQ(spectrum->readoutCompression, 4);
    const QImage zoomed = Grab();
    // 257 channels in 128 bins of 2: channel 117 now at x = 29 * 236 / 128 = 53.
    const int peakX = static_cast<int>((117 - 58) / 2 * (236.0 / 128));
    EXPECT_LE(TopOf(zoomed, peakX, kSpectrumFill), 2);
    // The marker keeps its pixel through the zoom: 58 + 54 / (236 / 128) * 2 is again channel 116.
    EXPECT_EQ(At(zoomed, 54, 1), kMarkerColour);

    // Held right: the marker runs to the edge, then the window follows.
    for (int press = 0; press < 60; ++press)
        Send({.kind = MessageKind::KeyDown, .id = platform::kKeyRight});
    // One release after all presses, so the steps grow to 10 pixels. About 26 presses reach the
    // right edge; 197 channels at 10 a step need some 20 more, so 60 leave a reserve.
    Send({.kind = MessageKind::KeyUp, .id = platform::kKeyRight});
    EXPECT_EQ(spectrum->view.keyRepeat, 0);
    EXPECT_EQ(spectrum->view.markerX, 236);
    EXPECT_EQ(spectrum->view.lastChannel, 511);
    EXPECT_EQ(spectrum->view.markerChannel, 511);
    const QImage right = Grab();
    EXPECT_EQ(At(right, 236, 1), kMarkerColour);
    EXPECT_EQ(At(right, 236, PlotHeight() - 1), kMarkerColour);

    Tap(0);
    // At the left edge the marker must stay on pixel 0 and not leave the graph.
    Key(platform::kKeyLeft);
    EXPECT_EQ(spectrum->view.markerX, 0);
    EXPECT_EQ(At(Grab(), 0, 1), kMarkerColour);

    Key(platform::kKeyUp);
    // The reset has to restore the full window from whatever the keys left, not merely undo one
    // zoom.
    Command(20004);  // zoom reset
    EXPECT_EQ(spectrum->view.firstChannel, 0);
    EXPECT_EQ(spectrum->view.lastChannel, 511);
    EXPECT_EQ(spectrum->readoutCompression, 1) << "no accumulation";
}

TEST_F(ViewScreens, ReferenceLinesOfTheLibraryInUse) {
    Open(frame::kScreenAccumulation);
    // Sets a marker that must survive the trip to the other screen and back; it is checked at x =
    // 150 below.
    Tap(150);
    Command(20015);
    ASSERT_EQ(services.Screens().CurrentScreen(), frame::kScreenReferenceLines);
    auto* list = qobject_cast<QListWidget*>(services.Controls().ById(60431));
    ASSERT_NE(list, nullptr);
    // The entries come from the library file of the source tree, so this is a lower bound and not
    // an exact count.
    ASSERT_GT(list->count(), 20);
    EXPECT_EQ(list->item(0)->text(), "None");
    EXPECT_EQ(list->currentRow(), 0) << "off at first";
    const auto found = list->findItems("Cs137", Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1);
    list->setCurrentItem(found.front());
    Command(platform::kFirstKeyCommand);  // SELECT
    ASSERT_EQ(services.Screens().CurrentScreen(), frame::kScreenAccumulation);
    EXPECT_EQ(window.windowTitle(), "24.12.2026 10:15") << "the title stays";

    const QImage image = Grab();
    const int h = PlotHeight();
    // 661.66 keV at channel 117.4, x = 117.4 / 3 * 236 / 170 = 54.
    const int x = static_cast<int>((661.66 - 4.0) / 5.6 * 236.0 / 170 / 3);
    EXPECT_EQ(x, 54);
    EXPECT_EQ(At(image, x, h - 1), kReferenceColour);
    EXPECT_EQ(At(image, x, h / 2), kReferenceColour) << "drawn over the spectrum";
    // The strongest line covers three quarters of the plot height, measured from the bottom.
    EXPECT_EQ(TopOf(image, x, kReferenceColour), h - static_cast<int>(h * 0.75))
        << "the strongest line of the nuclide";
    // Its name beside it, and the marker where it was.
    EXPECT_GE(TextColumns(image, h - static_cast<int>(h * 0.75) + 6).size(), 3u);
    EXPECT_EQ(At(image, 150, 1), kMarkerColour);
    EXPECT_NE(Graph()->accessibleDescription().indexOf("reference lines of Cs137"), -1);

    // Off again.
    Command(20015);
    // Opening the screen again builds new controls, so the list has to be looked up afresh.
    list = qobject_cast<QListWidget*>(services.Controls().ById(60431));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->currentItem()->text(), "Cs137") << "the choice in force";
    list->setCurrentRow(0);
    Command(platform::kFirstKeyCommand);
    // With the lines off, the spectrum's peak shows again at this column.
    EXPECT_NE(At(Grab(), x, h / 2), kReferenceColour);
    EXPECT_EQ(Graph()->accessibleDescription().indexOf("reference"), -1);
}

TEST_F(ViewScreens, AnUnreadableLibraryOffersOnlyNone) {
    // Set before the screen opens, because the library is read while the list is built. The screen
    // opens even so, with the reason in a text of its own.
    program.settings.library = u"Missing.lib";
    Open(frame::kScreenReferenceLines);
    auto* list = qobject_cast<QListWidget*>(services.Controls().ById(60431));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count(), 1);
    EXPECT_TRUE(Text(60432).startsWith("The nuclide library cannot be read: "));
    Command(platform::kSecondKeyCommand);  // BACK
}

TEST_F(ViewScreens, PeakInfoInKeV) {
    // Resetting first clears the offset of 4.0 from SetUp; a slope of 1 then makes the energies
    // equal to the channels, and the peak is expected at 117.3.
    spectrum->calibration = {};
    spectrum->calibration.b = 1.0;  // keV are channels
    Open(frame::kScreenAccumulation);
    Tap(54);
    Command(20002);  // channel labels: the peak still in keV
    Command(20014);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Peak Info");
    EXPECT_EQ(boxes[0].style, QARN_MB_OK | QARN_MB_ICONINFORMATION);
    const QStringList lines = boxes[0].text.split('\n');
    ASSERT_EQ(lines.size(), 3);
    ASSERT_TRUE(lines[0].startsWith("Centroide:\t")) << lines[0].toStdString();
    ASSERT_TRUE(lines[1].startsWith("FWHM:\t\t")) << lines[1].toStdString();
    EXPECT_TRUE(lines[0].endsWith(" keV"));
    // The prefix "Centroide:" with its tab is 11 characters, and "FWHM:" with two tabs is 7. What
    // follows up to the blank before "keV" is the number.
    const double centroid = lines[0].mid(11).section(' ', 0, 0).toDouble();
    const double fwhm = lines[1].mid(7).section(' ', 0, 0).toDouble();
    EXPECT_NEAR(centroid, 117.3, 1.0);
    EXPECT_GT(fwhm, 4.0);
    // The Gaussian itself measures 2.355 * 4 = 9.4 at half height, just under the limit.
    EXPECT_LT(fwhm, 9.5);

    // 2 / 1.388 * 3 = 4.3, so channel 4.
    Tap(2);  // channel 4: too near the start
    Command(20014);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text, "Peak was not found at the current cursor position!");
    EXPECT_EQ(boxes[1].caption, "Error!");
    EXPECT_EQ(boxes[1].style, QARN_MB_OK | QARN_MB_ICONERROR);
}

TEST_F(ViewScreens, TheMenuOfAStoredSpectrum) {
    Open(frame::kScreenAccumulation);
    const platform::MenuBarModel& keys = window.MenuBar()->Model();
    QStringList texts;
    // Separators carry no command and are skipped; the order of the remaining entries is part of
    // the check.
    for (const platform::MenuItem& item : keys.keys[0].popup)
        if (!item.separator)
            texts << item.text;
    EXPECT_EQ(texts, QStringList({"Channel/Energy", "Linear/Logarithm", "Zoom reset", "Peak Info",
                                  "Reference lines", "Identify", "Report options",
                                  "Isotope library", "View library", "Delete", "Spectrum info"}));
    EXPECT_EQ(keys.keys[1].text, "MODE");
    // Commands of the other modes do nothing here.
    Command(20009);
    Command(20010);
    Command(20012);
    EXPECT_EQ(program.instrumentMode, state::kModeStoredSpectrum);
    EXPECT_EQ(services.Screens().CurrentScreen(), frame::kScreenAccumulation);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(ViewScreens, CalibrationTableEditor) {
    // The editor works on this table directly. Each band gets different values, so a field filled
    // from the wrong band shows at once.
    link::TemperatureTable& table = services.Instrument().table;
    for (int j = 0; j < kTemperatureBandCount; ++j) {
        table[static_cast<size_t>(j)].a = 10.0 * j;
        table[static_cast<size_t>(j)].b = 5.0 + 0.01 * j;
        table[static_cast<size_t>(j)].dFwhm = 0.5 * j;
        table[static_cast<size_t>(j)].k1 = 100.0 + j;
        table[static_cast<size_t>(j)].k2 = -7.4;
    }
    spectrum->record.temperature = 23;
    Open(frame::kScreenEnergyCalibration);
    EXPECT_EQ(spectrum->record.temperature, 20) << "cut to a multiple of 4";
    auto* list = qobject_cast<QListWidget*>(services.Controls().ById(60361));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 20);
    EXPECT_EQ(list->item(0)->text(), "-36");
    EXPECT_EQ(list->item(19)->text(), "40");
    // Band 14 stands for 4 * 14 - 36 = 20 degrees, the temperature after the cut.
    EXPECT_EQ(list->currentRow(), 14);
    EXPECT_EQ(Text(60365), "140.0");
    EXPECT_EQ(Text(60367), "5.140");
    EXPECT_EQ(Text(60369), "7.0");
    EXPECT_EQ(Text(60372), "114");
    // The field shows -7.4 without decimals, which matters when it is read back below.
    EXPECT_EQ(Text(60374), "-7");
    // The calibration in use follows the band shown, both on opening and on each change of row.
    EXPECT_EQ(spectrum->calibration.a, 140.0);

    // Another band: the fields go into the band shown until then.
    qobject_cast<QLineEdit*>(services.Controls().ById(60365))->setText("-2.5");
    qobject_cast<QLineEdit*>(services.Controls().ById(60367))->setText("5.6x");
    // Changing the row stores the fields in band 14 before those of band 15 are shown, so the
    // edits must be made first.
    list->setCurrentRow(15);
    ProcessEvents();
    // (Fields of the packed layout are copied out before gtest takes them by reference.)
    link::TableEntry band = table[14];
    EXPECT_EQ(band.a, -2.5);
    EXPECT_EQ(band.b, 5.6) << "read as far as it is a number";
    EXPECT_EQ(band.k2, -7.0) << "as the field showed it";
    EXPECT_EQ(Text(60365), "150.0");
    EXPECT_EQ(spectrum->calibration.a, 150.0);

    // OK without an instrument: the write fails and the screen stays.
    qobject_cast<QLineEdit*>(services.Controls().ById(60369))->setText("1.25");
    Command(platform::kFirstKeyCommand);
    EXPECT_EQ(services.Screens().CurrentScreen(), frame::kScreenEnergyCalibration);
    band = table[15];
    EXPECT_EQ(band.dFwhm, 1.25);
    // Leaving by the second key does not take back what was already stored in the table.
    Command(platform::kSecondKeyCommand);
    EXPECT_NE(services.Screens().CurrentScreen(), frame::kScreenEnergyCalibration);
    band = table[14];
    EXPECT_EQ(band.a, -2.5) << "kept in memory";
}

TEST_F(ViewScreens, TableEditorForATemperatureBeyondTheBands) {
    link::TemperatureTable& table = services.Instrument().table;
    for (int j = 0; j < kTemperatureBandCount; ++j)
        table[static_cast<size_t>(j)].a = 10.0 * j;
    // The cut goes towards zero, so -127 becomes -124 and not -128, just as 23 becomes 20.
    spectrum->record.temperature = -127;  // a stored spectrum without one
    Open(frame::kScreenEnergyCalibration);
    EXPECT_EQ(spectrum->record.temperature, -124);
    auto* list = qobject_cast<QListWidget*>(services.Controls().ById(60361));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->currentRow(), 0);
    // Taken as a band number, -124 degrees would give (-124 + 36) / 4 = -22, far below the table,
    // so the lowest band is used.
    EXPECT_EQ(Text(60365), "0.0") << "band 0's own entry, not an extrapolation";
}

// A stored spectrum with caesium at channel 117.3 and potassium at 260.8.
void StoreTwoPeaks(const std::filesystem::path& folder, std::u16string_view name, int temperature) {
    SpectrumRecord record = CaesiumAndPotassium(temperature);
    record.dateText = u"24.12.2026 11:00";
    std::string error;
    // The file is written by the program's own writer, so the screen reads a real spectrum file. A
    // failure is reported here, but the calling test runs on.
    ASSERT_TRUE(WriteSpectrumFile(folder, name, record, {}, "", &error)) << error;
}

TEST_F(ViewScreens, AutoCalibrationFromAStoredSpectrumLeavesTheTable) {
    link::InstrumentSettings& instrument = services.Instrument();
    // Prepares the instrument's record for the two peaks that StoreTwoPeaks writes; both have to
    // match for the calibration to succeed.
    UseCaesiumAndPotassium(instrument.record);
    for (int j = 0; j < kTemperatureBandCount; ++j) {
        // Bands 0 to 19 get -36 to 40 degrees in steps of 4. The slope of 5.0 is a mark by which a
        // change to the table would show.
        instrument.table[static_cast<size_t>(j)].temperature = static_cast<int8_t>(4 * j - 36);
        instrument.table[static_cast<size_t>(j)].b = 5.0;
    }
    StoreTwoPeaks(services.Files().spectrumFolder, u"cs_k.spe", 21);

    Open(frame::kScreenAutoCalibration);
    auto* list = qobject_cast<QListWidget*>(services.Controls().ById(60373));
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(services.Controls().IsChecked(60370)) << "a new accumulation, at first";
    EXPECT_FALSE(list->isEnabled());
    ASSERT_EQ(list->count(), 1) << "no instrument: no \"Current spectrum\"";
    EXPECT_EQ(list->item(0)->text(), "cs_k.spe");
    EXPECT_EQ(Text(60372), "Spectrum name:");

    // Without an instrument a new accumulation cannot start.
    Command(platform::kFirstKeyCommand);
    EXPECT_EQ(services.Screens().CurrentScreen(), frame::kScreenAutoCalibration);

    // A click, as a user would make it, so the signals that enable the list are sent as well.
    qobject_cast<QRadioButton*>(services.Controls().ById(60371))->click();
    ProcessEvents();
    EXPECT_TRUE(list->isEnabled());
    EXPECT_EQ(list->currentRow(), 0);
    Command(platform::kFirstKeyCommand);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Calibration Successful!");
    EXPECT_EQ(boxes[0].style, QARN_MB_OK | QARN_MB_ICONINFORMATION);
    EXPECT_TRUE(boxes[0].text.startsWith("E = ")) << boxes[0].text.toStdString();
    EXPECT_NE(boxes[0].text.indexOf("FWHM1(661.66 keV)"), -1);
    EXPECT_TRUE(boxes[0].text.endsWith("T = 20")) << "the temperature of the file's band";
    // 21 degrees falls into the band of 20, the one a calibration would have changed.
    const double slope = instrument.table[TemperatureBand(21)].b;
    EXPECT_EQ(slope, 5.0) << "shown, and the table left as it was";
    EXPECT_EQ(spectrum->record.temperature, 21) << "the file read into the record";
    EXPECT_NE(services.Screens().CurrentScreen(), frame::kScreenAutoCalibration) << "back";

    // A file that holds no spectrum: "Calibration Error!".
    std::ofstream(services.Files().spectrumFolder / "broken.spe") << "not a spectrum\r\n";
    Open(frame::kScreenAutoCalibration);
    // The list and the button belong to the newly opened screen; the earlier pointers are of no
    // use here.
    list = qobject_cast<QListWidget*>(services.Controls().ById(60373));
    qobject_cast<QRadioButton*>(services.Controls().ById(60371))->click();
    list->setCurrentItem(list->findItems("broken.spe", Qt::MatchExactly).front());
    Command(platform::kFirstKeyCommand);
    // The count starts from the box of the successful run, so this one is at index 1.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text, "Calibration Error!");
    EXPECT_EQ(boxes[1].caption, "Calibration Error!");
    EXPECT_EQ(boxes[1].style, QARN_MB_OK | QARN_MB_ICONERROR);

    // CANCEL goes back.
    Open(frame::kScreenAutoCalibration);
    Command(platform::kSecondKeyCommand);
    EXPECT_NE(services.Screens().CurrentScreen(), frame::kScreenAutoCalibration);
}

TEST_F(ViewScreens, DeleteTheStoredSpectrumShown) {
    StoreTwoPeaks(services.Files().spectrumFolder, u"old.spe", 20);
    // The name must match the stored file, as it tells the command which file to delete.
    spectrum->fileName = u"old.spe";
    Open(frame::kScreenAccumulation);
    // Queued before the command, since the question is answered while the command runs. With no
    // answer queued the box would get its escape answer instead of Yes.
    answers = {QARN_ID_YES};
    Command(20008);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Delete current spectrum?");
    EXPECT_FALSE(std::filesystem::exists(services.Files().spectrumFolder / "old.spe"));
    // The spectrum on show no longer exists, so the program moves on to the choice of another one.
    EXPECT_EQ(services.Screens().CurrentScreen(), frame::kScreenSelectSpectrum);
}

}  // namespace
}  // namespace qarn::spectrum

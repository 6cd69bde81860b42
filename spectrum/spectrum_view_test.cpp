/*
 * Checks the arithmetic of the spectrum view: how marker keys and zooming change the window of
 * channels, and how LayOutSpectrum turns a record, a view and a calibration into points to draw.
 * The keys move the marker in pixels. The layout then derives its channel and counts, scrolls the
 * window when the marker is past an edge, and writes the corrections back into the view. A test
 * therefore sets markerX, lays out, and only then reads markerChannel. One last test paints a
 * laid-out plot into an image and counts pixels.
 */
#include "spectrum/spectrum_view.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "platform/gui/handheld_font.h"
#include "platform/gui/test_app.h"
#include "spectrum/spectrum_plot.h"
#include "ui/kit/shared_objects.h"

namespace qarn::spectrum {
namespace {

// A graph whose plot is 232 pixels wide and 200 high.
const QSize kGraph(236, 204);

// Channel c holds c counts, so a count read at the marker is also its channel number, and the last
// bin of a window is the highest.
SpectrumState Accumulation() {
    SpectrumState spectrum;
    spectrum.record.Clear();
    for (int c = 0; c < kInstrumentChannels; ++c)
        spectrum.record.channels[static_cast<size_t>(c)] = static_cast<uint32_t>(c);
    return spectrum;
}

TEST(SpectrumView, MarkerKeysSpeedUpWhileHeld) {
    SpectrumView view;
    std::vector<int> positions;
    // The step depends on how many presses came without a release: five of 1 pixel, five of 5,
    // then 10 each, which gives 5, 30 and 50 after presses 5, 10 and 12.
    for (int press = 0; press < 12; ++press) {
        MoveMarker(view, +1);
        positions.push_back(view.markerX);
    }
    EXPECT_EQ(positions, (std::vector<int>{1, 2, 3, 4, 5, 10, 15, 20, 25, 30, 40, 50}));
    // The release starts the count again, so the next press moves 1 pixel (50 to 49) and not 10.
    ReleaseMarkerKey(view);
    MoveMarker(view, -1);
    EXPECT_EQ(view.markerX, 49);
    PlaceMarker(view, 117);
    EXPECT_EQ(view.markerX, 117);
}

TEST(SpectrumView, ZoomAroundTheMarker) {
    SpectrumState spectrum = Accumulation();
    SpectrumView& view = spectrum.view;
    // Zooming works around markerChannel, not markerX, so the test can set the channel without a
    // layout.
    view.markerChannel = 256;
    EXPECT_FALSE(ZoomOut(spectrum)) << "the full window";
    ASSERT_TRUE(ZoomIn(spectrum));
    // Each edge comes about halfway to the marker: from 256 channels away on the left to 128, and
    // from 255 on the right to 128.
    EXPECT_EQ(view.firstChannel, 128);
    EXPECT_EQ(view.lastChannel, 384);
    EXPECT_EQ(spectrum.readoutCompression, 4) << "257 / 128 is above 2";
    ASSERT_TRUE(ZoomIn(spectrum));
    EXPECT_EQ(view.firstChannel, 192);
    EXPECT_EQ(view.lastChannel, 320);
    // The window 192 to 320 has 129 channels, one too many for a compression of 1.
    EXPECT_EQ(spectrum.readoutCompression, 2);
    ASSERT_TRUE(ZoomIn(spectrum));
    EXPECT_EQ(view.lastChannel - view.firstChannel, 64);
    EXPECT_EQ(spectrum.readoutCompression, 1);
    EXPECT_FALSE(ZoomIn(spectrum)) << "fewer than 128 channels";

    // Out again, within the spectrum, with the marker off centre.
    view.firstChannel = 100;
    view.lastChannel = 227;
    view.markerChannel = 120;
    EXPECT_FALSE(ZoomIn(spectrum)) << "a window of 128 channels spans 127";
    // Each edge moves out by half its distance to the marker, rounded down: 20 / 2 = 10 gives 90,
    // and 107 / 2 = 53 gives 280. The marker keeps its relative place.
    ASSERT_TRUE(ZoomOut(spectrum));
    EXPECT_EQ(view.firstChannel, 90);
    EXPECT_EQ(view.lastChannel, 280);
    view.firstChannel = 4;
    view.lastChannel = 500;
    view.markerChannel = 400;
    // Half of 396 would put the first channel at -194 and half of 100 the last at 550; both stop
    // at the ends of the spectrum.
    ASSERT_TRUE(ZoomOut(spectrum));
    EXPECT_EQ(view.firstChannel, 0);
    EXPECT_EQ(view.lastChannel, 511);
    EXPECT_EQ(spectrum.readoutCompression, 4);
}

TEST(SpectrumView, ZoomResetShowsEverything) {
    SpectrumState spectrum = Accumulation();
    spectrum.view.firstChannel = 100;
    spectrum.view.lastChannel = 200;
    spectrum.view.markerChannel = 150;
    // The second argument decides the compression: true gives 8, although 512 channels alone would
    // need only 4, and false gives 1 whatever the width.
    ResetZoom(spectrum, true);
    EXPECT_EQ(spectrum.view.firstChannel, 0);
    EXPECT_EQ(spectrum.view.lastChannel, 511);
    EXPECT_EQ(spectrum.view.markerChannel, 0);
    EXPECT_EQ(spectrum.readoutCompression, 8);
    spectrum.record.channelCount = 1024;
    ResetZoom(spectrum, false);
    // The full window follows the record's own channel count, not the instrument's 512.
    EXPECT_EQ(spectrum.view.lastChannel, 1023);
    EXPECT_EQ(spectrum.readoutCompression, 1);
}

TEST(SpectrumView, CompressionForTheWindow) {
    // The compression is the smallest power of two that leaves at most 128 values, with 8 as the
    // ceiling: 2000 channels still give 8. The pairs stand on both sides of each step.
    const std::pair<int, int> cases[] = {{1, 1},   {128, 1}, {129, 2}, {256, 2},
                                         {257, 4}, {512, 4}, {513, 8}, {2000, 8}};
    for (const auto& [channels, compression] : cases)
        EXPECT_EQ(CompressionForWindow(channels), compression) << channels;
}

// Channels are joined in whole numbers until the bins fit the 232 pixels. 512 channels need 3 a
// bin, 512 / 3 = 170 bins; 200 channels fit singly and are stretched to 1.16 pixels each.
TEST(SpectrumPlot, ChannelsPerBinForTheWindow) {
    struct Case {
        int first, last;
        int bins;
        double pixelsPerBin;
    } cases[] = {
        {0, 511, 170, 232.0 / 170},  // 3 channels a bin
        {0, 463, 232, 1.0},          // 2 channels a bin
        {100, 299, 200, 232.0 / 200},
    };
    for (const Case& c : cases) {
        SpectrumState spectrum = Accumulation();
        spectrum.view.firstChannel = c.first;
        spectrum.view.lastChannel = c.last;
        const auto plot =
            LayOutSpectrum(spectrum.record, spectrum.view, spectrum.calibration, nullptr, kGraph);
        ASSERT_TRUE(plot);
        // Two points follow the bins to close the polygon along the bottom: one below the last
        // bin, then the lower left corner.
        EXPECT_EQ(plot->outline.size(), c.bins + 2) << c.last;
        EXPECT_DOUBLE_EQ(spectrum.view.pixelsPerBin, c.pixelsPerBin) << c.last;
        // Rising counts: the last bin is the highest and touches the top.
        EXPECT_EQ(plot->outline[c.bins - 1].y(), 0) << c.last;
        EXPECT_EQ(plot->outline[c.bins].y(), 200);
        EXPECT_EQ(plot->outline[c.bins + 1], QPoint(0, 200));
    }
}

TEST(SpectrumPlot, MarkerChannelAndCounts) {
    SpectrumState spectrum = Accumulation();
    spectrum.view.markerX = 100;
    auto plot =
        LayOutSpectrum(spectrum.record, spectrum.view, spectrum.calibration, nullptr, kGraph);
    ASSERT_TRUE(plot);
    EXPECT_EQ(spectrum.view.markerChannel, 219);  // 3 / (232 / 170) * 100 = 219.8
    // The count is that of the single channel 219, not the sum of the three channels in its bin.
    EXPECT_EQ(spectrum.view.markerCounts, 219u);
    EXPECT_EQ(plot->markerX, 100);
}

// With no counts there is no highest bin to scale by, and the logarithm of 0 is not finite. Both
// scales must still put every point on the bottom row, y = 200.
TEST(SpectrumPlot, AnEmptySpectrumIsAFlatPolygonOnTheBottom) {
    SpectrumState spectrum;
    spectrum.view.markerX = 50;
    for (const bool logScale : {false, true}) {
        spectrum.view.logScale = logScale;
        const auto plot =
            LayOutSpectrum(spectrum.record, spectrum.view, spectrum.calibration, nullptr, kGraph);
        ASSERT_TRUE(plot);
        for (const QPoint& point : plot->outline)
            EXPECT_EQ(point.y(), 200);
        EXPECT_EQ(spectrum.view.markerCounts, 0u);
    }
}

TEST(SpectrumPlot, MarkerHeldAtTheRightEdgeScrollsTenChannelsAStep) {
    SpectrumState spectrum = Accumulation();
    SpectrumView& view = spectrum.view;
    view.firstChannel = 400;
    view.lastChannel = 480;
    view.markerX = 232;
    std::vector<int> lasts;
    for (int step = 0; step < 6; ++step) {
        // The key takes markerX past 232; the layout answers by moving the window 10 channels and
        // putting the marker back on the edge. Both calls are needed for a step.
        MoveMarker(view, +1);
        ASSERT_TRUE(LayOutSpectrum(spectrum.record, view, spectrum.calibration, nullptr, kGraph));
        lasts.push_back(view.lastChannel);
        EXPECT_EQ(view.markerX, 232);
    }
    EXPECT_EQ(lasts, (std::vector<int>{490, 500, 510, 511, 511, 511}));
    // Four steps of 10 take the first channel from 400 to 440, while the last has room for only 1
    // in the fourth. Then neither edge moves, and 81 channels have become 72.
    EXPECT_EQ(view.firstChannel, 440) << "the window narrows at the end";
    EXPECT_EQ(view.markerChannel, 511);

    // And back at the left edge.
    view.firstChannel = 15;
    view.lastChannel = 100;
    view.markerX = -3;
    ASSERT_TRUE(LayOutSpectrum(spectrum.record, view, spectrum.calibration, nullptr, kGraph));
    EXPECT_EQ(view.firstChannel, 5);
    EXPECT_EQ(view.lastChannel, 90);
    view.markerX = -3;
    ASSERT_TRUE(LayOutSpectrum(spectrum.record, view, spectrum.calibration, nullptr, kGraph));
    // The first channel stops at 0 after a move of 5, yet the last still drops by 10, so the
    // window narrows here too.
    EXPECT_EQ(view.firstChannel, 0);
    EXPECT_EQ(view.lastChannel, 80);
    view.markerX = -3;
    ASSERT_TRUE(LayOutSpectrum(spectrum.record, view, spectrum.calibration, nullptr, kGraph));
    EXPECT_EQ(view.firstChannel, 0) << "nothing left of channel 0";
    EXPECT_EQ(view.markerX, 0);
    EXPECT_EQ(view.markerChannel, 0);
}

TEST(SpectrumPlot, AWindowBeyondTheSpectrumIsBroughtInside) {
    SpectrumState spectrum = Accumulation();
    spectrum.view.firstChannel = 300;
    spectrum.view.lastChannel = 511;
    spectrum.record.channelCount = 200;  // a stored spectrum of fewer channels
    spectrum.view.markerX = 232;
    ASSERT_TRUE(
        LayOutSpectrum(spectrum.record, spectrum.view, spectrum.calibration, nullptr, kGraph));
    // A window that starts past the last channel cannot be trimmed, so the whole spectrum is shown
    // instead.
    EXPECT_EQ(spectrum.view.firstChannel, 0);
    EXPECT_EQ(spectrum.view.lastChannel, 199);
    EXPECT_EQ(spectrum.view.markerChannel, 199);

    // No channels still gives a plot, only without an outline. No plot at all is the answer to a
    // graph without room: 4 pixels less the margin of 4 leave no width.
    spectrum.record.channelCount = 0;
    const auto none =
        LayOutSpectrum(spectrum.record, spectrum.view, spectrum.calibration, nullptr, kGraph);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->outline.isEmpty());
    EXPECT_EQ(spectrum.view.markerCounts, 0u);

    const SpectrumView before = spectrum.view;
    EXPECT_FALSE(LayOutSpectrum(spectrum.record, spectrum.view, spectrum.calibration, nullptr,
                                QSize(4, 100)));
    EXPECT_EQ(spectrum.view.markerX, before.markerX) << "a graph too small leaves the view";
}

TEST(SpectrumPlot, ReferenceLinesAtTheirEnergiesWithHeightsByIntensity) {
    SpectrumState spectrum = Accumulation();
    spectrum.calibration.a = 4.0;
    spectrum.calibration.b = 6.0;
    spectrum.view.firstChannel = 0;
    spectrum.view.lastChannel = 231;  // a pixel a channel
    const LibraryNuclide thorium{u"Th232", {{2614.5, 35.8}, {5000, 1.0}}};
    const LibraryNuclide caesium{u"Cs137", {{32.0, 5.6}, {661.66, 85.1}}};
    const auto plot =
        LayOutSpectrum(spectrum.record, spectrum.view, spectrum.calibration, &caesium, kGraph);
    ASSERT_TRUE(plot);
    ASSERT_EQ(plot->references.size(), 2u);
    EXPECT_EQ(plot->references[0].x, 4);    // (32 - 4) / 6
    EXPECT_EQ(plot->references[1].x, 109);  // (661.66 - 4) / 6
    // Heights are relative to the strongest line: 85.1 gets 150 of 200 pixels, and 5.6 gets 150 *
    // 5.6 / 85.1 = 9.
    EXPECT_EQ(plot->references[1].top, 200 - 150) << "the strongest reaches 3/4 of the plot";
    EXPECT_EQ(plot->references[0].top, 200 - static_cast<int>(150 * 5.6 / 85.1));
    EXPECT_EQ(plot->referenceName, "Cs137");
    // The name stands at the strongest line, not the first.
    EXPECT_EQ(plot->referenceLabelX, 109);

    // Lines outside the window are left out; a slope of 0 places none.
    const auto thoriumPlot =
        LayOutSpectrum(spectrum.record, spectrum.view, spectrum.calibration, &thorium, kGraph);
    ASSERT_TRUE(thoriumPlot);
    // 2614.5 keV would lie at channel 435, well past the last one shown, 231.
    EXPECT_TRUE(thoriumPlot->references.empty());
    EXPECT_EQ(thoriumPlot->referenceLabelX, -1);
    EXPECT_EQ(thoriumPlot->referenceName, "Th232") << "still said to be on";
    // The channel is (energy - a) / b, so a slope of 0 has to be caught before the division.
    spectrum.calibration.b = 0;
    EXPECT_TRUE(
        LayOutSpectrum(spectrum.record, spectrum.view, spectrum.calibration, &caesium, kGraph)
            ->references.empty());
    spectrum.calibration.b = -6.0;  // energies that fall with the channel
    EXPECT_TRUE(
        LayOutSpectrum(spectrum.record, spectrum.view, spectrum.calibration, &caesium, kGraph)
            ->references.empty());
}

TEST(SpectrumPlot, TheLogTextIsOpaque) {
    // Drawing text needs the application object, even when the target is an image.
    platform::TestApp();
    SpectrumState spectrum;
    // Equal counts fill each column to the top, so background pixels inside the plot can come only
    // from the box of the text.
    for (int c = 0; c < kInstrumentChannels; ++c)
        spectrum.record.channels[static_cast<size_t>(c)] = 1000;
    spectrum.view.logScale = true;
    const auto plot =
        LayOutSpectrum(spectrum.record, spectrum.view, spectrum.calibration, nullptr, kGraph);
    ASSERT_TRUE(plot);
    QImage image(kGraph, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setFont(platform::FontOfHeight(14, 400));
    PaintSpectrum(painter, *plot);
    painter.end();
    // The polygon fills the plot to the top, except where the text stands.
    EXPECT_EQ(QColor(image.pixel(150, 10)), kSpectrumFill);
    int background = 0;
    // The area lies within the text, which starts at 236 * 2 / 3 = 157, five pixels down. The
    // letters cover part of its 180 pixels, hence a lower bound instead of an exact count.
    for (int y = 6; y < 16; ++y)
        for (int x = 157; x < 175; ++x)
            background += QColor(image.pixel(x, y)) == kit::kGraphBackground ? 1 : 0;
    EXPECT_GT(background, 20);
}

}  // namespace
}  // namespace qarn::spectrum

/*
 * Checks the alarm comparison, the geometry of the dose-rate bar and its painting. The geometry
 * cases compare the computed section ends, and the painting cases draw the same kind of bar into
 * an image and sample pixels on both sides of those ends. A change to the bar's proportions
 * therefore has to be made in both tables.
 */
#include "measure/dose_rate.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "ui/kit/shared_objects.h"

namespace qarn::measure {

namespace {

TEST(DoseRate, OnlyAboveTheThresholdIsAnAlarm) {
    EXPECT_FALSE(AboveThreshold(1e-6, 1.0)) << "exactly at the threshold";
    EXPECT_TRUE(AboveThreshold(1.0001e-6, 1.0));
    EXPECT_FALSE(AboveThreshold(0.5e-6, 1.0));
    EXPECT_TRUE(AboveThreshold(0.2, 100.0));
}

TEST(DoseRateBar, TurnsYellowAtThreeQuartersAndRedAtTheThreshold) {
    struct Case {
        double share;  // of the threshold
        // Each number is the x where a colour ends, not its width; 0 means the colour is not
        // reached.
        DoseRateBarExtent bar;
    };
    // 240 pixels: the threshold at 160, yellow from 120.
    const Case cases[] = {
        {0.5, {80, 0, 0}},      {0.75, {120, 120, 0}},  {0.8, {120, 128, 0}},
        {1.0, {120, 160, 160}}, {1.2, {120, 160, 192}}, {3.0, {120, 160, 240}},
    };
    // With a threshold of 2.0, a share of 0.8 ends at 0.8 * 160 = 128. A share of 3.0 would end at
    // 480 and is cut to the 240 pixels.
    for (const Case& c : cases) {
        const DoseRateBarExtent bar = DoseRateBar(c.share * 2.0, 2.0, 240);
        EXPECT_EQ(bar.green, c.bar.green) << c.share;
        EXPECT_EQ(bar.yellow, c.bar.yellow) << c.share;
        EXPECT_EQ(bar.red, c.bar.red) << c.share;
    }
    const DoseRateBarExtent none = DoseRateBar(0, 2.0, 240);
    EXPECT_EQ(none.green + none.yellow + none.red, 0);
    // A threshold of 0 gives an empty bar, as there is nothing to scale by.
    const DoseRateBarExtent noThreshold = DoseRateBar(1.0, 0, 240);
    EXPECT_EQ(noThreshold.green + noThreshold.yellow + noThreshold.red, 0);
}

TEST(DoseRateBar, ColoursAtHalfFourFifthsAndSixFifthsOfTheThreshold) {
    struct Case {
        double share;
        std::vector<std::pair<int, QColor>> pixels;
    };
    const Case cases[] = {
        {0.5, {{10, kBarGreen}, {79, kBarGreen}, {81, kit::kGraphBackground}}},
        {0.8, {{10, kBarGreen}, {119, kBarGreen}, {125, kBarYellow}, {130, kit::kGraphBackground}}},
        {1.2,
         {{10, kBarGreen},
          {125, kBarYellow},
          {159, kBarYellow},
          {170, kBarRed},
          {195, kit::kGraphBackground}}},
    };
    for (const Case& c : cases) {
        QImage image(240, 20, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        PaintDoseRateBar(painter, c.share * 3.0, 3.0, 240, 20);
        painter.end();
        for (const auto& [x, colour] : c.pixels)
            EXPECT_EQ(QColor(image.pixel(x, 10)), colour) << c.share << " at " << x;
    }
}

}  // namespace

}  // namespace qarn::measure

#include "measure/history_ring.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "ui/kit/shared_objects.h"

namespace qarn::measure {

namespace {

std::vector<double> Values(const HistoryRing& ring) {
    std::vector<double> values;
    for (const RingEntry& entry : ring.Entries())
        values.push_back(entry.value);
    return values;
}

TEST(HistoryRing, KeepsTheNewestFortyNineAndClearsToEmpty) {
    HistoryRing ring;
    EXPECT_TRUE(ring.Entries().empty());
    ring.Append(5, false);
    ring.Append(7, true);
    EXPECT_EQ(Values(ring), (std::vector<double>{5, 7}));
    EXPECT_EQ(ring.Entries()[1].alarm, 1.0);
    for (int i = 0; i < 100; ++i)
        ring.Append(i, false);
    // The write index reaching the oldest entry pushes it on: one slot stays unused.
    const std::vector<double> values = Values(ring);
    ASSERT_EQ(values.size(), size_t(kRingSize - 1));
    EXPECT_EQ(values.front(), 51);
    EXPECT_EQ(values.back(), 99);
    EXPECT_EQ((ring.WriteIndex() + 1) % kRingSize, ring.OldestIndex());
    ring.Clear();
    EXPECT_TRUE(ring.Entries().empty());
    EXPECT_EQ(ring.WriteIndex(), 0);
    EXPECT_EQ(ring.OldestIndex(), 0);
}

TEST(GraphColumns, NewestAtTheRightScaledBetweenTheExtremes) {
    const std::vector<RingEntry> entries = {{10, 0}, {30, 1}, {20, 0}};
    const std::vector<GraphColumn> columns = GraphColumns(entries, 200, 100);
    ASSERT_EQ(columns.size(), size_t(kRingSize));
    // 200 / 50 = 4 pixels a column, counted from the right edge.
    EXPECT_EQ(columns[0].left, 196);
    EXPECT_EQ(columns[0].width, 4);
    EXPECT_EQ(columns[49].left, 0);
    EXPECT_TRUE(columns[0].hasEntry);
    EXPECT_EQ(columns[0].top, 50) << "20 halfway between 10 and 30";
    EXPECT_FALSE(columns[0].alarm);
    EXPECT_EQ(columns[1].top, 0) << "the largest reaches the top";
    EXPECT_TRUE(columns[1].alarm);
    EXPECT_EQ(columns[2].top, 100) << "the smallest has no length";
    EXPECT_FALSE(columns[3].hasEntry);
}

TEST(GraphColumns, EqualEntriesSitAtTheMinimum) {
    for (double value : {0.0, 42.0}) {
        const std::vector<RingEntry> entries(10, RingEntry{value, 0});
        for (const GraphColumn& column : GraphColumns(entries, 100, 80)) {
            if (column.hasEntry) {
                EXPECT_EQ(column.top, 80) << value;
            }
        }
    }
}

QImage Drawn(const HistoryRing& ring, int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    PaintRingGraph(painter, ring, width, height);
    return image;
}

TEST(RingGraph, ColoursOfEntriesAlarmsAndBackground) {
    HistoryRing ring;
    ring.Append(10, false);
    ring.Append(30, true);
    ring.Append(20, false);
    const QImage image = Drawn(ring, 200, 100);
    const auto at = [&](int x, int y) { return QColor(image.pixel(x, y)); };
    // The newest (20, no alarm) is green from the middle down, dark blue above.
    EXPECT_EQ(at(197, 75), kGraphEntryColour);
    EXPECT_EQ(at(197, 25), kit::kGraphBackground);
    // The one before, in alarm and the largest, is red from top to bottom.
    EXPECT_EQ(at(193, 2), kGraphAlarmColour);
    EXPECT_EQ(at(193, 98), kGraphAlarmColour);
    // The smallest has no coloured line; slots without an entry are dark blue.
    EXPECT_EQ(at(189, 98), kit::kGraphBackground);
    EXPECT_EQ(at(20, 50), kit::kGraphBackground);
    // An empty ring draws nothing.
    EXPECT_EQ(QColor(Drawn(HistoryRing{}, 200, 100).pixel(100, 50)), QColor(Qt::white));
}

}  // namespace

}  // namespace qarn::measure

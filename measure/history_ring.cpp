/*
 * Keeps the latest readings in a fixed ring and draws them as a column graph. Append writes at one
 * index and pushes the oldest entry on when the two indices meet, Entries unrolls the ring into a
 * list, and PaintRingGraph fills the rectangles that GraphColumns computes from that list. Equal
 * indices mean an empty ring, so at most 49 entries are held.
 */
#include "measure/history_ring.h"

#include <QPainter>
#include <algorithm>

#include "ui/kit/shared_objects.h"

namespace qarn::measure {

void HistoryRing::Append(double value, bool alarm) {
    m_entries[size_t(m_write)] = {value, alarm ? 1.0 : 0.0};
    m_write = (m_write + 1) % kRingSize;
    // When the write index wraps from 49 to 0 with the oldest at 0, the oldest moves to 1.
    // Otherwise the indices would be equal and the full ring would read as empty.
    if (m_write == m_oldest)
        m_oldest = (m_oldest + 1) % kRingSize;
}

void HistoryRing::Clear() {
    // The old values stay in the array; the indices alone decide what Entries returns.
    m_write = 0;
    m_oldest = 0;
}

std::vector<RingEntry> HistoryRing::Entries() const {
    std::vector<RingEntry> entries;
    for (int i = m_oldest; i != m_write; i = (i + 1) % kRingSize)
        entries.push_back(m_entries[size_t(i)]);
    return entries;
}

std::vector<GraphColumn> GraphColumns(const std::vector<RingEntry>& entries, int width,
                                      int height) {
    // These starting values take part in the scale: highest does not fall below 0, nor lowest rise
    // above 99999. With no entries the span is negative, but then no column uses it.
    double lowest = 99999;
    double highest = 0;
    for (const RingEntry& entry : entries) {
        lowest = std::min(lowest, entry.value);
        highest = std::max(highest, entry.value);
    }
    // Keeps the span above zero for equal readings: 42 gives 42.42, and each share is 0. Readings
    // of 0 stay 0 and are caught by the span check below.
    if (lowest == highest)
        highest *= 1.01;
    const double span = highest - lowest;
    // Whole pixels only: a width of 210 gives columns of 4 pixels and leaves 10 over at the left
    // edge.
    const int columnWidth = std::max(0, width) / kRingSize;
    std::vector<GraphColumn> columns(kRingSize);
    const int shown = std::min<int>(int(entries.size()), kRingSize);
    for (int fromRight = 0; fromRight < kRingSize; ++fromRight) {
        GraphColumn& column = columns[size_t(fromRight)];
        column.width = columnWidth;
        column.left = width - (fromRight + 1) * columnWidth;
        if (fromRight >= shown)
            continue;
        const RingEntry& entry = entries[entries.size() - 1 - size_t(fromRight)];
        // All entries equal (or all zero): each sits at the minimum, a line of no length.
        const double share = span > 0 ? std::clamp((entry.value - lowest) / span, 0.0, 1.0) : 0;
        column.hasEntry = true;
        // Pixel rows grow downwards, hence 1 - share: 25 on a scale of 10 to 30 has a share of
        // 0.75, so at height 80 its line starts at 20.
        column.top = int((1 - share) * height);
        column.alarm = entry.alarm != 0;
    }
    return columns;
}

void PaintRingGraph(QPainter& painter, const HistoryRing& ring, int width, int height) {
    const std::vector<RingEntry> entries = ring.Entries();
    if (entries.empty())
        return;
    // Also covers the strip at the left that the column width leaves over.
    painter.fillRect(0, 0, width, height, kit::kGraphBackground);
    for (const GraphColumn& column : GraphColumns(entries, width, height)) {
        // One pixel of the background stays between columns.
        const int lineWidth = std::max(1, column.width - 1);
        painter.fillRect(column.left, 0, lineWidth, height, kit::kGraphBackground);
        if (column.hasEntry && column.top < height)
            painter.fillRect(column.left, column.top, lineWidth, height - column.top,
                             column.alarm ? kGraphAlarmColour : kGraphEntryColour);
    }
}

}  // namespace qarn::measure

#pragma once

// The count-rate history of the search screens: a ring of 50 readings with
// their alarm, and the graph that shows it, newest at the right.

#include <QColor>
#include <array>
#include <vector>

class QPainter;

namespace qarn::measure {

inline constexpr int kRingSize = 50;

struct RingEntry {
    double value = 0;
    double alarm = 0;  // 1.0 in alarm, 0.0 otherwise
};

class HistoryRing {
  public:
    // Stores at the write index and advances it; when it reaches the oldest
    // entry, that one goes.
    void Append(double value, bool alarm);
    // Both indices back to 0: the ring is empty.
    void Clear();
    // The entries from the oldest up to (not including) the write index.
    std::vector<RingEntry> Entries() const;
    int WriteIndex() const { return m_write; }
    int OldestIndex() const { return m_oldest; }

  private:
    std::array<RingEntry, kRingSize> m_entries{};
    int m_write = 0;
    int m_oldest = 0;
};

// One column of the graph in the control's pixels: the dark blue line over
// the full height, and the coloured line of an entry from `top` down to the
// bottom (none when the slot holds no entry or the line has no length).
struct GraphColumn {
    int left = 0;
    int width = 0;
    bool hasEntry = false;
    int top = 0;
    bool alarm = false;
};

// The 50 columns, from the right: the newest entry in the rightmost one.
// Values are scaled between the smallest and the largest entry.
std::vector<GraphColumn> GraphColumns(const std::vector<RingEntry>& entries, int width, int height);

inline const QColor kGraphEntryColour(0, 255, 0);
inline const QColor kGraphAlarmColour(255, 0, 0);

// Draws the ring into a control of that size; nothing for an empty ring.
void PaintRingGraph(QPainter& painter, const HistoryRing& ring, int width, int height);

}  // namespace qarn::measure

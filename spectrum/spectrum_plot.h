#pragma once

// Drawing the spectrum view's graph: the channel window binned onto the plot
// as a filled polygon, linear or logarithmic, the marker, and the reference
// lines. Laying out (which also scrolls the window when the marker left the
// plot and finds the marker's channel) is kept apart from painting, so that
// the painter only ever paints what the last layout found.

#include <QColor>
#include <QPolygon>
#include <QSize>
#include <QString>
#include <vector>

#include "spectrum/calibration.h"
#include "spectrum/record.h"
#include "spectrum/reference_lines.h"
#include "spectrum/spectrum_state.h"

class QPainter;

namespace qarn::spectrum {

inline const QColor kSpectrumFill(0, 255, 0);
inline const QColor kMarkerColour(255, 0, 0);
inline const QColor kReferenceColour(255, 255, 0);

// The graph's plot keeps this many pixels of the control free.
inline constexpr int kPlotMargin = 4;

struct ReferenceMark {
    int x = 0;
    int top = 0;  // the line runs from here down to the plot's bottom
};

struct SpectrumPlot {
    QSize graph;         // the control, handheld pixels
    int plotWidth = 0;   // w
    int plotHeight = 0;  // h
    QPolygon outline;    // empty when the spectrum has no channels
    int markerX = 0;
    bool logScale = false;
    std::vector<ReferenceMark> references;
    QString referenceName;     // empty: no reference lines
    int referenceLabelX = -1;  // where the name goes: by the strongest line shown
    int referenceLabelY = 0;
};

// Lays out the record's window of `view` on a graph control of `graph` size
// and updates the view as a drawing does: the window moves by 10 channels
// when the marker left the plot, the marker is kept on the plot, and
// markerChannel, markerCounts and pixelsPerBin follow. A window outside the
// record's channels is brought inside first. Nothing for a graph too small
// to hold a plot; the view stays as it was then.
std::optional<SpectrumPlot> LayOutSpectrum(const SpectrumRecord& record, SpectrumView& view,
                                           const EnergyCalibration& calibration,
                                           const LibraryNuclide* reference, QSize graph);

// Paints a laid-out plot in the graph's handheld pixels: the dark-blue
// background, the green spectrum, the yellow reference lines with the
// nuclide's name, the red marker, and "log " in the logarithmic scale.
void PaintSpectrum(QPainter& painter, const SpectrumPlot& plot);

// What the graph shows, in words, for the accessibility tools.
QString DescribeSpectrum(const SpectrumView& view, const SpectrumPlot& plot);

}  // namespace qarn::spectrum

/*
 * Turns a spectrum record into a graph in two steps: layout computes all geometry in the control's
 * pixels, and painting draws that result without looking at the record again. The view is both
 * input and output of the layout, which scrolls its window, bins the channels, and then finds the
 * marker's channel and the reference lines from the bin width just computed. The order matters,
 * because each of these steps uses what the one before left in the view. The description in words
 * reads the same view, so it fits the picture only after a layout.
 */
#include "spectrum/spectrum_plot.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "ui/kit/shared_objects.h"

namespace qarn::spectrum {

namespace {

constexpr int kScrollStep = 10;  // channels the window moves when the marker leaves it
// The strongest reference line reaches this share of the plot's height.
constexpr double kReferenceReach = 0.75;
// Pixels; keeps a very weak line visible where its scaled length would round to nothing.
constexpr int kShortestReference = 2;
constexpr int kLogTextTop = 5;

// Moves the window by 10 channels towards a marker that left the plot, and
// keeps the marker on it.
void Scroll(SpectrumView& view, int plotWidth, int channelCount) {
    // With a window of 100 to 199, a marker at -1 gives 90 to 189 and puts the marker back at 0; a
    // marker past the right edge gives 110 to 209 and leaves it at the plot's width.
    if (view.markerX < 0 && view.firstChannel > 0) {
        view.firstChannel = view.firstChannel < kScrollStep ? 0 : view.firstChannel - kScrollStep;
        view.lastChannel -= kScrollStep;
        view.markerX = 0;
    }
    if (view.markerX > plotWidth && view.lastChannel < channelCount - 1) {
        view.lastChannel = view.lastChannel > channelCount - 1 - kScrollStep
                               ? channelCount - 1
                               : view.lastChannel + kScrollStep;
        view.firstChannel += kScrollStep;
        view.markerX = plotWidth;
    }
    // At either end of the spectrum the marker stops at the plot's edge.
    view.markerX = std::clamp(view.markerX, 0, plotWidth);
}

// A window that lies outside the channels (a spectrum with fewer channels
// than the one viewed before) shows the spectrum from its first channel.
void KeepWindowInside(SpectrumView& view, int channelCount) {
    // Needs at least one channel: the first channel then ends up at or below the last valid one,
    // as std::clamp requires of its bounds. For 512 channels a window of 600 to 900 becomes 0 to
    // 511.
    if (view.firstChannel < 0 || view.firstChannel > channelCount - 1)
        view.firstChannel = 0;
    view.lastChannel = std::clamp(view.lastChannel, view.firstChannel, channelCount - 1);
}

void LayOutReferences(SpectrumPlot& plot, const LibraryNuclide& reference,
                      const EnergyCalibration& calibration, const SpectrumView& view,
                      int channelsPerBin) {
    // Set before any return, so the name can be painted even when no line falls in the window.
    plot.referenceName = QString::fromStdU16String(reference.name);
    double strongest = 0;
    for (const GammaLine& line : reference.lines)
        strongest = std::max(strongest, line.intensity);
    // Also keeps the division by `strongest` below away from zero.
    if (!(strongest > 0))
        return;
    double strongestShown = 0;
    for (const GammaLine& line : reference.lines) {
        const auto channel = calibration.ChannelOf(line.energy);
        // Lines the calibration cannot place are skipped. The negated comparison drops a NaN
        // intensity along with zero and negative ones.
        if (!channel || !std::isfinite(*channel) || !(line.intensity > 0))
            continue;
        // Channels become bins and bins become pixels. With the window starting at 100, two
        // channels per bin and 1.33 pixels per bin, channel 160 lands at about x = 40.
        const double x = (*channel - view.firstChannel) * view.pixelsPerBin / channelsPerBin;
        if (!(x >= 0 && x <= plot.plotWidth))
            continue;
        // Lengths are relative to the nuclide's strongest line, even if that one is outside the
        // window, so they do not change as the window scrolls. On a plot 100 high, a line of half
        // the top intensity is 37 long and starts at 63.
        const int length = std::max(
            kShortestReference,
            static_cast<int>(plot.plotHeight * kReferenceReach * line.intensity / strongest));
        const ReferenceMark mark{static_cast<int>(x), plot.plotHeight - length};
        plot.references.push_back(mark);
        // The label goes to the strongest line that is visible; among equals the first one keeps
        // it.
        if (line.intensity > strongestShown) {
            strongestShown = line.intensity;
            plot.referenceLabelX = mark.x;
            plot.referenceLabelY = mark.top;
        }
    }
}

}  // namespace

std::optional<SpectrumPlot> LayOutSpectrum(const SpectrumRecord& record, SpectrumView& view,
                                           const EnergyCalibration& calibration,
                                           const LibraryNuclide* reference, QSize graph) {
    SpectrumPlot plot;
    plot.graph = graph;
    plot.plotWidth = graph.width() - kPlotMargin;
    plot.plotHeight = graph.height() - kPlotMargin;
    // Must come before anything touches the view, which stays unchanged when there is no room for
    // a plot.
    if (plot.plotWidth <= 0 || plot.plotHeight <= 0)
        return std::nullopt;
    const int w = plot.plotWidth;
    const int h = plot.plotHeight;
    const int count = record.ValidChannelCount();
    const std::span<const uint32_t> counts = record.Counts();
    plot.logScale = view.logScale;

    Scroll(view, w, count);
    plot.markerX = view.markerX;
    // Without channels there is nothing to bin or divide by, so the plot carries just the marker
    // and the scale, with an empty outline and no references.
    if (count == 0) {
        view.markerChannel = 0;
        view.markerCounts = 0;
        return plot;
    }
    // From here on the window lies within the record, which the indexing into `counts` depends on.
    KeepWindowInside(view, count);

    // Channels per bin: as many as it takes to fit the window on the plot.
    const int window = view.lastChannel - view.firstChannel + 1;
    // Rounds up, so there are never more bins than pixels: 300 channels on 200 pixels give 2 per
    // bin and 150 bins.
    const int perBin = window > w ? (window + w - 1) / w : 1;
    // Rounding down keeps each bin whole, so the sums below do not read past the last channel. The
    // result is at least 1.
    const int bins = window / perBin;
    std::vector<double> values(static_cast<size_t>(bins));
    double highest = 0;
    for (int i = 0; i < bins; ++i) {
        // 64 bits, since adding several 32-bit counts could overflow 32.
        uint64_t sum = 0;
        const int from = view.firstChannel + i * perBin;
        for (int c = from; c < from + perBin; ++c)
            sum += counts[static_cast<size_t>(c)];
        const auto mean = static_cast<double>(sum / static_cast<uint64_t>(perBin));
        // The added 1 maps a mean of zero to 0 instead of minus infinity.
        const double value = view.logScale ? std::log(mean + 1) : mean;
        values[static_cast<size_t>(i)] = value;
        highest = std::max(highest, value);
    }

    view.pixelsPerBin = static_cast<double>(w) / bins;
    plot.outline.reserve(bins + 2);
    for (int i = 0; i < bins; ++i) {
        const double value = values[static_cast<size_t>(i)];
        // Pixel rows grow downwards: the highest bin reaches 0 and a bin of half its value sits at
        // half the height. When all bins are zero the outline lies flat on the bottom, which
        // avoids dividing zero by zero.
        const int y = highest > 0 ? static_cast<int>((1 - value / highest) * h) : h;
        plot.outline.append(QPoint(static_cast<int>(i * view.pixelsPerBin), y));
    }
    // These two points take the outline down to the bottom and back to the left edge, so that the
    // fill covers the area under the curve.
    plot.outline.append(QPoint(static_cast<int>((bins - 1) * view.pixelsPerBin), h));
    plot.outline.append(QPoint(0, h));

    // The quotient is channels per pixel, 1.5 for 300 channels on 200 pixels, so x = 40 is about
    // 60 channels into the window. At the right edge the sum can come out one past the window, and
    // the minimum keeps it inside the record.
    view.markerChannel = std::min(
        count - 1, view.firstChannel + static_cast<int>(perBin / view.pixelsPerBin * view.markerX));
    // The marker reports the raw count of its single channel, not the bin's mean or logarithm.
    view.markerCounts = counts[static_cast<size_t>(view.markerChannel)];

    if (reference)
        LayOutReferences(plot, *reference, calibration, view, perBin);
    return plot;
}

// Later items cover earlier ones, so the marker stays visible over the spectrum and the reference
// lines. The save and restore pair keeps the pen, brush and render hint from leaking to the
// caller.
void PaintSpectrum(QPainter& painter, const SpectrumPlot& plot) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(QRect(0, 0, plot.plotWidth + kPlotMargin, plot.plotHeight + kPlotMargin),
                     kit::kGraphBackground);
    if (!plot.outline.isEmpty()) {
        painter.setPen(QPen(kSpectrumFill, 1));
        painter.setBrush(kSpectrumFill);
        painter.drawPolygon(plot.outline);
    }

    painter.setPen(QPen(kReferenceColour, 1));
    for (const ReferenceMark& mark : plot.references)
        painter.drawLine(mark.x, mark.top, mark.x, plot.plotHeight);
    const QFontMetrics metrics(painter.font());
    // A label position of -1 means that no reference line was placed.
    if (plot.referenceLabelX >= 0) {
        // Beside the strongest line shown, on whichever side leaves room.
        const int width = metrics.horizontalAdvance(plot.referenceName);
        // On a plot 200 wide, a 30 pixel name for a line at 190 would end at 222, so it moves left
        // and starts at 158.
        int x = plot.referenceLabelX + 2;
        if (x + width > plot.plotWidth)
            x = std::max(0, plot.referenceLabelX - 2 - width);
        // drawText takes the baseline, so adding the ascent puts the top of the text level with
        // the top of the line.
        painter.drawText(x, plot.referenceLabelY + metrics.ascent(), plot.referenceName);
    } else if (!plot.referenceName.isEmpty()) {
        // None of its lines in the window: the name still says they are on.
        painter.drawText(2, metrics.ascent() + 1, plot.referenceName);
    }

    painter.setPen(QPen(kMarkerColour, 1));
    painter.drawLine(plot.markerX, 0, plot.markerX, plot.plotHeight);

    if (plot.logScale) {
        // Opaque, so that the polygon does not run through the text.
        const QString text = QStringLiteral("log ");
        const QRect box(plot.graph.width() * 2 / 3, kLogTextTop, metrics.horizontalAdvance(text),
                        metrics.height());
        painter.fillRect(box, kit::kGraphBackground);
        painter.setPen(kit::kNormalText);
        painter.drawText(box, Qt::AlignLeft | Qt::AlignTop, text);
    }
    painter.restore();
}

QString DescribeSpectrum(const SpectrumView& view, const SpectrumPlot& plot) {
    QString text =
        QStringLiteral("channels %1 to %2, marker at channel %3 with %4 counts, %5")
            .arg(view.firstChannel)
            .arg(view.lastChannel)
            .arg(view.markerChannel)
            .arg(view.markerCounts)
            .arg(view.logScale ? QStringLiteral("logarithmic") : QStringLiteral("linear"));
    // The number shown counts only the lines inside the window and can be 0 while the name is
    // still given.
    if (!plot.referenceName.isEmpty())
        text += QStringLiteral(", reference lines of %1 (%2 shown)")
                    .arg(plot.referenceName)
                    .arg(plot.references.size());
    return text;
}

}  // namespace qarn::spectrum

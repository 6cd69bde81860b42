/*
 * Changes the marker position and the channel window of a spectrum view without drawing anything.
 * Keys and taps move the marker in pixels, while zooming works on the marker's channel, so a
 * redraw has to turn one into the other in between. Each window change also picks the readout
 * compression that the next quick readout uses.
 */
#include "spectrum/spectrum_view.h"

#include <algorithm>
#include <cstdlib>

namespace qarn::spectrum {

namespace {

constexpr int kSlowPresses = 5;     // 1 pixel each
constexpr int kMediumPresses = 10;  // then 5 pixels each, then 10
constexpr int kNarrowestZoomIn = 128;
constexpr int kQuickReadoutValues = 128;

void FollowWindow(SpectrumState& spectrum) {
    const SpectrumView& view = spectrum.view;
    spectrum.readoutCompression = CompressionForWindow(view.lastChannel - view.firstChannel + 1);
}

}  // namespace

void MoveMarker(SpectrumView& view, int direction) {
    ++view.keyRepeat;
    // Eleven presses without a release move 5 x 1 + 5 x 5 + 10 = 40 pixels.
    const int step = view.keyRepeat <= kSlowPresses ? 1 : view.keyRepeat <= kMediumPresses ? 5 : 10;
    view.markerX += direction < 0 ? -step : step;
}

void ReleaseMarkerKey(SpectrumView& view) {
    view.keyRepeat = 0;
}

void PlaceMarker(SpectrumView& view, int x) {
    view.markerX = x;
}

bool ZoomOut(SpectrumState& spectrum) {
    SpectrumView& view = spectrum.view;
    const int last = spectrum.record.ValidChannelCount() - 1;
    if (std::abs(view.lastChannel - view.firstChannel) >= last)
        return false;
    // With the marker on 200, a window of 100 to 300 becomes 50 to 350 here, and 150 to 250 in
    // ZoomIn.
    view.firstChannel =
        std::max(0, view.firstChannel - (view.markerChannel - view.firstChannel) / 2);
    view.lastChannel =
        std::min(last, view.lastChannel + (view.lastChannel - view.markerChannel) / 2);
    FollowWindow(spectrum);
    return true;
}

bool ZoomIn(SpectrumState& spectrum) {
    SpectrumView& view = spectrum.view;
    if (view.lastChannel - view.firstChannel < kNarrowestZoomIn)
        return false;
    view.firstChannel += (view.markerChannel - view.firstChannel) / 2;
    view.lastChannel -= (view.lastChannel - view.markerChannel) / 2;
    FollowWindow(spectrum);
    return true;
}

void ResetZoom(SpectrumState& spectrum, bool accumulating) {
    SpectrumView& view = spectrum.view;
    view.firstChannel = 0;
    // An empty record gives the window 0 to 0, not an end of -1.
    view.lastChannel = std::max(0, spectrum.record.ValidChannelCount() - 1);
    view.markerChannel = 0;
    spectrum.readoutCompression = accumulating ? 8 : 1;
}

int CompressionForWindow(int channels) {
    // Compared as the quotient the width makes of 128, not its integer part.
    for (int compression : {1, 2, 4})
        if (channels <= compression * kQuickReadoutValues)
            return compression;
    return 8;
}

}  // namespace qarn::spectrum

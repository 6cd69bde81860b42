#pragma once

// What the user does to the spectrum view: the marker moved by key or tap,
// the channel window zoomed around the marker or reset. The marker's channel
// follows at the next drawing (spectrum_plot.h).

#include "spectrum/spectrum_state.h"

namespace qarn::spectrum {

// A left (-1) or right (+1) marker key: 1 pixel for the first five presses
// since the key was last released, 5 for the next five, then 10.
void MoveMarker(SpectrumView& view, int direction);
// The marker key was released: the next press moves by 1 again.
void ReleaseMarkerKey(SpectrumView& view);
// A tap puts the marker under the finger.
void PlaceMarker(SpectrumView& view, int x);

// The window grows (zoom out) or shrinks (zoom in) by half its distance to
// the marker on either side, within the spectrum; the readout compression
// follows the new width. False when nothing changed: the window already
// spans the spectrum, or fewer than 128 channels.
bool ZoomOut(SpectrumState& spectrum);
bool ZoomIn(SpectrumState& spectrum);
// The whole spectrum, the marker on channel 0; the readout compression 8
// while the instrument accumulates, else 1.
void ResetZoom(SpectrumState& spectrum, bool accumulating);

// Channels a quick readout value covers for a window of `channels`: 1, 2, 4 or 8.
int CompressionForWindow(int channels);

}  // namespace qarn::spectrum

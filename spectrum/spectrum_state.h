#pragma once

// What the program holds of the current spectrum: the record, the energy
// calibration in force, the view on it, the readout compression, the timing
// of a quick identification and its readout under way, the name of the
// spectrum file it came from, the nuclides reported so far and the snapshot
// for the network send. One instance, owned by the spectrum screens and
// provided to every folder as a typed slot.

#include <cstdint>
#include <optional>
#include <string>

#include "spectrum/calibration.h"
#include "spectrum/full_readout.h"
#include "spectrum/record.h"
#include "spectrum/spectrum_file.h"

namespace qarn::spectrum {

// The shown channel window, marker, scale and axis labels.
struct SpectrumView {
    int32_t markerChannel = 0;  // derived from markerX at every redraw
    int32_t markerX = 0;        // pixels from the left edge of the plot
    uint32_t markerCounts = 0;
    int32_t firstChannel = 0;  // the window shown, inclusive
    int32_t lastChannel = kInstrumentChannels - 1;
    bool channelLabels = false;  // off: the marker is labelled in keV
    bool logScale = false;
    int32_t keyRepeat = 0;  // marker key presses since the last release
    double pixelsPerBin = 0;
};

// Seconds of the tick counter.
struct QuickIdentificationTiming {
    int64_t startSecond = 0;         // when the current stretch began
    int64_t totalSeconds = 0;        // the earlier stretches
    int64_t lastQuickReadoutMs = 0;  // into the current stretch
};

// The full readout a quick identification waits for, and the statistic of
// the quick spectrum that called for it.
struct QuickIdentificationReadout {
    FullReadout readout;
    uint8_t statistic = 0;
};

inline constexpr size_t kReportedNuclidesLimit = 2000;

// A copy of the instrument's spectrum as it was when a network send was
// asked for, with what its file is to tell.
struct SpectrumSnapshot {
    SpectrumRecord record;
    CalibrationContext context;
};

struct SpectrumState {
    SpectrumRecord record;
    EnergyCalibration calibration;
    SpectrumView view;
    int readoutCompression = 8;  // channels a quick readout value covers: 1, 2, 4 or 8
    QuickIdentificationTiming timing;
    std::optional<QuickIdentificationReadout> quickReadout;  // while its blocks come in
    std::u16string fileName;                                 // the spectrum file shown; empty: none
    std::u16string reportedNuclides;           // "NAME_0A;" entries, at most kReportedNuclidesLimit
    std::optional<SpectrumSnapshot> snapshot;  // the last one taken for the network send
};

}  // namespace qarn::spectrum

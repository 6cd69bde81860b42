#pragma once

// What the spectrum view asks of the reporting bridge: the spectrum sends to
// the RIR and ORNET services. The bridge implements it and provides it as a
// typed slot; without it the view sends nothing.

#include <filesystem>

namespace qarn::spectrum {

class SpectrumReporting {
  public:
    virtual ~SpectrumReporting() = default;

    // The accumulation view was entered: the spectrum send interval starts afresh.
    virtual void RestartSpectrumInterval() = 0;
    // A tick of the accumulation: the periodic spectrum send starts when
    // network reporting is on, the spectrum send interval has passed since
    // the last one and no send runs.
    virtual void SendSpectrumWhenDue() = 0;
    // "Send to RIR": the spectrum file just written ("Spectrum.spe") handed
    // to the RIR browser as a spectrum.
    virtual void SendSpectrumToRir(const std::filesystem::path& spectrumFile) = 0;
    // "Send to ORNET" after the spectrum snapshot was taken: the network
    // send of the snapshot on the sending worker.
    virtual void SendSnapshotToOrnet() = 0;
};

}  // namespace qarn::spectrum

// One identification run and the frame of the europium calibration, as the exports call them.
#pragma once

#include <cstdint>

#include "isoscan/exports.h"

namespace isoscan {

// Run flags of the flag runs: what the report holds.
enum RunFlag : uint32_t {
    kRunQuiet = 0x1,           // no header, no body; only the result flags and error texts
    kRunHeader = 0x2,          // title, setup and library lines
    kRunMemoryText = 0x4,      // the memory error text of the identification step
    kRunFormula = 0x8,         // the calibration formula
    kRunNuclides = 0x10,       // identified nuclides, remarks and the closing sections
    kRunPeakChannels = 0x20,   // peak channels per nuclide, the "peaks not assigned" section
    kRunUncertain = 0x40,      // uncertain and very uncertain nuclides too
    kRunNotFound = 0x80,       // as 0x40, and the "nuclides not found" section
    kRunActivitySums = 0x100,  // the activity relation table
};

// Result flags of the flag runs.
enum ResultFlag : uint32_t {
    kResultNoMemory = 0x1,
    kResultNoSetup = 0x2,
    kResultNoLibrary = 0x4,
    kResultNoProperties = 0x8,
    kResultUncategorised = 0x10,  // then 0x20, 0x40 for uncertain, very uncertain
    kResultMedical = 0x80,
    kResultNatural = 0x400,
    kResultNuclear = 0x2000,
    kResultIndustrial = 0x10000,
    kResultSuspect = 0x80000,
    kResultUnassignedPeak = 0x400000,
};

struct RunRequest {
    const uint32_t* counts = nullptr;
    const uint32_t* background = nullptr;
    int16_t channels = 0;
    float liveTime = 0;
    float realTime = 0;
    float backgroundLiveTime = 0;
    char16_t* report = nullptr;
    int32_t capacity = 0;
    const CalibrationRecord* calibration = nullptr;
    bool flagRun = false;  // RunIdentifyFlag...: run flags apply and the result flags are returned
    uint32_t runFlags = 0;
};

// Allocates the per-run arrays for the spectrum of a call (no counts: no channels), sets the
// channel range and converts counts and background to float. Appends text 1006 on failure.
bool PrepareSpectrum(const uint32_t* counts, const uint32_t* background, int16_t channels);

// The result flags for a flag run, 0 for a plain run.
uint32_t RunIdentification(const RunRequest& request);

// What CalibrateEu152Ex answers.
enum Eu152Result : int32_t {
    kEu152Calibrated = 0,     // and written into the setup when that was asked for
    kEu152NotCalibrated = 1,  // the reason is in the report
    kEu152NotWritten = 2,     // calibrated, but the setup could not be written
};

Eu152Result RunEu152Calibration(const uint32_t* counts, int16_t channels, char16_t* report,
                                int32_t capacity, CalibrationRecord* calibration, bool writeSetup);

}  // namespace isoscan

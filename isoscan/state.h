// The library's one module-wide state: setup, calibration in force, loaded data and the arrays of
// the run under way. There is no handle; calls must not overlap.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "isoscan/data_pool.h"
#include "isoscan/exports.h"
#include "isoscan/nuclides.h"
#include "isoscan/report.h"

namespace isoscan {

// Values of the setup file other than the calibration (which lives in the calibration record).
struct Settings {
    std::string reportOption = "mdapeaks";
    bool becquerel = false;
    float sensitivity = 3.1f;
    float temperatureVariation = 1.0f;
    float detectorArea = 14.0f;
    float detectorThickness = 6.3f;
    float relativeEfficiency = 0.15f;
    float windowAluminium = 1.0f;
    float windowBeryllium = 0.0f;
    float windowIron = 0.0f;
    float windowGermanium = 0.6f;
    float sourceDistance = 0.0f;
    float fwhm1 = 0.7f;
    float tail1 = 0.0f;
    float energy1 = 122.0f;
    float fwhm2 = 2.0f;
    float tail2 = 0.0f;
    float energy2 = 1333.0f;
    int32_t detectorType = 0;
    float detectorAccuracy = 0.1f;
    float absorberAccuracy = 0.5f;
    int32_t sourceMaterial = 0;
    float sourceThickness = 0.0f;
    int32_t absorberMaterial = 0;
    float absorberThickness = 0.0f;
};

// The per-run arrays, n entries each, indexed by channel; they exist only during a run.
struct RunArrays {
    std::vector<float> counts;
    std::vector<float> background;
    std::vector<float> area;
    std::vector<float> sigma;
    std::vector<int32_t> marker;  // 0 no peak, 1 single, 2 near another peak, 3 multiplet
    std::vector<float> centroid;
    std::vector<float> positionUncertainty;
    std::vector<float> detectionLimit;
    std::vector<float> fittedWidth;
    std::vector<float> fittedTail;
    std::vector<float> efficiency;
    std::vector<float> efficiencyUncertainty;
    std::vector<int32_t> region;
    std::vector<float> baseline;
    std::vector<float> model;
    std::vector<float> weightedResidual;

    // All arrays zero-filled for n channels; false (and nothing allocated) when memory runs out.
    bool Allocate(int32_t channels);
    void Release();
};

struct ModuleState {
    std::u16string programFolder;  // the library's own folder, ending with "/"
    std::u16string setupPath;      // empty: no setup loaded
    std::u16string standardLibraryName;
    int32_t languageOffset = 1000;  // 0 German, 1000 English, 2000 Russian
    ReportBuffer report;
    uint32_t resultFlags = 0;
    Settings settings;
    CalibrationRecord calibration = DefaultCalibration();
    float liveTime = 0;
    float realTime = 0;
    float backgroundLiveTime = 0;
    int32_t firstChannel = 0;
    int32_t lastChannel = 0;
    int32_t channelCount = 0;
    RunArrays run;
    NuclideTable nuclides;
    DataPool dataPool;

    static constexpr CalibrationRecord DefaultCalibration() {
        return CalibrationRecord{0, 0, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
    }
};

ModuleState& Module();

// Sets the program folder from the path of the library's own file: the folder, ending with "/",
// lower-cased as long as the lower-cased name still names the same folder.
void SetProgramFolderFromModulePath(const std::u16string& modulePath);

// Where the library looks for its own files ("identify.set", "standard.lib", "r5.dat"): first
// the folder of the loaded setup file (the host's data folder), then, for a setup that is a
// link, the folder of the file it names, then the program folder.
std::u16string FindLibraryFile(std::u16string_view name);

}  // namespace isoscan

// The exported C interface of libIsoscan2.so.
#include "isoscan/exports.h"

#include <new>
#include <string>

#include "isoscan/nuclides.h"
#include "isoscan/run.h"
#include "isoscan/setup.h"

namespace {

// The copy may throw std::bad_alloc, so the loaders call this inside their try blocks.
std::u16string PathArgument(const char16_t* path) {
    return path != nullptr ? std::u16string(path) : std::u16string();
}

// The run of a call with a background; the flag runs add their flags.
isoscan::RunRequest BackgroundRun(const uint32_t* counts, const uint32_t* background,
                                  int16_t channels, float liveTime, float realTime,
                                  float backgroundLiveTime, char16_t* report, int32_t capacity,
                                  CalibrationRecord* calibration) {
    // Nothing is checked here: null pointers and odd sizes reach RunIdentification as the host
    // passed them. flagRun and runFlags keep the defaults of RunRequest, which is what makes this
    // an ordinary run.
    isoscan::RunRequest request;
    request.counts = counts;
    request.background = background;
    request.channels = channels;
    request.liveTime = liveTime;
    request.realTime = realTime;
    request.backgroundLiveTime = backgroundLiveTime;
    request.report = report;
    request.capacity = capacity;
    request.calibration = calibration;
    return request;
}

}  // namespace

extern "C" {

// A null path gives 3 without calling the loader. Running out of memory gives 3 as well, since
// std::bad_alloc must not travel through the C interface into the host.
int32_t LoadSetup(const char16_t* path) {
    try {
        return path != nullptr ? isoscan::LoadSetupFile(PathArgument(path)) : 3;
    } catch (const std::bad_alloc&) {
        return 3;
    }
}

int32_t LoadNuclideLibrary(const char16_t* path) {
    try {
        return path != nullptr ? isoscan::LoadLibraryFile(PathArgument(path)) : 3;
    } catch (const std::bad_alloc&) {
        // Unlike in the other two loaders, running out of memory has a code of its own here: 1,
        // while a null path gives 3.
        return 1;
    }
}

int32_t LoadNuclideProperties(const char16_t* path) {
    try {
        // The library has to be loaded before the properties. This test comes before the one on
        // the path, so with no nuclides even a null path gives 4 and not 3.
        if (isoscan::NuclideCount() == 0) {
            return 4;
        }
        return path != nullptr ? isoscan::LoadPropertiesFile(PathArgument(path)) : 3;
    } catch (const std::bad_alloc&) {
        return 3;
    }
}

int32_t RunIdentifyExWithBackground(const uint32_t* counts, const uint32_t* background,
                                    int16_t channels, float liveTime, float realTime,
                                    float backgroundLiveTime, char16_t* report, int32_t capacity,
                                    CalibrationRecord* calibration) {
    return static_cast<int32_t>(isoscan::RunIdentification(
        BackgroundRun(counts, background, channels, liveTime, realTime, backgroundLiveTime, report,
                      capacity, calibration)));
}

int32_t RunIdentifyEx(const uint32_t* counts, int16_t channels, float liveTime, float realTime,
                      char16_t* report, int32_t capacity, CalibrationRecord* calibration) {
    // A null background with a live time of 0 stands for a run without one, so both forms share a
    // single path.
    return RunIdentifyExWithBackground(counts, nullptr, channels, liveTime, realTime, 0.0f, report,
                                       capacity, calibration);
}

uint32_t RunIdentifyFlagWithBackground(const uint32_t* counts, const uint32_t* background,
                                       int16_t channels, float liveTime, float realTime,
                                       float backgroundLiveTime, char16_t* report, int32_t capacity,
                                       uint32_t runFlags, CalibrationRecord* calibration) {
    isoscan::RunRequest request = BackgroundRun(counts, background, channels, liveTime, realTime,
                                                backgroundLiveTime, report, capacity, calibration);
    // Set even when runFlags is 0, so a flag run without any bits still differs from an ordinary
    // run.
    request.flagRun = true;
    request.runFlags = runFlags;
    return isoscan::RunIdentification(request);
}

uint32_t RunIdentifyFlag(const uint32_t* counts, int16_t channels, float liveTime, float realTime,
                         char16_t* report, int32_t capacity, uint32_t runFlags,
                         CalibrationRecord* calibration) {
    return RunIdentifyFlagWithBackground(counts, nullptr, channels, liveTime, realTime, 0.0f,
                                         report, capacity, runFlags, calibration);
}

int32_t CalibrateEu152Ex(const uint32_t* counts, int16_t channels, char16_t* report,
                         int32_t capacity, CalibrationRecord* calibration, int32_t writeSetup) {
    // Any nonzero value asks for the setup to be written, negative ones included.
    return isoscan::RunEu152Calibration(counts, channels, report, capacity, calibration,
                                        writeSetup != 0);
}

}  // extern "C"

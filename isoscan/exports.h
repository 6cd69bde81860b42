// Isoscan2: the nuclide identification library. These eight functions are its whole interface;
// hosts look them up by name after loading libIsoscan2.so.
#pragma once

#include <bit>
#include <cstdint>

#if defined(__GNUC__)
#define ISOSCAN_EXPORT __attribute__((visibility("default")))
#else
#define ISOSCAN_EXPORT
#endif

extern "C" {

// The 40-byte energy calibration record shared with the host, little-endian.
// kind: -1 coefficients given, 0 keep the calibration in force, 1/2/3 one/two/three points.
#pragma pack(push, 1)
struct CalibrationRecord {
    int16_t kind;
    int16_t status;
    float channel1;
    float energy1;
    float channel2;
    float energy2;
    float channel3;
    float energy3;
    float slope;      // keV per channel
    float offset;     // keV
    float quadratic;  // keV per channel squared
};
#pragma pack(pop)

static_assert(sizeof(CalibrationRecord) == 40, "the calibration record is 40 bytes");
static_assert(std::endian::native == std::endian::little, "the record is little-endian");

ISOSCAN_EXPORT int32_t LoadSetup(const char16_t* path);
ISOSCAN_EXPORT int32_t LoadNuclideLibrary(const char16_t* path);
ISOSCAN_EXPORT int32_t LoadNuclideProperties(const char16_t* path);
ISOSCAN_EXPORT int32_t RunIdentifyExWithBackground(const uint32_t* counts,
                                                   const uint32_t* background, int16_t channels,
                                                   float liveTime, float realTime,
                                                   float backgroundLiveTime, char16_t* report,
                                                   int32_t capacity,
                                                   CalibrationRecord* calibration);
ISOSCAN_EXPORT int32_t RunIdentifyEx(const uint32_t* counts, int16_t channels, float liveTime,
                                     float realTime, char16_t* report, int32_t capacity,
                                     CalibrationRecord* calibration);
ISOSCAN_EXPORT uint32_t RunIdentifyFlagWithBackground(const uint32_t* counts,
                                                      const uint32_t* background, int16_t channels,
                                                      float liveTime, float realTime,
                                                      float backgroundLiveTime, char16_t* report,
                                                      int32_t capacity, uint32_t runFlags,
                                                      CalibrationRecord* calibration);
ISOSCAN_EXPORT uint32_t RunIdentifyFlag(const uint32_t* counts, int16_t channels, float liveTime,
                                        float realTime, char16_t* report, int32_t capacity,
                                        uint32_t runFlags, CalibrationRecord* calibration);
// 0 calibrated (and written into the setup when `writeSetup` asks for it), 1 no calibration
// (the reason is in the report), 2 calibrated, but the setup could not be written (read-only,
// or its folder does not take the temporary file).
ISOSCAN_EXPORT int32_t CalibrateEu152Ex(const uint32_t* counts, int16_t channels, char16_t* report,
                                        int32_t capacity, CalibrationRecord* calibration,
                                        int32_t writeSetup);

}  // extern "C"

// An identification module that lacks RunIdentifyEx: the program must refuse it.
#include <cstdint>

extern "C" {

__attribute__((visibility("default"))) int32_t LoadSetup(const char16_t*) {
    return 0;
}

__attribute__((visibility("default"))) int32_t LoadNuclideLibrary(const char16_t*) {
    return 0;
}

}  // extern "C"

// Fuzzer of the settings file: every input is an "IniSetting.ini", parsed with
// the rules applied after reading, and written out again as the program saves
// it. Protected passwords are opened with a key of the fuzzer's own.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "state/settings_file.h"
#include "tests/peers/peer_process.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static const ScratchFolder config;  // goes when the fuzzer ends
    ::setenv("XDG_CONFIG_HOME", config.Path().c_str(), 1);
    return 0;
}

namespace qarn::state {
namespace {

void ReadSettingsFile(const uint8_t* data, size_t size) {
    const std::string_view file(reinterpret_cast<const char*>(data), size);
    Settings settings = ParseSettings(file, "/nonexistent/Lib");
    PostProcessSettings(settings);
    std::string error;
    if (!SettingsText(settings, &error)) {
        std::abort();  // the key can always be made in the fuzzer's folder
    }
}

}  // namespace
}  // namespace qarn::state

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qarn::state::ReadSettingsFile(data, size);
    return 0;
}

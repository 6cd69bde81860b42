// Fuzzer of the settings image's block replies: every line of the input is the
// payload of one reply to a block read (lower-cased and ending in " crc", as
// the exchange hands it on), read as the settings and as the factory image.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/reply_lines_exchanger.h"
#include "link/settings_image.h"

namespace qarn::link {
namespace {

void ReadBlocks(const uint8_t* data, size_t size) {
    ReplyLinesExchanger exchanger(std::string_view(reinterpret_cast<const char*>(data), size));
    state::ProgramState programState;
    InstrumentCommands commands(exchanger, programState, [](int) {});
    SettingsImage image(commands, std::nullopt, "KV7711#00000001");
    for (ImageSource source : {ImageSource::kSettings, ImageSource::kFactory}) {
        exchanger.StartAt(0);
        InstrumentSettings settings;
        image.ReadImage(source, settings);
    }
}

}  // namespace
}  // namespace qarn::link

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qarn::link::ReadBlocks(data, size);
    return 0;
}

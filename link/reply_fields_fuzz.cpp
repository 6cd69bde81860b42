// Fuzzer of the reply-field parsers: every line of the input is the payload of
// one reply (lower-cased and ending in " crc", as the exchange hands it on),
// given in turn to every command that reads fields out of its reply, and to
// the field readers themselves.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/commands.h"
#include "link/reply_fields.h"
#include "link/reply_lines_exchanger.h"

namespace qarn::link {
namespace {

void ReadFields(const uint8_t* data, size_t size) {
    ReplyLinesExchanger exchanger(std::string_view(reinterpret_cast<const char*>(data), size));
    for (const std::string& payload : exchanger.Replies()) {
        state::Settings settings;
        for (const char* key : {"n=", "t=", "sigma=", "der1=", "de=", "time=", "blk="}) {
            if (auto value = FieldValue(payload, key)) {
                ParseHexValue(*value);
                ParseDecimalInteger(*value);
                ParseDecimal(*value);
                ParseDoseValue(*value, settings);
            }
        }
    }
    // Each command on the replies from each one on, so that every command meets every reply.
    state::ProgramState programState;
    InstrumentCommands commands(exchanger, programState, [](int) {});
    const auto readers = {
        +[](InstrumentCommands& c) { c.Identify(); },
        +[](InstrumentCommands& c) { c.ReadNeutronRegistration(); },
        +[](InstrumentCommands& c) { c.ReadBattery(); },
        +[](InstrumentCommands& c) { c.ReadSound(); },
        +[](InstrumentCommands& c) { c.ReadVibro(); },
        +[](InstrumentCommands& c) { c.ReadTemperature(); },
        +[](InstrumentCommands& c) { c.ReadSigmaGamma(); },
        +[](InstrumentCommands& c) { c.ReadSigmaNeutron(); },
        +[](InstrumentCommands& c) {
            for (Threshold which :
                 {Threshold::kDoseRate1, Threshold::kDoseRate2, Threshold::kDose}) {
                c.ReadThreshold(which);
            }
        },
        +[](InstrumentCommands& c) { c.ReadHistoryTime(); },
        +[](InstrumentCommands& c) { c.ReadEnterTime(); },
        +[](InstrumentCommands& c) { c.BringIntoSearch(); },
        +[](InstrumentCommands& c) { c.ContinueAccumulation(); },
    };
    for (size_t first = 0; first < exchanger.Replies().size(); ++first) {
        for (const auto& read : readers) {
            for (int kind : {state::kKindGamma, state::kKindGammaNeutron, state::kKindGm}) {
                programState.instrumentKind = kind;
                exchanger.StartAt(first);
                read(commands);
            }
        }
    }
}

}  // namespace
}  // namespace qarn::link

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qarn::link::ReadFields(data, size);
    return 0;
}

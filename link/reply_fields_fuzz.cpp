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

namespace {

class InputExchanger : public Exchanger {
  public:
    explicit InputExchanger(std::string_view input) {
        size_t start = 0;
        while (start <= input.size()) {
            const size_t end = std::min(input.find('\n', start), input.size());
            std::string payload(input.substr(start, end - start));
            for (char& c : payload) {
                if (c >= 'A' && c <= 'Z') {
                    c = static_cast<char>(c - 'A' + 'a');
                }
            }
            replies_.push_back(payload + " crc");
            start = end + 1;
        }
    }

    // The replies in turn, then failures: an instrument that fell silent.
    std::optional<std::string> Exchange(std::string_view, int) override {
        if (next_ == replies_.size()) {
            return std::nullopt;
        }
        return replies_[next_++];
    }

    const std::vector<std::string>& Replies() const { return replies_; }
    void StartAt(size_t reply) { next_ = reply; }

  private:
    std::vector<std::string> replies_;
    size_t next_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    InputExchanger exchanger(std::string_view(reinterpret_cast<const char*>(data), size));
    for (const std::string& payload : exchanger.Replies()) {
        Settings settings;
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
    ProgramState state;
    InstrumentCommands commands(exchanger, state, [](int) {});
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
            for (int kind : {kKindGamma, kKindGammaNeutron, kKindGm}) {
                state.instrumentKind = kind;
                exchanger.StartAt(first);
                read(commands);
            }
        }
    }
    return 0;
}

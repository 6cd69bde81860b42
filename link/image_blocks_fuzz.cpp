// Fuzzer of the settings image's block replies: every line of the input is the
// payload of one reply to a block read (lower-cased and ending in " crc", as
// the exchange hands it on), read as the settings and as the factory image.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/settings_image.h"

namespace {

class InputExchanger : public Exchanger {
  public:
    explicit InputExchanger(std::string_view input) {
        size_t start = 0;
        while (start < input.size()) {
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

    std::optional<std::string> Exchange(std::string_view, int) override {
        if (next_ == replies_.size()) {
            return std::nullopt;
        }
        return replies_[next_++];
    }

    void Rewind() { next_ = 0; }

  private:
    std::vector<std::string> replies_;
    size_t next_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    InputExchanger exchanger(std::string_view(reinterpret_cast<const char*>(data), size));
    ProgramState state;
    InstrumentCommands commands(exchanger, state, [](int) {});
    SettingsImage image(commands, std::nullopt, "KV7711#00000001");
    for (ImageSource source : {ImageSource::kSettings, ImageSource::kFactory}) {
        exchanger.Rewind();
        InstrumentSettings settings;
        image.ReadImage(source, settings);
    }
    return 0;
}

// Fuzzer of the spectrum readouts: every line of the input is the payload of
// one reply (lower-cased and ending in " crc", as the exchange hands it on) to
// "fullinfo", "info scale=S chan=C" or "get_temper", read as a full readout
// from every reply on, post-processed, and read as a quick readout of every
// scale, with the settings image of the emulator's backup (spectrum scaling on
// and off). Beyond not crashing: a full readout gives the instrument's 512
// channels, at least 10 s of accumulation and a temperature; no readout
// changes the size of the channel buffer.

#include <cstdint>
#include <string_view>

#include "link/reply_lines_exchanger.h"
#include "link/settings_image.h"
#include "spectrum/readout.h"
#include "state/program_state.h"
#include "tests/fuzz/fuzz_check.h"

namespace qarn::spectrum {
namespace {

// The settings of kv-emulator, as its backup file holds them.
const link::InstrumentSettings& EmulatorSettings() {
    static const link::InstrumentSettings settings = [] {
        link::InstrumentSettings read;
        test::FuzzCheck(link::ReadImageFile(
            QARN_SOURCE_DIR "/link/fuzz/backup_file_fuzzer/emulator_backup.bak", read, [](int) {}));
        return read;
    }();
    return settings;
}

void ReadSpectrumReplies(const uint8_t* data, size_t size) {
    link::ReplyLinesExchanger exchanger(
        std::string_view(reinterpret_cast<const char*>(data), size));
    state::ProgramState programState;
    link::InstrumentCommands commands(exchanger, programState, [](int) {});
    for (uint32_t scaling : {0u, 1u}) {
        link::InstrumentSettings instrument = EmulatorSettings();
        instrument.record.scaleSpectrum = scaling;
        for (size_t first = 0; first < exchanger.Replies().size(); ++first) {
            SpectrumState spectrum;
            exchanger.StartAt(first);
            if (ReadFullSpectrum(commands, spectrum.record)) {
                test::FuzzCheck(spectrum.record.channelCount == kInstrumentChannels);
                test::FuzzCheck(spectrum.record.accumulationTime >= 10);
                test::FuzzCheck(spectrum.record.temperature != kNoTemperature);
                PostProcessFullSpectrum(spectrum, instrument);
            }
            test::FuzzCheck(spectrum.record.channels.size() == kChannelBufferSize);
            for (int scale = 0; scale <= 3; ++scale) {
                exchanger.StartAt(first);
                ReadQuickSpectrum(commands, spectrum, instrument, scale, 300);
                test::FuzzCheck(spectrum.record.channels.size() == kChannelBufferSize);
            }
        }
    }
}

}  // namespace
}  // namespace qarn::spectrum

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qarn::spectrum::ReadSpectrumReplies(data, size);
    return 0;
}

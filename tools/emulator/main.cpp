// kv-emulator: the instrument on a pseudo-terminal, for the program's tests,
// its demo, and anyone who wants to try it without hardware.

#include <csignal>
#include <cstdio>
#include <ctime>
#include <random>

#include "tools/emulator/link_server.h"
#include "tools/emulator/options.h"
#include "tools/emulator/state_store.h"

namespace qarn::emulator {

namespace {

// Run receives this by reference and serves until it is non-zero; volatile makes each check read
// memory again, so a change made by the handler is seen.
volatile int stopRequested = 0;

void RequestStop(int) {
    stopRequested = 1;
}

// The host's local wall-clock time as seconds since 1999-01-01 00:00, the
// instrument's epoch.
double LocalSecondsSince1999() {
    // Both times go through timegm, which reads them as UTC, so the host's zone offset stays in
    // the result: local midnight on 1999-01-02 gives 86400 in any time zone.
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::tm epoch{};
    epoch.tm_year = 99;
    epoch.tm_mday = 1;
    return static_cast<double>(timegm(&local) - timegm(&epoch));
}

}  // namespace

}  // namespace qarn::emulator

int main(int argc, char** argv) {
    using namespace qarn::emulator;
    EmulatorOptions options;
    std::string error;
    if (!ParseOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "kv-emulator: %s\n", error.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(HelpText().c_str(), stdout);
        return 0;
    }
    // One seed feeds both the instrument and the link server. The optional itself is tested, not
    // its value, so --seed 0 counts as a chosen seed.
    uint64_t seed = options.seed ? *options.seed : std::random_device{}();
    Instrument instrument(options.kind, seed, LocalSecondsSince1999());
    instrument.Field().SetBackground(options.background);
    for (const auto& [nuclide, dose] : options.sources) {
        instrument.Field().SetSource(*nuclide, dose);
    }
    instrument.SetTemperature(options.temperature);  // also settles the field
    instrument.SetBattery(options.battery);
    instrument.SetRoentgen(options.roentgen);

    bool fresh = true;
    if (!options.stateFolder.empty()) {
        std::string message;
        LoadResult result = LoadInstrumentState(options.stateFolder, instrument, message);
        if (result == LoadResult::Damaged) {
            std::fprintf(stderr, "kv-emulator: state in %s: %s\n", options.stateFolder.c_str(),
                         message.c_str());
        }
        // Damaged state is reported but does not count as fresh, so no past history is made up for
        // it below.
        fresh = result == LoadResult::Fresh;
    }
    // Applied after the restore so that a switch given on the command line wins over the stored
    // one; an option not given leaves the memory as it is.
    InstrumentMemory& memory = instrument.Memory();
    if (options.sound)
        memory.sound = *options.sound;
    if (options.vibro)
        memory.vibro = *options.vibro;
    if (options.sigmaGamma)
        memory.sigmaGamma = *options.sigmaGamma;
    if (options.sigmaNeutron)
        memory.sigmaNeutron = *options.sigmaNeutron;
    if (fresh && options.historyDays > 0) {
        instrument.RecordPastHistory(options.historyDays);
    }
    instrument.PowerOn();

    // Captures by reference, so each call stores the instrument as it is at that moment. Without a
    // state folder it does nothing, and a failed save is only reported.
    auto save = [&]() {
        std::string saveError;
        if (!options.stateFolder.empty() &&
            !SaveInstrumentState(options.stateFolder, instrument, saveError)) {
            std::fprintf(stderr, "kv-emulator: %s\n", saveError.c_str());
        }
    };
    LinkOptions link{options.name, options.linkPath, options.controlPath, options.transcriptPath,
                     options.baud, options.speed,    options.faults};
    LinkServer server(instrument, link, seed, save);

    // Installed before Open prints the terminal's path, since whoever reads that path may send a
    // signal at once. With SIGPIPE ignored, writing to a closed peer returns an error instead of
    // ending the process.
    std::signal(SIGINT, RequestStop);
    std::signal(SIGTERM, RequestStop);
    std::signal(SIGHUP, RequestStop);
    std::signal(SIGPIPE, SIG_IGN);
    if (!server.Open(error)) {
        std::fprintf(stderr, "kv-emulator: %s\n", error.c_str());
        return 1;
    }
    server.Run(stopRequested);
    instrument.PowerOff();
    save();
    return 0;
}

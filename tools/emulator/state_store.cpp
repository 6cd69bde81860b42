/*
 * Stores an instrument's memory as three files in a folder and reads them back into an existing
 * Instrument. Loading treats each file and each value by itself: what is absent or unusable is
 * passed over and the rest is still applied, with remarks appended to the message. The
 * configuration has to be read before the history, because its kind entry decides whether the
 * history fits this instrument. Saving writes each file under a temporary name and then renames
 * it.
 */
#include "tools/emulator/state_store.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

namespace qarn::emulator {

namespace {

// These words are written to instrument.conf and compared on loading; after a change, histories
// saved earlier would count as another kind's and be left out.
const char* KindWord(InstrumentKind kind) {
    return kind == InstrumentKind::G ? "g" : kind == InstrumentKind::GN ? "gn" : "gm";
}

bool ReadFile(const std::string& path, std::vector<uint8_t>& bytes, bool& exists) {
    std::ifstream in(path, std::ios::binary);
    exists = static_cast<bool>(in);
    if (!in) {
        return false;
    }
    // Replaces whatever an earlier file left in the caller's vector. An empty file gives an empty
    // vector and still counts as read.
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool WriteFileAtomically(const std::string& path, const std::string& data, std::string& error) {
    // The temporary file lies beside its target because rename replaces a file in one step only
    // within a file system. Until then the old file stays whole.
    std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
        // Flushing first brings write errors of buffered data to light before the check; the
        // enclosing block then closes the file before the rename.
        out.flush();
        if (!out) {
            error = "cannot write " + temporary + ": " + std::strerror(errno);
            return false;
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = "cannot replace " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool ParseDouble(const std::string& text, double& value) {
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    // The whole text must be a number: "0.4x" leaves 0.4 in value but returns false, so callers
    // must not use value after a failure.
    return !text.empty() && *end == '\0';
}

}  // namespace

LoadResult LoadInstrumentState(const std::string& folder, Instrument& instrument,
                               std::string& message) {
    InstrumentMemory& memory = instrument.Memory();
    std::vector<uint8_t> bytes;
    bool exists = false;
    bool damaged = false;
    bool any = false;

    std::map<std::string, std::string> values;
    if (ReadFile(folder + "/instrument.conf", bytes, exists)) {
        any = true;
        std::istringstream lines(std::string(bytes.begin(), bytes.end()));
        std::string line;
        while (std::getline(lines, line)) {
            // Splits at the first '='. Lines without one are skipped, and of a repeated key the
            // last value counts.
            size_t eq = line.find('=');
            if (eq != std::string::npos) {
                values[line.substr(0, eq)] = line.substr(eq + 1);
            }
        }
    }
    // A missing kind counts as a different one, so a history without its instrument.conf is not
    // loaded.
    bool sameKind = values.count("kind") && values["kind"] == KindWord(instrument.Kind());
    // An absent key silently keeps the present value; only text that is no number marks the state
    // as damaged. Parsing into a local keeps a half-read number out of the target.
    auto number = [&](const char* key, double& target) {
        double value = 0;
        if (!values.count(key)) {
            return;
        }
        if (ParseDouble(values[key], value)) {
            target = value;
        } else {
            damaged = true;
            message += std::string("bad value of ") + key + "; ";
        }
    };
    // The switches and the interval are not doubles, so they pass through copies that start from
    // the present values and survive an absent key.
    double sound = memory.sound, vibro = memory.vibro, interval = memory.historyInterval;
    number("sound", sound);
    number("vibro", vibro);
    number("sigma_gamma", memory.sigmaGamma);
    number("sigma_neutron", memory.sigmaNeutron);
    number("dose_rate_threshold_1", memory.doseRateThreshold1);
    number("dose_rate_threshold_2", memory.doseRateThreshold2);
    number("dose_threshold", memory.doseThreshold);
    number("history_interval", interval);
    number("clock_skew", memory.clockSkew);
    number("dose", memory.dose);
    memory.sound = sound != 0;
    memory.vibro = vibro != 0;
    // Fractions are cut off, 12.9 becoming 12. Anything outside 1 to 65535, NaN included, becomes
    // 10 without counting as damage.
    memory.historyInterval = interval >= 1 && interval <= 0xFFFF ? static_cast<int>(interval) : 10;

    if (ReadFile(folder + "/settings.bin", bytes, exists)) {
        any = true;
        // Only the size is tested; the checksum bytes are taken over as stored.
        if (!SettingsImage::FromBytes(bytes, memory.settings)) {
            damaged = true;
            message += "settings.bin has the wrong size, factory settings used; ";
        }
    }
    if (ReadFile(folder + "/history.bin", bytes, exists)) {
        any = true;
        // Another kind's history is not damage: the result can still be Loaded, with only the
        // message telling of it.
        if (!sameKind) {
            message += "history of another kind of instrument left out; ";
        } else if (!instrument.History().Restore(bytes)) {
            damaged = true;
            message += "history.bin does not hold whole records, history cleared; ";
        }
    }
    if (!any) {
        return LoadResult::Fresh;
    }
    return damaged ? LoadResult::Damaged : LoadResult::Loaded;
}

bool SaveInstrumentState(const std::string& folder, Instrument& instrument, std::string& error) {
    // Creates the last folder of the path only, so its parent must exist; a folder already there
    // is fine.
    if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
        error = "cannot create " + folder + ": " + std::strerror(errno);
        return false;
    }
    const InstrumentMemory& memory = instrument.Memory();
    std::ostringstream conf;
    // 17 significant digits bring every double back unchanged: 0.1 is written as
    // 0.10000000000000001 and reads back as the same value.
    conf.precision(17);
    conf << "kind=" << KindWord(instrument.Kind()) << "\n"
         << "sound=" << (memory.sound ? 1 : 0) << "\n"
         << "vibro=" << (memory.vibro ? 1 : 0) << "\n"
         << "sigma_gamma=" << memory.sigmaGamma << "\n"
         << "sigma_neutron=" << memory.sigmaNeutron << "\n"
         << "dose_rate_threshold_1=" << memory.doseRateThreshold1 << "\n"
         << "dose_rate_threshold_2=" << memory.doseRateThreshold2 << "\n"
         << "dose_threshold=" << memory.doseThreshold << "\n"
         << "history_interval=" << memory.historyInterval << "\n"
         << "clock_skew=" << memory.clockSkew << "\n"
         << "dose=" << memory.dose << "\n";
    const auto& image = memory.settings.Bytes();
    std::vector<uint8_t> history = instrument.History().Records();
    // The first failure ends the chain and leaves its reason in error; files written before it
    // have already been replaced.
    return WriteFileAtomically(folder + "/instrument.conf", conf.str(), error) &&
           WriteFileAtomically(folder + "/settings.bin", std::string(image.begin(), image.end()),
                               error) &&
           WriteFileAtomically(folder + "/history.bin", std::string(history.begin(), history.end()),
                               error);
}

}  // namespace qarn::emulator

/*
 * Carries out one text command on the emulated instrument and returns a one-line answer. The line
 * is split into words, the first picks a branch, and that branch checks word count and ranges
 * before it changes anything. Physical settings go to the instrument, while faults, speed and link
 * drops go through the target. Nothing is kept between calls.
 */
#include "tools/emulator/control_channel.h"

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <vector>

namespace qarn::emulator {

namespace {

// Begins with "ok" and has no line break, so help obeys the same one-line answer rule as the other
// commands.
constexpr const char* kHelp =
    "ok commands: source NUCLIDE USVH | clear | background USVH | temperature C | battery PERCENT "
    "| "
    "mode WORD (search, test, calibr, spectr_acc, spectr_continue, regist_neu, search_abg, alfa_1, "
    "alfa_2, betta_1, betta_2) | faults LIST | speed X | disconnect [SECONDS] | status | spectrum | help";

// The whole word must be a finite number: "5x" fails because parsing stops at the x, and "inf",
// "nan" or "1e999" fail the last test. The value is overwritten even on failure, so check the
// result before using it.
bool ToNumber(const std::string& text, double& value) {
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && *end == '\0' && std::isfinite(value);
}

}  // namespace

std::string RunControlCommand(std::string_view line, ControlTarget& target) {
    std::istringstream in{std::string(line)};
    std::vector<std::string> words;
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    if (words.empty()) {
        return "error: empty command";
    }
    Instrument& device = target.Device();
    const std::string& verb = words[0];
    double number = 0;
    // Demands that the number be the last word: with index 1, "background 0.1" passes and
    // "background 0.1 x" does not. Callers test this first, since number is set here.
    auto wantNumber = [&](size_t index) {
        return words.size() == index + 1 && ToNumber(words[index], number);
    };
    if (verb == "help") {
        return kHelp;
    }
    if (verb == "status") {
        return "ok " + device.Status();
    }
    if (verb == "spectrum") {
        // What the last readout was answered from, for checking the channels read.
        if (device.ReadoutSpectrum().empty()) {
            return "error: no spectrum read out yet";
        }
        std::string answer = "ok " + std::to_string(device.ReadoutQuarterSeconds());
        // With 40 quarter seconds and counts 0 and 3, the answer starts "ok 40 0 3".
        for (uint32_t count : device.ReadoutSpectrum()) {
            answer += ' ' + std::to_string(count);
        }
        return answer;
    }
    if (verb == "source") {
        if (words.size() != 3) {
            return "error: source NUCLIDE USVH";
        }
        const Nuclide* nuclide = FindNuclide(words[1]);
        if (!nuclide) {
            return "error: unknown nuclide " + words[1] + "; known: " + NuclideNames();
        }
        if (!wantNumber(2) || number < 0) {
            return "error: the dose rate is a number of uSv/h";
        }
        device.Field().SetSource(*nuclide, number);
        // Called after the field has been edited, as in the clear and background branches; keep
        // that order.
        device.FieldChanged();
        return "ok";
    }
    if (verb == "clear") {
        device.Field().ClearSources();
        device.FieldChanged();
        return "ok";
    }
    if (verb == "background") {
        if (!wantNumber(1) || number < 0) {
            return "error: background USVH";
        }
        device.Field().SetBackground(number);
        device.FieldChanged();
        return "ok";
    }
    if (verb == "temperature") {
        if (!wantNumber(1) || number < -50 || number > 70) {
            return "error: temperature -50..70";
        }
        device.SetTemperature(number);
        return "ok";
    }
    if (verb == "battery") {
        if (!wantNumber(1) || number < 0 || number > 100) {
            return "error: battery 0..100";
        }
        // The cast drops the fraction, so 35.9 sets 35.
        device.SetBattery(static_cast<int>(number));
        return "ok";
    }
    if (verb == "mode") {
        // SetMode both switches the mode and reports whether it could, so it runs only when the
        // word count is right.
        if (words.size() != 2 || !device.SetMode(words[1])) {
            return "error: no such mode on this instrument";
        }
        return "ok";
    }
    if (verb == "faults") {
        // Parsing works on a copy of the current faults, so a rejected list leaves the target as
        // it was.
        FaultOptions faults = target.Faults();
        std::string error;
        if (words.size() != 2 || !ParseFaults(words[1], faults, error)) {
            // The error text is still empty when the word count was wrong, as ParseFaults was then
            // not called.
            return "error: " + (error.empty() ? std::string("faults LIST") : error);
        }
        target.SetFaults(faults);
        return "ok";
    }
    if (verb == "speed") {
        if (!wantNumber(1) || number <= 0 || number > 1e6) {
            return "error: speed X, X above 0";
        }
        target.SetSpeed(number);
        return "ok";
    }
    if (verb == "disconnect") {
        if (words.size() == 1) {
            target.DropLink();
            return "ok";
        }
        // Zero is refused because DropLink takes a value that is not positive as a request for the
        // default pause.
        if (!wantNumber(1) || number <= 0 || number > 3600) {
            return "error: disconnect [SECONDS], up to 3600";
        }
        target.DropLink(number);
        return "ok";
    }
    // Verbs are compared exactly, so "Help" with a capital ends up here.
    return "error: unknown command " + verb + " (try help)";
}

}  // namespace qarn::emulator

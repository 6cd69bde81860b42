// Fuzzer of the command line: the input's pieces between NUL bytes or line
// ends are the arguments after the program name, taken apart as at start-up
// and read; the whole input is also read as a start request text. Beyond not
// crashing: every argument lands in one group, in its order; a zoom that is
// set is one the screen can be drawn at; a data folder that is set is named;
// a start request is one of the four, the same in UTF-16.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/start_request.h"
#include "tests/fuzz/fuzz_check.h"

namespace qarn::app {
namespace {

bool IsStartRequest(int request) {
    return request == state::kStartNone || request == state::kStartMeasure ||
           request == state::kStartSpectrum || request == state::kStartIdentify;
}

// The group holds arguments in their order; `seen` marks each one taken.
void CheckGroup(const std::vector<const char*>& group, size_t from,
                const std::vector<const char*>& argv, std::vector<int>& seen) {
    size_t at = 0;
    for (size_t i = from; i < group.size(); ++i) {
        while (at < argv.size() && argv[at] != group[i]) {
            ++at;
        }
        test::FuzzCheck(at < argv.size() && at > 0);
        ++seen[at];
    }
}

void CheckCommandLine(const CommandLine& line) {
    test::FuzzCheck(!line.zoom || (*line.zoom >= 1 && *line.zoom <= kMaxZoom));
    test::FuzzCheck(!line.dataDir || !line.dataDir->empty());
    test::FuzzCheck(IsStartRequest(line.startRequest));
}

void ReadCommandLine(std::string_view input) {
    std::vector<std::string> arguments;
    size_t start = 0;
    for (size_t at = 0; at <= input.size(); ++at) {
        if (at == input.size() || input[at] == '\0' || input[at] == '\n') {
            arguments.emplace_back(input.substr(start, at - start));
            start = at + 1;
        }
    }
    std::vector<const char*> argv = {"QarnIdentify"};
    for (const std::string& argument : arguments) {
        argv.push_back(argument.c_str());
    }
    const int argc = static_cast<int>(argv.size());

    const ArgumentGroups groups = SplitArguments(argc, argv.data());
    test::FuzzCheck(!groups.program.empty() && groups.program[0] == argv[0]);
    test::FuzzCheck(!groups.toolkit.empty() && groups.toolkit[0] == argv[0]);
    std::vector<int> seen(argv.size(), 0);
    CheckGroup(groups.program, 1, argv, seen);
    CheckGroup(groups.toolkit, 1, argv, seen);
    CheckGroup(groups.bluetooth, 0, argv, seen);
    for (size_t i = 1; i < seen.size(); ++i) {
        test::FuzzCheck(seen[i] == 1);
    }
    for (const char* option : groups.bluetooth) {
        const std::string_view text = option;
        test::FuzzCheck(text.starts_with("--bluetooth=") ||
                        text.starts_with("--emulator-instruments="));
    }

    CheckCommandLine(
        ParseCommandLine(static_cast<int>(groups.program.size()), groups.program.data()));
    CheckCommandLine(ParseCommandLine(argc, argv.data()));

    const int request = StartRequestFromText(input);
    test::FuzzCheck(IsStartRequest(request));
    const std::u16string wide(input.begin(), input.end());
    test::FuzzCheck(StartRequestFromText(std::u16string_view(wide)) == request);
}

}  // namespace
}  // namespace qarn::app

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qarn::app::ReadCommandLine(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}

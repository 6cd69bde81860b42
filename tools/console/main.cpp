/*
 * Runs the console program: it parses the arguments, opens the link to the instrument and hands
 * both to RunConsole, whose result becomes the exit status.
 */
#include <iostream>
#include <string>
#include <vector>

#include "tools/console/console.h"
#include "tools/console/instrument_exchange.h"

int main(int argc, char** argv) {
    using namespace qarn::console;
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    ConsoleOptions options;
    std::string error;
    if (!ParseConsoleArguments(arguments, options, error)) {
        std::cerr << "kv-console: " << error << "\n(kv-console --help shows the usage)\n";
        return kConsoleFailed;
    }
    // Help is answered before the port is opened, so it works with no instrument connected.
    if (options.help) {
        std::cout << ConsoleHelp();
        return 0;
    }
    const auto exchanger = OpenInstrumentExchange(options.port, options.device);
    if (!exchanger) {
        std::cerr << "kv-console: cannot open the port " << options.port << '\n';
        return kConsoleFailed;
    }
    return RunConsole(options, *exchanger, std::cout, std::cerr);
}

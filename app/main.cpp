// QarnIdentify: the companion program of the pocket radiation detector.

#include <QApplication>
#include <clocale>
#include <cstdio>
#include <vector>

#include "app/app_frame.h"
#include "app/start_request.h"
#include "platform/bluetooth/bluetooth_stack.h"
#include "platform/bluetooth/emulator_stack.h"
#include "platform/gui/handheld_font.h"
#include "platform/gui/zoom.h"
#include "ui/frame/frame_screens.h"
#include "ui/kit/shared_objects.h"

namespace qarn::app {

namespace {

constexpr const char* kProgramName = "QarnIdentify";

int UsageError(const std::string& message) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kProgramName,
                 message.c_str(), kProgramName);
    return kUsageExitStatus;
}

// The options name a stack that exists, and the emulator's list is well formed.
bool CheckBluetoothOptions(const platform::BluetoothOptions& options, std::string& error) {
    if (options.backend == "bluez")
        return true;
    if (options.backend != "emulator") {
        error = "unknown Bluetooth backend '" + options.backend + "' (bluez or emulator)";
        return false;
    }
    std::vector<platform::EmulatedInstrument> instruments;
    return platform::ParseEmulatedInstruments(options.emulatorInstruments, instruments, error);
}

}  // namespace

}  // namespace qarn::app

int main(int argc, char** argv) {
    using namespace qarn::app;
    // Everything that needs no window is settled before Qt is asked for one,
    // so that --help and --version work whatever the Qt platform.
    const ArgumentGroups groups = SplitArguments(argc, argv);
    const CommandLine line = ParseCommandLine(int(groups.program.size()), groups.program.data());
    if (!line.error.empty())
        return UsageError(line.error);
    if (line.help) {
        std::fputs(HelpText(kProgramName).c_str(), stdout);
        return 0;
    }
    if (line.version) {
        std::fputs(VersionText().c_str(), stdout);
        return 0;
    }
    qarn::platform::BluetoothOptions bluetooth = qarn::platform::BluetoothOptionsFromEnvironment();
    for (const char* option : groups.bluetooth)
        qarn::platform::ParseBluetoothOption(option, bluetooth);
    std::string error;
    if (!CheckBluetoothOptions(bluetooth, error))
        return UsageError(error);

    // Qt gets its own options only; it keeps pointers into the list for the program's life.
    std::vector<char*> toolkitArguments;
    for (const char* argument : groups.toolkit)
        toolkitArguments.push_back(const_cast<char*>(argument));
    toolkitArguments.push_back(nullptr);
    int toolkitCount = int(groups.toolkit.size());

    if (line.zoom)
        qarn::platform::ApplyZoom(*line.zoom);
    else if (qEnvironmentVariableIsEmpty("QT_SCALE_FACTOR"))
        qarn::platform::ApplyZoom(
            qarn::platform::DesktopZoom(toolkitCount, toolkitArguments.data()));

    QApplication app(toolkitCount, toolkitArguments.data());
    // Qt takes the user's locale for the C library too; every number this
    // program prints or reads (files, instrument commands, screens) has a
    // decimal point.
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setApplicationName(kProgramName);
    QApplication::setApplicationVersion(QString::fromStdString(qarn::frame::ProgramVersion()));
    QApplication::setFont(qarn::platform::FontOfHeight(16, 400));

    AppFrame frame;
    if (!frame.Start(
            {.commandLine = line, .bluetooth = bluetooth, .programFile = {}, .toneDevice = {}}))
        return 0;
    return app.exec();
}

/*
 * Holds what the Bluetooth stacks share: the forms of a device address, the choice of a stack from
 * the environment or the command line, and the creation of the chosen one. The options are plain
 * strings until CreateBluetoothStack checks them, so a wrong name or list is reported there and
 * not while it is read.
 */
#include "platform/bluetooth/bluetooth_stack.h"

#include "platform/bluetooth/bluetooth_log.h"

#include <cstdio>
#include <cstdlib>

#include "platform/bluetooth/bluez_stack.h"
#include "platform/bluetooth/emulator_stack.h"

namespace qarn::platform {

// Warnings and above are on by default; the info messages have to be enabled by a logging rule.
Q_LOGGING_CATEGORY(lcBluetooth, "qarn.bluetooth", QtWarningMsg)

uint64_t BtAddress::ToUInt64() const {
    uint64_t value = 0;
    for (uint8_t byte : bytes) {
        // Each byte pushes the earlier ones up by eight bits: 00, 1A, 7D give 0, 0x1A, 0x1A7D.
        value = (value << 8) | byte;
    }
    return value;
}

BtAddress BtAddress::FromUInt64(uint64_t value) {
    BtAddress address;
    // Filled from the last byte back, since the lowest eight bits belong to byte 5. Bits above the
    // 48th are dropped.
    for (int i = 5; i >= 0; --i) {
        address.bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(value & 0xFF);
        value >>= 8;
    }
    return address;
}

std::string BtAddress::ToString() const {
    // Six pairs of digits, five colons and the terminating zero make 18.
    char text[18];
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", bytes[0], bytes[1], bytes[2],
                  bytes[3], bytes[4], bytes[5]);
    return text;
}

BluetoothOptions BluetoothOptionsFromEnvironment() {
    BluetoothOptions options;
    if (const char* list = std::getenv("QARN_EMULATOR_INSTRUMENTS")) {
        options.emulatorInstruments = list;
    }
    // An empty variable counts as unset. The instruments are read first because the default
    // backend depends on them.
    if (const char* backend = std::getenv("QARN_BLUETOOTH"); backend != nullptr && *backend != 0) {
        options.backend = backend;
    } else {
        options.backend = options.emulatorInstruments.empty() ? "bluez" : "emulator";
    }
    return options;
}

// Changes just the field it names: listing instruments here leaves the backend as it was, unlike
// in the environment. The text after the equals sign is taken unchecked.
bool ParseBluetoothOption(std::string_view argument, BluetoothOptions& options) {
    constexpr std::string_view kBackend = "--bluetooth=";
    constexpr std::string_view kInstruments = "--emulator-instruments=";
    if (argument.starts_with(kBackend)) {
        options.backend = std::string(argument.substr(kBackend.size()));
        return true;
    }
    if (argument.starts_with(kInstruments)) {
        options.emulatorInstruments = std::string(argument.substr(kInstruments.size()));
        return true;
    }
    return false;
}

std::unique_ptr<BluetoothStack> CreateBluetoothStack(const BluetoothOptions& options,
                                                     std::string& error) {
    if (options.backend == "bluez") {
        return std::make_unique<BluezBluetoothStack>();
    }
    if (options.backend == "emulator") {
        // The list matters to the emulator alone; a parse failure has already filled in `error`.
        std::vector<EmulatedInstrument> instruments;
        if (!ParseEmulatedInstruments(options.emulatorInstruments, instruments, error)) {
            return nullptr;
        }
        return std::make_unique<EmulatorBluetoothStack>(std::move(instruments));
    }
    error = "unknown Bluetooth backend \"" + options.backend + "\" (bluez or emulator)";
    return nullptr;
}

}  // namespace qarn::platform

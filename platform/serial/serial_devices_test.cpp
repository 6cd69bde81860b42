/*
 * Runs ListSerialPorts on a throwaway folder laid out like /dev, so the result does not depend on
 * the ports of the machine. The fixture makes empty files for the devices and symlinks under
 * serial/by-id for the stable names. A test fills the folder and then compares the returned paths,
 * order included.
 */
#include "platform/serial/serial_devices.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace qarn::platform {

namespace {

namespace fs = std::filesystem;

class SerialDevices : public ::testing::Test {
  protected:
    void SetUp() override {
        root = fs::temp_directory_path() /
               ("qarn_serial_devices_" +
                std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that was cut short may leave its folder behind, and create_symlink fails on a name
        // that exists.
        fs::remove_all(root);
        fs::create_directories(root / "serial" / "by-id");
    }
    void TearDown() override { fs::remove_all(root); }

    void Device(const std::string& name) { std::ofstream(root / name) << ""; }
    void StableName(const std::string& name, const std::string& target) {
        // The target is relative to by-id, two levels below root: "../../ttyACM1" leads to
        // root/ttyACM1.
        fs::create_symlink("../../" + target, root / "serial" / "by-id" / name);
    }
    std::string At(const std::string& name) const { return (root / name).string(); }

    fs::path root;
};

TEST_F(SerialDevices, StableNamesFirstThenEachKindInNumberOrderWithoutRepeats) {
    // ttyACM1 and ttyUSB10 have stable names below, so they are expected under those alone. ttyS0,
    // tty1 and the names without a number must not appear.
    for (const char* name : {"ttyUSB10", "ttyUSB2", "ttyACM0", "ttyACM1", "rfcomm0", "ttyS0",
                             "ttyUSBx", "tty1", "rfcomm"})
        Device(name);
    StableName("usb-u-blox_GNSS_receiver-if00", "ttyACM1");
    StableName("usb-FTDI_FT232R-if00-port0", "ttyUSB10");
    StableName("usb-Gone_device-if00", "ttyUSB7");  // unplugged: the link leads nowhere

    const std::vector<std::string> expected{
        At("serial/by-id/usb-FTDI_FT232R-if00-port0"),
        At("serial/by-id/usb-u-blox_GNSS_receiver-if00"),
        At("ttyACM0"),
        At("ttyUSB2"),
        At("rfcomm0"),
    };
    EXPECT_EQ(ListSerialPorts(root), expected);
}

TEST_F(SerialDevices, NoPortsGiveAnEmptyList) {
    Device("ttyS0");
    EXPECT_TRUE(ListSerialPorts(root).empty());
    EXPECT_TRUE(ListSerialPorts(root / "missing").empty());
}

}  // namespace

}  // namespace qarn::platform

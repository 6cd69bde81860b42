// The whole Connect path of the finder through the Bluetooth emulator
// backend, to a real kv-emulator listed in QARN_EMULATOR_INSTRUMENTS.

#include <gtest/gtest.h>
#include <stdlib.h>

#include "link/commands.h"
#include "link/instrument_link.h"
#include "tests/instrument/emulator_session.h"

namespace qarn::test {

namespace {

// Bluetooth names of instruments carry "kv_pager" and "#".
const std::string kPagerName = "KV_PAGER#00000001";

class ConnectThroughEmulatorBackend : public ::testing::Test {
  protected:
    // A link on the stack the environment names, as the program builds it.
    std::unique_ptr<link::InstrumentLink> MakeLink(const std::string& instruments) {
        ::setenv("QARN_BLUETOOTH", "emulator", 1);
        ::setenv("QARN_EMULATOR_INSTRUMENTS", instruments.c_str(), 1);
        std::string error;
        auto stack =
            platform::CreateBluetoothStack(platform::BluetoothOptionsFromEnvironment(), error);
        EXPECT_TRUE(stack) << error;
        return stack ? std::make_unique<link::InstrumentLink>(std::move(stack), program) : nullptr;
    }

    void SetUp() override {
        program.settings.deviceList = u"KV7711#00000009\r\nKV_PAGER#00000001\r\n";
    }

    state::ProgramState program;
    EmulatorProcess emulator;
};

TEST_F(ConnectThroughEmulatorBackend, ConnectsAndGivesTheKind) {
    for (const auto& [kind, number] :
         {std::pair{"gm", state::kKindGm}, std::pair{"g", state::kKindGamma}}) {
        ASSERT_TRUE(emulator.Start({"--name", kPagerName, "--kind", kind, "--battery", "50"}));
        auto link = MakeLink(kPagerName + "=" + emulator.Terminal());
        ASSERT_TRUE(link);
        EXPECT_EQ(link->finder.Connect(), number) << kind;
        EXPECT_EQ(program.settings.deviceName, u"KV_PAGER#00000001");
        EXPECT_TRUE(link->finder.ReconnectByAddress());
        // The link carries commands now.
        link::InstrumentCommands commands = link->Commands();
        EXPECT_EQ(commands.ReadBattery(), 50);
        link.reset();
        emulator.Stop();
    }
}

TEST_F(ConnectThroughEmulatorBackend, ReconnectsAfterTheLinkDropped) {
    // The listed path is a link that follows the emulator's terminal.
    ScratchFolder folder;
    const std::string tty = (folder / "ttyKV").string();
    ASSERT_TRUE(emulator.Start(
        {"--name", kPagerName, "--kind", "gn", "--link", tty, "--faults", "disconnect=3"}));
    auto link = MakeLink(kPagerName + "=" + tty);
    ASSERT_TRUE(link);
    ASSERT_EQ(link->finder.Connect(), state::kKindGammaNeutron);  // exchange 1: "id"
    link::InstrumentCommands commands = link->Commands();
    EXPECT_TRUE(commands.ReadBattery());
    EXPECT_TRUE(commands.ReadBattery());  // exchange 3, after which the link goes
    EXPECT_FALSE(commands.ReadBattery());
    ASSERT_TRUE(emulator.NextTerminal(10000));
    // The connection step starts over, by the stored address this time.
    EXPECT_TRUE(link->finder.ReconnectByAddress());
    EXPECT_EQ(link->finder.Connect(), state::kKindGammaNeutron);
    EXPECT_EQ(commands.ReadBattery(), 80);
}

TEST_F(ConnectThroughEmulatorBackend, AnUnlistedInstrumentIsNotFound) {
    ASSERT_TRUE(emulator.Start({"--name", "KV_PAGER#00000002"}));
    auto link = MakeLink("KV_PAGER#00000002=" + emulator.Terminal());
    ASSERT_TRUE(link);
    EXPECT_EQ(link->finder.Connect(), link::kConnectNotFound);
}

}  // namespace

}  // namespace qarn::test

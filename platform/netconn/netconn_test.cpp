/*
 * Tests both connection managers through their common interface. The fixed one is checked directly
 * and again as the fallback when the bus address leads nowhere. The NetworkManager backend runs
 * against a fake service in a separate process on a private bus, and each fixture test gets a new
 * bus, service and journal. The journal shows which profiles the backend really brought up or took
 * down, which the status values alone would not tell.
 */
#include "platform/netconn/netconn.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/peers/peer_process.h"

namespace qarn::platform {

namespace {

// Takes the interface, so the same checks serve the fixed manager and the system one that falls
// back to it.
void ExpectOneAlwaysConnectedDestination(ConnectionManager& manager) {
    ASSERT_TRUE(manager.IsReady());
    NetDestination destination;
    ASSERT_TRUE(manager.Destination(0, destination));
    EXPECT_EQ(destination.description, u"The Internet");
    EXPECT_FALSE(manager.Destination(1, destination));

    NetConnectionHandle first = 0;
    NetConnectionHandle second = 0;
    ASSERT_TRUE(manager.Establish(destination.identifier, first));
    ASSERT_TRUE(manager.Establish(destination.identifier, second));
    EXPECT_NE(first, 0u);
    EXPECT_NE(first, second);
    uint32_t status = kNetStatusUnknown;
    ASSERT_TRUE(manager.Status(first, status));
    EXPECT_EQ(status, kNetStatusConnected);
    EXPECT_FALSE(manager.Status(0, status));
    manager.Release(first);
}

TEST(NetConn, FixedManagerHasOneAlwaysConnectedDestination) {
    ExpectOneAlwaysConnectedDestination(*MakeFixedConnectionManager());
}

TEST(NetConn, WithoutNetworkManagerOnTheBusTheFixedOneIsUsed) {
    // A system bus address where nothing listens: no NetworkManager to ask.
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/qarn-test-bus", 1);
    ExpectOneAlwaysConnectedDestination(*MakeSystemConnectionManager());
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

// NetworkManager's side of the bus, played by a stand-in on a private bus.
class NetworkManagerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The daemon prints its address as its first line, and that line becomes the system bus
        // address for both the fake service and the backend.
        ASSERT_TRUE(bus.Start({"dbus-daemon", "--session", "--nofork", "--print-address=1"}));
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.FirstLine().c_str(), 1);
        const std::string fake =
            std::string(std::getenv("QARN_BIN_DIR")) + "/netconn_fake_network_manager";
        ASSERT_TRUE(networkManager.Start({fake, (folder / "journal").string()}));
        // The name must be owned before the manager is made; otherwise the fixed manager would be
        // chosen and the tests would run against the wrong one.
        ASSERT_EQ(networkManager.FirstLine(), "ready");
        manager = MakeSystemConnectionManager();
    }
    void TearDown() override {
        // The manager goes first, while its bus and service still run.
        manager.reset();
        networkManager.Stop();
        bus.Stop();
        ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }

    NetDestination At(uint32_t index) {
        NetDestination destination;
        EXPECT_TRUE(manager->Destination(index, destination)) << index;
        return destination;
    }

    std::string Journal() { return ReadFileBytes(folder / "journal"); }

    // Declared before the processes and so destroyed after them, as the fake service writes its
    // journal in here.
    ScratchFolder folder;
    PeerProcess bus;
    PeerProcess networkManager;
    std::unique_ptr<ConnectionManager> manager;
};

TEST_F(NetworkManagerTest, ProfilesAreTheDestinationsAfterTheWholeNetwork) {
    ASSERT_TRUE(manager->IsReady());
    EXPECT_EQ(At(0).description, u"The Internet");
    EXPECT_EQ(At(1).description, u"Home Wi-Fi");
    EXPECT_EQ(At(2).description, u"Mobile");
    EXPECT_EQ(At(3).description, u"Broken");
    NetDestination past;
    EXPECT_FALSE(manager->Destination(4, past));
    const std::array<uint8_t, 16> home = {0x11, 0x11, 0x11, 0x11, 0x22, 0x22, 0x33, 0x33,
                                          0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55};
    EXPECT_EQ(At(1).identifier, home);

    NetConnectionHandle whole = 0;
    uint32_t status = 0;
    ASSERT_TRUE(manager->Establish(At(0).identifier, whole));
    ASSERT_TRUE(manager->Status(whole, status));
    // The fake reports state 70, which is above the backend's threshold of 50 for connected.
    EXPECT_EQ(status, kNetStatusConnected);
    manager->Release(whole);
    EXPECT_EQ(Journal(), "");  // nothing brought up or down for the whole network
}

TEST_F(NetworkManagerTest, ProfileIsBroughtUpWatchedAndTakenDownOnlyWhenItWasDown) {
    uint32_t status = 0;
    NetConnectionHandle home = 0;
    ASSERT_TRUE(manager->Establish(At(1).identifier, home));
    ASSERT_TRUE(manager->Status(home, status));
    EXPECT_EQ(status, kNetStatusConnected);
    manager->Release(home);
    EXPECT_EQ(Journal(), "");  // it was up before: left up

    NetConnectionHandle mobile = 0;
    ASSERT_TRUE(manager->Establish(At(2).identifier, mobile));
    ASSERT_TRUE(manager->Status(mobile, status));
    // The fake answers with the old state and then moves on, so the first check sees waiting and
    // the second connected.
    EXPECT_EQ(status, kNetStatusWaitingConnection);
    ASSERT_TRUE(manager->Status(mobile, status));
    EXPECT_EQ(status, kNetStatusConnected);
    manager->Release(mobile);
    EXPECT_EQ(Journal(), "activate Mobile\ndeactivate Mobile\n");

    NetConnectionHandle broken = 0;
    ASSERT_TRUE(manager->Establish(At(3).identifier, broken));
    ASSERT_TRUE(manager->Status(broken, status));
    EXPECT_EQ(status, kNetStatusWaitingConnection);
    EXPECT_FALSE(manager->Status(broken, status));  // the failed activation is gone
    // The request still counts as brought up by the backend, so a deactivation is sent for an
    // activation that no longer exists; the release must cope with that.
    manager->Release(broken);
}

}  // namespace

}  // namespace qarn::platform

#include "platform/netconn/netconn.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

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

}  // namespace

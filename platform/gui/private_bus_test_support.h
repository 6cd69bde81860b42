#pragma once

// A session bus of the test's own, from the system's dbus-daemon, for tests of
// what the window layer says on D-Bus. Services register on the connection
// named "service", the code under test talks on "client".

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QProcess>

#include "platform/gui/test_app.h"

namespace qarn::platform {

class PrivateBus : public ::testing::Test {
  protected:
    QApplication& app = TestApp();
    QProcess daemon;
    QString address;

    void SetUp() override {
        daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address"});
        if (!daemon.waitForStarted(10000))
            GTEST_SKIP() << "no dbus-daemon on this machine";
        ASSERT_TRUE(ProcessEventsUntil([&] {
            daemon.waitForReadyRead(10);
            return daemon.canReadLine();
        }));
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        ASSERT_FALSE(address.isEmpty());
    }
    void TearDown() override {
        QDBusConnection::disconnectFromBus("service");
        QDBusConnection::disconnectFromBus("client");
        // Asked first: a daemon that is killed leaves its socket in /tmp.
        daemon.terminate();
        if (!daemon.waitForFinished(10000)) {
            daemon.kill();
            daemon.waitForFinished(10000);
        }
    }
};

}  // namespace qarn::platform

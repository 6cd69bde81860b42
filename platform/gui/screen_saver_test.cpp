/*
 * Checks the inhibition against a fake screen saver on a private bus, then on a bus where the test
 * registers none, then without a connection. The fake writes each call into a list, and the first
 * test compares that list with the exact sequence it expects.
 */
#include "platform/gui/screen_saver.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QThread>
#include <mutex>
#include <vector>

#include "platform/gui/private_bus_test_support.h"

namespace qarn::platform {
namespace {

// A desktop's screen saver on a bus: it hands out cookies and notes the calls.
class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
  public:
    // Guards calls, which the service thread appends to and the test's thread reads.
    std::mutex mutex;
    std::vector<QString> calls;

  public slots:
    uint Inhibit(const QString& application, const QString& reason) {
        std::lock_guard lock(mutex);
        calls.push_back("Inhibit " + application + (reason.isEmpty() ? "" : " +reason"));
        // A fixed cookie, so that the list shows whether UnInhibit brings the same number back.
        return 41;
    }
    void UnInhibit(uint cookie) {
        std::lock_guard lock(mutex);
        calls.push_back("UnInhibit " + QString::number(cookie));
    }
};

TEST_F(PrivateBus, InhibitsOnceAndGivesTheCookieBack) {
    // The screen saver answers from a thread of its own while the test's
    // thread waits for the answer, as a desktop's would.
    QThread serviceThread;
    serviceThread.start();
    FakeScreenSaver saver;
    saver.moveToThread(&serviceThread);
    QDBusConnection service = QDBusConnection::connectToBus(address, "service");
    ASSERT_TRUE(service.isConnected());
    ASSERT_TRUE(service.registerObject("/org/freedesktop/ScreenSaver", &saver,
                                       QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(service.registerService("org.freedesktop.ScreenSaver"));

    {
        ScreenSaverInhibit inhibit(QDBusConnection::connectToBus(address, "client"));
        inhibit.Reset();
        EXPECT_TRUE(inhibit.Active());
        // Already held, so this must add no entry to the list.
        inhibit.Reset();
        inhibit.Release();
        EXPECT_FALSE(inhibit.Active());
        inhibit.Reset();
    }  // released again on the way out
    {
        std::lock_guard lock(saver.mutex);
        EXPECT_EQ(saver.calls,
                  (std::vector<QString>{"Inhibit QarnIdentify +reason", "UnInhibit 41",
                                        "Inhibit QarnIdentify +reason", "UnInhibit 41"}));
    }
    service.unregisterService("org.freedesktop.ScreenSaver");
    service.unregisterObject("/org/freedesktop/ScreenSaver");
    serviceThread.quit();
    // The thread must have ended before the locals go out of scope, since destroying a running
    // QThread aborts the program.
    serviceThread.wait();
}

TEST_F(PrivateBus, WithoutAScreenSaverNothingHappens) {
    ScreenSaverInhibit inhibit(QDBusConnection::connectToBus(address, "client"));
    inhibit.Reset();
    EXPECT_FALSE(inhibit.Active());
    inhibit.Release();
}

TEST(ScreenSaverInhibit, WithoutABusNothingHappens) {
    TestApp();
    // This connection reports that it is not connected, so Reset returns before it makes a call
    // and the test needs no daemon.
    ScreenSaverInhibit inhibit(QDBusConnection("no-such-connection"));
    inhibit.Reset();
    EXPECT_FALSE(inhibit.Active());
    inhibit.Release();
}

}  // namespace

}  // namespace qarn::platform

#include "screen_saver_test.moc"

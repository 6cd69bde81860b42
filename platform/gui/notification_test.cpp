/*
 * Checks that a notice goes to the desktop's notification server when one answers on the bus, and
 * to a banner label inside the parent window when none does. The fake server registers on the
 * connection "service" of a private bus and records what the notice sends on "client", so that the
 * tests can compare both sides. The banner test works without a bus, and the last test feeds the
 * conversion of the body text directly from a table.
 */
#include "platform/gui/notification.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QLabel>
#include <QProcess>
#include <QThread>
#include <QVariantMap>
#include <map>
#include <mutex>
#include <vector>

#include "platform/gui/private_bus_test_support.h"

namespace qarn::platform {
namespace {

// The line breaks inside the body tags are there to be stripped: the desktop test expects a text
// that starts at "The" and ends at the full stop.
const QString kHtml = QStringLiteral(
    "<HTML><BODY>\r\nThe KV7711#00000001 instrument's battery is low! Please, replace the "
    "battery.\r\n</BODY></HTML>");

// A desktop's notification server on a bus: it numbers the notices as the
// protocol asks (a replaced notice keeps its number) and keeps the open ones.
class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
  public:
    explicit FakeNotificationServer(bool markup) : m_markup(markup) {}

    struct Notice {
        QString application, title, body;
        int timeoutMs = 0;
    };
    // Guards the two containers below: the slots change them on the service thread while the
    // test's thread reads them.
    std::mutex mutex;
    std::map<uint, Notice> open;
    // One entry for each Notify call, so a replacement shows as a repeated number although the map
    // still holds a single notice.
    std::vector<uint> returnedIds;

  public slots:
    QStringList GetCapabilities() {
        return m_markup ? QStringList{"body", "body-markup"} : QStringList{"body"};
    }
    uint Notify(const QString& application, uint replacesId, const QString& /*icon*/,
                const QString& title, const QString& body, const QStringList& /*actions*/,
                const QVariantMap& /*hints*/, int timeoutMs) {
        std::lock_guard lock(mutex);
        // The first notice gets 7; a call that then passes 7 gets 7 back and overwrites the entry,
        // and m_next stays at 8.
        const uint id = replacesId != 0 ? replacesId : m_next++;
        open[id] = Notice{application, title, body, timeoutMs};
        returnedIds.push_back(id);
        return id;
    }
    void CloseNotification(uint id) {
        std::lock_guard lock(mutex);
        open.erase(id);
    }

  private:
    bool m_markup;
    // Not 0, because the tests read a DesktopId of 0 as "no notice on the desktop".
    uint m_next = 7;
};

// A private bus and the window the banner would stand in.
class NotificationBus : public PrivateBus {
  protected:
    QWidget parent;

    void SetUp() override {
        parent.resize(240, 268);
        // Comes last because it may skip the test, which ends only the base function and not this
        // one.
        PrivateBus::SetUp();
    }
};

// The server answers from a thread of its own while the test's thread
// waits, as a desktop's would.
class ServedBus : public NotificationBus {
  protected:
    QThread serviceThread;
    // Declared after the thread and so destroyed before it; TearDown has stopped the thread by
    // then.
    std::unique_ptr<FakeNotificationServer> server;

    void Serve(bool markup) {
        serviceThread.start();
        server = std::make_unique<FakeNotificationServer>(markup);
        // Slots called over the bus now run in the service thread's event loop. Left in the test's
        // thread, they could not run while that thread is blocked waiting for their answer.
        server->moveToThread(&serviceThread);
        QDBusConnection service = QDBusConnection::connectToBus(address, "service");
        ASSERT_TRUE(service.isConnected());
        // The object is registered before the name, so a client that finds the name can already
        // call it.
        ASSERT_TRUE(service.registerObject("/org/freedesktop/Notifications", server.get(),
                                           QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(service.registerService("org.freedesktop.Notifications"));
    }
    void TearDown() override {
        // TearDown also runs after a skipped SetUp, and then Serve has made no server.
        if (server) {
            QDBusConnection service("service");
            service.unregisterService("org.freedesktop.Notifications");
            service.unregisterObject("/org/freedesktop/Notifications");
        }
        serviceThread.quit();
        // From here no slot can run, so the connections can be dropped and the server destroyed
        // from the test's thread. A thread that was never started returns at once.
        serviceThread.wait();
        NotificationBus::TearDown();
    }
    // Returns a copy made under the lock, so a test can look through it while the server goes on.
    std::map<uint, FakeNotificationServer::Notice> Open() {
        std::lock_guard lock(server->mutex);
        return server->open;
    }
};

TEST_F(ServedBus, ANewNoticeReplacesTheOneBeforeAndRemoveClosesIt) {
    Serve(true);
    UserNotification notice(&parent, QDBusConnection::connectToBus(address, "client"));
    notice.Show("Power", kHtml, 30);
    ASSERT_TRUE(notice.Shown());
    EXPECT_EQ(notice.Banner(), nullptr);
    const uint first = notice.DesktopId();
    ASSERT_NE(first, 0u);
    auto open = Open();
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[first].application, "QarnIdentify");
    EXPECT_EQ(open[first].title, "Power");
    // Show takes seconds and the protocol takes milliseconds, so 30 arrives as 30000.
    EXPECT_EQ(open[first].timeoutMs, 30000);
    EXPECT_EQ(open[first].body,
              "The KV7711#00000001 instrument's battery is low! Please, replace the battery.");

    // Shown again while shown, and again after a removal: the same notice each time.
    notice.Show("Power", kHtml, 30);
    notice.Remove();
    EXPECT_FALSE(notice.Shown());
    EXPECT_TRUE(Open().empty());
    notice.Show("Power", kHtml, 30);
    EXPECT_EQ(Open().size(), 1u);
    // The server has already erased the notice, so it gives 7 again only if the client still
    // passes its old number; a 0 would have given 8.
    EXPECT_EQ(notice.DesktopId(), first);
    {
        std::lock_guard lock(server->mutex);
        EXPECT_EQ(server->returnedIds, (std::vector<uint>{first, first, first}));
    }
    notice.Remove();
    notice.Remove();  // nothing shown: nothing asked
    EXPECT_TRUE(Open().empty());
}

TEST_F(ServedBus, AServerWithoutMarkupGetsPlainText) {
    Serve(false);
    UserNotification notice(&parent, QDBusConnection::connectToBus(address, "client"));
    notice.Show("Power", "<HTML><BODY>First &amp; line<br>Second line</BODY></HTML>", 30);
    const auto open = Open();
    ASSERT_EQ(open.size(), 1u);
    // Without body-markup the entity is decoded and the line break tag becomes a real newline.
    EXPECT_EQ(open.begin()->second.body, "First & line\nSecond line");
}

// This fixture never calls Serve: the bus is connected, but the test puts no notification server
// on it.
TEST_F(NotificationBus, ABusWithoutAServerGetsTheBanner) {
    UserNotification notice(&parent, QDBusConnection::connectToBus(address, "client"));
    notice.Show("Power", kHtml, 30);
    EXPECT_TRUE(notice.Shown());
    EXPECT_EQ(notice.DesktopId(), 0u);
    ASSERT_NE(notice.Banner(), nullptr);
}

TEST(NotificationBanner, ShowsOverTheTopReplacesAndGoesAwayOnRemoveOrInTime) {
    TestApp();
    QWidget parent;
    parent.resize(240, 268);
    // A name that was never connected gives a disconnected bus, so the banner is tested even where
    // there is no dbus-daemon.
    UserNotification notice(&parent, QDBusConnection("no-such-connection"));
    notice.Show("Power", kHtml, 30);
    QLabel* banner = notice.Banner();
    ASSERT_NE(banner, nullptr);
    EXPECT_EQ(banner->parent(), &parent);
    EXPECT_EQ(banner->geometry().top(), 0);
    EXPECT_EQ(banner->width(), 240);
    EXPECT_GE(banner->height(), banner->heightForWidth(240)) << "the whole text fits";
    EXPECT_LT(banner->height(), 268) << "a strip, not the whole client area";
    EXPECT_TRUE(banner->text().contains("<b>Power</b>"));
    EXPECT_TRUE(banner->text().contains("KV7711#00000001 instrument's battery is low!"));
    EXPECT_FALSE(banner->text().contains("BODY"));

    // A control created later stays under it.
    QWidget* later = new QWidget(&parent);
    // Qt keeps child widgets in stacking order, the topmost last, so the banner must have moved up
    // again after the new control was added.
    EXPECT_EQ(parent.children().back(), banner);
    (void)later;

    notice.Show("Power", kHtml, 30);
    EXPECT_EQ(parent.findChildren<QLabel*>().size(), 1);
    notice.Remove();
    EXPECT_FALSE(notice.Shown());
    // No events are processed after Remove, so a label that was only marked for later deletion
    // would still be found here.
    EXPECT_TRUE(parent.findChildren<QLabel*>().isEmpty());

    // The timeout of one second needs a running event loop, which ProcessEventsUntil supplies.
    notice.Show("Power", kHtml, 1);
    EXPECT_TRUE(ProcessEventsUntil([&] { return notice.Banner() == nullptr; }));
    EXPECT_TRUE(parent.findChildren<QLabel*>().isEmpty());
}

TEST(NotificationBody, KeepsInlineMarkupOrFlattensToText) {
    struct Case {
        QString html;
        bool markup;
        QString body;
    };
    // The wrapper tags go in both modes, in either letter case and with attributes. Inline tags
    // stay only with markup, and two paragraphs give one newline between them and none at the
    // ends.
    const std::vector<Case> cases = {
        {"<HTML><BODY>\r\nLow <b>now</b>!\r\n</BODY></HTML>", true, "Low <b>now</b>!"},
        {"<html><body class=\"x\">a</body></html>", true, "a"},
        {"<HTML><BODY>\r\nLow <b>now</b>!\r\n</BODY></HTML>", false, "Low now!"},
        {"<HTML><BODY><p>one</p><p>two</p></BODY></HTML>", false, "one\ntwo"},
        {"plain", false, "plain"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NotificationBody(c.html, c.markup), c.body) << c.html.toStdString();
}

}  // namespace

}  // namespace qarn::platform

#include "notification_test.moc"

/*
 * Holds a screen saver inhibition through blocking D-Bus calls, with the service's cookie as the
 * only record that it is held. Reset asks for one while there is no cookie, Release gives it back,
 * and the destructor releases what is left.
 */
#include "platform/gui/screen_saver.h"

#include <QDBusMessage>

namespace qarn::platform {

namespace {

const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString kInterface = QStringLiteral("org.freedesktop.ScreenSaver");
// The user-interface thread waits for the answer, so a bus that hangs must not hold it long.
constexpr int kCallTimeoutMs = 1000;

}  // namespace

ScreenSaverInhibit::ScreenSaverInhibit(QDBusConnection bus) : m_bus(std::move(bus)) {}

ScreenSaverInhibit::~ScreenSaverInhibit() {
    Release();
}

void ScreenSaverInhibit::Reset() {
    if (m_cookie || !m_bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "Inhibit");
    call << QStringLiteral("QarnIdentify")
         << QStringLiteral("Showing the instrument's measurements");
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, kCallTimeoutMs);
    // An error reply, a timeout included, leaves the cookie empty, so the next Reset asks again.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return;
    bool ok = false;
    const uint cookie = reply.arguments().front().toUInt(&ok);
    if (ok)
        m_cookie = cookie;
}

void ScreenSaverInhibit::Release() {
    if (!m_cookie)
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "UnInhibit");
    call << *m_cookie;
    // Cleared before the call and whatever its outcome, so a second Release sends nothing.
    m_cookie.reset();
    if (m_bus.isConnected())
        m_bus.call(call, QDBus::Block, kCallTimeoutMs);
}

}  // namespace qarn::platform

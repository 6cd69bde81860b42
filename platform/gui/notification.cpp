/*
 * Shows one notice at a time, through blocking D-Bus calls to the desktop's notification server
 * or, when that fails, as a label laid over the parent widget. Show tries the desktop first and
 * records in m_onDesktop which way worked; Remove reads that flag to undo the right one. The timer
 * and the event filter serve the banner only, while a desktop notice has its display time sent
 * along with it.
 */
#include "platform/gui/notification.h"

#include <QDBusMessage>
#include <QEvent>
#include <QLabel>
#include <QRegularExpression>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QWidget>

namespace qarn::platform {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// The user-interface thread waits for the answer, so a bus that hangs must not hold it long.
constexpr int kCallTimeoutMs = 1000;

}  // namespace

QString NotificationBody(const QString& htmlText, bool markup) {
    if (!markup) {
        QString text = QTextDocumentFragment::fromHtml(htmlText).toPlainText();
        text.replace(QChar::LineSeparator, '\n').replace(QChar::ParagraphSeparator, '\n');
        return text.trimmed();
    }
    // Servers know only a few inline tags; the document's wrapper is not among them.
    static const QRegularExpression wrapper(QStringLiteral("</?(html|body)\\b[^>]*>"),
                                            QRegularExpression::CaseInsensitiveOption);
    // Only the wrapper tags go, with any attributes they carry; inline tags such as bold and the
    // text between them stay.
    QString body = htmlText;
    body.remove(wrapper);
    body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return body.trimmed();
}

UserNotification::UserNotification(QWidget* bannerParent, QDBusConnection bus)
    : m_bannerParent(bannerParent), m_bus(std::move(bus)) {}

UserNotification::~UserNotification() {
    Remove();
}

QLabel* UserNotification::Banner() const {
    return m_banner.data();
}

void UserNotification::Show(const QString& title, const QString& htmlText, int seconds) {
    // The old banner goes before the desktop is tried; otherwise it would stay beside a desktop
    // notice, or ShowBanner would lose its pointer to the old label.
    if (m_shown && !m_onDesktop)
        RemoveBanner();
    m_onDesktop = ShowOnDesktop(title, htmlText, seconds);
    if (!m_onDesktop)
        ShowBanner(title, htmlText, seconds);
    m_shown = true;
}

void UserNotification::Remove() {
    if (!m_shown)
        return;
    m_shown = false;
    if (!m_onDesktop) {
        RemoveBanner();
        return;
    }
    // m_desktopId is kept, so the next notice still names this one as the notice to replace.
    m_onDesktop = false;
    if (!m_bus.isConnected())
        return;
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, "CloseNotification");
    call << m_desktopId;
    m_bus.call(call, QDBus::Block, kCallTimeoutMs);
}

bool UserNotification::ServerTakesMarkup() {
    // The answer is cached as 0 or 1 once the server has replied. A failed call leaves -1 and this
    // notice goes out as plain text. With a hanging bus this call and Notify can each wait 1000
    // ms, so the banner may come about two seconds late.
    if (m_markup < 0) {
        const QDBusMessage reply = m_bus.call(
            QDBusMessage::createMethodCall(kService, kPath, kInterface, "GetCapabilities"),
            QDBus::Block, kCallTimeoutMs);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return false;  // asked again with the next notice
        m_markup = reply.arguments().front().toStringList().contains("body-markup") ? 1 : 0;
    }
    return m_markup == 1;
}

bool UserNotification::ShowOnDesktop(const QString& title, const QString& htmlText, int seconds) {
    if (!m_bus.isConnected())
        return false;
    const bool markup = ServerTakesMarkup();
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "Notify");
    // The identifier of the last notice is passed on so that the desktop
    // replaces it, whether or not it is still on the screen.
    call << QStringLiteral("QarnIdentify") << m_desktopId << QString() << title
         << NotificationBody(htmlText, markup) << QStringList() << QVariantMap()
         << static_cast<int32_t>(seconds * 1000);
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    bool ok = false;
    const uint id = reply.arguments().front().toUInt(&ok);
    // Zero stands for no desktop notice in m_desktopId, so it counts as a failure and Show falls
    // back to the banner.
    if (!ok || id == 0)
        return false;
    m_desktopId = id;
    return true;
}

void UserNotification::ShowBanner(const QString& title, const QString& htmlText, int seconds) {
    if (!m_bannerParent)
        return;
    m_banner = new QLabel(m_bannerParent);
    m_banner->setObjectName(QStringLiteral("notificationBanner"));
    m_banner->setTextFormat(Qt::RichText);
    m_banner->setWordWrap(true);
    m_banner->setAutoFillBackground(true);
    m_banner->setFrameShape(QFrame::Box);
    m_banner->setStyleSheet(
        QStringLiteral("QLabel { background: #ffffe1; color: black; padding: 2px; }"));
    // The label renders rich text, so the plain title is escaped, while the body keeps its tags.
    m_banner->setText("<b>" + title.toHtmlEscaped() + "</b><br>" +
                      NotificationBody(htmlText, true).replace('\n', ' '));
    const int width = m_bannerParent->width();
    const int height = m_banner->heightForWidth(width);
    m_banner->setGeometry(0, 0, width, height > 0 ? height : m_banner->sizeHint().height());
    m_banner->show();
    m_banner->raise();
    // Controls the screens create later would cover it otherwise.
    m_bannerParent->installEventFilter(this);

    // One timer serves all banners; starting it again replaces a countdown that is still running.
    if (!m_bannerTimer) {
        m_bannerTimer = new QTimer(this);
        m_bannerTimer->setSingleShot(true);
        connect(m_bannerTimer, &QTimer::timeout, this, [this] {
            if (m_shown && !m_onDesktop)
                Remove();
        });
    }
    m_bannerTimer->start(seconds * 1000);
}

void UserNotification::RemoveBanner() {
    // A countdown left running could take away a later banner early.
    if (m_bannerTimer)
        m_bannerTimer->stop();
    if (m_bannerParent)
        m_bannerParent->removeEventFilter(this);
    // The guarded pointer is null if the parent has already deleted the label, and turns null
    // after this delete, so Banner() never returns a dead label.
    delete m_banner.data();
}

bool UserNotification::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_bannerParent && event->type() == QEvent::ChildAdded && m_banner)
        m_banner->raise();
    // The base class filters nothing out, so the parent still receives the event.
    return QObject::eventFilter(watched, event);
}

}  // namespace qarn::platform

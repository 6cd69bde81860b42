#pragma once

// The program's one user notification (the low-battery notice): a desktop
// notification over org.freedesktop.Notifications on the session bus, or,
// where there is no bus or no notification server on it, a banner strip
// over the top of the window's client area. A new notice replaces the one
// shown before; there is never more than one.

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>

class QLabel;
class QTimer;
class QWidget;

namespace qarn::platform {

class UserNotification : public QObject {
    Q_OBJECT
  public:
    // The banner goes over the top of bannerParent; the desktop notification
    // goes to the given bus, by default the session bus.
    explicit UserNotification(QWidget* bannerParent,
                              QDBusConnection bus = QDBusConnection::sessionBus());
    ~UserNotification() override;
    UserNotification(const UserNotification&) = delete;
    UserNotification& operator=(const UserNotification&) = delete;

    // Shows the notice for the given time; htmlText is an HTML document.
    void Show(const QString& title, const QString& htmlText, int seconds);
    // Takes the notice away; nothing happens when none is shown.
    void Remove();
    bool Shown() const { return m_shown; }

    // The desktop's identifier of the last notice (0: none went to the desktop).
    uint32_t DesktopId() const { return m_desktopId; }
    // The banner while one is shown, else null.
    QLabel* Banner() const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    bool ShowOnDesktop(const QString& title, const QString& htmlText, int seconds);
    void ShowBanner(const QString& title, const QString& htmlText, int seconds);
    void RemoveBanner();
    bool ServerTakesMarkup();

    QPointer<QWidget> m_bannerParent;
    QDBusConnection m_bus;
    QPointer<QLabel> m_banner;
    QTimer* m_bannerTimer = nullptr;
    uint32_t m_desktopId = 0;
    bool m_onDesktop = false;
    bool m_shown = false;
    int m_markup = -1;  // whether the server renders body markup; -1: not asked yet
};

// The HTML document as a notification body: with markup, the inside of its
// body; without, plain text with its line breaks.
QString NotificationBody(const QString& htmlText, bool markup);

}  // namespace qarn::platform

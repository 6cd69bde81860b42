#pragma once

// Keeps the desktop awake while the program runs, as the handheld's idle
// timer reset did: an inhibition of org.freedesktop.ScreenSaver on the
// session bus. Without a session bus, or without a screen saver on it,
// nothing happens.

#include <QDBusConnection>
#include <QString>
#include <cstdint>
#include <optional>

namespace qarn::platform {

class ScreenSaverInhibit {
  public:
    // The connection to use; by default the session bus.
    explicit ScreenSaverInhibit(QDBusConnection bus = QDBusConnection::sessionBus());
    ~ScreenSaverInhibit();
    ScreenSaverInhibit(const ScreenSaverInhibit&) = delete;
    ScreenSaverInhibit& operator=(const ScreenSaverInhibit&) = delete;

    // The idle reset: takes the inhibition when it is not held yet (a screen
    // saver started after the program is found at the next reset).
    void Reset();
    // Gives the inhibition back.
    void Release();
    bool Active() const { return m_cookie.has_value(); }

  private:
    QDBusConnection m_bus;
    std::optional<uint32_t> m_cookie;
};

}  // namespace qarn::platform

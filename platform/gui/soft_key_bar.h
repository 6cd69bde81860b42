#pragma once

// The menu bar under the client area: two soft keys, each a plain button or a
// key that opens its popup, and the status icon slot between them with one
// icon per owner (the GPS receiver library, the transfer library).

#include <QWidget>
#include <functional>
#include <map>

#include "platform/gui/menu_model.h"

class QMenu;

namespace qarn::platform {

class SoftKeyBar : public QWidget {
    Q_OBJECT
  public:
    explicit SoftKeyBar(QWidget* parent = nullptr);
    ~SoftKeyBar() override;

    // Called with the command of a plain key or of the chosen popup item.
    void SetCommandHandler(std::function<void(int command)> handler);

    // Shows the model; replaces the popups the keys carried before.
    void Apply(const MenuBarModel& model);
    const MenuBarModel& Model() const { return m_model; }

    // Presses key 0 or 1 as a tap would: opens its popup or sends its command.
    void PressKey(int key);
    // The popup opened by the last press, while it is up (null otherwise).
    QMenu* OpenPopup() const;

    // Status icon of an owner: image 1..5 of the strip; anything else removes it.
    void SetStatusIcon(int owner, int image);
    void RemoveStatusIcon(int owner);
    // Image shown for the owner, or 0 when it shows none.
    int StatusIcon(int owner) const;

    // Where each key sits in the bar, in handheld pixels (empty while hidden).
    QRect KeyRect(int key) const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    int KeyAt(const QPoint& point) const;
    QMenu* BuildPopup(const SoftKey& key);

    MenuBarModel m_model;
    std::function<void(int)> m_handler;
    std::map<int, int> m_icons;  // owner -> image
    QMenu* m_popup = nullptr;
    int m_pressedKey = -1;
};

}  // namespace qarn::platform

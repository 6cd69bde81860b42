#pragma once

// The menu bar under the client area: two soft keys, each a plain button or a
// key that opens its popup, and the status icon slot between them with one
// icon per owner (the GPS receiver library, the transfer library).

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>
#include <array>
#include <functional>
#include <map>
#include <vector>

#include "platform/gui/menu_model.h"

class QMenu;

namespace qarn::platform {

// One soft key as a widget of its own, so that accessibility tools see it as
// a button with its text; the bar paints it.
class SoftKeyButton : public QAbstractButton {
    Q_OBJECT
  public:
    SoftKeyButton(int key, QWidget* parent);
    int Key() const { return m_key; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    int m_key;
};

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
    // The popup of the key while it is up.
    QMenu* PopupOf(int key) const;

    // Status icon of an owner: image 1..5 of the strip; anything else removes it.
    void SetStatusIcon(int owner, int image);
    void RemoveStatusIcon(int owner);
    // Image shown for the owner, or 0 when it shows none.
    int StatusIcon(int owner) const;

    // Where each key sits in the bar, in handheld pixels (empty while hidden).
    QRect KeyRect(int key) const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    QMenu* BuildPopup(const SoftKey& key);
    // Closes the open popup and lets it go: at once, or, while a command of
    // a popup is carried out (its menu's code is still running and may run a
    // message box's loop), once that command is done.
    void RetirePopup();
    void DeleteRetiredPopups();
    // Puts the key widgets where the keys are, with their texts.
    void PlaceKeys();
    void UpdateIconDescription();

    MenuBarModel m_model;
    std::function<void(int)> m_handler;
    std::map<int, int> m_icons;  // owner -> image
    QMenu* m_popup = nullptr;
    std::vector<QPointer<QMenu>> m_retired;
    int m_dispatching = 0;  // popup commands being carried out
    int m_pressedKey = -1;
    std::array<SoftKeyButton*, 2> m_keys{};
};

}  // namespace qarn::platform

#include "platform/gui/soft_key_bar.h"

#include <QAccessibleWidget>
#include <QLinearGradient>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include "platform/gui/status_icons.h"

namespace qarn::platform {

namespace {
const QColor kBarTop(70, 80, 110);
const QColor kBarBottom(10, 14, 36);
const QColor kPressed(40, 90, 200);
}  // namespace

namespace {

// A soft key as accessibility tools see it: a button named by its text whose
// press action presses it, with its popup as its child while the popup is up
// (Qt leaves popups out of the application's windows).
class SoftKeyAccessible : public QAccessibleWidget {
  public:
    explicit SoftKeyAccessible(SoftKeyButton* key)
        : QAccessibleWidget(key, QAccessible::PushButton) {}

    QString text(QAccessible::Text kind) const override {
        return kind == QAccessible::Name ? Key()->text() : QAccessibleWidget::text(kind);
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (name == pressAction() && Key()->isVisible())
            Key()->click();
    }
    int childCount() const override { return Popup() ? 1 : 0; }
    QAccessibleInterface* child(int index) const override {
        QMenu* popup = Popup();
        return index == 0 && popup ? QAccessible::queryAccessibleInterface(popup) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        QMenu* popup = Popup();
        return popup && child && child->object() == popup ? 0 : -1;
    }

  private:
    SoftKeyButton* Key() const { return static_cast<SoftKeyButton*>(widget()); }
    QMenu* Popup() const {
        auto* bar = qobject_cast<SoftKeyBar*>(Key()->parentWidget());
        return bar ? bar->PopupOf(Key()->Key()) : nullptr;
    }
};

QAccessibleInterface* SoftKeyAccessibleFactory(const QString& className, QObject* object) {
    if (className != QLatin1String(SoftKeyButton::staticMetaObject.className()))
        return nullptr;
    return new SoftKeyAccessible(static_cast<SoftKeyButton*>(object));
}

// Qt keeps the factories for the life of the application; one is enough. A
// library that links the bar and is unloaded again (the RIR browser) takes its
// factory with it, so that Qt never calls into code that is gone.
class FactoryRegistration {
  public:
    FactoryRegistration() { QAccessible::installFactory(SoftKeyAccessibleFactory); }
    ~FactoryRegistration() { QAccessible::removeFactory(SoftKeyAccessibleFactory); }
    FactoryRegistration(const FactoryRegistration&) = delete;
    FactoryRegistration& operator=(const FactoryRegistration&) = delete;
};

}  // namespace

SoftKeyButton::SoftKeyButton(int key, QWidget* parent) : QAbstractButton(parent), m_key(key) {
    setFocusPolicy(Qt::NoFocus);
    static const FactoryRegistration registration;
}

void SoftKeyButton::paintEvent(QPaintEvent*) {}

SoftKeyBar::SoftKeyBar(QWidget* parent) : QWidget(parent) {
    QFont font("DejaVu Sans");
    font.setPixelSize(12);
    font.setBold(true);
    setFont(font);
    setAccessibleName(QStringLiteral("Soft keys"));
    m_model.keys[0].visible = false;
    m_model.keys[1].visible = false;
    for (int key = 0; key < 2; ++key) {
        auto* button = new SoftKeyButton(key, this);
        button->setObjectName(key == 0 ? QStringLiteral("FirstSoftKey")
                                       : QStringLiteral("SecondSoftKey"));
        button->setAccessibleDescription(key == 0 ? QStringLiteral("first soft key")
                                                  : QStringLiteral("second soft key"));
        // A key with a popup opens it as soon as it is pressed; a plain key
        // sends its command once it is let go over the key.
        connect(button, &QAbstractButton::pressed, this, [this, key] {
            if (m_model.keys[key].dropDown) {
                PressKey(key);
            } else {
                m_pressedKey = key;
                update();
            }
        });
        connect(button, &QAbstractButton::released, this, [this, key] {
            if (!m_model.keys[key].dropDown && m_pressedKey == key) {
                m_pressedKey = -1;
                update();
            }
        });
        // A click without a press first (an accessibility tool's action) opens
        // the popup too.
        connect(button, &QAbstractButton::clicked, this, [this, key] {
            if (!m_model.keys[key].dropDown || !OpenPopup())
                PressKey(key);
        });
        m_keys[key] = button;
    }
    PlaceKeys();
}

SoftKeyBar::~SoftKeyBar() {
    delete m_popup;
    for (QPointer<QMenu>& menu : m_retired)
        delete menu.data();
}

void SoftKeyBar::RetirePopup() {
    if (!m_popup)
        return;
    m_popup->close();
    m_retired.emplace_back(m_popup);
    m_popup = nullptr;
    if (m_dispatching == 0)
        DeleteRetiredPopups();
}

void SoftKeyBar::DeleteRetiredPopups() {
    // Deleted at once rather than later, so that no deletion is left pending
    // for the loop of a message box that a later command opens.
    for (QPointer<QMenu>& menu : m_retired)
        delete menu.data();
    m_retired.clear();
}

void SoftKeyBar::SetCommandHandler(std::function<void(int)> handler) {
    m_handler = std::move(handler);
}

void SoftKeyBar::Apply(const MenuBarModel& model) {
    RetirePopup();
    m_model = model;
    m_pressedKey = -1;
    PlaceKeys();
    update();
}

void SoftKeyBar::PlaceKeys() {
    for (int key = 0; key < 2; ++key) {
        SoftKeyButton* button = m_keys[key];
        const SoftKey& softKey = m_model.keys[key];
        button->setText(softKey.text);
        button->setGeometry(KeyRect(key));
        button->setVisible(softKey.visible);
    }
}

void SoftKeyBar::resizeEvent(QResizeEvent*) {
    PlaceKeys();
}

void SoftKeyBar::UpdateIconDescription() {
    QStringList shown;
    for (const auto& [owner, image] : m_icons)
        shown << StatusIconName(image);
    setAccessibleDescription(shown.join(QStringLiteral(", ")));
}

QRect SoftKeyBar::KeyRect(int key) const {
    if (key < 0 || key > 1 || !m_model.keys[key].visible)
        return {};
    const int w = std::clamp(m_model.keys[key].width, 0, width());
    return key == 0 ? QRect(0, 0, w, height()) : QRect(width() - w, 0, w, height());
}

QMenu* SoftKeyBar::BuildPopup(const SoftKey& key) {
    auto* menu = new QMenu(this);
    QFont popupFont = font();
    popupFont.setBold(false);
    popupFont.setPixelSize(13);
    menu->setFont(popupFont);
    // Compact lines, as on the handheld, so that the longest popup fits the screen.
    menu->setStyleSheet(
        "QMenu { padding: 2px; }"
        "QMenu::item { padding: 1px 10px 1px 10px; }"
        "QMenu::item:selected { background: rgb(40, 90, 200); color: white; }"
        "QMenu::item:disabled { color: gray; }"
        "QMenu::separator { height: 1px; margin: 2px 4px; background: gray; }");
    for (const MenuItem& item : key.popup) {
        if (item.separator) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(item.text);
        action->setEnabled(!item.greyed);
        const int command = item.command;
        connect(action, &QAction::triggered, this, [this, command] {
            if (!m_handler)
                return;
            ++m_dispatching;
            m_handler(command);
            // The menu whose action this is may be among them: its code goes
            // on after this returns, so it goes later.
            if (--m_dispatching == 0) {
                for (QPointer<QMenu>& menu : m_retired)
                    if (menu)
                        menu->deleteLater();
                m_retired.clear();
            }
        });
    }
    connect(menu, &QMenu::aboutToHide, this, [this] {
        m_pressedKey = -1;
        update();
    });
    return menu;
}

void SoftKeyBar::PressKey(int key) {
    if (key < 0 || key > 1 || !m_model.keys[key].visible)
        return;
    const SoftKey& softKey = m_model.keys[key];
    if (!softKey.dropDown) {
        if (m_handler)
            m_handler(key == 0 ? kFirstKeyCommand : kSecondKeyCommand);
        return;
    }
    RetirePopup();
    m_popup = BuildPopup(softKey);
    m_pressedKey = key;
    update();
    // The popup opens upwards from the key, kept inside the screen.
    const QRect keyRect = KeyRect(key);
    const QSize size = m_popup->sizeHint();
    QPoint topLeft = mapToGlobal(
        QPoint(key == 0 ? keyRect.left() : keyRect.right() + 1 - size.width(), -size.height()));
    m_popup->popup(topLeft);
}

QMenu* SoftKeyBar::PopupOf(int key) const {
    return key == m_pressedKey ? OpenPopup() : nullptr;
}

QMenu* SoftKeyBar::OpenPopup() const {
    return m_popup && m_popup->isVisible() ? m_popup : nullptr;
}

void SoftKeyBar::SetStatusIcon(int owner, int image) {
    if (image < 1 || image >= kStatusIconCount) {
        RemoveStatusIcon(owner);
        return;
    }
    m_icons[owner] = image;
    UpdateIconDescription();
    update();
}

void SoftKeyBar::RemoveStatusIcon(int owner) {
    if (m_icons.erase(owner)) {
        UpdateIconDescription();
        update();
    }
}

int SoftKeyBar::StatusIcon(int owner) const {
    auto it = m_icons.find(owner);
    return it == m_icons.end() ? 0 : it->second;
}

void SoftKeyBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, kBarTop);
    gradient.setColorAt(1, kBarBottom);
    p.fillRect(rect(), gradient);
    p.setPen(QColor(150, 160, 200));
    p.drawLine(0, 0, width(), 0);

    for (int key = 0; key < 2; ++key) {
        const QRect r = KeyRect(key);
        if (r.isEmpty())
            continue;
        if (key == m_pressedKey)
            p.fillRect(r.adjusted(1, 2, -1, -1), kPressed);
        p.setPen(Qt::white);
        QString text = m_model.keys[key].text;
        text = fontMetrics().elidedText(text, Qt::ElideRight, r.width() - 4);
        p.drawText(r, Qt::AlignCenter, text);
    }
    // Status icons sit in the middle, in the order of their owners.
    const int iconTop = (height() - kStatusIconSize) / 2;
    int x = (width() - int(m_icons.size()) * (kStatusIconSize + 4) + 4) / 2;
    for (const auto& [owner, image] : m_icons) {
        p.drawPixmap(x, iconTop, StatusIconImage(image, devicePixelRatioF()));
        x += kStatusIconSize + 4;
    }
}

}  // namespace qarn::platform

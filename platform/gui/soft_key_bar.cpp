#include "platform/gui/soft_key_bar.h"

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

SoftKeyBar::SoftKeyBar(QWidget* parent) : QWidget(parent) {
    QFont font("DejaVu Sans");
    font.setPixelSize(12);
    font.setBold(true);
    setFont(font);
    m_model.keys[0].visible = false;
    m_model.keys[1].visible = false;
}

SoftKeyBar::~SoftKeyBar() {
    delete m_popup;
}

void SoftKeyBar::SetCommandHandler(std::function<void(int)> handler) {
    m_handler = std::move(handler);
}

void SoftKeyBar::Apply(const MenuBarModel& model) {
    if (m_popup) {
        m_popup->close();
        m_popup->deleteLater();
        m_popup = nullptr;
    }
    m_model = model;
    m_pressedKey = -1;
    update();
}

QRect SoftKeyBar::KeyRect(int key) const {
    if (key < 0 || key > 1 || !m_model.keys[key].visible)
        return {};
    const int w = std::clamp(m_model.keys[key].width, 0, width());
    return key == 0 ? QRect(0, 0, w, height()) : QRect(width() - w, 0, w, height());
}

int SoftKeyBar::KeyAt(const QPoint& point) const {
    for (int key = 0; key < 2; ++key)
        if (KeyRect(key).contains(point))
            return key;
    return -1;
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
            if (m_handler)
                m_handler(command);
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
    if (m_popup) {
        m_popup->close();
        m_popup->deleteLater();
    }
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

QMenu* SoftKeyBar::OpenPopup() const {
    return m_popup && m_popup->isVisible() ? m_popup : nullptr;
}

void SoftKeyBar::SetStatusIcon(int owner, int image) {
    if (image < 1 || image >= kStatusIconCount) {
        RemoveStatusIcon(owner);
        return;
    }
    m_icons[owner] = image;
    update();
}

void SoftKeyBar::RemoveStatusIcon(int owner) {
    if (m_icons.erase(owner))
        update();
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

void SoftKeyBar::mousePressEvent(QMouseEvent* event) {
    const int key = KeyAt(event->position().toPoint());
    if (key < 0)
        return;
    if (m_model.keys[key].dropDown) {
        PressKey(key);
    } else {
        m_pressedKey = key;
        update();
    }
}

void SoftKeyBar::mouseReleaseEvent(QMouseEvent* event) {
    const int pressed = m_pressedKey;
    if (pressed < 0 || m_model.keys[pressed].dropDown)
        return;
    m_pressedKey = -1;
    update();
    if (KeyAt(event->position().toPoint()) == pressed)
        PressKey(pressed);
}

}  // namespace qarn::platform

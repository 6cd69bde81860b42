/*
 * Paints and drives the widgets that the control builder creates. The wrapping button, check box
 * and radio button let the style draw everything but the text and then share one routine that
 * draws the text with word wrap. The spin control acts on its buddy directly, while the graph
 * control leaves its painting to a supplied function and turns mouse presses into messages for the
 * main window.
 */
#include "ui/kit/control_widgets.h"

#include <QAccessibleWidget>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/gui/main_window.h"

namespace qarn::kit {

namespace {

// Accessibility tools see a graph as a chart, named by its control's text.
QAccessibleInterface* GraphAccessible(const QString& className, QObject* object) {
    // A null answer tells Qt to go on to its other factories, so widgets of other classes keep
    // their usual interface.
    if (className != QLatin1String(GraphControl::staticMetaObject.className()) ||
        !object->isWidgetType())
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    return new QAccessibleWidget(widget, QAccessible::Chart, widget->accessibleName());
}

// Draws the control without its text, then the text wrapped into the
// control's contents rectangle.
void PaintWrapped(QWidget* widget, QStyleOptionButton& option, QStyle::ControlElement element,
                  QStyle::SubElement contents, QPalette::ColorRole role, Qt::Alignment alignment) {
    const QString text = option.text;
    // Left in the option, the text would also be drawn by the style, on one line beneath the
    // wrapped one.
    option.text.clear();
    QStylePainter painter(widget);
    painter.drawControl(element, option);
    QRect area = widget->style()->subElementRect(contents, &option, widget);
    // A push button uses nearly its whole face instead of the style's contents rectangle: a button
    // of 100 by 30 pixels gets a text area of 94 by 28.
    if (element == QStyle::CE_PushButton)
        area = widget->rect().adjusted(3, 1, -3, -1);
    painter.setFont(widget->font());
    const QPalette::ColorGroup group = widget->isEnabled() ? QPalette::Active : QPalette::Disabled;
    painter.setPen(option.palette.color(group, role));
    painter.drawText(area, int(alignment | Qt::AlignVCenter) | Qt::TextWordWrap, text);
}

}  // namespace

WrappingButton::WrappingButton(Qt::Alignment alignment, QWidget* parent)
    : QPushButton(parent), m_alignment(alignment) {}

void WrappingButton::paintEvent(QPaintEvent*) {
    QStyleOptionButton option;
    initStyleOption(&option);
    PaintWrapped(this, option, QStyle::CE_PushButton, QStyle::SE_PushButtonContents,
                 QPalette::ButtonText, m_alignment);
}

WrappingCheckBox::WrappingCheckBox(QWidget* parent) : QCheckBox(parent) {}

void WrappingCheckBox::paintEvent(QPaintEvent*) {
    QStyleOptionButton option;
    initStyleOption(&option);
    PaintWrapped(this, option, QStyle::CE_CheckBox, QStyle::SE_CheckBoxContents,
                 QPalette::WindowText, Qt::AlignLeft);
}

bool WrappingCheckBox::hitButton(const QPoint& pos) const {
    return rect().contains(pos);
}

WrappingRadioButton::WrappingRadioButton(QWidget* parent) : QRadioButton(parent) {}

bool WrappingRadioButton::hitButton(const QPoint& pos) const {
    return rect().contains(pos);
}

void WrappingRadioButton::paintEvent(QPaintEvent*) {
    QStyleOptionButton option;
    initStyleOption(&option);
    PaintWrapped(this, option, QStyle::CE_RadioButton, QStyle::SE_RadioButtonContents,
                 QPalette::WindowText, Qt::AlignLeft);
}

SpinControl::SpinControl(QWidget* buddy, int largest, QWidget* parent)
    : QWidget(parent), m_buddy(buddy), m_largest(largest) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The layout stacks from the top, so the first pass makes the upper arrow, with delta -1.
    for (int delta : {-1, 1}) {
        auto* arrow = new QToolButton(this);
        arrow->setArrowType(delta < 0 ? Qt::UpArrow : Qt::DownArrow);
        arrow->setAccessibleName(delta < 0 ? QStringLiteral("Up") : QStringLiteral("Down"));
        arrow->setAutoRepeat(true);
        // A tap on an arrow leaves the focus where it was.
        arrow->setFocusPolicy(Qt::NoFocus);
        arrow->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        layout->addWidget(arrow);
        // Up moves to the line above, or to the larger number.
        connect(arrow, &QToolButton::clicked, this, [this, delta] { Step(delta); });
    }
    Attach();
}

// Works in the coordinates of the common parent. QRect::right() is the last column inside, so a
// buddy at x 10 with width 50 has right() 59 and the arrows start at 60. Does nothing once the
// buddy is deleted, as the QPointer is then null.
void SpinControl::Attach() {
    if (!m_buddy)
        return;
    const QRect buddy = m_buddy->geometry();
    setGeometry(buddy.right() + 1, buddy.top(), kWidth, buddy.height());
    raise();
}

// The sign works in opposite ways: -1 lowers a list's row but raises an edit's number.
void SpinControl::Step(int delta) {
    if (auto* list = qobject_cast<QListWidget*>(m_buddy.data())) {
        if (list->count() == 0)
            return;
        // With no current row the starting value is -1, and both arrows then lead to row 0.
        const int row = std::clamp(list->currentRow() + delta, 0, list->count() - 1);
        list->setCurrentRow(row);
    } else if (auto* edit = qobject_cast<QLineEdit*>(m_buddy.data())) {
        // A largest value of zero or less means 100.
        const int largest = m_largest > 0 ? m_largest : 100;
        // Text that is not a number reads as 0, so Up gives 1 and Down stays at 0. With a largest
        // value of 20, Up from 20 stays at 20.
        const int value = std::clamp(edit->text().toInt() - delta, 0, largest);
        edit->setText(QString::number(value));
    }
}

GraphControl::GraphControl(GraphPainter painter, QWidget* parent)
    : QWidget(parent), m_painter(std::move(painter)) {
    // Qt keeps the factories for the life of the application; one is enough.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(GraphAccessible);
        return true;
    }();
    (void)factoryInstalled;
}

void GraphControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Without auto-fill the background is left to the painter function; an empty function draws
    // nothing.
    if (autoFillBackground())
        painter.fillRect(rect(), palette().window());
    if (m_painter)
        m_painter(painter, *this);
}

void GraphControl::mousePressEvent(QMouseEvent* event) {
    // A tap on a graph is a tap on the screen, in client-area pixels.
    platform::MainWindow* window = platform::MainWindowOf(this);
    if (!window)
        return;
    // The event's position is relative to the graph: for a graph placed at (20, 40) in the client
    // area, a press at (5, 5) is reported as (25, 45).
    const QPoint point = mapTo(window->Client(), event->position().toPoint());
    window->Dispatch({.kind = platform::MessageKind::Tap, .point = point});
}

}  // namespace qarn::kit

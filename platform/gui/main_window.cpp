/*
 * Builds the fixed-size window and turns what happens to it into Message values for a single
 * dispatcher: painting, taps, keys, scrolling, timers, soft-key commands and closing. The
 * dispatcher's answer steers what follows, since a message it does not handle gets the default
 * treatment, such as a white background or Qt's own key handling. Scrolling works the other way
 * round from a plain Qt bar: the bar only reports a wish, and m_scrollPosition, changed through
 * SetScrollPosition, is what counts. DestroyWindow ends it all once and posts the application's
 * quit.
 */
#include "platform/gui/main_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/gui/soft_key_bar.h"

namespace qarn::platform {

ClientArea::ClientArea(QWidget* parent) : QWidget(parent) {
    setObjectName("ClientArea");
    setAccessibleName(QStringLiteral("Screen"));
    setFixedSize(kScreenWidth, kClientHeight);
    setFocusPolicy(Qt::ClickFocus);
}

void ClientArea::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The painter lives only for this call, so a dispatcher must not keep the pointer from the
    // message.
    Message message{.kind = MessageKind::Paint, .painter = &painter};
    MainWindow* window = MainWindowOf(this);
    if (!window || !window->Dispatch(message))
        painter.fillRect(rect(), Qt::white);
}

void ClientArea::mousePressEvent(QMouseEvent* event) {
    if (MainWindow* window = MainWindowOf(this))
        window->Dispatch({.kind = MessageKind::Tap, .point = event->position().toPoint()});
}

void ClientArea::wheelEvent(QWheelEvent* event) {
    MainWindow* window = MainWindowOf(this);
    // A purely horizontal wheel movement has a y of 0 and is no line step.
    if (!window || !window->ScrollBarVisible() || event->angleDelta().y() == 0)
        return;
    // One wheel event is one line, however large its delta. The message carries the present
    // position, not a target; the dispatcher has to do the moving.
    const int code = event->angleDelta().y() > 0 ? kScrollLineUp : kScrollLineDown;
    window->Dispatch(
        {.kind = MessageKind::VerticalScroll, .id = code, .position = window->ScrollPosition()});
}

MainWindow::MainWindow(const QString& title, QWidget* parent) : QWidget(parent) {
    setObjectName(kClassName);
    setWindowTitle(title);
    // Closing must not delete the object: its lifetime stays with whoever created it, who may hold
    // it on the stack.
    setAttribute(Qt::WA_DeleteOnClose, false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_client = new ClientArea(this);
    m_menuBar = new SoftKeyBar(this);
    m_menuBar->setObjectName("MenuBar");
    m_menuBar->setFixedSize(kScreenWidth, kMenuBarHeight);
    layout->addWidget(m_client);
    layout->addWidget(m_menuBar);
    setFixedSize(kScreenWidth, kClientHeight + kMenuBarHeight);

    // A child of the client area and outside any layout: it lies over the right edge, from x = 240
    // - 13 = 227, and takes no width from the area itself.
    m_scrollBar = new QScrollBar(Qt::Vertical, m_client);
    m_scrollBar->setObjectName("ClientScrollBar");
    m_scrollBar->setGeometry(kScreenWidth - kScrollBarWidth, 0, kScrollBarWidth, kClientHeight);
    m_scrollBar->setRange(0, 0);
    m_scrollBar->setSingleStep(10);
    m_scrollBar->setPageStep(10);
    m_scrollBar->hide();
    connect(m_scrollBar, &QScrollBar::actionTriggered, this, &MainWindow::OnScrollAction);
    // Letting go of the thumb is no slider action, so OnScrollAction does not see it and it is
    // reported here. Afterwards the thumb goes to the position the dispatcher has settled on.
    connect(m_scrollBar, &QScrollBar::sliderReleased, this, [this] {
        Dispatch({.kind = MessageKind::VerticalScroll,
                  .id = kScrollThumbPosition,
                  .position = m_scrollBar->sliderPosition()});
        m_scrollBar->setSliderPosition(m_scrollPosition);
    });

    m_menuBar->SetCommandHandler(
        [this](int command) { Dispatch({.kind = MessageKind::Command, .id = command}); });
}

MainWindow::~MainWindow() = default;

void MainWindow::SetDispatcher(Dispatcher dispatcher) {
    m_dispatcher = std::move(dispatcher);
}

// False means not handled, and that is also the answer while no dispatcher is set; callers then
// fall back on their default.
bool MainWindow::Dispatch(const Message& message) {
    return m_dispatcher ? m_dispatcher(message) : false;
}

void MainWindow::Create() {
    Dispatch({.kind = MessageKind::Create});
}

// Safe to call repeatedly, also from within the Destroy message: the flag is set before anything
// is sent, so a nested call returns at once. The timers stop first, so that those running do not
// tick into screens being taken down. The quit is queued to let the current handler return before
// the event loop ends.
void MainWindow::DestroyWindow() {
    if (m_destroyed)
        return;
    m_destroyed = true;
    for (auto& [id, timer] : m_timers)
        timer->stop();
    Dispatch({.kind = MessageKind::Destroy});
    hide();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
}

QWidget* MainWindow::Client() const {
    return m_client;
}

void MainWindow::StartTimer(int id, int milliseconds) {
    // The first use of an identifier creates an empty entry. Later starts reuse the timer with the
    // new interval; a second connect would deliver each tick twice.
    std::unique_ptr<QTimer>& timer = m_timers[id];
    if (!timer) {
        timer = std::make_unique<QTimer>();
        connect(timer.get(), &QTimer::timeout, this,
                [this, id] { Dispatch({.kind = MessageKind::Timer, .id = id}); });
    }
    // A negative time counts as 0, with which a QTimer fires whenever the event loop has nothing
    // else to do.
    timer->start(std::max(0, milliseconds));
}

void MainWindow::StopTimer(int id) {
    auto it = m_timers.find(id);
    // The timer is stopped but kept in the map, so a tick's handler can stop its own timer without
    // deleting the object that is still emitting.
    if (it != m_timers.end())
        it->second->stop();
}

bool MainWindow::TimerActive(int id) const {
    auto it = m_timers.find(id);
    return it != m_timers.end() && it->second->isActive();
}

// The request is queued, so the control may be gone when it is delivered. The QPointer turns null
// then, and `hadControl` tells that case from a request made without a control, which must still
// go out.
void MainWindow::PostRedraw(QWidget* control) {
    QPointer<QWidget> target(control);
    const bool hadControl = control != nullptr;
    QMetaObject::invokeMethod(
        this,
        [this, target, hadControl] {
            // A control destroyed since the request was posted is not redrawn.
            if (hadControl && !target)
                return;
            Dispatch({.kind = MessageKind::Redraw, .id = kRedrawRequest, .control = target.data()});
        },
        Qt::QueuedConnection);
}

void MainWindow::ColourControl(QWidget* control) {
    if (!control)
        return;
    // The dispatcher fills this in through the pointer in the message; when it does not handle the
    // message, the control's palette stays as it is.
    ControlColours answer;
    if (!Dispatch({.kind = MessageKind::ControlColour, .control = control, .colours = &answer}))
        return;
    QPalette palette = control->palette();
    if (answer.brush) {
        palette.setBrush(QPalette::Window, *answer.brush);
        palette.setBrush(QPalette::Base, *answer.brush);
        palette.setBrush(QPalette::Button, *answer.brush);
        control->setAutoFillBackground(true);
    }
    if (answer.background) {
        // A background colour overrides the brush for Base only. Window takes the colour just when
        // there is no brush, so with both given the brush stays behind the control.
        palette.setColor(QPalette::Base, *answer.background);
        if (!answer.brush) {
            palette.setColor(QPalette::Window, *answer.background);
            control->setAutoFillBackground(true);
        }
    }
    // Without a text colour the control goes back to its parent's, so that an
    // alarm colour does not stay once the alarm is over.
    const QPalette inherited =
        control->parentWidget() ? control->parentWidget()->palette() : palette;
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(role, answer.text ? *answer.text : inherited.color(role));
    // Setting a palette sends change events and repaints, which an unchanged one need not cause.
    if (palette != control->palette())
        control->setPalette(palette);
}

void MainWindow::ColourControls() {
    // The search goes through all levels below the client area, so it also finds the inner widgets
    // of composite controls; the property picks out those that are to be coloured.
    for (QWidget* child : m_client->findChildren<QWidget*>()) {
        if (child != m_scrollBar && child->property("qarnControl").isValid())
            ColourControl(child);
    }
}

// The range is set before the position, because SetScrollPosition limits to the bar's maximum.
// Shrinking the range thus pulls the position along: at 25, a new maximum of 10 gives 10. The bar
// is raised since controls created after it would otherwise cover it.
void MainWindow::SetScrollRange(int maximum) {
    maximum = std::max(0, maximum);
    m_scrollBar->setRange(0, maximum);
    m_scrollBar->setVisible(maximum > 0);
    if (maximum > 0)
        m_scrollBar->raise();
    SetScrollPosition(std::min(m_scrollPosition, maximum));
}

int MainWindow::ScrollMaximum() const {
    return m_scrollBar->maximum();
}

int MainWindow::ScrollPosition() const {
    return m_scrollPosition;
}

void MainWindow::SetScrollPosition(int position) {
    m_scrollPosition = std::clamp(position, 0, m_scrollBar->maximum());
    // Keeps the bar from announcing a value that came from the program and not from the user.
    const QSignalBlocker blocker(m_scrollBar);
    m_scrollBar->setValue(m_scrollPosition);
}

bool MainWindow::ScrollBarVisible() const {
    // Asks for the bar's own state: isVisible() would be false for as long as the window itself is
    // not shown.
    return !m_scrollBar->isHidden();
}

// Qt has already moved the slider position when it reports an action, but not yet the value. A
// line step from 0 therefore sends position 10; if the dispatcher leaves m_scrollPosition at 0,
// the slider is put back to 0 and the value never changes. Actions without a code here, such as a
// jump to either end, send nothing.
void MainWindow::OnScrollAction(int action) {
    int code = -1;
    switch (action) {
        case QAbstractSlider::SliderSingleStepAdd:
            code = kScrollLineDown;
            break;
        case QAbstractSlider::SliderSingleStepSub:
            code = kScrollLineUp;
            break;
        case QAbstractSlider::SliderPageStepAdd:
            code = kScrollPageDown;
            break;
        case QAbstractSlider::SliderPageStepSub:
            code = kScrollPageUp;
            break;
        case QAbstractSlider::SliderMove:
            code = kScrollThumbTrack;
            break;
        default:
            break;
    }
    if (code < 0)
        return;
    Dispatch({.kind = MessageKind::VerticalScroll,
              .id = code,
              .position = m_scrollBar->sliderPosition()});
    // The handler decides the position; the bar follows it.
    m_scrollBar->setSliderPosition(m_scrollPosition);
}

void MainWindow::RaiseToFront() {
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    const int key = VirtualKey(event->key());
    if (key && Dispatch({.kind = MessageKind::KeyDown, .id = key}))
        return;
    QWidget::keyPressEvent(event);
}

void MainWindow::keyReleaseEvent(QKeyEvent* event) {
    const int key = VirtualKey(event->key());
    // A held key makes Qt send releases between the repeated presses. Only the real one counts as
    // KeyUp, while the repeated presses do reach the dispatcher as KeyDown.
    if (key && !event->isAutoRepeat() && Dispatch({.kind = MessageKind::KeyUp, .id = key}))
        return;
    QWidget::keyReleaseEvent(event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // The desktop's close button asks the screens like the Exit command does;
    // they destroy the window themselves when the answer is yes.
    if (!m_destroyed && Dispatch({.kind = MessageKind::Close})) {
        event->ignore();
        return;
    }
    DestroyWindow();
    event->accept();
}

MainWindow* MainWindowOf(const QWidget* widget) {
    // window() gives the topmost ancestor, so a widget inside a separate dialog yields null even
    // if the main window is the dialog's parent.
    return widget ? qobject_cast<MainWindow*>(widget->window()) : nullptr;
}

int VirtualKey(int qtKey) {
    switch (qtKey) {
        case Qt::Key_Backspace:
            return kKeyBack;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return kKeyReturn;
        case Qt::Key_Escape:
            return kKeyEscape;
        case Qt::Key_Space:
            return kKeySpace;
        case Qt::Key_Left:
            return kKeyLeft;
        case Qt::Key_Up:
            return kKeyUp;
        case Qt::Key_Right:
            return kKeyRight;
        case Qt::Key_Down:
            return kKeyDown;
        default:
            break;
    }
    if ((qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) || (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z))
        return qtKey;  // Qt's codes of these keys are their ASCII codes
    return 0;
}

}  // namespace qarn::platform

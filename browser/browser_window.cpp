/*
 * Shows a form that may be taller than the screen in a fixed client area and passes the user's
 * actions on as callbacks. The scroll bar's value is the one record of the scroll position: keys,
 * the wheel, focus changes and callers set it through ScrollTo, and its valueChanged signal moves
 * the canvas and informs the scroll handler. Soft keys, Escape and a desktop close meet in
 * Command, which hands them to a single handler. An event whose handler is unset is dropped.
 */
#include "browser/browser_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "browser/action_menu.h"
#include "platform/gui/handheld_font.h"
#include "platform/gui/main_window.h"
#include "platform/gui/soft_key_bar.h"

namespace qarn::browser {

namespace {

constexpr int kScrollLine = 10;
constexpr int kScrollSlack = 50;

}  // namespace

QFont BrowserFont() {
    // "Tahoma", height 18, normal weight.
    return platform::FontOfHeight(18, 400);
}

BrowserWindow::BrowserWindow(QWidget* mainWindow) : QDialog(mainWindow) {
    setObjectName(QStringLiteral("SentravixBrowser"));
    setWindowTitle(QString::fromLatin1(kBrowserCaption));
    setModal(true);
    setFixedSize(platform::kScreenWidth, platform::kClientHeight + platform::kMenuBarHeight);
    if (mainWindow != nullptr) {
        move(mainWindow->geometry().topLeft());
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    client_ = new QWidget(this);
    client_->setObjectName(QStringLiteral("BrowserClient"));
    client_->setFixedSize(platform::kScreenWidth, platform::kClientHeight);
    client_->setAutoFillBackground(true);
    menuBar_ = new platform::SoftKeyBar(this);
    menuBar_->setObjectName(QStringLiteral("BrowserMenuBar"));
    menuBar_->setFixedSize(platform::kScreenWidth, platform::kMenuBarHeight);
    layout->addWidget(client_);
    layout->addWidget(menuBar_);

    // The canvas stays out of any layout, because a layout would put it back in place after the
    // scroll handler has moved it.
    canvas_ = new QWidget(client_);
    canvas_->setObjectName(QStringLiteral("BrowserForm"));
    canvas_->setFont(BrowserFont());
    canvas_->setGeometry(0, 0, platform::kScreenWidth - platform::kScrollBarWidth,
                         platform::kClientHeight);

    scrollBar_ = new QScrollBar(Qt::Vertical, client_);
    scrollBar_->setObjectName(QStringLiteral("BrowserScrollBar"));
    // Without this a click on the bar could take the focus from the edit field being typed in.
    scrollBar_->setFocusPolicy(Qt::NoFocus);
    scrollBar_->setGeometry(platform::kScreenWidth - platform::kScrollBarWidth, 0,
                            platform::kScrollBarWidth, platform::kClientHeight);
    scrollBar_->setSingleStep(kScrollLine);
    scrollBar_->setPageStep(platform::kClientHeight);
    scrollBar_->setRange(0, 0);
    connect(scrollBar_, &QScrollBar::valueChanged, canvas_, [this](int position) {
        canvas_->move(0, -position);
        if (scrollHandler_) {
            scrollHandler_(position);
        }
    });

    reloadTimer_ = new QTimer(this);
    reloadTimer_->setSingleShot(true);
    connect(reloadTimer_, &QTimer::timeout, this, [this] {
        if (reloadHandler_) {
            reloadHandler_();
        }
    });
    // Only the first key's command is translated; popup items and the other key arrive with their
    // own numbers.
    menuBar_->SetCommandHandler([this](int command) {
        Command(command == platform::kFirstKeyCommand ? kCommandOk : command);
    });
    // The signal covers the whole application, so ShowFocused has to sort out widgets that are not
    // on the canvas.
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget*, QWidget* now) { ShowFocused(now); });
}

BrowserWindow::~BrowserWindow() = default;

void BrowserWindow::SetCommandHandler(std::function<void(int)> handler) {
    commandHandler_ = std::move(handler);
}

void BrowserWindow::SetReloadHandler(std::function<void()> handler) {
    reloadHandler_ = std::move(handler);
}

void BrowserWindow::SetScrollHandler(std::function<void(int)> handler) {
    scrollHandler_ = std::move(handler);
}

void BrowserWindow::Command(int command) {
    if (commandHandler_) {
        commandHandler_(command);
    }
}

void BrowserWindow::SetMenu(const platform::MenuBarModel& model) {
    menuBar_->Apply(model);
}

void BrowserWindow::SetFormHeight(int height) {
    // The slack is added before the clamp, so a form 20 pixels shorter than the client area still
    // scrolls by 30, on a canvas 30 pixels taller than that area.
    const int maximum = std::max(0, height - platform::kClientHeight + kScrollSlack);
    canvas_->resize(canvas_->width(), std::max(platform::kClientHeight, height + kScrollSlack));
    scrollBar_->setRange(0, maximum);
    // A value that is already 0 emits no valueChanged, so the scroll handler is not called then;
    // it cannot be relied on to announce a new form.
    scrollBar_->setValue(0);
    canvas_->move(0, 0);
}

// The scroll bar clamps the value to its range, which lets callers pass positions below 0 or past
// the end.
void BrowserWindow::ScrollTo(int position) {
    scrollBar_->setValue(position);
}

int BrowserWindow::ScrollPosition() const {
    return scrollBar_->value();
}

void BrowserWindow::ShowFocused(QWidget* focused) {
    if (focused == nullptr || !canvas_->isAncestorOf(focused)) {
        return;
    }
    // Mapped to the canvas, the rectangle is in form coordinates and compares directly with the
    // scroll position. At position 100, a control whose top is at 95 scrolls the form to 85,
    // leaving one scroll line of margin.
    const QRect area(focused->mapTo(canvas_, QPoint(0, 0)), focused->size());
    const int position = scrollBar_->value();
    if (area.top() < position) {
        ScrollTo(area.top() - kScrollLine);
    } else if (area.bottom() > position + platform::kClientHeight) {
        ScrollTo(area.bottom() - platform::kClientHeight + kScrollLine);
    }
}

void BrowserWindow::StartReload(int seconds) {
    // Starting a running timer restarts it, so only the latest delay counts.
    reloadTimer_->start(seconds * 1000);
}

void BrowserWindow::StopReload() {
    reloadTimer_->stop();
}

bool BrowserWindow::ReloadActive() const {
    return reloadTimer_->isActive();
}

void BrowserWindow::ShowCaption(const QString& caption) {
    setWindowTitle(caption);
}

void BrowserWindow::RestoreCaption() {
    setWindowTitle(QString::fromLatin1(kBrowserCaption));
}

void BrowserWindow::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        // Escape must not reach QDialog, which would reject and hide the dialog without asking the
        // handler.
        case Qt::Key_Escape:
            Command(kCommandExit);
            return;
        case Qt::Key_PageUp:
            ScrollTo(ScrollPosition() - platform::kClientHeight);
            return;
        case Qt::Key_PageDown:
            ScrollTo(ScrollPosition() + platform::kClientHeight);
            return;
        default:
            QDialog::keyPressEvent(event);
    }
}

void BrowserWindow::closeEvent(QCloseEvent* event) {
    // The session closes the window with done(); the desktop's close is Exit.
    if (!isVisible()) {
        event->accept();
        return;
    }
    // A visible window refuses the close and stays up until the command handler ends it.
    event->ignore();
    Command(kCommandExit);
}

void BrowserWindow::wheelEvent(QWheelEvent* event) {
    // Only the sign counts: a delta of 120 or 240 moves up by the same 10 pixels, and a purely
    // horizontal turn moves nothing.
    const int delta = event->angleDelta().y();
    if (delta != 0) {
        ScrollTo(ScrollPosition() + (delta > 0 ? -kScrollLine : kScrollLine));
    }
    event->accept();
}

}  // namespace qarn::browser

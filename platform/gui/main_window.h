#pragma once

// The program's one top-level window: the client area of the handheld's
// portrait screen with its vertical scroll bar, and the soft-key menu bar
// under it. Everything the screens see of the window goes through here:
// messages to the dispatcher, timers by identifier, the scroll bar, colours.
// All sizes are handheld pixels; the zoom is the Qt scale factor.

#include <QWidget>
#include <map>
#include <memory>

#include "platform/gui/message.h"

class QScrollBar;
class QTimer;

namespace qarn::platform {

class SoftKeyBar;

// The handheld's screen: 240x320, less the title bar and the menu bar.
constexpr int kScreenWidth = 240;
constexpr int kClientHeight = 268;
constexpr int kMenuBarHeight = 26;
constexpr int kScrollBarWidth = 13;

class ClientArea : public QWidget {
    Q_OBJECT
  public:
    explicit ClientArea(QWidget* parent);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
};

class MainWindow : public QWidget {
    Q_OBJECT
  public:
    static constexpr const char* kClassName = "QarnApp";

    explicit MainWindow(const QString& title, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The screen machine's window procedure; messages before it is set are not handled.
    void SetDispatcher(Dispatcher dispatcher);
    bool Dispatch(const Message& message);
    // Sends the creation message (shared objects, first screen, menu bar).
    void Create();
    // Sends the destruction message, hides the window and posts the quit message.
    void DestroyWindow();

    QWidget* Client() const;
    SoftKeyBar* MenuBar() const { return m_menuBar; }

    // Timers by identifier, periodic until stopped; their ticks reach the dispatcher.
    void StartTimer(int id, int milliseconds);
    void StopTimer(int id);
    bool TimerActive(int id) const;

    // Posts the redraw request (user message base + 10); callable from any thread.
    void PostRedraw(QWidget* control = nullptr);

    // Asks the dispatcher for the control's colours and applies them.
    void ColourControl(QWidget* control);
    // The same for every control of the client area.
    void ColourControls();

    // The client area's vertical scroll bar: a maximum of 0 removes it.
    void SetScrollRange(int maximum);
    int ScrollMaximum() const;
    int ScrollPosition() const;
    void SetScrollPosition(int position);
    bool ScrollBarVisible() const;

    // Shows the window in front of the others (a second start asked for it).
    void RaiseToFront();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void OnScrollAction(int action);

    Dispatcher m_dispatcher;
    ClientArea* m_client = nullptr;
    QScrollBar* m_scrollBar = nullptr;
    SoftKeyBar* m_menuBar = nullptr;
    std::map<int, std::unique_ptr<QTimer>> m_timers;
    int m_scrollPosition = 0;
    bool m_destroyed = false;
};

// The main window that holds the widget, or null.
MainWindow* MainWindowOf(const QWidget* widget);

// Virtual key code of a Qt key, as the screens expect it (0 when it has none).
int VirtualKey(int qtKey);

}  // namespace qarn::platform

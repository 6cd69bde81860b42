#pragma once

// The browser window: a modal window of the program's size over its main
// window, with the form's client area and its vertical scroll bar above the
// soft-key bar. The session drives it; the window only shows and reports.

#include <QDialog>
#include <functional>

#include "platform/gui/menu_model.h"

class QScrollBar;
class QTimer;
namespace qarn::platform {
class SoftKeyBar;
}

namespace qarn::browser {

inline constexpr char kBrowserCaption[] = "Sentravix browser";

// The font of every control of the browser.
QFont BrowserFont();

class BrowserWindow : public QDialog {
  public:
    explicit BrowserWindow(QWidget* mainWindow);
    ~BrowserWindow() override;

    // Commands of the soft keys and popup items; the left key is kCommandOk,
    // closing the window or Escape is kCommandExit.
    void SetCommandHandler(std::function<void(int command)> handler);
    void SetReloadHandler(std::function<void()> handler);
    // Called with the top of the part of the form in view whenever it moves.
    void SetScrollHandler(std::function<void(int top)> handler);

    // The widget the form's controls are made in, in the browser font.
    QWidget* Canvas() const { return canvas_; }
    platform::SoftKeyBar* MenuBar() const { return menuBar_; }
    QScrollBar* ScrollBar() const { return scrollBar_; }
    void SetMenu(const platform::MenuBarModel& model);

    // The form takes `height` pixels: the scroll range becomes 0 to
    // height - client height + 50, and the form is shown from its top.
    void SetFormHeight(int height);
    void ScrollTo(int position);
    int ScrollPosition() const;

    // The reload timer (timer 1): fires once after `seconds`.
    void StartReload(int seconds);
    void StopReload();
    bool ReloadActive() const;

    // The caption while the browser works, and back to "Sentravix browser".
    void ShowCaption(const QString& caption);
    void RestoreCaption();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

  private:
    void Command(int command);
    void ShowFocused(QWidget* focused);

    QWidget* client_ = nullptr;
    QWidget* canvas_ = nullptr;
    QScrollBar* scrollBar_ = nullptr;
    platform::SoftKeyBar* menuBar_ = nullptr;
    QTimer* reloadTimer_ = nullptr;
    std::function<void(int)> commandHandler_;
    std::function<void()> reloadHandler_;
    std::function<void(int)> scrollHandler_;
};

}  // namespace qarn::browser

#pragma once

// Driving the browser window as a user would, for the tests: the library is
// loaded by path as the program loads it, and its modal window is worked
// through its widgets while StartBrowser runs.

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <deque>
#include <functional>
#include <string>

namespace qarn::browser {

// Steps a user takes while a modal window runs: each waits until `ready`
// holds, then its action is posted (so that a modal loop it opens does not
// hold up the steps after it).
class UserScript {
  public:
    UserScript() {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { Tick(); });
    }

    void Then(std::string what, std::function<bool()> ready, std::function<void()> act) {
        steps_.push_back({std::move(what), std::move(ready), std::move(act)});
        if (!timer_.isActive()) {
            timer_.start();
        }
    }
    bool Done() const { return steps_.empty(); }
    // The step being waited for.
    std::string Pending() const { return steps_.empty() ? "" : steps_.front().what; }

  private:
    struct Step {
        std::string what;
        std::function<bool()> ready;
        std::function<void()> act;
    };

    void Tick() {
        if (steps_.empty()) {
            return;
        }
        if (!steps_.front().ready()) {
            // A step that never comes says which one it is.
            if (++waited_ == kReportAfterTicks) {
                qWarning("still waiting for %s", steps_.front().what.c_str());
            }
            return;
        }
        waited_ = 0;
        std::function<void()> act = std::move(steps_.front().act);
        steps_.pop_front();
        QMetaObject::invokeMethod(&timer_, std::move(act), Qt::QueuedConnection);
    }

    static constexpr int kReportAfterTicks = 1000;

    QTimer timer_;
    std::deque<Step> steps_;
    int waited_ = 0;
};

inline QWidget* VisibleTopLevel(const char* objectName) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->objectName() == QLatin1String(objectName)) {
            return widget;
        }
    }
    return nullptr;
}

inline QWidget* BrowserWindowShown() {
    return VisibleTopLevel("SentravixBrowser");
}

// The open message box, if one is up.
inline QMessageBox* MessageBoxShown() {
    return qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
}

// The form's controls in view, in the order they stand.
inline QList<QWidget*> FormControls() {
    QWidget* window = BrowserWindowShown();
    QWidget* form = window != nullptr ? window->findChild<QWidget*>("BrowserForm") : nullptr;
    QList<QWidget*> controls = form != nullptr
                                   ? form->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)
                                   : QList<QWidget*>();
    std::sort(controls.begin(), controls.end(), [](QWidget* a, QWidget* b) {
        return std::pair(a->y(), a->x()) < std::pair(b->y(), b->x());
    });
    return controls;
}

// Scrolls the form to its end.
inline void ScrollFormToEnd() {
    if (auto* bar = BrowserWindowShown()->findChild<QScrollBar*>("BrowserScrollBar")) {
        bar->setValue(bar->maximum());
    }
}

// The visible text of a control, or its accessible name where it shows none.
inline QString ControlText(QWidget* widget) {
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        return label->text();
    }
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        return button->text();
    }
    return widget->accessibleName();
}

// The first control of the type that shows, or is named by, `text`.
template <typename Widget = QWidget>
Widget* FormControl(const QString& text) {
    for (QWidget* widget : FormControls()) {
        auto* typed = qobject_cast<Widget*>(widget);
        if (typed != nullptr && ControlText(widget) == text) {
            return typed;
        }
    }
    return nullptr;
}

// The edit field named by `title`.
inline QLineEdit* FormEdit(const QString& title) {
    return FormControl<QLineEdit>(title);
}

// Taps a soft key of a bar: 0 the left one, 1 the right one. The keys are
// buttons of their own, as accessibility tools see them.
inline void TapSoftKey(QWidget* bar, int key) {
    QList<QAbstractButton*> keys = bar->findChildren<QAbstractButton*>();
    std::sort(keys.begin(), keys.end(),
              [](QAbstractButton* a, QAbstractButton* b) { return a->x() < b->x(); });
    if (key < keys.size()) {
        keys[key]->click();
    }
}

inline void TapBrowserKey(int key) {
    TapSoftKey(BrowserWindowShown()->findChild<QWidget*>("BrowserMenuBar"), key);
}

inline QMenu* PopupShown() {
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

// The texts of the popup's items, "-" for a separator.
inline QStringList PopupItems(QMenu* menu) {
    QStringList items;
    for (QAction* action : menu->actions()) {
        items << (action->isSeparator() ? QStringLiteral("-") : action->text());
    }
    return items;
}

inline bool ChoosePopupItem(const QString& text) {
    QMenu* menu = PopupShown();
    if (menu == nullptr) {
        return false;
    }
    for (QAction* action : menu->actions()) {
        if (action->text() == text && action->isEnabled()) {
            menu->close();
            action->trigger();
            return true;
        }
    }
    return false;
}

inline void TypeInto(QWidget* edit, const QString& text) {
    edit->setFocus();
    QTest::keyClicks(edit, text);
}

}  // namespace qarn::browser

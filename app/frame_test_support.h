#pragma once

// What the frame's window tests share: message boxes answered by the test,
// soft keys and popup items pressed as a user would, texts of a language.

#include <QAction>
#include <QMenu>
#include <QTemporaryDir>
#include <deque>
#include <functional>
#include <vector>

#include "platform/gui/main_window.h"
#include "platform/gui/message_box.h"
#include "platform/gui/soft_key_bar.h"
#include "platform/gui/test_app.h"
#include "platform/shell/shell_api.h"
#include "state/program_state.h"
#include "ui/frame/services.h"
#include "ui/kit/controls.h"
#include "ui/kit/strings.h"

namespace qarn::app {

// A box the program showed, with the screen that was current meanwhile.
struct ShownBox {
    QString text;
    QString caption;
    uint32_t style = 0;
    int screen = -1;
};

// Answers every box while it lives: the queued answers first, then the
// answer of a box dismissed with Escape. `during` runs while a box is up.
class BoxAnswerer {
  public:
    BoxAnswerer() {
        platform::SetMessageBoxHook(
            [this](const QString& text, const QString& caption, uint32_t style) {
                boxes.push_back({text, caption, style, screen ? screen() : -1});
                if (during)
                    during();
                if (answers.empty())
                    return platform::EscapeAnswer(style);
                const int answer = answers.front();
                answers.pop_front();
                return answer;
            });
    }
    ~BoxAnswerer() { platform::SetMessageBoxHook(nullptr); }

    // The boxes that showed the text.
    int Count(const QString& text) const {
        int count = 0;
        for (const ShownBox& box : boxes)
            count += box.text == text ? 1 : 0;
        return count;
    }

    // Where the boxes are watched: the screen of these services is recorded.
    void Watch(frame::Services& services) {
        screen = [&services] { return services.Screens().CurrentScreen(); };
    }

    std::vector<ShownBox> boxes;
    std::deque<int> answers;
    std::function<void()> during;
    std::function<int()> screen;
};

// A text of the language base.
inline QString TextOf(int base, int id) {
    return kit::LoadString(base, id);
}

// Presses a soft key; true when the key is shown.
inline bool PressSoftKey(platform::MainWindow& window, int key) {
    if (!window.MenuBar()->Model().keys[size_t(key)].visible)
        return false;
    window.MenuBar()->PressKey(key);
    return true;
}

// Opens the key's popup and chooses the item with the text; false when the
// popup does not offer it.
inline bool ChooseFromPopup(platform::MainWindow& window, int key, const QString& text) {
    if (!PressSoftKey(window, key))
        return false;
    QMenu* popup = window.MenuBar()->OpenPopup();
    if (!popup)
        return false;
    for (QAction* action : popup->actions()) {
        if (!action->isSeparator() && action->text() == text && action->isEnabled()) {
            popup->close();
            action->trigger();
            return true;
        }
    }
    popup->close();
    return false;
}

// The texts of the key's popup items.
inline QStringList PopupTexts(platform::MainWindow& window, int key) {
    QStringList texts;
    for (const platform::MenuItem& item : window.MenuBar()->Model().keys[size_t(key)].popup)
        if (!item.separator)
            texts << item.text;
    return texts;
}

}  // namespace qarn::app

/*
 * Turns a handheld style word into a modal Qt message box, and the pressed button back into a
 * handheld answer. Bits 0 to 3 of the style choose the buttons, bits 4 to 7 the icon.
 * ShowMessageBox lets an installed hook answer first; otherwise it builds a box that shrinks
 * itself to its owner's window as it is shown. EscapeAnswer reads the same button bits without
 * opening a box, so its cases have to agree with the last choice listed in ShowMessageBox.
 */
#include "platform/gui/message_box.h"

#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>

#include "platform/shell/shell_api.h"

namespace qarn::platform {

namespace {

MessageBoxHook g_hook;

// A message box no larger than the window it belongs to: Qt sizes a box for
// the screen, which leaves it wider than the handheld's narrow window and,
// with a long text, taller than it. Its text wraps to the window's width.
class FittingMessageBox : public QMessageBox {
  public:
    // The limit is read once, here. Without an owner it is an invalid size, which switches the
    // fitting off.
    FittingMessageBox(Icon icon, const QString& caption, const QString& text, QWidget* owner)
        : QMessageBox(icon, caption, text, NoButton, owner),
          m_limit(owner ? owner->window()->size() : QSize()) {}

  protected:
    bool event(QEvent* event) override {
        // Qt sizes the box for the screen as it shows it and on every layout request.
        const bool handled = QMessageBox::event(event);
        // The base class has already set its own size by now, so Fit has the last word.
        if (event->type() == QEvent::Show || event->type() == QEvent::LayoutRequest)
            Fit();
        return handled;
    }

  private:
    void Fit() {
        if (!m_limit.isValid() || (width() <= m_limit.width() && height() <= m_limit.height()))
            return;
        if (auto* label = findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
            label->setWordWrap(true);
        const int width = std::min(this->width(), m_limit.width());
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        int height = sizeHint().height();
        // Wrapped text grows taller as the box narrows, so the height is asked for the final
        // width: a box 400 wide in a window 240 wide is measured at 240.
        if (layout() && layout()->hasHeightForWidth())
            height = layout()->totalHeightForWidth(width);
        setFixedSize(width, std::min(height, m_limit.height()));
    }

    QSize m_limit;
};

QMessageBox::Icon IconOf(uint32_t style) {
    switch (style & 0xF0) {
        case QARN_MB_ICONERROR:
            return QMessageBox::Critical;
        case QARN_MB_ICONQUESTION:
            return QMessageBox::Question;
        case QARN_MB_ICONWARNING:
            return QMessageBox::Warning;
        case QARN_MB_ICONINFORMATION:
            return QMessageBox::Information;
        default:
            return QMessageBox::NoIcon;
    }
}

}  // namespace

void SetMessageBoxHook(MessageBoxHook hook) {
    g_hook = std::move(hook);
}

int ShowMessageBox(QWidget* owner, const QString& text, const QString& caption, uint32_t style) {
    if (g_hook)
        return g_hook(text, caption, style);
    FittingMessageBox box(IconOf(style), caption, text, owner);
    box.setObjectName("QarnMessageBox");
    struct Choice {
        QMessageBox::StandardButton button;
        int answer;
    };
    // The order matters: the first choice becomes the default button, the last one the Escape
    // button and the fallback answer. The default case keeps the list from being empty, which
    // front() and back() rely on.
    std::vector<Choice> choices;
    switch (style & 0x0F) {
        case QARN_MB_OKCANCEL:
            choices = {{QMessageBox::Ok, QARN_ID_OK}, {QMessageBox::Cancel, QARN_ID_CANCEL}};
            break;
        case QARN_MB_YESNO:
            choices = {{QMessageBox::Yes, QARN_ID_YES}, {QMessageBox::No, QARN_ID_NO}};
            break;
        case 0x03:  // yes, no and cancel
            choices = {{QMessageBox::Yes, QARN_ID_YES},
                       {QMessageBox::No, QARN_ID_NO},
                       {QMessageBox::Cancel, QARN_ID_CANCEL}};
            break;
        default:
            choices = {{QMessageBox::Ok, QARN_ID_OK}};
            break;
    }
    for (const Choice& choice : choices)
        box.addButton(choice.button);
    box.setDefaultButton(choices.front().button);
    box.setEscapeButton(choices.back().button);
    box.exec();
    const QMessageBox::StandardButton clicked = box.standardButton(box.clickedButton());
    for (const Choice& choice : choices)
        if (choice.button == clicked)
            return choice.answer;
    // Reached when the clicked button matches no choice; the box then counts as dismissed.
    return choices.back().answer;
}

int EscapeAnswer(uint32_t style) {
    switch (style & 0x0F) {
        case QARN_MB_OKCANCEL:
        case 0x03:
            return QARN_ID_CANCEL;
        case QARN_MB_YESNO:
            return QARN_ID_NO;
        default:
            return QARN_ID_OK;
    }
}

}  // namespace qarn::platform

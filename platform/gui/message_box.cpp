#include "platform/gui/message_box.h"

#include <QMessageBox>
#include <QPushButton>

#include "platform/shell/shell_api.h"

namespace qarn::platform {

namespace {

MessageBoxHook g_hook;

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
    QMessageBox box(IconOf(style), caption, text, QMessageBox::NoButton, owner);
    box.setObjectName("QarnMessageBox");
    struct Choice {
        QMessageBox::StandardButton button;
        int answer;
    };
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

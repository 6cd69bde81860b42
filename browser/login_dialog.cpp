/*
 * Builds a modal dialog the size of the handheld's screen, with the fields stacked above a soft
 * key bar, and turns keys into accept or reject. The constructor fills the widgets from the stored
 * entry; Entry reads them back, so it reflects edits made since. The first soft key and the Enter
 * keys both end in accept.
 */
#include "browser/login_dialog.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "browser/browser_window.h"
#include "browser/qt_text.h"
#include "browser/string_table.h"
#include "platform/gui/main_window.h"
#include "platform/gui/soft_key_bar.h"

namespace qarn::browser {

LoginDialog::LoginDialog(QWidget* browserWindow, const std::u16string& deviceName,
                         const LoginEntry& stored, int languageOffset)
    : QDialog(browserWindow) {
    const auto text = [languageOffset](int id) {
        return ToQString(BrowserText(id, languageOffset));
    };
    setObjectName(QStringLiteral("BrowserLogin"));
    setWindowTitle(text(kTextEnterPassword));
    setModal(true);
    setFixedSize(platform::kScreenWidth, platform::kClientHeight + platform::kMenuBarHeight);
    // Places the dialog's corner on the browser window's; without a parent the position is left to
    // the platform.
    if (browserWindow != nullptr) {
        move(browserWindow->geometry().topLeft());
    }
    setFont(BrowserFont());

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* fields = new QVBoxLayout;
    fields->setContentsMargins(5, 10, 5, 10);
    fields->addWidget(new QLabel(text(kTextDeviceName), this));
    auto* device = new QLabel(ToQString(deviceName), this);
    // A QLabel otherwise guesses the format from the text, so a device name such as "<b>A</b>"
    // would be shown as bold A instead of as written.
    device->setTextFormat(Qt::PlainText);
    device->setObjectName(QStringLiteral("LoginDeviceName"));
    fields->addWidget(device);
    auto* passwordLabel = new QLabel(text(kTextPassword), this);
    fields->addWidget(passwordLabel);
    password_ = new QLineEdit(this);
    password_->setObjectName(QStringLiteral("LoginPassword"));
    password_->setEchoMode(QLineEdit::Password);
    password_->setAccessibleName(text(kTextPassword));
    passwordLabel->setBuddy(password_);
    // With saving off the field starts empty, even if the entry still holds a password.
    if (stored.savePassword) {
        password_->setText(ToQString(stored.password));
    }
    fields->addWidget(password_);
    save_ = new QCheckBox(text(kTextSavePassword), this);
    save_->setObjectName(QStringLiteral("LoginSavePassword"));
    save_->setChecked(stored.savePassword);
    fields->addWidget(save_);
    fields->addStretch();
    outer->addLayout(fields);

    auto* keys = new platform::SoftKeyBar(this);
    keys->setObjectName(QStringLiteral("LoginMenuBar"));
    keys->setFixedSize(platform::kScreenWidth, platform::kMenuBarHeight);
    platform::MenuBarModel model;
    model.keys[0] = {.text = text(kTextOk)};
    model.keys[1] = {.text = text(kTextExit)};
    keys->Apply(model);
    // A command other than the first key's counts as Exit.
    keys->SetCommandHandler([this](int command) {
        if (command == platform::kFirstKeyCommand) {
            accept();
        } else {
            reject();
        }
    });
    outer->addWidget(keys);
    password_->setFocus();
}

LoginEntry LoginDialog::Entry() const {
    const QString password = password_->text();
    return {ToU16(password), save_->isChecked()};
}

void LoginDialog::keyPressEvent(QKeyEvent* event) {
    // Qt reports the main key as Key_Return and the keypad's as Key_Enter. Other keys go on to
    // QDialog, which rejects on Escape.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace qarn::browser

#pragma once

// The login dialog: the device name, the password and "Save password", over
// the browser window, with the soft keys "OK" and "Exit".

#include <QDialog>
#include <string>

class QCheckBox;
class QLineEdit;

namespace qarn::browser {

struct LoginEntry {
    std::u16string password;
    bool savePassword = true;
};

class LoginDialog : public QDialog {
  public:
    // The edit field shows `stored.password` only while `stored.savePassword` is set.
    LoginDialog(QWidget* browserWindow, const std::u16string& deviceName, const LoginEntry& stored,
                int languageOffset);

    // What the user entered (after OK).
    LoginEntry Entry() const;

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    QLineEdit* password_ = nullptr;
    QCheckBox* save_ = nullptr;
};

}  // namespace qarn::browser

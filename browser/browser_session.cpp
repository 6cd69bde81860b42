/*
 * Runs the browser as a modal window that sends requests to a server and shows the replies as
 * forms. Init must succeed before Start, which opens the window, connects, logs in and then serves
 * commands until one ends the window. A request goes from the node store to a file, Exchange sends
 * it and reads the numbered reply file, and the reply fills the node store again for LayOut to
 * show. The exchange counter is the number of the next reply, so the current one is the counter
 * less one. Store, form and counter outlive the window, which lets a later Start resume the same
 * page.
 */
#include "browser/browser_session.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLayout>
#include <QLoggingCategory>
#include <QTimer>
#include <cerrno>
#include <system_error>

#include "browser/action_menu.h"
#include "browser/browser_window.h"
#include "browser/form_builder.h"
#include "browser/form_view.h"
#include "browser/login_dialog.h"
#include "browser/qt_text.h"
#include "browser/reply_cleanup.h"
#include "browser/request_writer.h"
#include "browser/server_address.h"
#include "browser/store_text.h"
#include "browser/string_table.h"
#include "platform/gui/main_window.h"
#include "platform/gui/message_box.h"
#include "platform/gui/ui_thread.h"
#include "platform/shell/shell_api.h"
#include "platform/text/text8.h"

namespace qarn::browser {

namespace fs = std::filesystem;

namespace {

Q_LOGGING_CATEGORY(lcBrowser, "qarn.browser")

constexpr uint32_t kConnectionTimeoutMs = 20000;
constexpr char16_t kAgent[] = u"Sentravix browser";
constexpr char kLoginMethod[] = "Sentravix.Start";

std::u16string U16Path(const fs::path& path) {
    return platform::FromText8(path.string());
}

// The program's main window, over which the browser opens; null without one.
QWidget* FindMainWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QLatin1String(platform::MainWindow::kClassName) &&
            widget->isVisible()) {
            return widget;
        }
    }
    return nullptr;
}

// Drops the space characters inside the text as well as at its ends: "AB 12" becomes "AB12". Tabs
// and other white space stay.
std::u16string WithoutBlanks(std::u16string text) {
    std::erase(text, u' ');
    return text;
}

}  // namespace

BrowserSession::BrowserSession() = default;

BrowserSession::~BrowserSession() {
    Close();
}

bool BrowserSession::Init(const BrowserArguments& arguments, const BrowserPlaces& places) {
    registry_ = ReadBrowserRegistry();
    arguments_ = arguments;
    // A password from the arguments replaces the stored one before WriteRegistry runs below, so it
    // is also saved when "Save password" is set.
    if (!arguments.password.empty()) {
        registry_.password = arguments.password;
    }
    if (places.rootFolder.empty()) {
        qCWarning(lcBrowser) << "no folder for the browser's files (no home folder)";
        return false;
    }
    files_ = MakeWorkingFiles(places.programFile, places.installPrefix, places.dataHome,
                              places.rootFolder);
    std::error_code error;
    fs::create_directories(files_.folder, error);
    fs::create_directories(places.rootFolder, error);
    if (!EmptyCacheFolder(files_)) {
        qCWarning(lcBrowser) << "cannot make the reply cache" << files_.cache.c_str();
        return false;
    }
    camera_ = CameraFromRegistry();
    if (camera_) {
        DeletePhotos(*camera_);
    }
    fs::remove(files_.heap, error);
    if (!store_.Create(files_.heap.string())) {
        qCWarning(lcBrowser) << "cannot make the node store" << files_.heap.c_str();
        return false;
    }
    WriteRegistry();
    if (!wiretrans_) {
        wiretrans_ = transfer::LoadWiretrans(places.programFile.parent_path());
        if (!wiretrans_) {
            // The reason is kept aside because closing the store and logging can change errno, and
            // then put back for the caller to read.
            const int reason = errno;
            store_.Close();
            qCWarning(lcBrowser) << "cannot load" << transfer::kWiretransFileName << "from"
                                 << places.programFile.parent_path().c_str();
            errno = reason;
            return false;
        }
    }
    // The window and its font need the program's own application object.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        store_.Close();
        qCWarning(lcBrowser) << "no application object to show the browser in";
        return false;
    }
    initialised_ = true;
    return true;
}

int32_t BrowserSession::Start(char16_t* buffer, int32_t* mode) {
    // A refused call returns 0 and leaves the buffer and the mode as they were. The window check
    // keeps a second Start from running inside the event loop of the first.
    if (!initialised_ || buffer == nullptr || mode == nullptr || !platform::OnUiThread() ||
        qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr ||
        window_ != nullptr) {
        exchangeCounter_ = 0;
        return 0;
    }
    // The scan stops one short of the buffer's size, so data without a terminating zero is cut
    // there instead of being read past the end.
    size_t length = 0;
    while (length < kBrowserBufferChars - 1 && buffer[length] != u'\0') {
        ++length;
    }
    const std::u16string data(buffer, length);
    const int32_t entryMode = *mode;
    {
        BrowserWindow window(FindMainWindow());
        window_ = &window;
        // A click on a form button goes straight to CallMethod, without the Check that the OK
        // command makes first. The reload is stopped beforehand so that it cannot fire in the
        // middle of the call.
        view_ = std::make_unique<FormView>(
            window.Canvas(), files_.attachment,
            FormView::Events{.buttonClicked = [this](const FormControl& button) {
                if (window_ != nullptr) {
                    window_->StopReload();
                }
                CallMethod(button.method);
            }});
        window.SetCommandHandler([this](int command) { OnCommand(command); });
        window.SetReloadHandler([this] { Reload(); });
        window.SetScrollHandler(
            [this](int top) { view_->ShowArea(top, top + platform::kClientHeight); });
        // HandBack and Leave change this before they close the window. The result of exec is not
        // used, so a window closed in another way stays at None and is treated below like leaving.
        ending_ = Ending::None;
        Open(data, entryMode);
        window.exec();
        window.StopReload();
        // The view was built on the window's canvas, so it goes while the window still exists.
        view_.reset();
        window_ = nullptr;
    }
    // Nothing of the window may outlive it: the library can be unloaded next.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    platform::RestoreCursor();
    // A hand-back returns a word and mode 0 and keeps the exchange counter, so that the next Start
    // shows the same page again. Any other ending returns mode 1, leaves the buffer alone and
    // clears the counter, so the next Start connects afresh.
    if (ending_ == Ending::HandBack) {
        const std::u16string word = platform::FromText8(handBackWord_);
        const size_t count = std::min(word.size(), kBrowserBufferChars - 1);
        std::copy_n(word.data(), count, buffer);
        buffer[count] = u'\0';
        *mode = 0;
    } else {
        *mode = 1;
        exchangeCounter_ = 0;
    }
    return 1;
}

void BrowserSession::Close() {
    if (wiretrans_) {
        wiretrans_->disconnect();
        wiretrans_.reset();
    }
    if (window_ != nullptr) {
        window_->StopReload();
    }
    EmptyForm();
    store_.Close();
    initialised_ = false;
}

void BrowserSession::Open(const std::u16string& data, int32_t mode) {
    const BrowserRegistryValues stored = ReadBrowserRegistry();
    registry_.connection = stored.connection;
    registry_.savePassword = stored.savePassword;
    // An empty stored password does not replace the one in memory: when saving is off, the
    // password from the arguments or the last login still has to reach the login dialog.
    if (!stored.password.empty()) {
        registry_.password = stored.password;
    }
    RebuildMenu();
    // A counter above zero means that an earlier window handed back: the node store still holds
    // its page, which only needs new controls. Otherwise the connection is put off until exec runs
    // the event loop, since this is called before it. With the window as context, the step is
    // dropped if the window goes first.
    if (exchangeCounter_ > 0) {
        LayOut();
    } else {
        QTimer::singleShot(0, window_, [this] { ConnectStep(); });
    }
    // The fill comes after LayOut because it needs the controls made there. The spectrum goes to
    // the node that had the focus at the hand-back; its offset is still valid, as the store was
    // not reset in between.
    const QString text = ToQString(data);
    switch (mode) {
        case kModeMeasurement:
            view_->FillMeasurement(text);
            break;
        case kModeSpectrum:
            view_->FillSpectrum(text, rememberedNode_);
            break;
        case kModeIdentification:
            view_->FillIdentification(text);
            break;
        default:
            break;
    }
}

QString BrowserSession::Text(int id) const {
    return ToQString(BrowserText(id, arguments_.languageOffset));
}

void BrowserSession::ShowBox(const QString& text, const QString& caption) const {
    // An exchange may have failed with the wait cursor still on, so it is put back before the box
    // waits for the user.
    platform::RestoreCursor();
    platform::ShowMessageBox(window_, text, caption, QARN_MB_OK | QARN_MB_ICONERROR);
}

void BrowserSession::ShowError(int textId) const {
    ShowBox(Text(textId), Text(kTextError));
}

void BrowserSession::WriteRegistry() {
    if (!WriteBrowserRegistry(registry_)) {
        qCWarning(lcBrowser) << "cannot write the browser's registry values";
    }
}

void BrowserSession::RebuildMenu() {
    if (window_ != nullptr) {
        window_->SetMenu(
            BrowserMenuBar(form_.menuFlags, camera_.has_value(), arguments_.languageOffset));
    }
}

void BrowserSession::LayOut() {
    if (window_ != nullptr) {
        window_->SetFormHeight(view_->Layout(store_, form_, platform::kScreenWidth));
        view_->ShowArea(0, platform::kClientHeight);
    }
}

// Controls carry offsets of nodes, so they are cleared before the store is reset. The fields of
// form_ stay, menu flags and methods included; callers that want those gone clear them themselves.
void BrowserSession::EmptyForm() {
    if (view_) {
        view_->Clear();
    }
    if (!store_.Reset()) {
        qCWarning(lcBrowser) << "cannot re-create the node store" << files_.heap.c_str();
    }
    if (window_ != nullptr) {
        window_->SetFormHeight(0);
    }
}

// Null has two meanings, told apart by the flag: with foreign false nothing in particular has the
// focus, with foreign true it is on a widget that is no form control. The OK command submits in
// the first case and not in the second.
const FormControl* BrowserSession::FocusedControl(bool& foreign) const {
    foreign = false;
    const QWidget* focused = window_ != nullptr ? window_->focusWidget() : nullptr;
    if (focused == nullptr || focused == window_) {
        return nullptr;
    }
    const FormControl* control = view_->ControlOf(focused);
    foreign = control == nullptr;
    return control;
}

void BrowserSession::RememberFocus() {
    bool foreign = false;
    const FormControl* control = FocusedControl(foreign);
    rememberedNode_ = control != nullptr ? control->node : kNoOffset;
}

void BrowserSession::OnCommand(int command) {
    switch (command) {
        case kCommandOk: {
            bool foreign = false;
            const FormControl* trigger = FocusedControl(foreign);
            switch (view_->Check(trigger)) {
                case FormCheck::Empty:
                    ShowError(kTextNoData);
                    return;
                case FormCheck::MissingFile:
                    ShowError(kTextNoFile);
                    return;
                case FormCheck::Passed:
                    break;
            }
            window_->StopReload();
            if (!foreign) {
                Submit(trigger);
            }
            return;
        }
        case kCommandExit:
            Leave();
            return;
        case kCommandMeasurement:
            HandBack("measure");
            return;
        case kCommandSpectrum:
            HandBack("spectrum");
            return;
        case kCommandIdentify:
            HandBack("identify");
            return;
        case kCommandGetFile:
            ChooseFile();
            return;
        case kCommandGetPhoto:
            TakePhoto();
            return;
        case kCommandBack:
            window_->StopReload();
            // With replies 0, 1 and 2 received the counter is 3. Back makes it 2, and Exchange
            // without sending reads reply 1 from its file. At 1 there is no earlier reply to go
            // to.
            if (exchangeCounter_ >= 2) {
                --exchangeCounter_;
                if (Exchange(false) == ExchangeResult::Form) {
                    LayOut();
                }
            }
            return;
        case kCommandUpdate:
            window_->StopReload();
            // Update sends the last request file again, but a login request is deleted after its
            // exchange, so that one has to be built anew.
            if (requestIsLogin_) {
                SendLogin();
            } else if (Exchange(true) == ExchangeResult::Form) {
                LayOut();
            }
            return;
        case kCommandHome:
            window_->StopReload();
            // Counter 1 selects reply 0, the first one since the last login. Later replies can no
            // longer be reached, and the next exchange writes over reply 1.
            exchangeCounter_ = 1;
            if (Exchange(false) == ExchangeResult::Form) {
                LayOut();
            }
            return;
        case kCommandLogin:
            window_->StopReload();
            exchangeCounter_ = 0;
            LoginStep();
            return;
        case kCommandCreateReport:
            window_->StopReload();
            CallMethod(form_.reportMethod);
            return;
        case kCommandCallAdviser:
            window_->StopReload();
            CallMethod(form_.helpMethod);
            return;
        default:
            return;
    }
}

void BrowserSession::ConnectStep() {
    EmptyForm();
    const std::u16string text = BrowserText(kTextConnectingTo, arguments_.languageOffset) + u" \"" +
                                arguments_.destination + u"\"...";
    // The message is shown as a form of one static text, through the same store and layout as a
    // reply.
    int32_t head = kNoOffset;
    if (store_.MakeNode("", Utf16ToStoreText(text), kNodeStaticText, kNoOffset, head)) {
        store_.SetListHead(head);
    }
    LayOut();
    platform::ShowWaitCursor();
    const bool connected =
        wiretrans_->startConnection(arguments_.destination.c_str(), kConnectionTimeoutMs) == 1;
    platform::RestoreCursor();
    WriteRegistry();
    if (!connected) {
        qCInfo(lcBrowser) << "no connection to" << ToQString(arguments_.destination);
        EmptyForm();
        ShowError(kTextConnectionError);
        ending_ = Ending::Left;
        window_->done(QDialog::Rejected);
        return;
    }
    // Queued rather than called, so that this step returns to the event loop before the modal
    // login dialog opens.
    QTimer::singleShot(0, window_, [this] { LoginStep(); });
}

void BrowserSession::LoginStep() {
    if (camera_) {
        DeletePhotos(*camera_);
    }
    EmptyForm();
    LoginDialog dialog(window_, arguments_.deviceName, {registry_.password, registry_.savePassword},
                       arguments_.languageOffset);
    if (dialog.exec() == QDialog::Accepted) {
        const LoginEntry entry = dialog.Entry();
        registry_.savePassword = entry.savePassword;
        registry_.password = entry.password;
        WriteRegistry();
        form_.menuFlags = 0;
        form_.reportMethod.clear();
        form_.helpMethod.clear();
        // True also covers a fault reply, after which the window stays open on an empty form and
        // the user can log in again from the menu. A cancelled dialog or a failed exchange goes on
        // below, where the connection is dropped and the window closes.
        if (SendLogin()) {
            return;
        }
    }
    window_->StopReload();
    EmptyForm();
    wiretrans_->disconnect();
    WriteRegistry();
    ending_ = Ending::Left;
    window_->done(QDialog::Rejected);
}

bool BrowserSession::SendLogin() {
    EmptyForm();
    int32_t serialValue = kNoOffset;
    int32_t serial = kNoOffset;
    int32_t passwordValue = kNoOffset;
    int32_t password = kNoOffset;
    // The list is built from its tail, since a node takes the offsets of its child and its
    // successor when it is made. The result is password, then serial, each a container with one
    // "value" node.
    const bool built =
        store_.MakeNode("value", Utf16ToStoreText(WithoutBlanks(arguments_.deviceName)),
                        kNodeString, kNoOffset, serialValue) &&
        store_.MakeNode("serial", "", kNodeContainer, kNoOffset, serial, serialValue) &&
        store_.MakeNode("value", Utf16ToStoreText(registry_.password), kNodeString, kNoOffset,
                        passwordValue) &&
        store_.MakeNode("password", "", kNodeContainer, serial, password, passwordValue);
    if (!built) {
        EmptyForm();
        return false;
    }
    store_.SetListHead(password);
    session_.method = kLoginMethod;
    withArgument_ = true;
    if (!WriteRequest()) {
        EmptyForm();
        return false;
    }
    // Set only after WriteRequest, which clears it for whatever request it writes.
    requestIsLogin_ = true;
    const ExchangeResult result = Exchange(true);
    // The request holds the password: it leaves no copy behind.
    std::error_code error;
    fs::remove(files_.request, error);
    switch (result) {
        case ExchangeResult::Form:
            LayOut();
            return true;
        case ExchangeResult::Fault:
            EmptyForm();
            return true;
        case ExchangeResult::Failed:
            break;
    }
    return false;
}

// Writes the store and the controls' contents as the request for the method in session_. The login
// mark is cleared first, even if the write then fails. The two callbacks let the writer show a
// busy caption and undo it, and the reload is stopped so that it cannot start a second request
// meanwhile.
bool BrowserSession::WriteRequest() {
    requestIsLogin_ = false;
    RequestContext context;
    context.folder = files_.folder;
    context.controls = view_.get();
    context.languageOffset = arguments_.languageOffset;
    context.showBusy = [this](const std::u16string& caption) {
        window_->StopReload();
        window_->ShowCaption(ToQString(caption));
        platform::ShowWaitCursor();
    };
    context.restore = [this] {
        window_->RestoreCaption();
        platform::RestoreCursor();
    };
    if (qarn::browser::WriteRequest(store_, {session_.method, session_.sessionId, withArgument_},
                                    context)) {
        return true;
    }
    qCWarning(lcBrowser) << "the request cannot be written";
    // An oversized attachment is the one failure the user can mend, so it alone gets a message;
    // the others are only logged.
    if (view_->LastStoreFailure() == StoreFailure::FileTooLarge) {
        ShowError(kTextFileTooLarge);
    }
    return false;
}

// Gets a reply and turns it into the form. With send false nothing goes over the network and the
// current reply file is read again, which is how Back and Home work. The caller must call LayOut
// after Form; Fault and Failed have already shown their message.
BrowserSession::ExchangeResult BrowserSession::Exchange(bool send) {
    platform::ShowWaitCursor();
    if (send) {
        window_->ShowCaption(Text(kTextConnecting));
        int32_t result = -1;
        if (wiretrans_->startConnection(arguments_.destination.c_str(), kConnectionTimeoutMs) ==
            1) {
            window_->ShowCaption(Text(kTextSendReceive));
            const ServerAddress address = SplitServerAddress(arguments_.serverAddress);
            const std::u16string request = U16Path(files_.request);
            // The reply goes to the file numbered by the counter, which moves on only after
            // success. With the counter at 2, reply 2 is written, the counter becomes 3 and reply
            // 2 is read below. A failed exchange leaves the counter on the page still shown.
            const std::u16string reply = U16Path(files_.Reply(exchangeCounter_));
            result = wiretrans_->sendRecvBrowserData(kAgent, address.host.c_str(),
                                                     address.objectPath.c_str(), request.c_str(),
                                                     reply.c_str(), &address.port);
        } else {
            WriteRegistry();
        }
        window_->RestoreCaption();
        if (result != 0) {
            qCInfo(lcBrowser) << "exchange" << exchangeCounter_ << "failed:" << result;
            ShowBox(QStringLiteral("Send Error!"), QStringLiteral("Error"));
            return ExchangeResult::Failed;
        }
        ++exchangeCounter_;
        CleanReplyFile(files_.Reply(exchangeCounter_ - 1));
    }
    // The input flags belong to one page, so they are cleared before the next form is built and
    // kept aside in case a fault leaves the old one standing. Back and Home depend on the counter
    // alone: neither at 1, both from 2 on.
    const uint16_t inputFlags = form_.menuFlags & kInputMenuFlags;
    form_.menuFlags &= static_cast<uint16_t>(~(kInputMenuFlags | kMenuBack | kMenuHome));
    if (exchangeCounter_ >= 2) {
        form_.menuFlags |= kMenuBack | kMenuHome;
    }
    Reply reply;
    const bool read = ReadReply(files_.Reply(exchangeCounter_ - 1), session_, reply);
    // This has to come before EmptyForm, because a fault must not cost the user the entries in the
    // current form.
    if (read && reply.isFault) {
        // The form stays as it was, and so do the commands of its inputs.
        form_.menuFlags |= inputFlags;
        RebuildMenu();
        qCInfo(lcBrowser) << "fault" << reply.faultCode << "in reply" << exchangeCounter_ - 1;
        ShowBox(QStringLiteral("%1. %2 : %3.")
                    .arg(ToQString(StoreTextToUtf16(reply.faultText)), Text(kTextErrorCode))
                    .arg(reply.faultCode),
                Text(kTextError));
        return ExchangeResult::Fault;
    }
    EmptyForm();
    form_.multiSelection = reply.multiSelection;
    // A form that fails halfway may have left nodes in the store, hence the second EmptyForm. The
    // input flags go too, so that the menu offers no inputs for an empty page.
    if (!read || !BuildForm(store_, reply.elements, form_)) {
        qCInfo(lcBrowser) << "reply" << exchangeCounter_ - 1 << "holds no form that can be read";
        EmptyForm();
        form_.menuFlags &= static_cast<uint16_t>(~kInputMenuFlags);
        RebuildMenu();
        ShowError(kTextReplyUnreadable);
        return ExchangeResult::Failed;
    }
    RebuildMenu();
    if (reply.reload > 0) {
        window_->StartReload(reply.reload);
    }
    platform::RestoreCursor();
    return ExchangeResult::Form;
}

// A focused button sends its own method without an argument. Any other focus, or none, sends the
// form's contents under the method that session_ holds at that time.
void BrowserSession::Submit(const FormControl* trigger) {
    if (trigger != nullptr && trigger->kind == kNodeButton) {
        CallMethod(trigger->method);
        return;
    }
    withArgument_ = true;
    if (WriteRequest() && Exchange(true) == ExchangeResult::Form) {
        LayOut();
    }
}

void BrowserSession::CallMethod(const std::string& method) {
    // Copied before the exchange: the text may belong to a button that EmptyForm clears while the
    // reply is read, so the parameter is not used after this line.
    session_.method = method;
    withArgument_ = false;
    if (WriteRequest() && Exchange(true) == ExchangeResult::Form) {
        LayOut();
    }
}

void BrowserSession::HandBack(const char* word) {
    // The focus must be noted while the controls exist, since Start destroys the view once the
    // window closes. The next Start uses the node to place a spectrum.
    RememberFocus();
    window_->StopReload();
    WriteRegistry();
    handBackWord_ = word;
    ending_ = Ending::HandBack;
    window_->done(QDialog::Accepted);
}

void BrowserSession::Leave() {
    window_->StopReload();
    WriteRegistry();
    ending_ = Ending::Left;
    window_->done(QDialog::Rejected);
}

// Sends the form like Submit without a button, but with no Check, so empty entries do not stop a
// timed reload.
void BrowserSession::Reload() {
    withArgument_ = true;
    if (WriteRequest() && Exchange(true) == ExchangeResult::Form) {
        LayOut();
    }
}

void BrowserSession::TakePhoto() {
    if (!camera_) {
        return;
    }
    // The focus is noted before the camera can take it, and the reload is stopped so that no new
    // page replaces the target node. Exchange starts the reload again only with a reply that asks
    // for it.
    RememberFocus();
    window_->StopReload();
    if (const auto photo = qarn::browser::TakePhoto(*camera_)) {
        view_->FillPhoto(*photo, rememberedNode_);
    }
}

void BrowserSession::ChooseFile() {
    RememberFocus();
    window_->StopReload();
    QFileDialog dialog(window_, Text(kTextSelectFile), QDir::homePath());
    // Qt's own dialog is needed here because the sidebar and layout changes below work on its
    // widgets, which a native dialog would not show.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setLabelText(QFileDialog::Accept, Text(kTextDialogOk));
    dialog.setLabelText(QFileDialog::Reject, Text(kTextCancel));
    // The handheld's screen is narrower than the dialog likes to be: a plain
    // list without the sidebar, held to the window's size.
    dialog.setViewMode(QFileDialog::List);
    if (auto* sidebar = dialog.findChild<QWidget*>(QStringLiteral("sidebar"))) {
        sidebar->hide();
    }
    // Without this the layout would hold the dialog to its own minimum size, and the window's
    // geometry set below could not take effect.
    if (dialog.layout() != nullptr) {
        dialog.layout()->setSizeConstraint(QLayout::SetNoConstraint);
    }
    dialog.setMinimumSize(0, 0);
    dialog.setGeometry(window_->geometry());
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
        view_->FillFile(dialog.selectedFiles().front(), rememberedNode_);
    }
}

}  // namespace qarn::browser

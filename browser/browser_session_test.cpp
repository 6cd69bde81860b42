// The browser as the program uses it: libSentravixBrowserDll.so loaded by path,
// its window worked as a user would on the test's own QApplication, against the
// RIR server peer on 127.0.0.1 (tests/peers/rir_peer.py).

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <cstdlib>
#include <fstream>

#include "browser/browser_test_support.h"
#include "browser/sentravix_browser.h"
#include "platform/gui/test_app.h"
#include "platform/registry/registry.h"
#include "tests/peers/peer_process.h"

namespace qarn::browser {

namespace {

namespace fs = std::filesystem;

// Typed into the login dialog, expected by the peer in the login request, and searched for in the
// stored files afterwards. It must therefore be a text that would not turn up in those files by
// chance.
constexpr char kPassword[] = "Geheim-42";

// Gives padded base64 without line breaks, the form in which the peer's script states expected
// file contents under "$base64". "field notes", 11 bytes, becomes the 16 characters
// ZmllbGQgbm90ZXM=.
std::string Base64Of(const std::string& bytes) {
    return QByteArray::fromStdString(bytes).toBase64().toStdString();
}

// A JSON string literal.
std::string Json(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        // Only the quote and the backslash are escaped, so a"b becomes "a\"b". Control characters
        // pass through as they are and would make the script invalid JSON; the callers pass file
        // paths.
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "\"";
}

// Gives each test its own folders, peer process and loaded library. The order in a test matters:
// StartPeer comes before Init, because the server address contains the peer's port, and the user's
// steps are queued before Start, because Start blocks until the window is closed.
class BrowserSessionTest : public ::testing::Test {
  protected:
    // The library shows its window on the QApplication of the calling program, so one has to exist
    // before the first test runs.
    static void SetUpTestSuite() { platform::TestApp(); }

    void SetUp() override {
        // The first three become the XDG folders set below and "home" the home folder; "peer"
        // holds the peer's script and its record of requests.
        for (const char* name : {"config", "data", "state", "home", "peer"}) {
            fs::create_directories(folder / name);
        }
        ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (folder / "state").c_str(), 1);
        ::setenv("HOME", (folder / "home").c_str(), 1);
        // No system bus: the one destination "The Internet" counts as connected.
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/qarn-test-bus", 1);
        // QARN_BIN_DIR must be set in the test's environment: getenv returns null otherwise, and a
        // path cannot be built from that.
        const fs::path library =
            fs::path(std::getenv("QARN_BIN_DIR")) / "libSentravixBrowserDll.so";
        // RTLD_NOW makes an unresolved symbol fail here, where dlerror can name it, and not in the
        // middle of a test. RTLD_LOCAL keeps the library's symbols out of the global scope, so the
        // exports are reached through dlsym only.
        handle_ = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr) << ::dlerror();
        init_ = reinterpret_cast<InitBrowserDataFn>(::dlsym(handle_, "InitBrowserData"));
        start_ = reinterpret_cast<StartBrowserFn>(::dlsym(handle_, "StartBrowser"));
        close_ = reinterpret_cast<CloseBrowserDataFn>(::dlsym(handle_, "CloseBrowserData"));
        // A missing export is a fatal failure: GoogleTest then skips the test body but still runs
        // TearDown, which is why the pointers are tested there.
        ASSERT_TRUE(init_ && start_ && close_);
    }

    void TearDown() override {
        // close_ is null when SetUp stopped before the lookup. The call has to come before
        // dlclose, which may unmap the code it points to. It is made even if the test failed
        // before or in Init, and must return 1 then too.
        if (close_ != nullptr) {
            EXPECT_EQ(close_(), 1);
        }
        if (handle_ != nullptr) {
            ::dlclose(handle_);
        }
    }

    // `steps` is the inside of a JSON array: LoginStep gives the first entry without a comma, and
    // Step brings its own leading comma. A failed assertion returns only from this helper, so the
    // test itself goes on with the failure recorded.
    void StartPeer(const std::string& steps) {
        WriteFileBytes(folder / "peer" / "script.json", R"({"steps": [)" + steps + "]}");
        ASSERT_TRUE(peer_.Start({"python3", PeerScript("rir_peer.py").string(), "--script",
                                 (folder / "peer" / "script.json").string(), "--record",
                                 (folder / "peer" / "record.jsonl").string()}));
    }

    // Needs a running peer, since its port goes into the address. The default device name has a
    // space that the login request must not carry: "KV7711 #0001" is expected as serial
    // "KV7711#0001".
    bool Init(const std::u16string& deviceName = u"KV7711 #0001") {
        const std::u16string address = u"127.0.0.1:" + Port() + u"/rir";
        return init_(u"The Internet", deviceName.c_str(), address.c_str(), 0, u"", u"") == 1;
    }

    std::u16string Port() const {
        const std::string port = std::to_string(peer_.Port());
        // Decimal digits have the same code in char and char16_t, so widening character by
        // character is enough.
        return std::u16string(port.begin(), port.end());
    }

    // Runs StartBrowser with the data and mode; the script works the window meanwhile.
    int32_t Start(int32_t& mode, const std::u16string& data = u"") {
        // The buffer has the 520 characters that StartBrowser expects and serves both directions.
        // It starts zero-filled, so data of up to 519 characters stays terminated; the copy below
        // does not check the length.
        std::u16string buffer(520, u'\0');
        std::copy(data.begin(), data.end(), buffer.begin());
        // Blocks until the window is closed; the queued user steps run inside this call.
        const int32_t result = start_(buffer.data(), &mode);
        // Building from c_str() cuts the text at the first zero, so "measure" is kept as 7
        // characters and not as the whole 520.
        returned_ = std::u16string(buffer.c_str());
        // A step whose condition never came true would otherwise go unnoticed when the window
        // closes early; the message names the step that was left.
        EXPECT_TRUE(user.Done()) << "still waiting for: " << user.Pending();
        return result;
    }

    // The requests the peer received, one JSON line each.
    std::vector<std::string> Requests() const {
        // A record that does not exist yet reads as an empty list, the same as a peer that
        // received nothing.
        std::vector<std::string> lines;
        std::ifstream in(folder / "peer" / "record.jsonl");
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    void ExpectRequestsAsScripted(size_t count) {
        const std::vector<std::string> requests = Requests();
        // The count is checked as well, because the loop below passes on an empty list.
        EXPECT_EQ(requests.size(), count);
        for (const std::string& request : requests) {
            // Searches for the literal text, space included, so the check depends on how the peer
            // writes its JSON lines. A mismatch prints the whole request.
            EXPECT_NE(request.find(R"("problems": [])"), std::string::npos) << request;
        }
    }

    // The login as a user makes it: the password typed, "Save password" as given.
    void LogIn(bool save = true) {
        // This only queues the step. The lambda runs later, inside Start, when LogIn has long
        // returned, so `save` is captured by value.
        user.Then(
            "login dialog", [] { return VisibleTopLevel("BrowserLogin") != nullptr; },
            [save] {
                // The field is emptied first, so that the typed password is not added to text
                // already in it. Soft key 0 confirms the dialog; key 1 leaves it, as the test of
                // Back and Home uses it.
                QWidget* dialog = VisibleTopLevel("BrowserLogin");
                auto* password = dialog->findChild<QLineEdit*>("LoginPassword");
                password->clear();
                TypeInto(password, QString::fromLatin1(kPassword));
                dialog->findChild<QCheckBox*>("LoginSavePassword")->setChecked(save);
                TapSoftKey(dialog->findChild<QWidget*>("LoginMenuBar"), 0);
            });
    }

    void WaitForControl(const QString& text) {
        // The step does nothing when its turn comes: its condition alone holds back the steps
        // queued after it until the reply with this control has been laid out.
        user.Then(
            "a control \"" + text.toStdString() + "\"",
            [text] { return FormControl(text) != nullptr; }, [] {});
    }

    void ChooseAction(const QString& item) {
        // Two steps, because the popup exists only after key 1 has been tapped: the second waits
        // for it and then picks the item by its text. An item that is not there is reported as a
        // failure.
        user.Then(
            "the ACTION popup", [] { return BrowserWindowShown() != nullptr; },
            [] { TapBrowserKey(1); });
        user.Then(
            "ACTION item " + item.toStdString(), [] { return PopupShown() != nullptr; },
            [item] { EXPECT_TRUE(ChoosePopupItem(item)) << item.toStdString(); });
    }

    void PressOkWithFocusOn(const QString& control) {
        user.Then(
            "OK with the focus on " + control.toStdString(),
            [control] { return FormEdit(control) != nullptr; },
            [control] {
                // The focus may be elsewhere when the form appears, as in form A, where the first
                // button has it. It is moved to the named field before key 0, OK, is tapped.
                FormEdit(control)->setFocus();
                TapBrowserKey(0);
            });
    }

    // Answers the message box that comes up, keeping its text.
    void AnswerMessageBox(QString* text) {
        // `text` is written while Start runs, so the string must outlive that call and can be
        // compared only after it.
        user.Then(
            "a message box", [] { return MessageBoxShown() != nullptr; },
            [text] {
                // The text is read before the click, because the box closes on it and the pointer
                // should not be used afterwards.
                QMessageBox* box = MessageBoxShown();
                *text = box->text();
                box->button(QMessageBox::Ok)->click();
            });
    }

    // Every file the browser and its transfer keep, with its bytes.
    std::string EverythingStored() const {
        // The folder "peer" is left out on purpose: its script.json contains the password in the
        // clear as the expected value, so a search there would always find it. Paths are added
        // along with the contents, so a password in a file name would be found too.
        std::string all;
        for (const char* name : {"config", "data", "state"}) {
            // The iterator throws on a folder that does not exist; SetUp has created all three.
            for (const auto& entry : fs::recursive_directory_iterator(folder / name)) {
                if (entry.is_regular_file()) {
                    all += entry.path().string() + "\n" + ReadFileBytes(entry.path()) + "\n";
                }
            }
        }
        return all;
    }

    // Declared first and so destroyed last, after peer_, whose script and record lie in it.
    ScratchFolder folder;
    UserScript user;
    PeerProcess peer_;
    // What the latest Start left in the buffer; the next call replaces it.
    std::u16string returned_;
    // These stay null until SetUp has filled them, and TearDown relies on that after a setup that
    // stopped halfway.
    void* handle_ = nullptr;
    InitBrowserDataFn init_ = nullptr;
    StartBrowserFn start_ = nullptr;
    CloseBrowserDataFn close_ = nullptr;
};

// The step of the login: what the request must carry, and `reply`.
std::string LoginStep(const std::string& reply) {
    // The session id is null because the server gives one only in its reply to this request. The
    // text has no leading comma, so this step has to be the first in the script.
    return R"({"expect": {"method": "Sentravix.Start", "session_id": null,
        "headers": {"Content-Type": "text/xml", "User-Agent": "Sentravix browser"},
        "arg": {"password": {"value": ")" +
           std::string(kPassword) + R"("}, "serial": {"value": "KV7711#0001"}}},
        "reply": )" +
           reply + "}";
}

// One Init serves four calls of Start. The first three end with a request word for the program,
// and the call after each brings the result back with mode 1, 2 or 3. The login is queued only
// once, so the session and the form have to survive between the calls.
TEST_F(BrowserSessionTest, FullSessionLogsInFillsThreeFormsHandsBackEachRequestAndLogsOut) {
    const fs::path spectrum = folder / "home" / "Spectrum.spe";
    WriteFileBytes(spectrum, "$SPEC_ID:\r\nCs-137 test spectrum\r\n");
    const fs::path photos = folder / "home" / "Pictures";
    fs::create_directories(photos);
    // The length 13 takes in the literal's closing zero: 4 escaped bytes, 8 characters and the
    // zero. The photo thus ends in a zero byte, which has to arrive at the server as well.
    const std::string photoBytes("\xff\xd8\xff\xe0 a photo", 13);
    WriteFileBytes(folder / "home" / "shot.jpg", photoBytes);
    // Stands in for the camera program: it copies the file given first into the folder given
    // second, always under the name IMAG0042.jpg.
    WriteFileBytes(folder / "home" / "camera.sh", "cp \"$1\" \"$2/IMAG0042.jpg\"\n");
    auto camera = platform::RegistryKey::Create(u"SOFTWARE\\hp\\hpcamapp");
    ASSERT_TRUE(camera);
    // Interpreter, script, picture to copy and target folder, joined by single spaces without
    // quotes.
    const std::string command = "/bin/sh " + (folder / "home" / "camera.sh").string() + " " +
                                (folder / "home" / "shot.jpg").string() + " " + photos.string();
    // ImagePath names IMAG0001.jpg, which nothing creates, while the script writes IMAG0042.jpg
    // beside it. The form must therefore pick up the file that was really made, the one `photo`
    // names below.
    ASSERT_TRUE(camera->Write({{u"Command", QString::fromStdString(command).toStdU16String()},
                               {u"ImagePath", (photos / "IMAG0001.jpg").u16string()}}));
    const std::string photo = (photos / "IMAG0042.jpg").string();

    // In each reply "function" names the method that OK calls next, while a button calls the
    // method in its own value with a null argument. The expected arguments show the rules: a
    // hidden field goes without a title, the untouched list sends its first entry, "out", and a
    // filled-in edit box keeps its value empty and carries the content under its "required_info"
    // name, such as "measure": "0.15 uSv/h".
    StartPeer(LoginStep(R"({"result": {"session_id": "S-1", "function": "Form.A",
        "reload": 0, "data": {"multi": [
          {"type": "static text", "name": "welcome", "title": "Welcome, field user of the response service"},
          {"type": "hidden", "name": "form", "value": "A"},
          {"type": "check box", "name": "urgent", "title": "Urgent", "value": "yes"},
          {"type": "combo box", "name": "place", "title": "Place",
           "value": [{"title": "Outdoors", "value": "out"}, {"title": "Indoors", "value": 2}]},
          {"type": "edit box", "name": "dose", "title": "Dose rate", "value": "",
           "required_info": "measure"},
          {"type": "button", "name": "help", "title": "Call the adviser",
           "value": "Sentravix.Help"}]}}})") +
              R"(,
      {"expect": {"method": "Form.A", "session_id": "S-1", "arg": {
          "form": {"value": "A"}, "urgent": {"value": "yes", "title": "Urgent"},
          "place": {"value": "out", "title": "Outdoors"},
          "dose": {"value": "", "title": "Dose rate", "measure": "0.15 uSv/h"}}},
       "reply": {"result": {"function": "Form.B", "data": {"multi": [
          {"type": "static text", "name": "b", "title": "Send the spectrum and a photo"},
          {"type": "edit box", "name": "spectrum_file", "title": "Spectrum file", "value": "",
           "required_info": "spectrum"},
          {"type": "edit box", "name": "photo", "title": "Photo", "value": "",
           "required_info": "image"},
          {"type": "edit box", "name": "note", "title": "Comment", "value": "",
           "required_info": "text"}]}}}},
      {"expect": {"method": "Form.B", "session_id": "S-1", "arg": {
          "spectrum_file": {"value": "", "title": "Spectrum file", "spectrum": {"name": )" +
              Json(spectrum.string()) + R"(, "content-type": "spectrum/spe",
              "data": {"$base64": ")" +
              Base64Of(ReadFileBytes(spectrum)) + R"("}}},
          "photo": {"value": "", "title": "Photo", "image": {"name": )" +
              Json(photo) + R"(,
              "content-type": "image/jpg", "data": {"$base64": ")" +
              Base64Of(photoBytes) + R"("}}},
          "note": {"value": "", "title": "Comment", "text": "all clear"}}},
       "reply": {"result": {"function": "Form.C", "data": {"single": [
          {"type": "edit box", "name": "result", "title": "Identification", "value": "",
           "required_info": "identify", "filter": "any_category"},
          {"type": "button", "name": "report", "title": "Create the report",
           "value": "Sentravix.Report"}]}}}},
      {"expect": {"method": "Form.C", "session_id": "S-1", "arg": {
          "result": {"value": "", "title": "Identification",
                     "identify": {"name": "any_category", "value": "Cs-137, K-40, Pu-239"}}}},
       "reply": {"result": {"function": "Form.D", "data": {"single": [
          {"type": "static text", "name": "thanks", "title": "Thank you"},
          {"type": "button", "name": "logout", "title": "Log out",
           "value": "Sentravix.Logout"}]}}}},
      {"expect": {"method": "Sentravix.Logout", "session_id": "S-1", "arg": null},
       "reply": {"result": {"function": "Sentravix.Start", "data": {"single": [
          {"type": "static text", "name": "bye", "title": "Logged out"}]}}}})");
    ASSERT_TRUE(Init());

    // Log in; form A asks for a measurement.
    LogIn();
    WaitForControl("Dose rate");
    QStringList actionItems;
    user.Then(
        "the laid-out form A", [] { return BrowserWindowShown() != nullptr; },
        [] {
            QWidget* window = BrowserWindowShown();
            EXPECT_EQ(window->size(), QSize(240, 294));
            // The grab is in device pixels: at a ratio of 2 it measures 480 x 588 for the window
            // of 240 x 294.
            EXPECT_EQ(window->grab().size(), window->size() * window->devicePixelRatio());
            // One below the other from 10 pixels down, 10 pixels apart (the hidden
            // field leaves a gap of its own), from x = 5 to 20 pixels short of the
            // window's width; the list leaves 15 pixels to its up-down control.
            const QList<QWidget*> controls = FormControls();
            // Six elements give eight widgets: the static text, the check box and the button one
            // each, the edit box two with its title, the list three with its title and up-down
            // control, and the hidden field none. The check is fatal because the lines below index
            // up to 7.
            ASSERT_EQ(controls.size(), 8);
            const int line = controls[1]->height();  // "Urgent"
            // QRect::bottom() is the last row inside the rectangle, hence the + 1. A control at 10
            // with a height of 40 has its bottom at 49, so the next one starts at 60 with one gap
            // and at 70 with two.
            const auto below = [](QWidget* control, int gaps) {
                return control->geometry().bottom() + 1 + 10 * gaps;
            };
            EXPECT_EQ(controls[0]->geometry(), QRect(5, 10, 215, 2 * line));  // two lines
            EXPECT_EQ(controls[1]->geometry(), QRect(5, below(controls[0], 2), 215, line));
            EXPECT_EQ(controls[2]->geometry(), QRect(5, below(controls[1], 1), 215, line));
            const QRect list = controls[3]->geometry();
            EXPECT_EQ(list.topLeft(), QPoint(5, below(controls[2], 1)));
            EXPECT_EQ(list.width(), 200);
            // The list's 200 pixels and these 15 add up to the usual 215, so the up-down control
            // starts at 5 + 200 = 205.
            EXPECT_EQ(controls[4]->geometry(), QRect(205, list.top(), 15, list.height()));
            EXPECT_EQ(controls[5]->geometry(), QRect(5, below(controls[3], 1), 215, line));
            EXPECT_EQ(controls[6]->geometry(), QRect(5, below(controls[5], 1), 215, list.height()));
            EXPECT_EQ(controls[7]->geometry().topLeft(), QPoint(5, below(controls[6], 1)));
            // The grab shows each control where it stands and nothing in the gaps.
            const QImage grab = window->grab().toImage().scaled(window->size());
            // The sample point lies left of x = 5 and above y = 10, where no control can cover it.
            const QRgb background = grab.pixel(1, 5);
            const auto drawn = [&](const QRect& area) {
                for (int y = area.top(); y <= area.bottom(); ++y) {
                    for (int x = area.left(); x <= area.right(); ++x) {
                        if (grab.pixel(x, y) != background) {
                            return true;
                        }
                    }
                }
                return false;
            };
            for (int i = 0; i < controls.size(); ++i) {
                EXPECT_TRUE(drawn(controls[i]->geometry())) << i;
                // The up-down control stands in the same row as its list, so there is no gap
                // between these two and the pair is skipped.
                if (i + 1 < controls.size() && controls[i + 1]->y() > controls[i]->y()) {
                    // After the up-down control the row ends at whichever is lower, it or the
                    // list, so the bottoms of both are compared.
                    const int gapTop = std::max(controls[i]->geometry().bottom(),
                                                i > 0 ? controls[i - 1]->geometry().bottom() : 0);
                    // The strip runs from the row under the controls to the row above the next
                    // one, and from x = 5 to 5 + 215 - 1 = 219, the full width of a control.
                    EXPECT_FALSE(
                        drawn(QRect(QPoint(5, gapTop + 1), QPoint(219, controls[i + 1]->y() - 1))))
                        << "gap after " << i;
                }
            }
            // The first button has the focus.
            EXPECT_EQ(window->focusWidget(), FormControl("Call the adviser"));
        });
    ChooseAction("Measurement");
    // Mode 0 tells StartBrowser that the buffer holds nothing on entry.
    int32_t mode = 0;
    ASSERT_EQ(Start(mode), 1);
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(returned_, u"measure");

    // The measurement comes back into form A; the user ticks "Urgent" and sends it.
    user.Then(
        "the measurement in form A", [] { return FormEdit("Dose rate") != nullptr; },
        [] {
            EXPECT_EQ(FormEdit("Dose rate")->text(), "0.15 uSv/h");
            // The box starts unticked although its element carries "yes"; that is the value sent
            // once it is ticked, and the peer expects it in the request.
            FormControl<QCheckBox>("Urgent")->click();
        });
    PressOkWithFocusOn("Dose rate");
    WaitForControl("Spectrum file");
    user.Then(
        "the ACTION items of form B", [] { return BrowserWindowShown() != nullptr; },
        [] { TapBrowserKey(1); });
    user.Then(
        "the popup of form B", [] { return PopupShown() != nullptr; },
        [&] {
            // The items are read before one is chosen, since choosing closes the popup. The list
            // lives in the test body, so the reference is still valid when Start runs this step.
            actionItems = PopupItems(PopupShown());
            EXPECT_TRUE(ChoosePopupItem("Spectrum"));
        });
    // `mode` works both ways: on entry it says what the buffer holds, here a measurement, and on
    // return it is 0 for a request or 1 when the user left. It has to be set anew before each
    // call.
    mode = 1;
    ASSERT_EQ(Start(mode, u"0.15 uSv/h"), 1);
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(returned_, u"spectrum");
    EXPECT_EQ(actionItems,
              (QStringList{"Back", "Update", "Home", "-", "Spectrum", "Get photo...", "Get file...",
                           "-", "Call adviser", "-", "Login", "-", "Exit"}));

    // The spectrum path, a photo from the camera and a comment go with form B.
    ChooseAction("Get photo...");
    // The field exists before the photo does, so the step waits for text in it and not just for
    // the field. Only then is the comment typed and the form sent.
    user.Then(
        "the photo in form B",
        [] {
            QLineEdit* edit = FormEdit("Photo");
            return edit != nullptr && !edit->text().isEmpty();
        },
        [] { TypeInto(FormEdit("Comment"), "all clear"); });
    PressOkWithFocusOn("Comment");
    WaitForControl("Identification");
    ChooseAction("Identify");
    mode = 2;
    ASSERT_EQ(Start(mode, spectrum.u16string()), 1);
    EXPECT_EQ(returned_, u"identify");

    // The identification result fills the any-category field of form C.
    user.Then(
        "the result in form C", [] { return FormEdit("Identification") != nullptr; },
        [] { EXPECT_EQ(FormEdit("Identification")->text(), "Cs-137, K-40, Pu-239"); });
    PressOkWithFocusOn("Identification");
    WaitForControl("Log out");
    user.Then(
        "log out", [] { return FormControl("Log out") != nullptr; },
        [] { FormControl<QPushButton>("Log out")->click(); });
    WaitForControl("Logged out");
    ChooseAction("Exit");
    mode = 3;
    // The buffer lists categories, each ended by ###. The field asks for "any_category", so
    // nuclides of all of them are taken and the empty ones add nothing. The form shows Cs-137,
    // K-40, Pu-239, which is not the order of the buffer: Pu-239, Cs-137, K-40.
    ASSERT_EQ(Start(mode,
                    u"medical ###nuclear Pu-239###industrial Cs-137###normal K-40###"
                    u"not_category ###"),
              1);
    EXPECT_EQ(mode, 1);

    // The login, forms A, B and C, and the logout; handing a request back to the program sends
    // nothing.
    ExpectRequestsAsScripted(5);
    // The password is stored protected and nowhere in the clear.
    const auto key = platform::RegistryKey::Open(u"SOFTWARE\\Apps\\Quarvisten Ltd\\RIR Browser");
    ASSERT_TRUE(key);
    EXPECT_EQ(key->ReadUInt32(u"Save password"), 1u);
    EXPECT_EQ(key->ReadString(u"App path"), u"");
    // value_or turns a missing value into an empty text, which fails the prefix check instead of
    // reading an empty optional.
    EXPECT_TRUE(key->ReadString(u"Password").value_or(u"").starts_with(u"QPROT1:"));
    EXPECT_EQ(EverythingStored().find(kPassword), std::string::npos);
    // Replies are numbered from 0, the login's being 0, so the fifth one, to the logout, is
    // Data4.xml.
    EXPECT_TRUE(fs::exists(folder / "state" / "Cache" / "Data4.xml"));
}

// Builds a reply with one form. `more` is pasted in right after the function name and so has to
// bring its own leading comma, as in , "reload": 1. The session id is the one Step expects in each
// later request.
std::string Form(const std::string& function, const std::string& elements,
                 const std::string& more = "") {
    return R"({"result": {"session_id": "S-1", "function": ")" + function + "\"" + more +
           R"(, "data": {"single": [)" + elements + "]}}}";
}

// `method` is what a click on the button calls. Both texts are pasted in unescaped, so they must
// not contain quotes or backslashes.
std::string Button(const std::string& title, const std::string& method) {
    return R"({"type": "button", "name": "b", "title": ")" + title + R"(", "value": ")" + method +
           R"("})";
}

std::string Static(const std::string& title) {
    return R"({"type": "static text", "name": "t", "title": ")" + title + R"("})";
}

// Starts with a comma so that it can be appended to LoginStep or to another Step. `arg` is raw
// JSON: "null" for a button, an object for a submitted form.
std::string Step(const std::string& method, const std::string& arg, const std::string& reply) {
    return R"(, {"expect": {"method": ")" + method + R"(", "session_id": "S-1", "arg": )" + arg +
           R"(}, "reply": )" + reply + "}";
}

// The title is captured by value, because both lambdas run only once Start is under way.
void ClickButton(UserScript& user, const QString& title) {
    user.Then(
        "the button " + title.toStdString(),
        [title] { return FormControl<QPushButton>(title) != nullptr; },
        [title] { FormControl<QPushButton>(title)->click(); });
}

// The forms are numbered by reply: 0 after the login, 1 and 2 after the buttons. Home goes back to
// 0, so the next submit produces reply 1 again, and Update repeats that request as reply 2. The
// peer thus sees the login, Form.One, Form.Two and Form.One twice; a request sent by Back or Home
// would break this order.
TEST_F(BrowserSessionTest, BackHomeAndUpdateReReadAndResendAndExitLogsInAgain) {
    StartPeer(LoginStep(Form("Form.0", Button("To one", "Form.One"))) +
              Step("Form.One", "null", Form("Form.1", Button("To two", "Form.Two"))) +
              Step("Form.Two", "null", Form("Form.2", Static("Two"))) +
              Step("Form.One", "null", Form("Form.1", Static("One again"))) +
              Step("Form.One", "null", Form("Form.3", Static("Updated"))));
    ASSERT_TRUE(Init());
    LogIn(/*save=*/false);
    ClickButton(user, "To one");
    ClickButton(user, "To two");
    WaitForControl("Two");
    // Three replies: Back shows the second, Home the first, without sending.
    ChooseAction("Back");
    WaitForControl("To two");
    ChooseAction("Home");
    WaitForControl("To one");
    // The next submit is reply 1 again; Update sends the same request again.
    ClickButton(user, "To one");
    WaitForControl("One again");
    ChooseAction("Update");
    WaitForControl("Updated");
    ChooseAction("Exit");
    int32_t mode = 0;
    ASSERT_EQ(Start(mode), 1);
    EXPECT_EQ(mode, 1);
    ExpectRequestsAsScripted(5);
    // The cache files follow the same numbers and are overwritten: Data1.xml first held the form
    // with "To two", and Data2.xml the form "Two".
    EXPECT_NE(ReadFileBytes(folder / "state" / "Cache" / "Data1.xml").find("One again"),
              std::string::npos);
    EXPECT_NE(ReadFileBytes(folder / "state" / "Cache" / "Data2.xml").find("Updated"),
              std::string::npos);

    // Left: the next start connects and logs in again; without "Save password"
    // the password was not kept.
    const auto key = platform::RegistryKey::Open(u"SOFTWARE\\Apps\\Quarvisten Ltd\\RIR Browser");
    ASSERT_TRUE(key);
    EXPECT_EQ(key->ReadUInt32(u"Save password"), 0u);
    // The value must exist and be empty: a missing one would be an empty optional, which does not
    // equal an empty string.
    EXPECT_EQ(key->ReadString(u"Password"), u"");
    user.Then(
        "the login dialog again", [] { return VisibleTopLevel("BrowserLogin") != nullptr; },
        [] {
            QWidget* dialog = VisibleTopLevel("BrowserLogin");
            EXPECT_EQ(dialog->findChild<QLineEdit*>("LoginPassword")->text(), "");
            EXPECT_FALSE(dialog->findChild<QCheckBox*>("LoginSavePassword")->isChecked());
            // The dialog shows the name as the program passed it, with the space that is left out
            // of the request.
            EXPECT_EQ(dialog->findChild<QLabel*>("LoginDeviceName")->text(), "KV7711 #0001");
            TapSoftKey(dialog->findChild<QWidget*>("LoginMenuBar"), 1);
        });
    ASSERT_EQ(Start(mode), 1);
    EXPECT_EQ(mode, 1);
    // Leaving the login dialog sends nothing, so the count is still that of the first run.
    ExpectRequestsAsScripted(5);
}

TEST_F(BrowserSessionTest, ReloadSendsTheFormAgainWhenTheReplyAsksForIt) {
    // No step presses anything between the two forms, so the second request can come only from the
    // reload. The hidden field goes back with its number 1 and no title. The second reply has no
    // "reload", so the exchange ends there.
    StartPeer(LoginStep(Form("Form.Wait",
                             R"({"type": "hidden", "name": "h", "value": 1}, )" + Static("Waiting"),
                             R"(, "reload": 1)")) +
              Step("Form.Wait", R"({"h": {"value": 1}})", Form("Form.Done", Static("Done"))));
    ASSERT_TRUE(Init());
    LogIn();
    WaitForControl("Done");
    ChooseAction("Exit");
    int32_t mode = 0;
    ASSERT_EQ(Start(mode), 1);
    ExpectRequestsAsScripted(2);
}

TEST_F(BrowserSessionTest, ChecksBeforeSubmittingStopEmptyFormsMissingAndOversizedFiles) {
    const fs::path big = folder / "home" / "big.bin";
    // resize_file needs an existing file, so the comma expression first writes an empty one and
    // then yields its path. The size is 12 x 1 048 576 + 1 = 12 582 913 bytes, one more than 12
    // MiB.
    std::filesystem::resize_file((WriteFileBytes(big, ""), big), (12u << 20) + 1);
    StartPeer(LoginStep(Form("Form.Send", R"({"type": "edit box", "name": "file",
        "title": "Attachment", "value": "", "required_info": "file"})")));
    ASSERT_TRUE(Init());
    LogIn();
    QString empty, missing, tooLarge;
    PressOkWithFocusOn("Attachment");
    AnswerMessageBox(&empty);
    // Waits until the first message box is gone, since the field cannot be used while the box is
    // open. The field is still empty here, so the path can simply be typed.
    user.Then(
        "a missing file", [] { return MessageBoxShown() == nullptr && FormEdit("Attachment"); },
        [this] { TypeInto(FormEdit("Attachment"), (folder / "home" / "none.bin").c_str()); });
    PressOkWithFocusOn("Attachment");
    AnswerMessageBox(&missing);
    user.Then(
        "a file above the limit",
        [] { return MessageBoxShown() == nullptr && FormEdit("Attachment"); },
        [big] {
            // After a refusal the form keeps its contents, so the path of the missing file is
            // removed before the new one is typed.
            FormEdit("Attachment")->clear();
            TypeInto(FormEdit("Attachment"), big.c_str());
        });
    PressOkWithFocusOn("Attachment");
    AnswerMessageBox(&tooLarge);
    ChooseAction("Exit");
    int32_t mode = 0;
    ASSERT_EQ(Start(mode), 1);
    EXPECT_EQ(empty, "Not data for sending!");
    EXPECT_EQ(missing, "File not exists!");
    EXPECT_EQ(tooLarge, "File is too large to send!");
    // Only the login was sent: each of the three checks stops the form before any exchange.
    ExpectRequestsAsScripted(1);
}

TEST_F(BrowserSessionTest, GetFileChoosesTheAttachmentInAFileDialogOfTheWindowsSize) {
    const fs::path document = folder / "home" / "report.txt";
    WriteFileBytes(document, "field notes");
    StartPeer(LoginStep(Form("Form.Send", R"({"type": "edit box", "name": "doc",
                  "title": "Document", "value": "", "required_info": "file"})")) +
              Step("Form.Send",
                   R"({"doc": {"value": "", "title": "Document", "file": {"name": )" +
                       Json(document.string()) +
                       R"(, "content-type": "application/ocet-stream", "data": {"$base64": ")" +
                       Base64Of("field notes") + R"("}}}})",
                   Form("Form.Done", Static("Received"))));
    ASSERT_TRUE(Init());
    LogIn();
    ChooseAction("Get file...");
    QSize dialogSize;
    QString caption;
    user.Then(
        "the file dialog",
        [] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); },
        [&, document] {
            // The size and caption are copied while the dialog is open and compared after Start,
            // when it no longer exists.
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            dialogSize = dialog->size();
            caption = dialog->windowTitle();
            // As a user would: the file's name typed into the dialog, then Enter.
            auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
            // "fileNameEdit" is the name Qt's own file dialog gives its input field. A native
            // dialog of the desktop has no such child, and the step would stop here.
            ASSERT_NE(name, nullptr);
            name->setText(QString::fromStdString(document.string()));
            QTest::keyClick(name, Qt::Key_Return);
        });
    // The browser window is the active modal widget again only when the dialog has closed; the
    // chosen path is read after that.
    user.Then(
        "the chosen file in the form",
        [] { return QApplication::activeModalWidget() == BrowserWindowShown(); },
        [document] { EXPECT_EQ(FormEdit("Document")->text().toStdString(), document.string()); });
    PressOkWithFocusOn("Document");
    WaitForControl("Received");
    ChooseAction("Exit");
    int32_t mode = 0;
    ASSERT_EQ(Start(mode), 1);
    EXPECT_EQ(caption, "Select file");
    EXPECT_EQ(dialogSize, QSize(240, 294));
    ExpectRequestsAsScripted(2);
}

// A reply of 10 000 static texts, and one whose only text is 1 MB long.
std::string ManyElements(int count) {
    std::string elements;
    for (int i = 0; i < count; ++i) {
        // The conditional gives a plain character pointer, so the literal after it is made a
        // std::string for + to join them. The comma goes before every element but the first, as
        // JSON allows none at the end.
        elements += (i > 0 ? ", " : "") + std::string(R"({"type": "static text", "name": "t)") +
                    std::to_string(i) + R"(", "title": "Line )" + std::to_string(i) + R"("})";
    }
    return R"({"result": {"session_id": "S-9", "function": "F", "data": {"single": [)" + elements +
           "]}}}";
}

// One bad or unusual reply and what the user must see of it. `name` becomes part of the test's
// name, so it has to be unique and made of letters and digits.
struct HostileCase {
    const char* name;
    // The reply to the login, or to the button of the first form.
    bool atLogin;
    // Raw JSON for the peer: besides "result" and "fault" it can give a literal "body", drop the
    // connection or stall.
    std::string reply;
    // The message the user is shown, empty for none.
    QString message;
    // The window stays open (the user leaves it) or closes by itself.
    bool windowStays;
    // What the form then shows: the text of its last control, empty for no control.
    QString lastControl;
};

class HostileReplies : public BrowserSessionTest,
                       public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileReplies, GiveAClearMessageOrThePartsBehaviourAndNeverACrash) {
    const HostileCase& c = GetParam();
    // The reply under test is either the only step, or the second one after a sound first form
    // whose button "Next" fetches it. That is why one or two requests are expected at the end.
    if (c.atLogin) {
        StartPeer(LoginStep(c.reply));
    } else {
        StartPeer(LoginStep(R"({"result": {"session_id": "S-1", "function": "F", "data":
                      {"single": [{"type": "button", "name": "next", "title": "Next",
                                   "value": "Form.Next"}]}}})") +
                  R"(, {"expect": {"method": "Form.Next", "session_id": "S-1", "arg": null},
                        "reply": )" +
                  c.reply + "}");
    }
    ASSERT_TRUE(Init());
    LogIn();
    if (!c.atLogin) {
        user.Then(
            "the button of the first form",
            [] { return FormControl<QPushButton>("Next") != nullptr; },
            [] { FormControl<QPushButton>("Next")->click(); });
    }
    QString shown;
    // Queued only when a message is expected, because the step would otherwise wait for a box that
    // never comes and hold up the steps behind it.
    if (!c.message.isEmpty()) {
        AnswerMessageBox(&shown);
    }
    QString last;
    // -1 means that the form was never looked at, so it cannot be taken for a form with 0
    // controls.
    int controls = -1;
    if (c.windowStays) {
        user.Then(
            "the form after the reply",
            [&] {
                // After the message, or once the new form has replaced the first.
                const bool replied = c.message.isEmpty()
                                         ? FormControl<QPushButton>("Next") == nullptr
                                         : !shown.isEmpty();
                // With a message expected, its text shows that the reply has been handled; "Next"
                // cannot be used for that, since it stays in the form after a fault or a send
                // error. Without a message, its disappearance is the only sign.
                return BrowserWindowShown() != nullptr && MessageBoxShown() == nullptr && replied;
            },
            [&] {
                ScrollFormToEnd();
                const QList<QWidget*> all = FormControls();
                controls = static_cast<int>(all.size());
                // Line breaks in the control's text are removed, so that a long text shown on
                // several lines compares equal to the expected one.
                last = all.isEmpty() ? QString() : ControlText(all.back()).remove('\n');
            });
        // When the window closes by itself there is no one left to choose Exit, so this belongs to
        // the cases where it stays.
        ChooseAction("Exit");
    }
    int32_t mode = 0;
    ASSERT_EQ(Start(mode), 1);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(shown, c.message);
    if (c.windowStays) {
        EXPECT_EQ(last, c.lastControl);
        EXPECT_EQ(controls == 0, c.lastControl.isEmpty());
    }
    ExpectRequestsAsScripted(c.atLogin ? 1 : 2);
}

// For replies that arrive as XML but do not make a usable form. During a session the form is then
// emptied and the window stays; at the login the window closes.
const QString kUnreadable = "The reply of the server cannot be read!";
// For exchanges that fail as a whole: a dropped or stalled connection, no content length, or a
// body that is not XML. The form on the screen is kept, so the user can try again.
const QString kSendError = "Send Error!";

// A fault is shown as its text and code, [5, "Wrong password"] giving "Wrong password. Error code
// : 5.", and keeps the window open even at the login. Unknown element kinds are skipped without a
// message, and of two members with the same name the first counts. The long text has 1 048 576
// characters, of which the form shows the first 255. The last argument names each test after its
// case.
INSTANTIATE_TEST_SUITE_P(
    Browser, HostileReplies,
    ::testing::Values(
        HostileCase{"WrongPasswordAtLogin", true, R"({"fault": [5, "Wrong password"]})",
                    "Wrong password. Error code : 5.", true, ""},
        HostileCase{"NotXmlRpcAtLoginClosesTheWindow", true,
                    R"({"body": "<?xml version=\"1.0\"?><html><body>Down</body></html>"})",
                    kUnreadable, false, ""},
        HostileCase{"DroppedAtLoginClosesTheWindow", true, R"({"drop": true})", kSendError, false,
                    ""},
        HostileCase{"NotXmlRpcEmptiesTheForm", false,
                    R"({"body": "<?xml version=\"1.0\"?><html><body>Down</body></html>"})",
                    kUnreadable, true, ""},
        HostileCase{"NoXmlAtAll", false, R"({"body": "Service Unavailable"})", kSendError, true,
                    "Next"},
        HostileCase{"NoContentLength", false,
                    R"({"body": "<?xml version=\"1.0\"?><methodResponse/>",
                        "content_length": "none"})",
                    kSendError, true, "Next"},
        HostileCase{"FaultKeepsTheForm", false, R"({"fault": [103, "Session expired"]})",
                    "Session expired. Error code : 103.", true, "Next"},
        HostileCase{"DroppedConnection", false, R"({"drop": true})", kSendError, true, "Next"},
        HostileCase{"NeverAnswers", false, R"({"stall": 30})", kSendError, true, "Next"},
        HostileCase{"MissingTitle", false,
                    R"({"result": {"function": "F", "data": {"single": [
                        {"type": "static text", "name": "t"}]}}})",
                    kUnreadable, true, ""},
        HostileCase{"NoData", false, R"({"result": {"session_id": "S-2", "function": "F"}})",
                    kUnreadable, true, ""},
        HostileCase{"UnknownKindsAreLeftOut", false,
                    R"({"result": {"function": "F", "data": {"single": [
                        {"type": "slider", "name": "s", "title": "Slide"},
                        {"type": "picture", "name": "p", "title": "Picture"},
                        {"type": "list box", "name": "l", "title": "List"},
                        {"type": "static text", "name": "t", "title": "Still here"}]}}})",
                    "", true, "Still here"},
        HostileCase{
            "DuplicatedMembersTakeTheFirst", false,
            R"({"body": "<?xml version=\"1.0\"?><methodResponse><params><param><value><struct><member><name>function</name><value><string>F</string></value></member><member><name>data</name><value><struct><member><name>single</name><value><array><data><value><struct><member><name>type</name><value><string>static text</string></value></member><member><name>name</name><value><string>t</string></value></member><member><name>title</name><value><string>First title</string></value></member><member><name>title</name><value><string>Second title</string></value></member></struct></value></data></array></value></member></struct></value></member></struct></value></param></params></methodResponse>"})",
            "", true, "First title"},
        HostileCase{"TenThousandElements", false, ManyElements(10000), "", true, "Line 9999"},
        HostileCase{"OneMegabyteText", false,
                    R"({"result": {"function": "F", "data": {"single": [
                        {"type": "static text", "name": "t", "title": ")" +
                        std::string(1 << 20, 'W') + R"("}]}}})",
                    "", true, QString(255, 'W')}),
    [](const ::testing::TestParamInfo<HostileCase>& info) { return info.param.name; });

}  // namespace

}  // namespace qarn::browser

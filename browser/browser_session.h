#pragma once

// The RIR browser session behind the exports of libSentravixBrowserDll.so: one
// per process, from InitBrowserData to CloseBrowserData, across the
// StartBrowser calls in between. Runs in the user-interface thread of the
// program's own QApplication; the window is modal and every exchange blocks
// that thread until the transfer returns.

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "browser/browser_registry.h"
#include "browser/camera.h"
#include "browser/form_state.h"
#include "browser/node_store.h"
#include "browser/reply_reader.h"
#include "browser/working_files.h"
#include "transfer/wiretrans_loader.h"

namespace qarn::browser {

class BrowserWindow;
class FormView;
struct FormControl;

// The text buffer of StartBrowser holds this many characters.
constexpr size_t kBrowserBufferChars = 520;

// What StartBrowser's buffer holds on entry.
enum BrowserMode : int32_t {
    kModeNothing = 0,
    kModeMeasurement = 1,
    kModeSpectrum = 2,
    kModeIdentification = 3,
};

struct BrowserArguments {
    std::u16string destination;  // Connection Manager destination ("Network")
    std::u16string deviceName;   // sent as "serial"
    std::u16string serverAddress;
    int32_t languageOffset = 0;
    std::u16string password;  // "Net password"; empty: the stored one
};

// Where the session finds the program and keeps its files.
struct BrowserPlaces {
    std::filesystem::path programFile;
    std::filesystem::path installPrefix;
    std::filesystem::path dataHome;
    std::filesystem::path rootFolder;
};

class BrowserSession {
  public:
    BrowserSession();
    ~BrowserSession();
    BrowserSession(const BrowserSession&) = delete;
    BrowserSession& operator=(const BrowserSession&) = delete;

    // InitBrowserData; false leaves nothing open (errno ENOENT when
    // libWiretrans.so is missing from the program's folder).
    bool Init(const BrowserArguments& arguments, const BrowserPlaces& places);
    // StartBrowser: 0 when the window cannot be made, otherwise 1 with `mode`
    // 0 and the request in `buffer` ("measure", "spectrum", "identify"), or
    // `mode` 1 when the user left the browser.
    int32_t Start(char16_t* buffer, int32_t* mode);
    // CloseBrowserData.
    void Close();

    int ExchangeCounter() const { return exchangeCounter_; }

  private:
    enum class ExchangeResult { Failed, Fault, Form };
    enum class Ending { None, HandBack, Left };

    // Window steps.
    void Open(const std::u16string& data, int32_t mode);
    void OnCommand(int command);
    void ConnectStep();
    void LoginStep();
    bool SendLogin();
    void Submit(const FormControl* trigger);
    void CallMethod(const std::string& method);
    void HandBack(const char* word);
    void Leave();
    void Reload();
    void TakePhoto();
    void ChooseFile();

    // Form and exchange.
    bool WriteRequest();
    ExchangeResult Exchange(bool send);
    void EmptyForm();
    void LayOut();
    void RebuildMenu();
    void RememberFocus();
    const FormControl* FocusedControl(bool& foreign) const;
    void ShowError(int textId) const;
    void ShowBox(const QString& text, const QString& caption) const;
    QString Text(int id) const;
    void WriteRegistry();

    BrowserArguments arguments_;
    BrowserRegistryValues registry_;
    WorkingFiles files_;
    NodeStore store_;
    ReplySession session_;
    bool withArgument_ = false;
    // The request file holds the login (and so the password): removed once sent.
    bool requestIsLogin_ = false;
    int exchangeCounter_ = 0;
    FormState form_;
    std::optional<transfer::WiretransLibrary> wiretrans_;
    std::optional<CameraSettings> camera_;
    bool initialised_ = false;

    // While StartBrowser runs.
    BrowserWindow* window_ = nullptr;
    std::unique_ptr<FormView> view_;
    int32_t rememberedNode_ = kNoOffset;
    Ending ending_ = Ending::None;
    std::string handBackWord_;
};

}  // namespace qarn::browser

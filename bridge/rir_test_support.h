#pragma once

// What the tests of the RIR service share: the RIR server peer
// (tests/peers/rir_peer.py) on 127.0.0.1 with its script and record, and the
// user's steps in the browser window while StartBrowser runs.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "browser/browser_test_support.h"
#include "platform/text/text8.h"
#include "tests/peers/peer_process.h"

namespace qarn::bridge {

// One step of the peer's script: what the request must carry, and the reply.
inline std::string RirStep(const std::string& expect, const std::string& reply) {
    return R"({"expect": )" + expect + R"(, "reply": )" + reply + "}";
}

class RirPeer {
  public:
    // Starts the peer with the steps, its files in `folder`; gives the address
    // for "RIR Address", empty when it did not start.
    std::u16string Start(const std::filesystem::path& folder, const std::string& steps) {
        m_record = folder / "rir.jsonl";
        WriteFileBytes(folder / "rir.json", R"({"steps": [)" + steps + "]}");
        if (!m_process.Start({"python3", PeerScript("rir_peer.py").string(), "--script",
                              (folder / "rir.json").string(), "--record", m_record.string()}))
            return {};
        return platform::FromText8("127.0.0.1:" + std::to_string(m_process.Port()) + "/rir");
    }

    // The requests received, one JSON line each.
    std::vector<std::string> Requests() const {
        std::vector<std::string> lines;
        std::istringstream in(ReadFileBytes(m_record));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    void ExpectRequestsAsScripted(size_t count) const {
        const std::vector<std::string> requests = Requests();
        EXPECT_EQ(requests.size(), count);
        for (const std::string& request : requests)
            EXPECT_NE(request.find(R"("problems": [])"), std::string::npos) << request;
    }

  private:
    PeerProcess m_process;
    std::filesystem::path m_record;
};

// The login with the password typed.
inline void LogInToRir(browser::UserScript& user, const QString& password) {
    user.Then(
        "login dialog", [] { return browser::VisibleTopLevel("BrowserLogin") != nullptr; },
        [password] {
            QWidget* dialog = browser::VisibleTopLevel("BrowserLogin");
            auto* edit = dialog->findChild<QLineEdit*>("LoginPassword");
            edit->clear();
            browser::TypeInto(edit, password);
            browser::TapSoftKey(dialog->findChild<QWidget*>("LoginMenuBar"), 0);
        });
}

// An item of the browser's ACTION popup.
inline void ChooseRirAction(browser::UserScript& user, const QString& item) {
    user.Then(
        "the ACTION popup", [] { return browser::BrowserWindowShown() != nullptr; },
        [] { browser::TapBrowserKey(1); });
    user.Then(
        "ACTION item " + item.toStdString(), [] { return browser::PopupShown() != nullptr; },
        [item] { EXPECT_TRUE(browser::ChoosePopupItem(item)) << item.toStdString(); });
}

inline void WaitForRirControl(browser::UserScript& user, const QString& text) {
    user.Then(
        "a control \"" + text.toStdString() + "\"",
        [text] { return browser::FormControl(text) != nullptr; }, [] {});
}

}  // namespace qarn::bridge

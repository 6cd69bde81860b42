// libWiretrans.so as its callers use it: loaded with dlopen, its three
// functions looked up by name, talking to a scripted HTTP server on 127.0.0.1.

#include "transfer/wiretrans.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdlib>

#include "tests/peers/peer_process.h"
#include "transfer/post_exchange.h"
#include "transfer/test_shell.h"

namespace qarn::transfer {

namespace {

using Strings = std::vector<std::string>;

// Holds the "<?xml version" that an exchange looks for before it stores a reply.
const std::string kXmlReply =
    "<?xml version=\"1.0\"?><methodResponse><params><param><value>"
    "<string>ok</string></value></param></params></methodResponse>";

std::u16string U16(const std::string& text) {
    return std::u16string(text.begin(), text.end());  // ASCII paths and names only
}

// One request as the server received it. The headers stay a list of pairs because tests compare
// their order as well.
struct Recorded {
    std::string requestLine;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

// The library is loaded once for all tests and stays loaded, so its time-out and any held
// connection carry over from one test to the next. The scratch folder, the server and the two file
// paths are new for each test.
class WiretransTest : public ::testing::Test {
  protected:
    // The path comes from the environment, and the functions are reached through dlsym, as the
    // library's callers reach them. A missing one stops the suite here instead of crashing a test
    // later.
    static void SetUpTestSuite() {
        const char* path = std::getenv("QARN_WIRETRANS");
        ASSERT_NE(path, nullptr);
        library = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << ::dlerror();
        startConnection = reinterpret_cast<StartConnectionFn>(::dlsym(library, "StartConnection"));
        sendRecv = reinterpret_cast<SendRecvBrowserDataFn>(::dlsym(library, "SendRecvBrowserData"));
        disconnect = reinterpret_cast<DisconnectFn>(::dlsym(library, "Disconnect"));
        ASSERT_NE(startConnection, nullptr);
        ASSERT_NE(sendRecv, nullptr);
        ASSERT_NE(disconnect, nullptr);
    }

    void SetUp() override {
        ::setenv("XDG_STATE_HOME", (folder / "state").c_str(), 1);
        // Nothing answers on this bus: the always-up network is used.
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/qarn-test-bus", 1);
        ::setenv("http_proxy", "http://127.0.0.1:9", 1);  // must be ignored
        request = folder / "SendData.xml";
        response = folder / "Data0.xml";
        // This text is 34 bytes long, so a test that keeps it sends a padded body.
        WriteFileBytes(request, "<?xml version=\"1.0\"?><methodCall/>");
    }

    void TearDown() override {
        server.Stop();
        ::unsetenv("http_proxy");
        // The scratch folder goes with the test: nothing may log into it after.
        ::unsetenv("XDG_STATE_HOME");
        TakeLogMessages();
        // The recorded calls are global and would otherwise turn up in the next test.
        TakeShellCalls();
    }

    // Starts the peer with these replies (JSON list, see http_peer.py --help).
    void Serve(const std::string& replies) {
        WriteFileBytes(folder / "script.json", replies);
        // Without this, Requests() could return what an earlier server of the same test had
        // recorded.
        std::filesystem::remove(folder / "record.jsonl");
        // A failed assertion leaves just this function; the calling test goes on and fails at its
        // own checks.
        ASSERT_TRUE(server.Start({"python3", PeerScript("http_peer.py").string(), "--script",
                                  (folder / "script.json").string(), "--record",
                                  (folder / "record.jsonl").string()}));
    }

    // Uses the fixture's current request and response paths, so a test can redirect an exchange by
    // assigning them. The two strings are named variables because the library receives pointers
    // into them.
    int32_t Send(const char16_t* agent = u"Sentravix browser", const char16_t* path = u"/rpc") {
        const uint16_t port = server.Port();
        const std::u16string requestName = U16(request.string());
        const std::u16string responseName = U16(response.string());
        return sendRecv(agent, u"127.0.0.1", path, requestName.c_str(), responseName.c_str(),
                        &port);
    }

    std::vector<Recorded> Requests() {
        std::vector<Recorded> out;
        const std::string text = ReadFileBytes(folder / "record.jsonl");
        // The record holds one JSON object a line; the last line break leaves an empty piece,
        // which is skipped.
        for (const QByteArray& line : QByteArray::fromStdString(text).split('\n')) {
            if (line.isEmpty()) {
                continue;
            }
            const QJsonObject object = QJsonDocument::fromJson(line).object();
            Recorded recorded;
            recorded.requestLine = object["request_line"].toString().toStdString();
            for (const auto header : object["headers"].toArray()) {
                const QJsonArray pair = header.toArray();
                recorded.headers.emplace_back(pair[0].toString().toStdString(),
                                              pair[1].toString().toStdString());
            }
            // The body is recorded as Base64, so zero bytes and line breaks come through JSON
            // unchanged.
            recorded.body =
                QByteArray::fromBase64(object["body_base64"].toString().toLatin1()).toStdString();
            out.push_back(std::move(recorded));
        }
        return out;
    }

    static inline void* library = nullptr;
    static inline StartConnectionFn startConnection = nullptr;
    static inline SendRecvBrowserDataFn sendRecv = nullptr;
    static inline DisconnectFn disconnect = nullptr;

    // Declared before the server, so it is destroyed after it and the server's files outlast the
    // process.
    ScratchFolder folder;
    PeerProcess server;
    std::filesystem::path request;
    std::filesystem::path response;
};

// Makes a script with a single reply: the field "drop": true becomes [{"drop": true}].
std::string Reply(const std::string& fields) {
    return "[{" + fields + "}]";
}

// Qt writes whole arrays or objects, not a lone string. The text is therefore put into an array of
// one, and the brackets are cut off: ["ok"] becomes "ok", with quotes and line breaks escaped.
std::string JsonText(const std::string& text) {
    return QJsonDocument(QJsonArray{QString::fromStdString(text)})
        .toJson(QJsonDocument::Compact)
        .mid(1)
        .chopped(1)
        .toStdString();
}

TEST_F(WiretransTest, PostsAsHttp10WithTheOneHeaderAndLogsEveryStep) {
    Serve(Reply(R"("body": )" + JsonText(kXmlReply)));
    ASSERT_EQ(startConnection(u"The Internet", 20000), 1);
    // Drops the messages of StartConnection, so the count below covers the exchange alone.
    TakeLogMessages();
    TakeShellCalls();

    // 166 bytes, just above the padding range, so the body must arrive unchanged.
    const std::string body =
        "<?xml version=\"1.0\"?>\r\n<methodCall>\r\n<methodName>Sentravix.Start</methodName>\r\n"
        "<params>\r\n<param><value><struct>\r\n</struct></value></param>\r\n</params>\r\n"
        "</methodCall>\r\n";
    WriteFileBytes(request, body);
    ASSERT_EQ(Send(), 0);
    EXPECT_EQ(ReadFileBytes(response), kXmlReply);
    const auto requests = Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].requestLine, "POST /rpc HTTP/1.0");
    // Comparing the whole list also proves that no Accept or Expect header was sent.
    EXPECT_EQ(requests[0].headers, (std::vector<std::pair<std::string, std::string>>{
                                       {"Host", "127.0.0.1:" + std::to_string(server.Port())},
                                       {"User-Agent", "Sentravix browser"},
                                       {"Content-Type", "text/xml"},
                                       {"Content-Length", std::to_string(body.size())}}));
    EXPECT_EQ(requests[0].body, body);

    char sendLine[260];
    const Strings logged = TakeLogMessages();
    // Twelve step names and the line with the handle.
    ASSERT_EQ(logged.size(), 13u);
    std::snprintf(sendLine, sizeof sendLine,
                  "\t_tcslen(TextT) - 22\t sizeof(char)*strlen(pData) - %zu", body.size());
    EXPECT_EQ(logged[6].rfind("hRequest - ", 0), 0u);
    // "hRequest - " has 11 characters and the handle 8 hexadecimal digits, so the fixed part
    // starts at 19.
    EXPECT_EQ(logged[6].substr(19), sendLine);
    Strings steps = logged;
    // The handle's digits differ from run to run, so its line is taken out before the comparison.
    steps.erase(steps.begin() + 6);
    EXPECT_EQ(steps, (Strings{"SendRecvBrowserData", "InternetOpen", "InternetSetOption",
                              "InternetConnect", "HttpOpenRequest", "HttpSendRequest 2",
                              "HttpQueryInfo", "HttpQueryInfo", "CreateFile", "WriteFile",
                              "CloseHandle", "InternetCloseHandle"}));
    // Owner 2 is the transfer, and image 5 stands for success; the old icon is removed first.
    EXPECT_EQ(TakeShellCalls(), (Strings{"remove 2", "set 2 5"}));

    disconnect();
    EXPECT_EQ(TakeShellCalls(), (Strings{"remove 2"}));
}

TEST_F(WiretransTest, StartConnectionWithoutNetworkManagerFindsTheInternetUp) {
    TakeLogMessages();
    // A connection still held from an earlier test would take the short path of the second call
    // and change the log below.
    ASSERT_EQ(startConnection(u"Internet", 20000), 1);
    EXPECT_EQ(startConnection(u"Internet", 20000), 1);  // kept: asked only for its status
    // The first eight messages belong to the first call. The second call logs four, because it
    // finds the connection it already holds.
    EXPECT_EQ(
        TakeLogMessages(),
        (Strings{"StartConnection", "ConnMgrApiReadyEvent", "cStatus = CONNMGR_STATUS_UNKNOWN",
                 "if hConnection != NULL", "ConnMgrEstablishConnection", "do",
                 "ConnMgrConnectionStatus", "cStatus == CONNMGR_STATUS_CONNECTED",
                 "StartConnection", "ConnMgrApiReadyEvent", "cStatus = CONNMGR_STATUS_UNKNOWN",
                 "hConnection\t!= NULL"}));
    // A null destination fails; its messages are not in the comparison above, but its icon calls
    // are in the one below.
    EXPECT_EQ(startConnection(nullptr, 20000), 0);
    disconnect();
    // Read once at the end, so this covers all three starts; the last removal is that of
    // Disconnect.
    EXPECT_EQ(TakeShellCalls(), (Strings{"remove 2", "set 2 3", "remove 2", "set 2 3", "remove 2",
                                         "set 2 3", "remove 2", "set 2 4", "remove 2"}));
}

TEST_F(WiretransTest, ShortRequestsArePaddedWithLineBreaks) {
    Serve(Reply(R"("body": )" + JsonText(kXmlReply)));
    // Both edges of the range: 32 and 160 bytes go out as they are. 33 bytes take 64 pairs and 159
    // take one, and both end at 161 because an odd length cannot reach 160 in steps of two.
    const struct {
        size_t size;
        size_t sent;
        bool padded;
    } cases[] = {{32, 32, false}, {33, 161, true}, {159, 161, true}, {160, 160, false}};
    for (const auto& c : cases) {
        const std::string text(c.size, 'r');
        WriteFileBytes(request, text);
        TakeLogMessages();
        ASSERT_EQ(Send(), 0) << c.size;
        std::string expected = text;
        while (expected.size() < c.sent) {
            expected += "\r\n";
        }
        EXPECT_EQ(Requests().back().body, expected) << c.size;
        const Strings logged = TakeLogMessages();
        ASSERT_GT(logged.size(), 6u);
        // Five step names come first, so the send message is at index 5 and the line with the
        // lengths at 6.
        EXPECT_EQ(logged[5], c.padded ? "HttpSendRequest 1" : "HttpSendRequest 2") << c.size;
        // The unpadded form has a space after the tab. Comparing the end of the line checks both
        // that and the length after padding.
        const std::string tail = std::string(c.padded ? "\t" : "\t ") +
                                 "sizeof(char)*strlen(pData) - " + std::to_string(c.sent);
        EXPECT_EQ(logged[6].substr(logged[6].size() - tail.size()), tail) << c.size;
    }
}

TEST_F(WiretransTest, BodyEndsAtTheFirstZeroByte) {
    Serve(Reply(R"("body": )" + JsonText(kXmlReply)));
    // The length is given because a string built from the literal alone would stop at the zero
    // byte: 13 bytes of text, the zero and 26 bytes behind it.
    WriteFileBytes(request, std::string("<methodCall/>\0hidden after the zero byte", 40));
    ASSERT_EQ(Send(nullptr, nullptr), 0);  // a 40-byte file: padded after its text
    const auto requests = Requests();
    std::string expected = "<methodCall/>";
    // Padding starts at the end of the text, so 74 pairs take 13 bytes to 161.
    while (expected.size() < 160) {
        expected += "\r\n";
    }
    EXPECT_EQ(requests.back().body, expected);
    EXPECT_EQ(requests.back().requestLine, "POST / HTTP/1.0");
    for (const auto& [name, value] : requests.back().headers) {
        EXPECT_NE(name, "User-Agent");  // no agent given: none sent
    }

    // A file of 251 bytes is not padded; it is just cut at its zero byte.
    WriteFileBytes(request, std::string(200, 'x') + std::string(1, '\0') + std::string(50, 'y'));
    ASSERT_EQ(Send(), 0);
    EXPECT_EQ(Requests().back().body, std::string(200, 'x'));

    // An agent cannot add header lines of its own.
    ASSERT_EQ(Send(u"agent\r\nX-Injected: 1"), 0);
    const auto headers = Requests().back().headers;
    // Host, User-Agent, Content-Type and Content-Length: the line break was dropped, so the rest
    // of the agent stays in the same header.
    EXPECT_EQ(headers.size(), 4u);
    EXPECT_EQ(headers[1],
              (std::pair<std::string, std::string>{"User-Agent", "agentX-Injected: 1"}));
}

TEST_F(WiretransTest, RepliesAreStoredOnlyWhenTheyHoldXmlWithAContentLength) {
    // Put into the response file before each case. Finding it afterwards shows that a refused
    // reply did not even empty the file.
    const std::string previous = "<?xml version=\"1.0\"?><previous/>";
    const std::string late = "garbage first\r\n" + kXmlReply;
    // Looks like chunked coding, but it is sent with a Content-Length and so is ordinary body
    // text.
    const std::string chunkLines = "1a\r\n" + kXmlReply + "\r\n0\r\n\r\n";
    // The length 16777217 is one byte above 16 MiB, the first value to be refused. It is judged by
    // the header alone, so the server need not send that much.
    const struct {
        const char* what;
        std::string reply;
        int32_t result;
        std::string stored;  // what the response file holds afterwards
    } cases[] = {
        {"no Content-Length", R"("body": )" + JsonText(kXmlReply) + R"(, "content_length": "none")",
         -5, previous},
        {"HTML error page with status 200", R"("body": "<html><body>Server error</body></html>")",
         -5, previous},
        {"XML after other text", R"("body": )" + JsonText(late), 0, late},
        {"status is not looked at", R"("status": 500, "body": )" + JsonText(kXmlReply), 0,
         kXmlReply},
        {"chunked transfer coding has no Content-Length",
         R"("chunked": true, "body": )" + JsonText(kXmlReply), -5, previous},
        {"chunk lines inside a body with a Content-Length are kept as they came",
         R"("body": )" + JsonText(chunkLines), 0, chunkLines},
        {"Content-Length 0", R"("body": "", "content_length": 0)", -5, previous},
        {"body cut short of its Content-Length",
         R"("body": )" + JsonText(kXmlReply) + R"(, "content_length": 1000)", -5, previous},
        {"reply above 16 MiB",
         R"("body": )" + JsonText(kXmlReply) + R"(, "content_length": 16777217)", -5, previous},
        {"connection closed without a reply", R"("drop": true)", -5, previous},
    };
    for (const auto& c : cases) {
        WriteFileBytes(response, previous);
        Serve(Reply(c.reply));
        // Starts the list afresh, so each case sees its own removal and image.
        TakeShellCalls();
        EXPECT_EQ(Send(), c.result) << c.what;
        EXPECT_EQ(ReadFileBytes(response), c.stored) << c.what;
        EXPECT_EQ(TakeShellCalls(), (Strings{"remove 2", c.result == 0 ? "set 2 5" : "set 2 4"}))
            << c.what;
        server.Stop();
    }
}

TEST_F(WiretransTest, FailureLogsNameTheStepThatFailed) {
    // The cases differ in how far the checks get. Without a reply there is no HttpQueryInfo, with
    // an unusable length there is one, and with a good length there are two, followed by the check
    // that failed.
    const struct {
        const char* what;
        std::string reply;
        Strings tail;  // after "HttpSendRequest 2" and its line
    } cases[] = {
        {"no Content-Length",
         R"("body": )" + JsonText(kXmlReply) + R"(, "content_length": "none")",
         {"HttpQueryInfo", "CloseHandle", "InternetCloseHandle"}},
        {"body cut short",
         R"("body": )" + JsonText(kXmlReply) + R"(, "content_length": 1000)",
         {"HttpQueryInfo", "HttpQueryInfo", "!bRes", "CloseHandle", "InternetCloseHandle"}},
        {"not XML",
         R"("body": "<html/>")",
         {"HttpQueryInfo", "HttpQueryInfo", "<?xml version", "CloseHandle", "InternetCloseHandle"}},
        {"no reply", R"("drop": true)", {"!bRes", "CloseHandle", "InternetCloseHandle"}},
    };
    for (const auto& c : cases) {
        Serve(Reply(c.reply));
        TakeLogMessages();
        EXPECT_EQ(Send(), -5) << c.what;
        const Strings logged = TakeLogMessages();
        // The messages up to the line with the lengths take indexes 0 to 6; the assertion keeps
        // the range below from starting past the end.
        ASSERT_GE(logged.size(), 7u) << c.what;
        EXPECT_EQ(Strings(logged.begin() + 7, logged.end()), c.tail) << c.what;
        server.Stop();
    }
}

TEST_F(WiretransTest, MissingArgumentsFailAtOnce) {
    const uint16_t port = 80;
    const std::u16string name = U16(request.string());
    TakeShellCalls();
    EXPECT_EQ(sendRecv(nullptr, nullptr, nullptr, name.c_str(), name.c_str(), &port), -1);
    EXPECT_EQ(sendRecv(nullptr, u"host", nullptr, nullptr, name.c_str(), &port), -1);
    EXPECT_EQ(sendRecv(nullptr, u"host", nullptr, name.c_str(), nullptr, &port), -1);
    // One message a call: the argument check returns before the exchange logs its first step.
    EXPECT_EQ(TakeLogMessages(),
              (Strings{"SendRecvBrowserData", "SendRecvBrowserData", "SendRecvBrowserData"}));
    // An image for failure would be wrong here, as nothing was tried.
    EXPECT_TRUE(TakeShellCalls().empty());
}

TEST_F(WiretransTest, NobodyListeningIsASendFailure) {
    // A port that was free a moment ago.
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, so bind picks a free one. getsockname reads it back, and closing the
    // socket leaves nobody listening there.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);
    const uint16_t port = ntohs(address.sin_port);
    const std::u16string requestName = U16(request.string());
    const std::u16string responseName = U16(response.string());
    // A refused connection is found during the transfer and gives -5; the libcurl codes above
    // 12000 come from calls that prepare it.
    EXPECT_EQ(
        sendRecv(nullptr, u"127.0.0.1", nullptr, requestName.c_str(), responseName.c_str(), &port),
        -5);
}

TEST_F(WiretransTest, HostThatIsNoHostIsRefusedBeforeAnythingIsSent) {
    const uint16_t port = 80;
    const std::u16string requestName = U16(request.string());
    const std::u16string responseName = U16(response.string());
    // The URL functions reject the host, which gives 12003 before the request file is opened.
    EXPECT_EQ(sendRecv(nullptr, u"evil.example/path?x", nullptr, requestName.c_str(),
                       responseName.c_str(), &port),
              WIRETRANS_CURL_ERROR_BASE + 3);
}

TEST_F(WiretransTest, FilesThatCannotBeOpenedFollowTheFolderRule) {
    Serve(Reply(R"("body": )" + JsonText(kXmlReply)));
    const std::filesystem::path goodRequest = request;
    const std::filesystem::path goodResponse = response;
    // The folder "card" is never created, so its two cases sit through the wait and make this test
    // slow. The other two fail although the folder exists: one file is missing, and a folder
    // cannot be opened for writing.
    const struct {
        const char* what;
        std::filesystem::path request;
        std::filesystem::path response;
        int32_t result;
    } cases[] = {
        {"request missing in an existing folder", folder / "none.xml", goodResponse, -4},
        {"response is a folder", goodRequest, folder.Path(), -4},
        {"request folder missing after the wait", folder / "card" / "SendData.xml", goodResponse,
         -3},
        {"response folder missing after the wait", goodRequest, folder / "card" / "Data0.xml", -3},
    };
    for (const auto& c : cases) {
        // Send() reads these members, so assigning them is enough to switch the case.
        request = c.request;
        response = c.response;
        EXPECT_EQ(Send(), c.result) << c.what;
    }
}

TEST_F(WiretransTest, StalledServerEndsTheExchangeAfterTheTimeOut) {
    Serve(Reply(R"("body": )" + JsonText(kXmlReply) + R"(, "stall_after": 20, "delay": 30)"));
    // The exchange has no time-out argument of its own; it takes the one given here.
    ASSERT_EQ(startConnection(u"The Internet", 1000), 1);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Send(), -5);
    // Well above the deadline of 6 s that a time-out of 1 s gives, so a busy machine does not fail
    // the test.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    // Puts the longer time-out back, because the library keeps the last one for later tests.
    ASSERT_EQ(startConnection(u"The Internet", 20000), 1);
    disconnect();
}

TEST_F(WiretransTest, SlowServerEndsTheExchangeAtTheLowSpeedLimitOrTheDeadline) {
    using Clock = std::chrono::steady_clock;
    const struct {
        const char* what;
        uint32_t timeoutMs;
        size_t bodyBytes;
        std::string drip;  // bytes a piece, seconds between pieces
        // The bounds tell which limit ended the exchange: a trickle may not end before its
        // time-out of 2 s, and the slow reply must outlast several time-outs of 1 s, since bytes
        // keep moving at more than 100 a second.
        std::chrono::milliseconds atLeast;
        std::chrono::milliseconds below;
    } cases[] = {
        // 10 bytes a second would take 30 s: below the low-speed limit for a whole time-out.
        {"trickle", 2000, 300, R"("drip_bytes": 1, "drip_interval": 0.1)", std::chrono::seconds(2),
         std::chrono::seconds(10)},
        // 500 bytes a second would take 16 s: the deadline of six time-outs ends it.
        {"slow", 1000, 8000, R"("drip_bytes": 50, "drip_interval": 0.1)", std::chrono::seconds(5),
         std::chrono::seconds(12)},
    };
    for (const auto& c : cases) {
        // Spaces bring the reply to exactly bodyBytes, which must not be below the 120 bytes of
        // kXmlReply or the unsigned subtraction would wrap.
        const std::string body = kXmlReply + std::string(c.bodyBytes - kXmlReply.size(), ' ');
        std::filesystem::remove(response);
        Serve(Reply(R"("body": )" + JsonText(body) + ", " + c.drip));
        ASSERT_EQ(startConnection(u"The Internet", c.timeoutMs), 1);
        const auto start = Clock::now();
        EXPECT_EQ(Send(), -5) << c.what;
        const auto took = Clock::now() - start;
        EXPECT_GE(took, c.atLeast) << c.what;
        EXPECT_LT(took, c.below) << c.what;
        // The reply is collected in memory first, so a transfer that was ended early creates no
        // file.
        EXPECT_FALSE(std::filesystem::exists(response)) << c.what;
        server.Stop();
    }
    disconnect();
}

TEST_F(WiretransTest, StartConnectionBringsUpANetworkManagerProfileAndDisconnectTakesItDown) {
    // A connection held from before would be used again, and the new bus would not be asked.
    disconnect();
    PeerProcess bus;
    PeerProcess networkManager;
    // A private bus for this test; it prints its address as its first line, and the library finds
    // it through the environment.
    ASSERT_TRUE(bus.Start({"dbus-daemon", "--session", "--nofork", "--print-address=1"}));
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.FirstLine().c_str(), 1);
    ASSERT_TRUE(networkManager.Start(
        {std::string(std::getenv("QARN_BIN_DIR")) + "/netconn_fake_network_manager",
         (folder / "journal").string()}));
    TakeLogMessages();
    TakeShellCalls();

    ASSERT_EQ(startConnection(u"Mobile", 20000), 1);
    // ConnMgrConnectionStatus comes twice here: the activation is still under way at the first
    // question.
    EXPECT_EQ(TakeLogMessages(),
              (Strings{"StartConnection", "ConnMgrApiReadyEvent",
                       "cStatus = CONNMGR_STATUS_UNKNOWN", "if hConnection != NULL",
                       "ConnMgrEstablishConnection", "do", "ConnMgrConnectionStatus",
                       "ConnMgrConnectionStatus", "cStatus == CONNMGR_STATUS_CONNECTED"}));
    disconnect();
    // The journal of the fake service shows that the profile was really taken down, not just
    // forgotten.
    EXPECT_EQ(ReadFileBytes(folder / "journal"), "activate Mobile\ndeactivate Mobile\n");

    // An activation that fails ends in the failure exit.
    EXPECT_EQ(startConnection(u"Broken", 20000), 0);
    EXPECT_EQ(TakeLogMessages().back(), "return FALSE");
    // The first two calls come from the good start and the third from Disconnect. The last four
    // are those of the failed start, which shows image 3 while it tries and then 4.
    EXPECT_EQ(TakeShellCalls(), (Strings{"remove 2", "set 2 3", "remove 2", "remove 2", "set 2 3",
                                         "remove 2", "set 2 4"}));
    // The service goes before the bus it is connected to.
    networkManager.Stop();
    bus.Stop();
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/qarn-test-bus", 1);
}

// Through the exchange itself, which takes a reply limit.
TEST_F(WiretransTest, ReplyAboveTheLimitIsRefused) {
    const std::string body = kXmlReply + std::string(5000, ' ');
    Serve("[{\"body\": " + JsonText(body) + "}]");
    WriteFileBytes(folder / "request.xml", "<methodCall/>");
    PostTarget target;
    target.host = "127.0.0.1";
    target.port = server.Port();
    target.requestFile = (folder / "request.xml").string();
    target.responseFile = (folder / "reply.xml").string();
    // The body is 5120 bytes long, so a limit of 5119 refuses it and leaves no file behind.
    EXPECT_EQ(PostRequestFile(target, 20000, body.size() - 1), -5);
    EXPECT_FALSE(std::filesystem::exists(target.responseFile));
    // A body of exactly the limit is still accepted.
    EXPECT_EQ(PostRequestFile(target, 20000, body.size()), 0);
    EXPECT_EQ(ReadFileBytes(target.responseFile), body);
}

}  // namespace

}  // namespace qarn::transfer

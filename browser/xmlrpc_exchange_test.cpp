// The toolkit and the transfer library together, as the browser uses them:
// a request written from the node store is posted through libWiretrans.so to
// Python's own XML-RPC server, and its replies are cleaned and read.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "browser/node_store.h"
#include "browser/reply_cleanup.h"
#include "browser/reply_reader.h"
#include "browser/request_writer.h"
#include "tests/peers/peer_process.h"
#include "transfer/wiretrans.h"

namespace qarn::browser {

namespace {

// Widens byte by byte, so a path with other characters would come out wrong.
std::u16string U16(const std::filesystem::path& path) {
    const std::string text = path.string();
    return std::u16string(text.begin(), text.end());  // ASCII paths only
}

// Makes two calls over one connection: a login that is answered with a form, and a follow-up that
// is answered with a fault. The session object links them, as ReadReply puts the id and next
// method into it and the second request is written from those.
TEST(XmlRpcExchange, LoginThroughTheTransferLibraryToAnXmlRpcServer) {
    ScratchFolder folder;
    ::setenv("XDG_STATE_HOME", (folder / "state").c_str(), 1);
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/qarn-test-bus", 1);
    // QARN_WIRETRANS has to name the library file before the test is run. RTLD_LOCAL keeps its
    // symbols out of the global scope, so they are reached through dlsym.
    void* library = ::dlopen(std::getenv("QARN_WIRETRANS"), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    // dlsym returns an untyped address and the compiler cannot check the cast, so the function
    // types must match what the library exports. All three pointers are tested before the first
    // call.
    const auto startConnection =
        reinterpret_cast<StartConnectionFn>(::dlsym(library, "StartConnection"));
    const auto sendRecv =
        reinterpret_cast<SendRecvBrowserDataFn>(::dlsym(library, "SendRecvBrowserData"));
    const auto disconnect = reinterpret_cast<DisconnectFn>(::dlsym(library, "Disconnect"));
    ASSERT_TRUE(startConnection && sendRecv && disconnect);

    // The answers are listed by method name, with "*" for the methods not named. The login reply
    // names "Form.Send" as the next function, which has no entry of its own and so meets the
    // fault.
    WriteFileBytes(folder / "script.json", R"({
      "Sentravix.Start": [{"result": {"session_id": "S-1", "function": "Form.Send",
        "data": {"single": [{"type": "static text", "name": "t", "title": "Hello"},
                            {"type": "button", "name": "b", "title": "Help",
                             "value": "Sentravix.Help"}]}}}],
      "*": [{"fault": [103, "Session expired"]}]})");
    // The server also records the calls it receives in calls.jsonl, from which the end of the test
    // checks what really arrived.
    PeerProcess server;
    ASSERT_TRUE(server.Start({"python3", PeerScript("xmlrpc_peer.py").string(), "serve", "--script",
                              (folder / "script.json").string(), "--record",
                              (folder / "calls.jsonl").string()}));

    // The login form: password -> serial, each a struct with one string "value".
    NodeStore store;
    ASSERT_TRUE(store.Create((folder / "MyHeap.dat").string()));
    // Nodes are made from the back to the front, because each one takes the offsets of its next
    // node and its child, and those must exist by then. "serial" is therefore made before
    // "password", which points to it and becomes the head of the list.
    int32_t serialValue = 0, serial = 0, passwordValue = 0, password = 0;
    ASSERT_TRUE(store.MakeNode("value", "KV7711#0001", kNodeString, kNoOffset, serialValue));
    ASSERT_TRUE(store.MakeNode("serial", "", kNodeContainer, kNoOffset, serial, serialValue));
    ASSERT_TRUE(store.MakeNode("value", "pass & word", kNodeString, kNoOffset, passwordValue));
    ASSERT_TRUE(store.MakeNode("password", "", kNodeContainer, serial, password, passwordValue));
    store.SetListHead(password);
    RequestContext context;
    context.folder = folder.Path();
    // No session exists yet, so the id is empty and the method is the login's own.
    ReplySession session{"", "Sentravix.Start"};
    ASSERT_TRUE(WriteRequest(store, {session.method, session.sessionId, true}, context));

    ASSERT_EQ(startConnection(u"The Internet", 20000), 1);
    // Kept in a variable because the transfer takes the port by pointer.
    const uint16_t port = server.Port();
    const std::u16string request = U16(folder / kRequestFileName);
    const std::u16string reply0 = U16(folder / "Data0.xml");
    ASSERT_EQ(sendRecv(u"Sentravix browser", u"127.0.0.1", u"/rpc", request.c_str(), reply0.c_str(),
                       &port),
              0);
    // The cleaning works on the reply file in place, so it has to come after the transfer and
    // before the reading.
    ASSERT_TRUE(CleanReplyFile(folder / "Data0.xml"));
    Reply reply;
    ASSERT_TRUE(ReadReply(folder / "Data0.xml", session, reply));
    EXPECT_FALSE(reply.isFault);
    // The login reply has replaced both session fields, and the second request is built from them.
    EXPECT_EQ(session.sessionId, "S-1");
    EXPECT_EQ(session.method, "Form.Send");
    ASSERT_EQ(reply.elements.size(), 2u);
    EXPECT_EQ(reply.elements[1].buttonValue, "Sentravix.Help");

    // The next call carries the session and meets a fault.
    ASSERT_TRUE(WriteRequest(store, {session.method, session.sessionId, false}, context));
    // Each reply gets its own file, but the request path is the same for both calls. The second
    // request may therefore be written only once the first has been sent.
    const std::u16string reply1 = U16(folder / "Data1.xml");
    ASSERT_EQ(sendRecv(u"Sentravix browser", u"127.0.0.1", u"/rpc", request.c_str(), reply1.c_str(),
                       &port),
              0);
    ASSERT_TRUE(CleanReplyFile(folder / "Data1.xml"));
    ASSERT_TRUE(ReadReply(folder / "Data1.xml", session, reply));
    // A fault is an ordinary reply to the transfer, which returned 0 above; it shows only after
    // reading. The same Reply object is used again, so the flag must change from its earlier
    // false.
    EXPECT_TRUE(reply.isFault);
    EXPECT_EQ(reply.faultCode, 103);
    EXPECT_EQ(reply.faultText, "Session expired");
    disconnect();

    // The record has one line of JSON for each call, so the first line break separates the login
    // from the second call.
    const std::string calls = ReadFileBytes(folder / "calls.jsonl");
    const size_t firstEnd = calls.find('\n');
    ASSERT_NE(firstEnd, std::string::npos);
    const std::string login = calls.substr(0, firstEnd);
    EXPECT_NE(login.find(R"("method": "Sentravix.Start")"), std::string::npos) << login;
    // The "&" arrives as typed: it was escaped in the request and turned back by the server's
    // parser. "password" comes before "serial", as in the node list.
    EXPECT_NE(login.find(R"("arg": {"password": {"value": "pass & word"}, )"
                         R"("serial": {"value": "KV7711#0001"}})"),
              std::string::npos)
        << login;
    // The login must go out without a session id, while the second call has to carry "S-1" as the
    // first member of its struct.
    EXPECT_EQ(login.find("session_id"), std::string::npos) << login;
    EXPECT_NE(login.find(R"("path": "/rpc")"), std::string::npos) << login;
    const std::string second = calls.substr(firstEnd + 1);
    EXPECT_NE(second.find(R"("method": "Form.Send", "params": [{"session_id": "S-1")"),
              std::string::npos)
        << second;
    ::dlclose(library);
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    ::unsetenv("XDG_STATE_HOME");
}

}  // namespace

}  // namespace qarn::browser

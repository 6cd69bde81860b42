/*
 * Runs ConnectionKeeper against a scripted connection manager and a tick count that moves only
 * when the keeper sleeps, so waits of many seconds take no real time. Each test starts a
 * connection and then compares the requested identifiers, the released handles, the log messages
 * and the icon calls. Taking the messages or the shell calls also empties them, so every
 * comparison covers only what happened since the previous take.
 */
#include "transfer/connection_keeper.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>

#include "tests/peers/peer_process.h"
#include "transfer/test_shell.h"

namespace qarn::transfer {

namespace {

using Strings = std::vector<std::string>;

// A connection manager driven by a script: its destinations, whether it takes
// a request, and the statuses its connections report in turn (the last one
// repeats).
struct ScriptedManager final : qarn::platform::ConnectionManager {
    // Lives outside the manager because the keeper owns the manager and may destroy it, while the
    // test still has to read what was recorded.
    struct Log {
        std::vector<std::array<uint8_t, 16>> established;
        std::vector<qarn::platform::NetConnectionHandle> released;
        int statusQueries = 0;
    };

    explicit ScriptedManager(Log& log) : log(log) {}

    bool IsReady() override { return ready; }
    bool Destination(uint32_t index, qarn::platform::NetDestination& destination) override {
        // Returning false past the end is what stops the keeper's search when there are fewer than
        // twenty destinations.
        if (index >= destinations.size()) {
            return false;
        }
        destination = destinations[index];
        return true;
    }
    bool Establish(const std::array<uint8_t, 16>& id,
                   qarn::platform::NetConnectionHandle& handle) override {
        // Recorded before the refusal below, so refused requests show up too.
        log.established.push_back(id);
        if (!accepts) {
            return false;
        }
        // Handles start at 1, because 0 means to the keeper that no connection is held. The number
        // also tells the tests which request a release belongs to.
        handle = ++lastHandle;
        return true;
    }
    bool Status(qarn::platform::NetConnectionHandle, uint32_t& status) override {
        ++log.statusQueries;
        if (statuses.empty()) {
            return false;  // the query itself fails
        }
        status = statuses.front();
        // The last status is kept, so {waiting, connected} answers waiting once and connected from
        // then on, and a lone waiting status lasts until the time-out.
        if (statuses.size() > 1) {
            statuses.pop_front();
        }
        return true;
    }
    void Release(qarn::platform::NetConnectionHandle handle) override {
        log.released.push_back(handle);
    }

    Log& log;
    bool ready = true;
    bool accepts = true;
    std::vector<qarn::platform::NetDestination> destinations;
    std::deque<uint32_t> statuses{qarn::platform::kNetStatusConnected};
    qarn::platform::NetConnectionHandle lastHandle = 0;
};

// Fills all 16 identifier bytes with one number, so that an expected identifier can be written as
// Id(2).
qarn::platform::NetDestination Named(const std::u16string& name, uint8_t id) {
    qarn::platform::NetDestination destination;
    destination.description = name;
    destination.identifier.fill(id);
    return destination;
}

std::array<uint8_t, 16> Id(uint8_t value) {
    std::array<uint8_t, 16> id{};
    id.fill(value);
    return id;
}

class ConnectionKeeperTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("XDG_STATE_HOME", (folder / "state").c_str(), 1);
        manager = new ScriptedManager(log);
        script = manager;
        manager->destinations = {Named(u"Work GPRS", 1), Named(u"The Internet", 2),
                                 Named(u"Office LAN", 3)};
        // The exchange leaves `manager` null, so the factory can deliver just once. A second
        // request to it would get a null manager and make Start fail, which exposes a keeper that
        // asks while it still holds a connection.
        keeper = std::make_unique<ConnectionKeeper>(
            [this] {
                // Asked again only while no connection is held: then it has none to give.
                return std::unique_ptr<qarn::platform::ConnectionManager>(
                    std::exchange(manager, nullptr));
            },
            [this](std::chrono::milliseconds pause) {
                // The only place where this fixture's time moves: the keeper's elapsed time is
                // exactly the sum of its pauses.
                ticks += static_cast<uint32_t>(pause.count());
                sleeps.push_back(pause.count());
            },
            [this] { return ticks; });
        // Discards anything left over from before the test, so the first comparison starts empty.
        TakeShellCalls();
        TakeLogMessages();
    }
    void TearDown() override {
        // Frees the manager only if no Start took it; otherwise the pointer is null, the delete
        // does nothing and the keeper frees it.
        delete manager;
        ::unsetenv("XDG_STATE_HOME");
    }

    // Members are destroyed in reverse order, so `log` outlives the keeper and the manager in it
    // that refers to `log`.
    ScratchFolder folder;
    ScriptedManager::Log log;
    ScriptedManager* manager = nullptr;  // until the keeper takes it
    ScriptedManager* script = nullptr;   // the same, still reachable once the keeper owns it
    std::unique_ptr<ConnectionKeeper> keeper;
    uint32_t ticks = 0xFFFFF000u;  // close to wrapping round
    std::vector<int64_t> sleeps;
};

TEST_F(ConnectionKeeperTest, ConnectsAfterWaitingWithEveryStepLogged) {
    manager->statuses = {qarn::platform::kNetStatusWaitingConnection,
                         qarn::platform::kNetStatusWaitingConnection,
                         qarn::platform::kNetStatusConnected};
    ASSERT_TRUE(keeper->Start(u"Internet", 20000));
    EXPECT_EQ(log.established, (std::vector{Id(2)}));
    // Three pauses for three statuses, since each check is preceded by a pause.
    EXPECT_EQ(sleeps, (std::vector<int64_t>{1000, 1000, 1000}));
    EXPECT_EQ(keeper->TimeoutMs(), 20000u);
    EXPECT_TRUE(keeper->HoldsConnection());
    EXPECT_EQ(
        TakeLogMessages(),
        (Strings{"StartConnection", "ConnMgrApiReadyEvent", "cStatus = CONNMGR_STATUS_UNKNOWN",
                 "if hConnection != NULL", "ConnMgrEstablishConnection", "do",
                 "ConnMgrConnectionStatus", "ConnMgrConnectionStatus", "ConnMgrConnectionStatus",
                 "cStatus == CONNMGR_STATUS_CONNECTED"}));
    EXPECT_EQ(TakeShellCalls(), (Strings{"remove 2", "set 2 3"}));

    // While it is up, a second start only asks for its status.
    ASSERT_TRUE(keeper->Start(u"Internet", 5000));
    EXPECT_EQ(log.established.size(), 1u);
    // The new time-out is stored before the held connection is looked at, so it takes effect even
    // when nothing is requested.
    EXPECT_EQ(keeper->TimeoutMs(), 5000u);
    EXPECT_EQ(TakeLogMessages(),
              (Strings{"StartConnection", "ConnMgrApiReadyEvent",
                       "cStatus = CONNMGR_STATUS_UNKNOWN", "hConnection\t!= NULL"}));

    keeper->Disconnect();
    EXPECT_EQ(log.released, (std::vector<qarn::platform::NetConnectionHandle>{1}));
    EXPECT_FALSE(keeper->HoldsConnection());
    EXPECT_EQ(TakeShellCalls(), (Strings{"remove 2", "set 2 3", "remove 2"}));
}

TEST_F(ConnectionKeeperTest, ConnectionFoundDownIsReleasedAndRequestedAgain) {
    ASSERT_TRUE(keeper->Start(u"LAN", 20000));
    EXPECT_EQ(log.established, (std::vector{Id(3)}));
    TakeLogMessages();
    // The held connection reports itself lost; the new request comes up.
    script->statuses = {qarn::platform::kNetStatusDisconnected,
                        qarn::platform::kNetStatusConnected};
    // The disconnected status is used up by the check of the held connection and the connected one
    // by the wait that follows. The manager is kept throughout, because the handle is still set
    // when Start decides whether to ask the factory.
    ASSERT_TRUE(keeper->Start(u"LAN", 20000));
    EXPECT_EQ(log.released, (std::vector<qarn::platform::NetConnectionHandle>{1}));
    EXPECT_EQ(log.established, (std::vector{Id(3), Id(3)}));
    EXPECT_EQ(
        TakeLogMessages(),
        (Strings{"StartConnection", "ConnMgrApiReadyEvent", "cStatus = CONNMGR_STATUS_UNKNOWN",
                 "hConnection\t!= NULL", "if hConnection != NULL", "hConnection != NULL",
                 "ConnMgrEstablishConnection", "do", "ConnMgrConnectionStatus",
                 "cStatus == CONNMGR_STATUS_CONNECTED"}));
    keeper->Disconnect();
    // Handle 1 was released when it was found down and handle 2 by Disconnect; neither is released
    // twice.
    EXPECT_EQ(log.released, (std::vector<qarn::platform::NetConnectionHandle>{1, 2}));
}

TEST_F(ConnectionKeeperTest, DestinationIsTheFirstMatchElseTheLastOneRead) {
    struct Case {
        const char* what;
        int count;  // destinations "Net 0" ... "Net <count-1>"
        const char16_t* wanted;
        int expectedId;  // 0: all zeros, none read
    };
    // The names end in their index, which is also their identifier. Out of five, "et 3" is found
    // in "Net 3", while lower-case "net" matches none and leaves the last, 4. Out of thirty, the
    // search ends at index 19, so "Net 25" is not reached and 19 is used.
    const Case cases[] = {
        {"case-sensitive substring", 5, u"et 3", 3},
        {"no match: the last one", 5, u"net", 4},
        {"at most the twentieth", 30, u"nothing", 19},
        {"a match beyond the twentieth is not seen", 30, u"Net 25", 19},
        {"no destinations at all", 0, u"Net", 0},
    };
    for (const Case& c : cases) {
        ScriptedManager::Log caseLog;
        auto* caseManager = new ScriptedManager(caseLog);
        for (int i = 0; i < c.count; ++i) {
            const std::string name = "Net " + std::to_string(i);
            // Copying char by char into UTF-16 is correct here because the names are plain ASCII.
            caseManager->destinations.push_back(
                Named(std::u16string(name.begin(), name.end()), static_cast<uint8_t>(i)));
        }
        // The keeper becomes the owner of caseManager. The factory would hand out the same pointer
        // again if asked twice, so a case must not call Start a second time without a held
        // connection.
        ConnectionKeeper caseKeeper(
            [&] { return std::unique_ptr<qarn::platform::ConnectionManager>(caseManager); },
            [](std::chrono::milliseconds) {}, [] { return 0u; });
        ASSERT_TRUE(caseKeeper.Start(c.wanted, 20000)) << c.what;
        ASSERT_EQ(caseLog.established.size(), 1u) << c.what;
        // With no destination read, the request still goes out, with an identifier of all zeros.
        const std::array<uint8_t, 16> expected =
            c.count == 0 ? std::array<uint8_t, 16>{} : Id(static_cast<uint8_t>(c.expectedId));
        EXPECT_EQ(caseLog.established[0], expected) << c.what;
    }
}

TEST_F(ConnectionKeeperTest, FailuresEndAtTheFailureExit) {
    struct Case {
        const char* what;
        std::deque<uint32_t> statuses;
        uint32_t timeoutMs;
        int expectedChecks;
        Strings tail;  // the log after "do"
    };
    // For a 2500 ms time-out: the checks at 1000 and 2000 ms go on waiting, and the one at 3000 ms
    // ends it.
    const Strings waitAndGiveUp = {"ConnMgrConnectionStatus", "ConnMgrConnectionStatus",
                                   "ConnMgrConnectionStatus", "return FALSE"};
    // Statuses that mean a lost connection log "goto lbl_Err" first; a failed query, scripted by
    // an empty list, and a time-out go straight to "return FALSE".
    const Case cases[] = {
        {"connection failed",
         {qarn::platform::kNetStatusConnectionFailed},
         20000,
         1,
         {"ConnMgrConnectionStatus", "goto lbl_Err", "return FALSE"}},
        {"no path",
         {qarn::platform::kNetStatusWaitingConnection,
          qarn::platform::kNetStatusNoPathToDestination},
         20000,
         2,
         {"ConnMgrConnectionStatus", "ConnMgrConnectionStatus", "goto lbl_Err", "return FALSE"}},
        {"any disconnected state",
         {qarn::platform::kNetStatusDisconnected},
         20000,
         1,
         {"ConnMgrConnectionStatus", "goto lbl_Err", "return FALSE"}},
        {"status query fails", {}, 20000, 1, {"ConnMgrConnectionStatus", "return FALSE"}},
        {"time-out", {qarn::platform::kNetStatusWaitingConnection}, 2500, 3, waitAndGiveUp},
        {"time-out below a second still checks once",
         {qarn::platform::kNetStatusWaitingConnection},
         100,
         1,
         {"ConnMgrConnectionStatus", "return FALSE"}},
    };
    for (const Case& c : cases) {
        ScriptedManager::Log caseLog;
        auto* caseManager = new ScriptedManager(caseLog);
        caseManager->destinations = {Named(u"The Internet", 7)};
        caseManager->statuses = c.statuses;
        // 1024 ms short of wrapping: the first pause leads to 0xFFFFFFE8 and the second to 0x3D0,
        // yet the unsigned difference from the start is still 2000.
        uint32_t now = 0xFFFFFC00u;  // the wait spans the tick count wrapping round
        ConnectionKeeper caseKeeper(
            [&] { return std::unique_ptr<qarn::platform::ConnectionManager>(caseManager); },
            [&](std::chrono::milliseconds pause) { now += static_cast<uint32_t>(pause.count()); },
            [&] { return now; });
        // Empties what the previous case left, since the index into the log and the icon list
        // below assume a fresh start.
        TakeLogMessages();
        TakeShellCalls();
        EXPECT_FALSE(caseKeeper.Start(u"The Internet", c.timeoutMs)) << c.what;
        EXPECT_EQ(caseLog.statusQueries, c.expectedChecks) << c.what;
        // The request was accepted in each of these cases, so its handle has to be given back
        // exactly once.
        EXPECT_EQ(caseLog.released, (std::vector<qarn::platform::NetConnectionHandle>{1}))
            << c.what;
        EXPECT_FALSE(caseKeeper.HoldsConnection()) << c.what;
        Strings logged = TakeLogMessages();
        // Six messages come before the tail, from "StartConnection" to "do". The assertion keeps
        // begin() + 6 within the list.
        ASSERT_GE(logged.size(), 6u) << c.what;
        EXPECT_EQ(Strings(logged.begin() + 6, logged.end()), c.tail) << c.what;
        // Each icon change appears as a removal followed by a set: 3 while connecting, then 4 for
        // the failure.
        EXPECT_EQ(TakeShellCalls(), (Strings{"remove 2", "set 2 3", "remove 2", "set 2 4"}))
            << c.what;
    }
}

// Covers the failures that happen before any handle exists: a refused request, a null destination
// and a service that is not ready.
TEST_F(ConnectionKeeperTest, RefusedRequestAndMissingServiceFailWithoutRelease) {
    manager->accepts = false;
    EXPECT_FALSE(keeper->Start(u"The Internet", 20000));
    EXPECT_TRUE(log.released.empty());
    EXPECT_EQ(
        TakeLogMessages(),
        (Strings{"StartConnection", "ConnMgrApiReadyEvent", "cStatus = CONNMGR_STATUS_UNKNOWN",
                 "if hConnection != NULL", "ConnMgrEstablishConnection", "return FALSE"}));
    EXPECT_EQ(TakeShellCalls(), (Strings{"remove 2", "set 2 3", "remove 2", "set 2 4"}));

    // A null destination is turned down before the manager is asked for, so the log has no
    // "ConnMgrApiReadyEvent".
    EXPECT_FALSE(keeper->Start(nullptr, 20000));
    EXPECT_EQ(TakeLogMessages(), (Strings{"StartConnection", "return FALSE"}));

    ScriptedManager::Log otherLog;
    auto* absent = new ScriptedManager(otherLog);
    absent->ready = false;
    ConnectionKeeper noService(
        [&] { return std::unique_ptr<qarn::platform::ConnectionManager>(absent); },
        [](std::chrono::milliseconds) {}, [] { return 0u; });
    EXPECT_FALSE(noService.Start(u"The Internet", 20000));
    EXPECT_EQ(TakeLogMessages(),
              (Strings{"StartConnection", "ConnMgrApiReadyEvent", "return FALSE"}));
    // A service that is not ready gets no connection request at all.
    EXPECT_TRUE(otherLog.established.empty());
}

}  // namespace

}  // namespace qarn::transfer

// libSentravixGPS.so through its exports, as the program loads it: offline behind a
// connection manager whose destination fails, then online with Python's XML-RPC
// server, on the system clock and with real one-second pauses.

#include "gpstransfer/sentravix_gps.h"

#include "gpstransfer/gps_transfer_test_support.h"

namespace qarn::gpstransfer {

namespace {

class SentravixGps : public GpsPeersTest {
  protected:
    static void SetUpTestSuite() {
        const std::string path = std::string(std::getenv("QARN_BIN_DIR")) + "/libSentravixGPS.so";
        library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << ::dlerror();
        init = reinterpret_cast<InitBrowserDataGpsFn>(::dlsym(library, "InitBrowserData_GPS"));
        startSend = reinterpret_cast<StartSendDataGpsFn>(::dlsym(library, "StartSendData_GPS"));
        close = reinterpret_cast<CloseBrowserDataGpsFn>(::dlsym(library, "CloseBrowserData_GPS"));
        ASSERT_TRUE(init && startSend && close);
    }

    void TearDown() override {
        close();
        networkManager.Stop();
        bus.Stop();
        GpsPeersTest::TearDown();
    }

    int32_t Init(const char16_t* destination, const std::u16string& address) {
        return init(destination, u"KV7711#00000042", address.c_str(), 0, u"", u"secret", nullptr,
                    60, GpsPort().c_str());
    }

    // NetworkManager's stand-in on a private bus: "Home Wi-Fi" is up, "Broken" fails.
    void StartNetworkManager() {
        ASSERT_TRUE(bus.Start({"dbus-daemon", "--session", "--nofork", "--print-address=1"}));
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.FirstLine().c_str(), 1);
        ASSERT_TRUE(networkManager.Start(
            {std::string(std::getenv("QARN_BIN_DIR")) + "/netconn_fake_network_manager",
             (home / "journal").string()}));
    }

    static inline void* library = nullptr;
    static inline InitBrowserDataGpsFn init = nullptr;
    static inline StartSendDataGpsFn startSend = nullptr;
    static inline CloseBrowserDataGpsFn close = nullptr;
    PeerProcess bus;
    PeerProcess networkManager;
};

TEST_F(SentravixGps, RecordsQueuedOfflineGoOutInOrderOneSecondApart) {
    StartNetworkManager();
    const std::u16string address = Serve(kAcceptAll);
    ASSERT_EQ(Init(u"Broken", address), 1);
    for (uint32_t value : {101u, 102u, 103u}) {
        EXPECT_EQ(startSend(value, 1, nullptr, 1), -1);
    }
    const auto queued = QueuedNames();
    ASSERT_EQ(queued.size(), 3u);
    for (size_t i = 0; i < queued.size(); ++i) {
        EXPECT_TRUE(queued[i].ends_with("_" + std::to_string(i + 1) + ".xml")) << queued[i];
    }
    EXPECT_TRUE(Calls().empty());

    // Back on a network that works; the queue survives the reload.
    ASSERT_EQ(close(), 1);
    ASSERT_EQ(Init(u"Home Wi-Fi", address), 1);
    EXPECT_EQ(startSend(104, 1, nullptr, 1), 0);

    const auto calls = Calls();
    ASSERT_EQ(calls.size(), 4u);
    for (size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(calls[i]["meas_val"].decoded, std::to_string(101 + i));
        // The offline calls wrote the send count to the registry, so it goes on.
        EXPECT_EQ(calls[i]["send_count"].decoded, std::to_string(1 + i));
        EXPECT_EQ(calls[i]["send_count"].type, kExtensionsI8);
        if (i > 0) {
            EXPECT_GE(calls[i].time - calls[i - 1].time, 0.95);
        }
    }
    EXPECT_TRUE(QueuedNames().empty());
}

TEST_F(SentravixGps, InitWithoutReceiverFails) {
    EXPECT_EQ(init(u"The Internet", u"KV", u"127.0.0.1", 0, nullptr, nullptr, nullptr, 0,
                   u"/nonexistent/ttyGPS"),
              0);
    EXPECT_EQ(startSend(1, 1, nullptr, 1), 1);
}

TEST_F(SentravixGps, ValueZeroWithoutFileConnectsAndSendsNothing) {
    ASSERT_EQ(Init(u"The Internet", Serve(kAcceptAll)), 1);
    EXPECT_EQ(startSend(0, 3, nullptr, 1), 0);
    EXPECT_TRUE(Calls().empty());
    EXPECT_TRUE(QueuedNames().empty());
}

}  // namespace

}  // namespace qarn::gpstransfer

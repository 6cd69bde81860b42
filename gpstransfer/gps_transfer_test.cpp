// The GPS transfer driven with its own clock and pauses, through the real
// libWiretrans.so and libGnsslink.so of the build and Python's XML-RPC server.

#include "gpstransfer/gps_transfer.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "gpstransfer/gps_transfer_test_support.h"
#include "platform/clock/clock.h"
#include "platform/registry/registry.h"
#include "platform/shell/shell_api.h"

namespace qarn::gpstransfer {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

// One recorded call of the message box. The style is kept as passed, so a test can compare buttons
// and icon in one value.
struct ShownBox {
    std::u16string text;
    std::u16string caption;
    uint32_t style;
};
// Lives at namespace scope because the C function below has no fixture to reach. It outlasts each
// test, so SetUp empties it.
std::vector<ShownBox> shownBoxes;

}  // namespace
}  // namespace qarn::gpstransfer

// The program's message box, found by the library as it finds the program's.
extern "C" __attribute__((visibility("default"))) int32_t QarnShellMessageBox(
    const char16_t* text, const char16_t* caption, uint32_t style) {
    // Records the box and answers OK at once, so a test that provokes a fault never waits for a
    // user.
    qarn::gpstransfer::shownBoxes.push_back({text, caption, style});
    return QARN_ID_OK;
}

namespace qarn::gpstransfer {
namespace {

// A port on which nothing listens.
uint16_t DeadPort() {
    // The port in the zeroed address stays 0, so bind lets the kernel pick a free one and
    // getsockname reads it back. The socket is closed without ever listening, so a connection to
    // that port is refused.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), length);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// Builds a UTC time, not a local one: At(2026y / 6 / 22, 10h, 0min, 123ms) is 10:00:00.123 UTC,
// which is 13:00 local under the fixture's offset of three hours.
system_clock::time_point At(year_month_day day, hours hour, minutes minute = 0min,
                            milliseconds millis = 0ms) {
    return sys_days{day} + hour + minute + millis;
}

// Runs the transfer on a clock that moves only when a test moves it and with pauses that are noted
// rather than waited for.
class GpsTransferTest : public GpsPeersTest {
  protected:
    void SetUp() override {
        GpsPeersTest::SetUp();
        shownBoxes.clear();
        // The odd 123 ms let a test see that milliseconds reach date_time. At 10:00 UTC plus 3 h
        // the local and UTC dates agree, so tests about the day change set their own time.
        clock.SetNow(At(2026y / 6 / 22, 10h, 0min, 123ms));
        clock.SetUtcOffset(3h);
        qarn::platform::SetClock(&clock);
    }

    void TearDown() override {
        // The transfer closes while the test clock is still installed. The clock is a member of
        // this fixture, so it must be uninstalled before the fixture is destroyed.
        transfer.Close();
        qarn::platform::SetClock(nullptr);
        GpsPeersTest::TearDown();
    }

    // Can be called again on the same transfer, which is how a test moves it to another address.
    // The receiver port is the pseudo-terminal of the base fixture, so this Init finds a device to
    // open.
    bool Init(const std::u16string& address, int32_t languageOffset = 0) {
        GpsTransferSettings settings;
        settings.destination = u"The Internet";
        settings.deviceName = u"KV7711#00000042";
        settings.serverAddress = address;
        settings.languageOffset = languageOffset;
        settings.password = u"secret";
        settings.gpsPort = GpsPort();
        return transfer.Init(settings);
    }

    std::u16string DeadAddress() { return Wide("127.0.0.1:" + std::to_string(DeadPort())); }

    qarn::platform::ManualClock clock;
    // The pauses the transfer asked for, in order. Comparing the whole list also catches a pause
    // too many.
    std::vector<milliseconds> sleeps;
    // Declared after the clock and the list of pauses, so it is destroyed before them and its
    // sleeper never writes to a dead vector.
    GpsTransfer transfer{[this](milliseconds pause) { sleeps.push_back(pause); }};
};

TEST_F(GpsTransferTest, RecordWithFixAndFileArrivesWithEveryMemberTyped) {
    ASSERT_TRUE(Init(Serve(kAcceptAll)));
    // Must follow Init: GiveFix looks for the receiver library that the transfer has already
    // loaded and fails if there is none.
    GiveFix(kExampleRmc, "48.1173000");
    // The explicit length of 9 keeps the zero byte in the middle; without it the string would end
    // after "spec". The base64 text expected below decodes to these same nine bytes.
    WriteFileBytes(home / "Spectrum.spe", std::string("spec\0trum", 9));
    const std::u16string file = Wide((home / "Spectrum.spe").string());

    // 4000000000 is above 2147483647, the largest signed 32-bit value, so it arrives intact only
    // if meas_val travels as an i8.
    EXPECT_EQ(transfer.StartSend(4000000000u, 7, file.c_str(), true), 0);

    const auto calls = Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].method, "Sentravix.SendGPSData");
    EXPECT_EQ(calls[0].path, "/ornet");
    // The position follows from the sentence: 4807.038 is 48 + 7.038 / 60 = 48.1173 degrees and
    // 01131.000 is 11 + 31 / 60 = 11.5166667. date_time is in UTC, hence 10:00 and not 13:00,
    // while time_zone carries the 3 hours. send_count is the value before this call raises it.
    const std::map<std::string, Member> expected{
        {"send_count", {kExtensionsI8, "1"}},
        {"serial", {"string", "KV7711#00000042"}},
        {"password", {"string", "secret"}},
        {"gps_latitude", {"string", "48.1173000"}},
        {"gps_longitude", {"string", "11.5166667"}},
        {"gps_speed", {"string", "0/22.400"}},
        {"date_time", {"string", "2026-06-22 10:00:00:123"}},
        {"time_zone", {"int", "3"}},
        {"meas_val", {kExtensionsI8, "4000000000"}},
        {"meas_code", {"int", "7"}},
        {"file_name", {"string", "Spectrum.spe"}},
        {"file_data", {"base64", "base64:c3BlYwB0cnVt"}},
    };
    // The sizes are compared first so that an unexpected extra member fails too; the loop alone
    // would notice only missing or wrong ones.
    ASSERT_EQ(calls[0].members.size(), expected.size());
    for (const auto& [name, member] : expected) {
        EXPECT_EQ(calls[0][name].type, member.type) << name;
        EXPECT_EQ(calls[0][name].decoded, member.decoded) << name;
    }
    EXPECT_TRUE(QueuedNames().empty());
    EXPECT_EQ(transfer.SendCount(), 2u);
    EXPECT_EQ(sleeps, (std::vector<milliseconds>{1000ms}));
    // The last request and reply stay in the state folder.
    EXPECT_NE(ReadFileBytes(transfer.RequestFile()).find("<ex:i8>4000000000</ex:i8>"),
              std::string::npos);
    EXPECT_NE(ReadFileBytes(transfer.ReplyFile()).find("methodResponse"), std::string::npos);
}

TEST_F(GpsTransferTest, WithoutFixPositionIsNotAvailableAndSpeedZero) {
    ASSERT_TRUE(Init(Serve(kAcceptAll)));
    EXPECT_EQ(transfer.StartSend(25, 1, nullptr, true), 0);
    const auto calls = Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0]["gps_latitude"].decoded, "N/A");
    EXPECT_EQ(calls[0]["gps_longitude"].decoded, "N/A");
    EXPECT_EQ(calls[0]["gps_speed"].decoded, "0/0");
    // The file members are sent even without a file: the name is the plain text "nil" and the data
    // is empty, so only the prefix added by Decoded remains.
    EXPECT_EQ(calls[0]["file_name"].decoded, "nil");
    EXPECT_EQ(calls[0]["file_data"].decoded, "base64:");
    EXPECT_EQ(calls[0]["meas_val"].decoded, "25");
}

TEST_F(GpsTransferTest, ValueZeroWithoutFileBuildsNothing) {
    ASSERT_TRUE(Init(Serve(kAcceptAll)));
    // A null path and an empty one both count as no file. With a value of 0 there is then nothing
    // to report, and the call succeeds.
    EXPECT_EQ(transfer.StartSend(0, 1, nullptr, true), 0);
    EXPECT_EQ(transfer.StartSend(0, 1, u"", true), 0);
    EXPECT_FALSE(std::filesystem::exists(transfer.RequestFile()));
    EXPECT_TRUE(QueuedNames().empty());
    EXPECT_TRUE(Calls().empty());
    // Still the starting value: these calls return before the count is raised.
    EXPECT_EQ(transfer.SendCount(), 1u);
}

// The date_time expected here stays in UTC whatever the offset; only the zone and the day in the
// queue file's name depend on it.
struct ZoneCase {
    system_clock::time_point utc;
    seconds offset;
    std::string dateTime;
    std::string timeZone;
    std::string queueDay;  // of the local date
};

TEST_F(GpsTransferTest, TimeZoneIsLocalHourMinusUtcHour) {
    const ZoneCase cases[] = {
        {At(2026y / 6 / 22, 10h), 3h, "2026-06-22 10:00:00:000", "3", "20260622"},
        {At(2026y / 6 / 22, 10h), -5h, "2026-06-22 10:00:00:000", "-5", "20260622"},
        // 01:00 local on the 23rd is 23:00 UTC on the 22nd: -22 becomes 2
        {At(2026y / 6 / 22, 23h), 2h, "2026-06-22 23:00:00:000", "2", "20260623"},
    };
    // A transfer that fails keeps each record in the queue, under its local day.
    ASSERT_TRUE(Init(DeadAddress()));
    for (const ZoneCase& zone : cases) {
        // Emptying the queue restarts the numbering, so each case can expect the suffix _1 even
        // when two cases share a day.
        std::filesystem::remove_all(QueueFolder());
        clock.SetNow(zone.utc);
        clock.SetUtcOffset(zone.offset);
        EXPECT_EQ(transfer.StartSend(1, 1, nullptr, true), 1);
        const auto queued = QueuedNames();
        ASSERT_EQ(queued.size(), 1u);
        EXPECT_EQ(queued[0], "Sended_" + zone.queueDay + "_1.xml");
        // No server took the request, so it is read from the queue file, which holds the complete
        // XML.
        const std::string request = ReadFileBytes(QueueFolder() / queued[0]);
        EXPECT_NE(request.find("<name>date_time</name><value><string>" + zone.dateTime + "<"),
                  std::string::npos)
            << request;
        EXPECT_NE(request.find("<name>time_zone</name><value><int>" + zone.timeZone + "<"),
                  std::string::npos)
            << request;
    }
}

TEST_F(GpsTransferTest, FailedTransferKeepsTheRecordAndTheNextCallSendsIt) {
    ASSERT_TRUE(Init(Serve(kAcceptAll)));
    // The transfer keeps the address it got from Init, so the server must later return on this
    // same port.
    const uint16_t port = server.Port();
    server.Stop();
    EXPECT_EQ(transfer.StartSend(11, 1, nullptr, true), 1);
    EXPECT_EQ(transfer.StartSend(22, 1, nullptr, true), 1);
    EXPECT_EQ(QueuedNames(),
              (std::vector<std::string>{"Sended_20260622_1.xml", "Sended_20260622_2.xml"}));

    // The server is back; a call without a new record sends what waits, in order.
    Serve(kAcceptAll, port);
    // 33 shows up in no call: without the new record flag the arguments build nothing and only the
    // waiting records go out.
    EXPECT_EQ(transfer.StartSend(33, 1, nullptr, false), 0);
    const auto calls = Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0]["meas_val"].decoded, "11");
    EXPECT_EQ(calls[1]["meas_val"].decoded, "22");
    EXPECT_TRUE(QueuedNames().empty());
    // One second for each new record and none for the last call, although that one sent two
    // records. The pause belongs to queueing, not to sending.
    EXPECT_EQ(sleeps, (std::vector<milliseconds>{1000ms, 1000ms}));
    EXPECT_EQ(transfer.SendCount(), 4u);  // every call past the argument check counts
}

TEST_F(GpsTransferTest, AcceptedFaultCodesCountAsSentAndTheQueueGoesOn) {
    ASSERT_TRUE(Init(Serve(kAcceptAll)));
    const uint16_t port = server.Port();
    server.Stop();
    for (uint32_t value : {1u, 2u, 3u}) {
        EXPECT_EQ(transfer.StartSend(value, 1, nullptr, true), 1);
    }
    Serve(R"({"Sentravix.SendGPSData": [{"fault": [103, "already there"]},
                                         {"fault": [102, "known"]}, {"fault": [0, "fine"]},
                                         {"result": 1}]})",
          port);
    // Record 4 joins the three waiting ones before sending starts, so one call sends all four.
    // They meet the scripted replies in order: 103, 102, 0 and a plain result.
    EXPECT_EQ(transfer.StartSend(4, 1, nullptr, true), 0);
    const auto calls = Calls();
    ASSERT_EQ(calls.size(), 4u);
    for (size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i]["meas_val"].decoded, std::to_string(i + 1));
    }
    EXPECT_TRUE(QueuedNames().empty());
    EXPECT_TRUE(shownBoxes.empty());
}

TEST_F(GpsTransferTest, RefusedRecordIsDroppedWithTheFaultShownAndTheRestWaits) {
    struct LanguageCase {
        int32_t offset;
        std::u16string text;
        std::u16string caption;
    };
    // At offset 2000 the phrase before the code is missing, but the spaces, the colon and the code
    // remain in the message.
    const LanguageCase languages[] = {
        {0, u"Bad serial. Error code : 5.", u"Error!"},
        {1000, u"Bad serial. Код ошибки : 5.", u"Ошибка!"},
        {2000, u"Bad serial.  : 5.", u""},
    };
    for (const LanguageCase& language : languages) {
        SCOPED_TRACE(language.offset);
        std::filesystem::remove_all(QueueFolder());
        // Calls reads everything in the record file, so the calls of the previous language must go
        // or the count of two below would not hold.
        std::filesystem::remove(RecordFile());
        shownBoxes.clear();
        ASSERT_TRUE(Init(DeadAddress(), language.offset));
        EXPECT_EQ(transfer.StartSend(1, 1, nullptr, true), 1);
        EXPECT_EQ(transfer.StartSend(2, 1, nullptr, true), 1);

        // The second Init only changes the address; both records still wait in the queue folder
        // and go to the new server.
        ASSERT_TRUE(Init(Serve(R"({"Sentravix.SendGPSData": [{"fault": [5, "Bad serial"]},
                                                               {"result": 1}]})"),
                         language.offset));
        // Record 1 is refused with code 5: it leaves the queue, the box is shown and sending
        // stops, so the result is 1 and record 2 is not tried until the next call.
        EXPECT_EQ(transfer.StartSend(3, 1, nullptr, false), 1);
        ASSERT_EQ(shownBoxes.size(), 1u);
        EXPECT_EQ(shownBoxes[0].text, language.text);
        EXPECT_EQ(shownBoxes[0].caption, language.caption);
        EXPECT_EQ(shownBoxes[0].style, uint32_t{QARN_MB_OK | QARN_MB_ICONERROR});
        EXPECT_EQ(QueuedNames(), (std::vector<std::string>{"Sended_20260622_2.xml"}));

        EXPECT_EQ(transfer.StartSend(3, 1, nullptr, false), 0);
        const auto calls = Calls();
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[0]["meas_val"].decoded, "1");
        EXPECT_EQ(calls[1]["meas_val"].decoded, "2");
        EXPECT_TRUE(QueuedNames().empty());
        // The fault message writes the registry: the send count has caught up.
        const auto key = qarn::platform::RegistryKey::Open(kGpsRegistryKey);
        ASSERT_TRUE(key);
        // One behind, because the registry was last written during the refused call, and the
        // successful call after it raised only the count in memory.
        EXPECT_EQ(key->ReadUInt32(u"Send Count"), transfer.SendCount() - 1);
    }
}

TEST_F(GpsTransferTest, FirstRecordOfANewDayDeletesYesterdaysUnsentRecords) {
    clock.SetNow(At(2026y / 6 / 22, 20h));  // 23:00 local
    ASSERT_TRUE(Init(Serve(kAcceptAll)));
    const uint16_t port = server.Port();
    server.Stop();
    EXPECT_EQ(transfer.StartSend(1, 1, nullptr, true), 1);
    EXPECT_EQ(transfer.StartSend(2, 1, nullptr, true), 1);
    ASSERT_EQ(QueuedNames().size(), 2u);

    // The clock goes from 20:00 to 22:00 UTC. The local date becomes the 23rd while the UTC date
    // is still the 22nd.
    clock.Advance(2h);  // 01:00 local on the 23rd
    Serve(kAcceptAll, port);
    // Yesterday's records are not today's: nothing to send.
    EXPECT_EQ(transfer.StartSend(3, 1, nullptr, false), 0);
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(QueuedNames().size(), 2u);

    server.Stop();
    // Being the first record of the 23rd, this one removes both older files and starts again at
    // number 1. The call before it, without a new record, left them alone.
    EXPECT_EQ(transfer.StartSend(4, 1, nullptr, true), 1);
    EXPECT_EQ(QueuedNames(), (std::vector<std::string>{"Sended_20260623_1.xml"}));
    Serve(kAcceptAll, port);
    EXPECT_EQ(transfer.StartSend(5, 1, nullptr, false), 0);
    const auto calls = Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0]["meas_val"].decoded, "4");
    // The file is named after the local 23rd, yet the record inside carries the UTC date, still
    // the 22nd.
    EXPECT_EQ(calls[0]["date_time"].decoded, "2026-06-22 22:00:00:000");
}

TEST_F(GpsTransferTest, UnreadableFileBuildsNoRecord) {
    ASSERT_TRUE(Init(Serve(kAcceptAll)));
    const std::u16string missing = Wide((home / "no-such.spe").string());
    // The record is given up while reading its file, so nothing is queued and the one-second pause
    // of a queued record does not occur either.
    EXPECT_EQ(transfer.StartSend(1, 1, missing.c_str(), true), 1);
    EXPECT_TRUE(QueuedNames().empty());
    EXPECT_TRUE(Calls().empty());
    // Three tries 100 ms apart; its folder exists, so no wait for a storage card.
    EXPECT_EQ(sleeps, (std::vector<milliseconds>{100ms, 100ms}));
}

TEST_F(GpsTransferTest, InitWritesTheRegistryAndKeepsItsValues) {
    // Written before Init, which must take these values over instead of starting from its
    // defaults.
    ASSERT_TRUE(qarn::platform::RegistryKey::Create(kGpsRegistryKey)
                    ->Write({{u"hConnection", uint32_t{9}},
                             {u"Save password", uint32_t{1}},
                             {u"Send Count", uint32_t{41}},
                             {u"Password", std::u16string(u"old")}}));
    ASSERT_TRUE(Init(Serve(kAcceptAll)));
    const auto key = qarn::platform::RegistryKey::Open(kGpsRegistryKey);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->ReadUInt32(u"hConnection"), 9u);
    EXPECT_EQ(key->ReadUInt32(u"Save password"), 1u);
    EXPECT_EQ(key->ReadUInt32(u"Send Count"), 41u);
    EXPECT_EQ(key->ReadString(u"Password"), std::u16string());
    EXPECT_EQ(key->ReadString(u"App path"), std::u16string());
    EXPECT_EQ(transfer.StartSend(1, 1, nullptr, true), 0);
    // The record carries the stored 41, as the count goes up only after it has been used.
    EXPECT_EQ(Calls().at(0)["send_count"].decoded, "41");
}

TEST_F(GpsTransferTest, InitFailsWithoutAReceiver) {
    GpsTransferSettings settings;
    settings.gpsPort = u"/nonexistent/ttyGPS";
    EXPECT_FALSE(transfer.Init(settings));
    // Nothing stayed loaded: there is nothing to send with.
    EXPECT_EQ(transfer.StartSend(1, 1, nullptr, true), 1);
    EXPECT_TRUE(QueuedNames().empty());
    // A failed Init leaves the transfer usable: the same object works once it is given a receiver
    // that exists.
    ASSERT_TRUE(Init(Serve(kAcceptAll)));
    EXPECT_EQ(transfer.StartSend(1, 1, nullptr, true), 0);
}

}  // namespace
}  // namespace qarn::gpstransfer

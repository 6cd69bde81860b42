// The reporting libraries as the bridge binds them, and the sending worker's
// run, against the real libSentravixGPS.so: Python's XML-RPC server on
// 127.0.0.1 as the ORNET server, the receiver on a pty, and a connection
// manager whose "Broken" destination fails.

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>

#include "bridge/receiver_position.h"
#include "bridge/reporting_libraries.h"
#include "bridge/sending_job.h"
#include "gpstransfer/gps_transfer_test_support.h"
#include "platform/clock/clock.h"

namespace qarn::bridge {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using gpstransfer::kAcceptAll;

// QARN_BIN_DIR must be set before the tests run, as the path is built straight from it.
fs::path BinFile(const char* name) {
    return fs::path(std::getenv("QARN_BIN_DIR")) / name;
}

// Takes both library classes through the ways a load can fail before init is reached, and checks
// that each stays unloaded, gives the right reason and still answers calls.
TEST(ReportingLibraries, LibrariesThatCannotServeAreFreedWithTheReason) {
    ScratchFolder folder;
    WriteFileBytes(folder / "libSentravixGPS.so", "not a library\n");
    struct Case {
        fs::path file;
        const char* reason;
    };
    // One case for each failure: no file, a file the loader rejects, and a loadable library
    // without the wanted functions. The last text is also the start of "lacks
    // InitBrowserData_GPS", so one string serves both classes.
    const Case cases[] = {
        {folder / "missing.so", "is missing"},
        {folder / "libSentravixGPS.so", "does not load"},
        // A real library, but another one's.
        {BinFile("libGnsslink.so"), "lacks InitBrowserData"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        BrowserLibrary browser;
        std::string reason;
        EXPECT_FALSE(browser.Open(c.file, {}, &reason));
        EXPECT_FALSE(browser.Loaded());
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        // Without a library Start gives an empty optional, which converts to false.
        EXPECT_FALSE(browser.Start(u"", BrowserData::kNothing));

        GpsTransferLibrary gps;
        reason.clear();
        EXPECT_FALSE(gps.Open(c.file, {}, &reason));
        EXPECT_FALSE(gps.Loaded());
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        EXPECT_EQ(gps.Send(1, u"", true), kSendFailed);
    }
}

class Sending : public gpstransfer::GpsPeersTest {
  protected:
    // The library is closed while its peers still run. The global clock is reset because it may
    // point at the fixture's own `clock`, which is destroyed with the fixture.
    void TearDown() override {
        gps.Close();
        networkManager.Stop();
        bus.Stop();
        platform::SetClock(nullptr);
        GpsPeersTest::TearDown();
    }

    GpsTransferArguments Arguments(const std::u16string& address,
                                   const std::u16string& network = u"The Internet") {
        GpsTransferArguments arguments;
        arguments.network = network;
        arguments.deviceName = u"KV7711#00000042";
        arguments.address = address;
        arguments.password = u"secret";
        arguments.port = GpsPort();
        return arguments;
    }

    // A failed ASSERT leaves only this helper, not the test that called it.
    void Open(const GpsTransferArguments& arguments) {
        std::string reason;
        ASSERT_TRUE(gps.Open(BinFile("libSentravixGPS.so"), arguments, &reason)) << reason;
        ASSERT_TRUE(gps.Loaded());
    }

    // NetworkManager's stand-in on a private bus: "Home Wi-Fi" is up, "Broken" fails.
    void StartNetworkManager() {
        ASSERT_TRUE(bus.Start({"dbus-daemon", "--session", "--nofork", "--print-address=1"}));
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.FirstLine().c_str(), 1);
        ASSERT_TRUE(networkManager.Start(
            {BinFile("netconn_fake_network_manager").string(), (home / "journal").string()}));
    }

    // Binds the worker to the real library and receiver but to a false sleep: a pause is recorded
    // and moves the manual clock, so retries and spacing take no real time and can be compared
    // exactly.
    SendingPorts Ports() {
        SendingPorts ports;
        ports.send = [this](uint32_t value, const std::u16string& file, bool newRecord) {
            return gps.Send(value, file, newRecord);
        };
        ports.position = [this] { return position.Current(); };
        ports.track = &track;
        ports.pause = [this](std::chrono::milliseconds pause) {
            pauses.push_back(pause);
            clock.Advance(pause);
        };
        return ports;
    }

    SendingOutcome Run(const SendingJob& job) { return RunSendingJob(job, Ports(), lastRun, stop); }

    GpsTransferLibrary gps;
    ReceiverPosition position;
    DoseRateTrack track{home / "Documents"};
    platform::ManualClock clock;
    std::vector<std::chrono::milliseconds> pauses;
    // Kept across the runs of one test, so a second Run is spaced from the first.
    std::atomic<int64_t> lastRun{kNeverRan};
    std::atomic<bool> stop{false};
    PeerProcess bus;
    PeerProcess networkManager;
};

// Both switches are on, so it is the kind alone that keeps the spectrum out of the record.
SendingJob Measurement(uint32_t value) {
    SendingJob job;
    job.kind = SendKind::kMeasurement;
    job.sendMeasurement = true;
    job.sendSpectrum = true;
    job.measurementValue = value;
    job.deviceName = u"KV7711#00000042";
    return job;
}

// Follows one value through the whole path: to the server with the receiver's position, into the
// track file, and then into the spacing of the next run.
TEST_F(Sending, MeasurementRecordGoesOutWithThePositionAndIsTracked) {
    platform::SetClock(&clock);
    // A fixed time, so that the track file written by the run can be found again below from the
    // same clock.
    clock.SetNow(std::chrono::system_clock::time_point{} + 20626 * 24h + 10h);
    Open(Arguments(Serve(kAcceptAll)));
    GiveFix(gpstransfer::kExampleRmc, "48.1173000");
    ASSERT_TRUE(position.Attach(BinFile("libGnsslink.so")));

    const SendingOutcome outcome = Run(Measurement(1234));
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.result, kSendDone);
    EXPECT_TRUE(pauses.empty());  // the first run waits for nothing
    const auto calls = Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0]["meas_val"].decoded, "1234");
    EXPECT_EQ(calls[0]["serial"].decoded, "KV7711#00000042");
    EXPECT_EQ(calls[0]["gps_latitude"].decoded, "48.1173000");
    // The job has no file, so Send passes a null pointer, which reaches the server as "nil".
    EXPECT_EQ(calls[0]["file_name"].decoded, "nil");
    // The spectrum files take the same fix.
    const std::optional<spectrum::GeographicPosition> fix = position.CurrentPosition();
    ASSERT_TRUE(fix);
    // The tolerance matches the seven decimals that the request and the track carry; 11.5166667 is
    // 11 degrees and 31 minutes.
    EXPECT_NEAR(fix->latitude, 48.1173, 1e-7);
    EXPECT_NEAR(fix->longitude, 11.5166667, 1e-7);

    pugi::xml_document gpx;
    ASSERT_TRUE(gpx.load_file(track.GpxFile(clock.Now(), 0s).c_str()));
    const pugi::xpath_node_set points = gpx.select_nodes("/gpx/trk/trkseg/trkpt");
    ASSERT_EQ(points.size(), 1u);
    EXPECT_STREQ(points[0].node().attribute("lat").value(), "48.1173000");
    EXPECT_STREQ(points[0].node().attribute("lon").value(), "11.5166667");
    // 1234 counts hundred-millionths of a Sv/h, that is 0.00001234 Sv/h or 12.34 uSv/h.
    EXPECT_STREQ(points[0].node().child("extensions").child_value("qarn:doseRate"), "12.34");

    // A run that follows at once waits until 1001 ms have passed since this one ended.
    clock.Advance(300ms);
    Run(Measurement(1235));
    ASSERT_EQ(pauses.size(), 1u);
    // 1001 - 300 = 701. The manual clock stands still during the first run, so that run ended at
    // the very tick it began.
    EXPECT_EQ(pauses[0], 701ms);
    position.Detach();
}

// Shows that retries do not multiply a record: only the first call of a run queues it, and the
// queue outlives the library's closing.
TEST_F(Sending, ThreeFailedConnectionsEndTheRunAfterFourCallsWithTheRecordQueuedOnce) {
    platform::SetClock(&clock);
    StartNetworkManager();
    const std::u16string address = Serve(kAcceptAll);
    Open(Arguments(address, u"Broken"));

    const SendingOutcome outcome = Run(Measurement(501));
    EXPECT_EQ(outcome.calls, 4);
    EXPECT_EQ(outcome.result, kSendNoConnection);
    // Checked before the next run, which would add its own spacing pause to the list.
    EXPECT_EQ(pauses, (std::vector<std::chrono::milliseconds>{100ms, 100ms, 100ms}));
    // Four calls but one queued name, because the three further tries pass `newRecord` as false.
    EXPECT_EQ(QueuedNames().size(), 1u);
    EXPECT_TRUE(Calls().empty());

    // A stop between the tries ends them.
    stop = true;
    // The flag is read only ahead of a retry, so the first call is still made and record 502 joins
    // the queue.
    EXPECT_EQ(Run(Measurement(502)).calls, 1);
    stop = false;
    EXPECT_EQ(QueuedNames().size(), 2u);

    // Back on a network that works: each record reaches the server once, in order.
    gps.Close();
    // Open returns at once while the library is loaded, so the new network counts only after the
    // Close above.
    Open(Arguments(address, u"Home Wi-Fi"));
    EXPECT_EQ(Run(Measurement(503)).result, kSendDone);
    const auto calls = Calls();
    // The two queued records and the new one make three requests, with values 501, 502 and 503.
    ASSERT_EQ(calls.size(), 3u);
    for (size_t i = 0; i < calls.size(); ++i)
        EXPECT_EQ(calls[i]["meas_val"].decoded, std::to_string(501 + i));
    EXPECT_TRUE(QueuedNames().empty());
}

// Runs each kind against the two switches and the writer's success, and checks the number of calls
// and what the server received.
TEST_F(Sending, WhatEachKindSends) {
    platform::SetClock(&clock);
    Open(Arguments(Serve(kAcceptAll)));
    const fs::path spectrum = home / "Data" / "SpecGIS.spe";
    fs::create_directories(spectrum.parent_path());
    const auto writeSpectrum = [&]() -> std::optional<std::u16string> {
        WriteFileBytes(spectrum, "$SPX_240_ID:\r\nKV7711#00000042\r\n");
        return spectrum.u16string();
    };
    struct Case {
        const char* what;
        SendKind kind;
        bool measurement, spectrum, writes;
        int calls;
        const char* value;
        const char* file;
    };
    // A part that is left out has its neutral value: "0" for the measurement, though the job holds
    // 77, and "nil" for the file. Where nothing is left to send, no call is made.
    const Case cases[] = {
        {"measurement", SendKind::kMeasurement, true, true, true, 1, "77", "nil"},
        {"measurement switched off", SendKind::kMeasurement, false, true, true, 0, "", ""},
        {"spectrum", SendKind::kSpectrum, true, true, true, 1, "0", "SpecGIS.spe"},
        {"spectrum that could not be written", SendKind::kSpectrum, true, true, false, 0, "", ""},
        {"both", SendKind::kBoth, true, true, true, 1, "77", "SpecGIS.spe"},
        {"both, measurement only", SendKind::kBoth, true, false, true, 1, "77", "nil"},
        {"both, spectrum only", SendKind::kBoth, false, true, true, 1, "0", "SpecGIS.spe"},
        {"both, neither", SendKind::kBoth, false, false, true, 0, "", ""},
    };
    // Calls() gives the requests of the whole test, so each case is measured against the number
    // served before it.
    size_t served = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removed so that a file from the case before cannot pass for one written by this case.
        fs::remove(spectrum);
        SendingJob job = Measurement(77);
        job.kind = c.kind;
        job.sendMeasurement = c.measurement;
        job.sendSpectrum = c.spectrum;
        // Naming std::function gives both branches a common type; two different lambdas would have
        // none.
        job.writeSpectrum = c.writes ? std::function(writeSpectrum)
                                     : [] { return std::optional<std::u16string>(); };
        // Longer than the 1001 ms spacing, so no case begins with a pause.
        clock.Advance(2s);
        EXPECT_EQ(Run(job).calls, c.calls);
        const auto calls = Calls();
        ASSERT_EQ(calls.size(), served + size_t(c.calls));
        if (c.calls == 0)
            continue;
        // Reached only by cases that sent something; the others leave the count as it was.
        served = calls.size();
        EXPECT_EQ(calls.back()["meas_val"].decoded, c.value);
        EXPECT_EQ(calls.back()["file_name"].decoded, c.file);
    }
}

// Here the file loads and its functions are found, so the failure comes from the library's init.
// Open must then report the init text and leave nothing loaded.
TEST_F(Sending, AReceiverPortThatOpensNothingFailsTheLibrary) {
    GpsTransferArguments arguments = Arguments(u"127.0.0.1:9");
    arguments.port = u"";
    std::string reason;
    EXPECT_FALSE(gps.Open(BinFile("libSentravixGPS.so"), arguments, &reason));
    EXPECT_NE(reason.find("InitBrowserData_GPS failed"), std::string::npos) << reason;
    EXPECT_FALSE(gps.Loaded());
}

}  // namespace

}  // namespace qarn::bridge

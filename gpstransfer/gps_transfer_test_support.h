/*
 * Surrounds the transfer with stand-alone peers so that tests check real traffic. The fixture
 * first points the environment at a scratch folder and opens the pseudo-terminal; a test then
 * starts the server and hands its address and the terminal's path to the transfer. The server
 * process writes one JSON line per call, and these lines are parsed back into calls whose members
 * can be looked up by name. A position can be played only after the transfer has loaded the
 * receiver library, because the fixture polls that same loaded copy.
 */
#pragma once

// What the GPS transfer tests share: a scratch home (registry, state and documents
// folders), the receiver played on a pty, and Python's XML-RPC server on 127.0.0.1
// recording every call with each member's decoded value and wire type.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <dlfcn.h>

#include "gnss/gnsslink.h"
#include "gnss/nmea_replay.h"
#include "tests/peers/peer_process.h"

namespace qarn::gpstransfer {

// The digits after the asterisk are the NMEA checksum, the XOR of the characters between $ and *,
// so any edit to the sentence needs new ones.
constexpr char kExampleRmc[] =
    "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A";
// A namespaced element name, with the namespace in braces before the local name. It must match the
// type in the server's record character for character.
constexpr char kExtensionsI8[] = "{http://ws.apache.org/xmlrpc/namespaces/extensions}i8";

// Widens byte by byte without decoding, so a UTF-8 letter of two bytes would become two wrong
// characters.
inline std::u16string Wide(const std::string& text) {
    return std::u16string(text.begin(), text.end());  // ASCII only
}

struct Member {
    std::string type;     // the element that typed it on the wire
    std::string decoded;  // as Python decoded it: text, integer, or base64 text
};

struct ServedCall {
    std::string method;
    std::string path;
    double time = 0;  // seconds on the server's monotonic clock
    std::map<std::string, Member> members;

    // An unknown name gives a placeholder of type "missing" instead of throwing, so a comparison
    // fails with a readable value. The placeholder is static because a reference to it is
    // returned.
    const Member& operator[](const std::string& name) const {
        static const Member kMissing{"missing", ""};
        const auto found = members.find(name);
        return found != members.end() ? found->second : kMissing;
    }
};

// Brings each value to one comparable text: 25 becomes "25", and an object with the key $base64
// becomes "base64:" plus its text. Other values are printed as JSON inside a one-element array,
// since a QJsonDocument needs an array or object at the top; true becomes "[true]".
inline std::string Decoded(const QJsonValue& value) {
    if (value.isString()) {
        return value.toString().toStdString();
    }
    if (value.isDouble()) {
        return std::to_string(value.toInteger());
    }
    if (value.isObject() && value.toObject().contains("$base64")) {
        return "base64:" + value.toObject()["$base64"].toString().toStdString();
    }
    return QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).toStdString();
}

// The calls recorded in a record file of xmlrpc_peer.py serve.
inline std::vector<ServedCall> ReadServedCalls(const std::filesystem::path& record) {
    std::vector<ServedCall> calls;
    // No record file counts as no calls, so tests can expect an empty list when nothing was sent.
    if (!std::filesystem::exists(record)) {
        return calls;
    }
    for (const QByteArray& line : QByteArray::fromStdString(ReadFileBytes(record)).split('\n')) {
        // Splitting after the last newline leaves an empty piece, which is not a call.
        if (line.isEmpty()) {
            continue;
        }
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        ServedCall call;
        call.method = object["method"].toString().toStdString();
        call.path = object["path"].toString().toStdString();
        call.time = object["time"].toDouble();
        // Each call is recorded twice, as decoded parameters and as wire types. Both are read from
        // the first parameter and joined by member name.
        const QJsonObject decoded = object["params"].toArray()[0].toObject();
        const QJsonObject typed = object["typed"].toArray()[0].toObject()["members"].toObject();
        for (auto it = typed.begin(); it != typed.end(); ++it) {
            call.members[it.key().toStdString()] = {
                it.value().toObject()["type"].toString().toStdString(), Decoded(decoded[it.key()])};
        }
        calls.push_back(std::move(call));
    }
    return calls;
}

class GpsPeersTest : public testing::Test {
  protected:
    void SetUp() override {
        ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (home / "state").c_str(), 1);
        ::setenv("QARN_DOCUMENTS_DIR", (home / "Documents").c_str(), 1);
        // Nothing answers on this bus: the always-up network is used.
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/qarn-test-bus", 1);
        // Created here and not in a constructor, so that a failure can be reported as a test
        // failure; hence the optional.
        auto created = gnss::NmeaReplay::Create();
        ASSERT_TRUE(created) << "no pseudo-terminal";
        receiver.emplace(std::move(*created));
    }

    void TearDown() override { server.Stop(); }

    std::u16string GpsPort() const { return Wide(receiver->DevicePath()); }
    std::filesystem::path QueueFolder() const { return home / "Documents" / "Sentravix"; }
    std::filesystem::path RecordFile() const { return home / "calls.jsonl"; }

    // Starts the server with this script (see xmlrpc_peer.py --help) on `port`
    // (0: any free one) and gives its address.
    std::u16string Serve(const std::string& script, uint16_t port = 0) {
        // The old server must end before the new one starts, since both may use the same port.
        server.Stop();
        WriteFileBytes(home / "script.json", script);
        std::vector<std::string> arguments{"python3",
                                           PeerScript("xmlrpc_peer.py").string(),
                                           "serve",
                                           "--script",
                                           (home / "script.json").string(),
                                           "--record",
                                           RecordFile().string()};
        if (port != 0) {
            arguments.insert(arguments.end(), {"--port", std::to_string(port)});
        }
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(server.Start(arguments));
        return Wide("127.0.0.1:" + std::to_string(server.Port()) + "/ornet");
    }

    std::vector<ServedCall> Calls() const { return ReadServedCalls(RecordFile()); }

    std::vector<std::string> QueuedNames() const {
        std::vector<std::string> names;
        // With the error code, a queue folder that does not exist gives an empty list instead of
        // an exception.
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(QueueFolder(), error)) {
            names.push_back(entry.path().filename().string());
        }
        // Directory order is unspecified. Sorting is by text, so number 10 would come before
        // number 2.
        std::sort(names.begin(), names.end());
        return names;
    }

    // Plays one RMC sentence and waits until the receiver library (as loaded by the
    // transfer) shows its latitude.
    void GiveFix(const std::string& sentence, const std::string& latitude) {
        ASSERT_TRUE(receiver->SendSentence(sentence));
        const std::string library = std::string(std::getenv("QARN_BIN_DIR")) + "/libGnsslink.so";
        // RTLD_NOLOAD opens the library only if it is already loaded, so this is the transfer's
        // own copy with its live data. The later dlclose gives back just this extra reference.
        void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
        ASSERT_NE(handle, nullptr) << "the receiver library is not loaded";
        auto* get = reinterpret_cast<decltype(&GetGPSData)>(::dlsym(handle, "GetGPSData"));
        ASSERT_NE(get, nullptr);
        // Real time, not the test's manual clock, because the sentence arrives through a real
        // terminal.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::u16string shown;
        while (std::chrono::steady_clock::now() < deadline) {
            char16_t texts[4][260];
            get(texts[0], texts[1], texts[2], texts[3]);
            shown = texts[1];
            if (shown == Wide(latitude)) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ::dlclose(handle);
        // Reached on success and on timeout alike; after a timeout it reports the last latitude
        // seen.
        ASSERT_EQ(shown, Wide(latitude));
    }

    // Declared first and so destroyed last, after the receiver and the server that work with its
    // files.
    ScratchFolder home;
    std::optional<gnss::NmeaReplay> receiver;
    PeerProcess server;
};

// The single entry has to answer repeated calls too: tests send several records against it.
inline constexpr char kAcceptAll[] = R"({"Sentravix.SendGPSData": [{"result": 1}]})";

}  // namespace qarn::gpstransfer

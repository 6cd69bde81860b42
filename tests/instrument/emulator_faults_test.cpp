// The exchange against a faulty link: damaged checksums, lost replies and
// line noise cost retries, not commands; a dropped link fails cleanly and the
// next pty works.

#include <gtest/gtest.h>

#include <chrono>

#include "tests/instrument/emulator_session.h"

namespace qarn::test {

namespace {

using Clock = std::chrono::steady_clock;

// Short replies come within a few milliseconds; a short time-out keeps the
// retries after lost replies quick.
constexpr int kTimeoutMs = 300;
constexpr int kCommands = 30;

struct FaultCase {
    const char* faults;
};

class FaultyLink : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FaultyLink, RetriesGetRepliesAndNothingHangs) {
    EmulatorProcess emulator;
    ASSERT_TRUE(emulator.Start({"--faults", GetParam().faults, "--seed", "11", "--battery", "90"}));
    LinkSession session(state::kKindGammaNeutron);
    ASSERT_TRUE(session.Open(emulator.Terminal()));
    const char* commands[] = {"get_battery", "info", "get_temper", "get_sound"};
    int succeeded = 0;
    for (int i = 0; i < kCommands; ++i) {
        const char* command = commands[i % 4];
        const auto start = Clock::now();
        const auto reply = session.exchange.Exchange(command, kTimeoutMs);
        // Three attempts of one time-out each, with room for a loaded machine.
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(3 * kTimeoutMs + 1000));
        if (reply) {
            ++succeeded;
            // A reply that counts is the reply to this command, whole.
            EXPECT_EQ(reply->rfind(" crc"), reply->size() - 4) << *reply;
            EXPECT_NE(reply->find(i % 4 == 1 ? "search_gn" : command), std::string::npos) << *reply;
        }
    }
    // One attempt in three lost still leaves about 97 % of the commands.
    EXPECT_GE(succeeded, kCommands * 8 / 10);
    // The catalogue's own operations ride on the same retries.
    EXPECT_EQ(session.commands.ReadBattery().value_or(90), 90);
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultyLink,
                         ::testing::Values(FaultCase{"corrupt=0.3"}, FaultCase{"drop=0.3"},
                                           FaultCase{"noise=0.5"},
                                           FaultCase{"corrupt=0.2,drop=0.2,noise=0.5"}));

// Replies 500 ms late to requests that wait 200 ms: an exchange gets the reply to
// its first attempt during its third, and the replies to its other attempts come
// while the next request waits. Those carry the earlier sequence number and are
// not taken. 650 ms late, every exchange fails, and none takes the reply to the
// one before.
TEST(DelayedReplies, EachReplyTakenIsTheReplyToItsOwnCommand) {
    for (const char* delay : {"delay=500", "delay=650"}) {
        SCOPED_TRACE(delay);
        EmulatorProcess emulator;
        ASSERT_TRUE(emulator.Start({"--faults", delay}));
        LinkSession session(state::kKindGammaNeutron);
        ASSERT_TRUE(session.Open(emulator.Terminal()));
        const char* commands[] = {"get_battery", "get_temper", "get_sigma_g", "get_sound",
                                  "get_vibro"};
        for (int round = 0; round < 2; ++round) {
            for (const char* command : commands) {
                if (const auto reply = session.exchange.Exchange(command, 200)) {
                    EXPECT_EQ(reply->rfind(command, 0), 0u) << command << ": " << *reply;
                }
            }
        }
    }
}

TEST(DelayedReplies, PollsOfOneCommandNeverReturnAStaleValue) {
    ScratchFolder folder;
    const std::string control = (folder / "control").string();
    EmulatorProcess emulator;
    ASSERT_TRUE(emulator.Start({"--faults", "delay=500", "--battery", "80", "--control", control}));
    LinkSession session(state::kKindGammaNeutron);
    ASSERT_TRUE(session.Open(emulator.Terminal()));
    auto poll = [&] { return session.exchange.Exchange("get_battery", 200); };
    for (int i = 0; i < 3; ++i) {
        if (const auto reply = poll()) {
            EXPECT_EQ(*reply, "get_battery n=8 crc");
        }
    }
    ASSERT_EQ(ControlCommand(control, "battery 30"), "ok");
    int answered = 0;
    for (int i = 0; i < 6; ++i) {
        if (const auto reply = poll()) {
            ++answered;
            EXPECT_EQ(*reply, "get_battery n=3 crc") << "poll " << i << " after the change";
        }
    }
    EXPECT_GT(answered, 0);
}

TEST(DroppedLink, FailsCleanlyAndTheNewTerminalWorks) {
    EmulatorProcess emulator;
    ASSERT_TRUE(emulator.Start({"--faults", "disconnect=3", "--battery", "40"}));
    LinkSession session(state::kKindGammaNeutron);
    ASSERT_TRUE(session.Open(emulator.Terminal()));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(session.commands.ReadBattery(), 40) << i;
    }
    const std::string first = emulator.Terminal();
    // The link goes once the third reply is out; the exchange fails, it does not hang.
    link::Reply reply;
    const auto start = Clock::now();
    for (int i = 0; i < 5 && (reply = session.exchange.Exchange("get_battery", kTimeoutMs)); ++i) {
    }
    EXPECT_FALSE(reply);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));

    const auto next = emulator.NextTerminal(10000);
    ASSERT_TRUE(next);
    EXPECT_NE(*next, first);
    ASSERT_TRUE(session.Open(*next));
    EXPECT_EQ(session.commands.ReadBattery(), 40);
    EXPECT_EQ(session.commands.ReadTemperature(), 22);
}

}  // namespace

}  // namespace qarn::test

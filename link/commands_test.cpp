/*
 * Drives InstrumentCommands against a scripted exchanger that plays back prepared replies and
 * records each command with its time-out, so exact command texts can be compared without an
 * instrument. Pauses are recorded instead of waited for. One table covers the accept rules of the
 * single commands; the tests after it follow field conversion, retries, changes to the program
 * state and the multi-step mode switches. Tests that count calls over several scenarios clear the
 * record in between, because it grows with every exchange.
 */
#include "link/commands.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "link/scripted_exchanger.h"

namespace qarn::link {

namespace {

// GoogleTest builds a new fixture for each test, so replies, state and recorded pauses do not
// carry over from one test to the next, only from step to step within a test.
class CommandsTest : public ::testing::Test {
  protected:
    // The pause function stores the requested milliseconds and returns at once, so even the 5000
    // ms wait costs no test time.
    CommandsTest() : commands(link, state, [this](int ms) { pauses.push_back(ms); }) {}

    ScriptedExchanger link;
    state::ProgramState state;
    std::vector<int> pauses;
    // Declared last on purpose of order: it is built from link and state and its pause function
    // writes to pauses, so those must be constructed before it and destroyed after it.
    InstrumentCommands commands;
};

using Operation = std::function<bool(InstrumentCommands&)>;

// One row is one operation with one scripted reply. The command text and time-out must match
// exactly, while the outcome is reduced to accepted or not.
struct AcceptCase {
    const char* name;
    Operation operation;
    const char* command;
    int timeoutMs;
    const char* reply;  // nullptr: the exchange fails
    bool accepted;
};

// Turns a reading method into a yes-or-no operation. The value itself is dropped here and checked
// in FieldsAreConverted. The parameter type also settles which ReadTemperature is meant: only the
// overload without arguments fits.
template <typename Result>
Operation Has(Result (InstrumentCommands::*read)()) {
    return [read](InstrumentCommands& c) { return (c.*read)().has_value(); };
}

// Rows for the same command differ in the reply alone, which shows the rule that command keeps.
// "info" and "put_sound off " accept a reply with "error", while "get_battery" refuses it even
// though its field is readable. "get_vibro" refuses a sound reply, and a mode command refuses a
// reply that names another mode. Identify has no failure value of its own, so its rows compare the
// kind with 0.
const AcceptCase kAcceptCases[] = {
    {"id", [](auto& c) { return c.Identify() != 0; }, "id", 2000, "id=g crc", true},
    {"id error", [](auto& c) { return c.Identify() != 0; }, "id", 2000, "id=g error crc", false},
    {"id none", [](auto& c) { return c.Identify() != 0; }, "id", 2000, "id=x crc", false},
    {"id lost", [](auto& c) { return c.Identify() != 0; }, "id", 2000, nullptr, false},
    {"info", Has(&InstrumentCommands::ReadInfo), "info", 2000, "search_gn error crc", true},
    {"info lost", Has(&InstrumentCommands::ReadInfo), "info", 2000, nullptr, false},
    {"neutrons", Has(&InstrumentCommands::ReadNeutronRegistration), "info", 1000,
     "regist_neu nn=1f nt=a crc", true},
    {"neutrons other mode", Has(&InstrumentCommands::ReadNeutronRegistration), "info", 1000,
     "search_gn nn=1f nt=a crc", false},
    {"neutrons no time", Has(&InstrumentCommands::ReadNeutronRegistration), "info", 1000,
     "regist_neu nn=1f crc", false},
    {"battery", Has(&InstrumentCommands::ReadBattery), "get_battery", 2000, "get_battery n=1a crc",
     true},
    {"battery error", Has(&InstrumentCommands::ReadBattery), "get_battery", 2000,
     "get_battery error n=1a crc", false},
    {"battery other", Has(&InstrumentCommands::ReadBattery), "get_battery", 2000, "n=1a crc",
     false},
    {"battery no field", Has(&InstrumentCommands::ReadBattery), "get_battery", 2000,
     "get_battery crc", false},
    {"sound", Has(&InstrumentCommands::ReadSound), "get_sound", 2000, "get_sound_on crc", true},
    {"sound neither", Has(&InstrumentCommands::ReadSound), "get_sound", 2000, "get_sound crc",
     false},
    {"sound error", Has(&InstrumentCommands::ReadSound), "get_sound", 2000,
     "get_sound_off error crc", false},
    {"sound on", [](auto& c) { return c.PutSound(true); }, "put_sound on ", 2000, "x crc", true},
    {"sound off", [](auto& c) { return c.PutSound(false); }, "put_sound off ", 2000, "error crc",
     true},
    {"sound put lost", [](auto& c) { return c.PutSound(true); }, "put_sound on ", 2000, nullptr,
     false},
    {"vibro", Has(&InstrumentCommands::ReadVibro), "get_vibro", 2000, "get_vibro_off crc", true},
    {"vibro other", Has(&InstrumentCommands::ReadVibro), "get_vibro", 2000, "get_sound_off crc",
     false},
    {"vibro on", [](auto& c) { return c.PutVibro(true); }, "put_vibro on ", 2000, "crc", true},
    {"vibro off", [](auto& c) { return c.PutVibro(false); }, "put_vibro off ", 2000, "crc", true},
    {"temperature", Has(&InstrumentCommands::ReadTemperature), "get_temper", 2000,
     "get_temper tc=-5deg crc", true},
    {"temperature no unit", Has(&InstrumentCommands::ReadTemperature), "get_temper", 2000,
     "get_temper tc=21 crc", false},
    {"temperature other", Has(&InstrumentCommands::ReadTemperature), "get_temper", 2000,
     "tc=21deg crc", false},
    {"search", [](auto& c) { return c.SetSearchMode(); }, "SET_MODE=search_gn", 2000, "error crc",
     true},
    {"search lost", [](auto& c) { return c.SetSearchMode(); }, "SET_MODE=search_gn", 2000, nullptr,
     false},
    {"abg", [](auto& c) { return c.SetMode("search_abg"); }, "SET_MODE=search_abg", 2000,
     "search_abg crc", true},
    {"abg refused", [](auto& c) { return c.SetMode("search_abg"); }, "SET_MODE=search_abg", 2000,
     "search_gn crc", false},
    {"regist_neu", [](auto& c) { return c.SetMode("regist_neu"); }, "SET_MODE=regist_neu", 2000,
     "regist_neu crc", true},
    {"alfa_1", [](auto& c) { return c.SetMode("alfa_1"); }, "SET_MODE=alfa_1", 2000, "alfa_1 crc",
     true},
    {"alfa_2 refused", [](auto& c) { return c.SetMode("alfa_2"); }, "SET_MODE=alfa_2", 2000,
     "alfa_1 crc", false},
    {"betta_1", [](auto& c) { return c.SetMode("betta_1"); }, "SET_MODE=betta_1", 2000,
     "betta_1 crc", true},
    {"betta_2", [](auto& c) { return c.SetMode("betta_2"); }, "SET_MODE=betta_2", 2000,
     "betta_2 crc", true},
    {"accumulate", [](auto& c) { return c.StartAccumulation(); }, "SET_MODE=spectr_acc", 2000,
     "spectr_acc crc", true},
    {"accumulate refused", [](auto& c) { return c.StartAccumulation(); }, "SET_MODE=spectr_acc",
     2000, "search_gn crc", false},
    {"continue", [](auto& c) { return c.ContinueAccumulation(); }, "SET_MODE=spectr_continue", 2000,
     "spectr_continue crc", true},
    {"continue refused", [](auto& c) { return c.ContinueAccumulation(); },
     "SET_MODE=spectr_continue", 2000, "spectr_acc crc", false},
    {"calibr", [](auto& c) { return c.StartCalibration(); }, "calibr", 2000, "calibr crc", true},
    {"calibr refused", [](auto& c) { return c.StartCalibration(); }, "calibr", 2000,
     "search_gn crc", false},
    {"control on", [](auto& c) { return c.TakeControl(); }, "SET_MODE=control_on", 200,
     "control_on crc", true},
    {"control on error", [](auto& c) { return c.TakeControl(); }, "SET_MODE=control_on", 200,
     "control_on error crc", false},
    {"control off", [](auto& c) { return c.ReleaseControl(); }, "SET_MODE=control_off", 200,
     "control_off crc", true},
    {"control off other", [](auto& c) { return c.ReleaseControl(); }, "SET_MODE=control_off", 200,
     "control_on crc", false},
    {"reset stat", [](auto& c) { return c.ResetStatistics(); }, "reset_stat", 2000, "crc", true},
    {"reset stat lost", [](auto& c) { return c.ResetStatistics(); }, "reset_stat", 2000, nullptr,
     false},
    {"reset neutrons", [](auto& c) { return c.ResetNeutronStatistics(); }, "reset_stat_N", 1000,
     "crc", true},
    {"clear dose", [](auto& c) { return c.ClearDose(); }, "Clr_DE", 2000, "clr_de crc", true},
    {"clear dose refused", [](auto& c) { return c.ClearDose(); }, "Clr_DE", 2000, "crc", false},
    {"sigma g", Has(&InstrumentCommands::ReadSigmaGamma), "get_sigma_g", 2000,
     "get_sigma_g nsig=3.5 crc", true},
    {"sigma g error", Has(&InstrumentCommands::ReadSigmaGamma), "get_sigma_g", 2000,
     "get_sigma_g error nsig=3.5 crc", false},
    {"sigma g bad", Has(&InstrumentCommands::ReadSigmaGamma), "get_sigma_g", 2000,
     "get_sigma_g nsig=x crc", false},
    {"sigma g put", [](auto& c) { return c.PutSigmaGamma(3.26); }, "put_sigma_g Nsig=3.3 ", 2000,
     "crc", true},
    {"sigma n", Has(&InstrumentCommands::ReadSigmaNeutron), "get_sigma_n", 2000,
     "get_sigma_n nsig=4 crc", true},
    {"sigma n other", Has(&InstrumentCommands::ReadSigmaNeutron), "get_sigma_n", 2000,
     "get_sigma_g nsig=4 crc", false},
    {"sigma n put", [](auto& c) { return c.PutSigmaNeutron(4); }, "put_sigma_n Nsig=4.0 ", 2000,
     "crc", true},
    {"history block", Has(&InstrumentCommands::ReadHistoryBlock), "read_history", 2000,
     "read_history 0102 crc", true},
    {"history block other", Has(&InstrumentCommands::ReadHistoryBlock), "read_history", 2000, "crc",
     false},
    {"delete history", [](auto& c) { return c.DeleteHistory(); }, "delete_history", 2000,
     "delete_history crc", true},
    {"delete history refused", [](auto& c) { return c.DeleteHistory(); }, "delete_history", 2000,
     "crc", false},
    {"history time", Has(&InstrumentCommands::ReadHistoryTime), "read_hist_time", 2000,
     "read_hist_time time=3c crc", true},
    {"history time error", Has(&InstrumentCommands::ReadHistoryTime), "read_hist_time", 2000,
     "read_hist_time error time=3c crc", false},
    {"history time missing", Has(&InstrumentCommands::ReadHistoryTime), "read_hist_time", 2000,
     "read_hist_time crc", false},
    {"clock", Has(&InstrumentCommands::ReadEnterTime), "read_enter_time", 2000,
     "read_enter_time time=d6a3b0 crc", true},
    {"clock error", Has(&InstrumentCommands::ReadEnterTime), "read_enter_time", 2000,
     "read_enter_time time=error crc", false},
    {"set clock", [](auto& c) { return c.SetEnterTime(60 * 0x123); }, "set_enter_time Time=000123",
     2000, "enter_time crc", true},
    {"set clock error", [](auto& c) { return c.SetEnterTime(60); }, "set_enter_time Time=000001",
     2000, "enter_time error crc", false},
};

TEST_F(CommandsTest, EveryCommandSendsItsTextAndKeepsItsAcceptRule) {
    for (const AcceptCase& c : kAcceptCases) {
        SCOPED_TRACE(c.name);
        // Each row gets its own exchanger, state and commands in place of the fixture's, so an
        // unused reply or a changed mode cannot affect the next row.
        ScriptedExchanger script;
        // The clock rows depend on the kind in a fresh state being one that counts minutes: 60 *
        // 0x123 seconds must go out as 000123.
        state::ProgramState fresh;
        InstrumentCommands probe(script, fresh, [](int) {});
        if (c.reply) {
            script.Reply(c.reply);
        } else {
            script.Fail();
        }
        EXPECT_EQ(c.operation(probe), c.accepted);
        // An assertion that ends the test, because the lines below index the first call and there
        // would be none to read.
        ASSERT_FALSE(script.calls.empty());
        EXPECT_EQ(script.calls[0].command, c.command);
        EXPECT_EQ(script.calls[0].timeoutMs, c.timeoutMs);
    }
}

// The boolean operations hide why they failed, so the reasons are checked on Send directly. The
// command stays the same throughout; the reply decides the outcome, and the "error allowed" row
// shows that the same error text passes once noError is off.
TEST_F(CommandsTest, SendKeepsTheReasonOfAFailure) {
    struct Case {
        const char* name;
        Reply reply;
        std::string_view accept;
        bool noError;
        bool succeeds;
        LinkFailure failure;
    } cases[] = {
        {"accepted", std::string("get_battery n=1a crc"), "get_battery", true, true, {}},
        {"link down", LinkFailure::kLinkDown, "get_battery", true, false, LinkFailure::kLinkDown},
        {"no reply", LinkFailure::kNoReply, "get_battery", true, false, LinkFailure::kNoReply},
        {"error reply", std::string("get_battery error crc"), "get_battery", true, false,
         LinkFailure::kErrorReply},
        {"error allowed", std::string("get_battery error crc"), "get_battery", false, true, {}},
        {"other reply", std::string("get_sound_on crc"), "get_battery", true, false,
         LinkFailure::kUnexpectedReply},
    };
    for (const Case& c : cases) {
        // The responder answers from the current row and is replaced on the next pass.
        link.responder = [&c](std::string_view) { return c.reply; };
        const Reply reply = commands.Send("get_battery", kCommandTimeoutMs, c.accept, c.noError);
        EXPECT_EQ(reply.has_value(), c.succeeds) << c.name;
        // Failure() is read only for rows that must fail; the empty reason in the other rows is a
        // filler that is never compared.
        if (!c.succeeds) {
            EXPECT_EQ(reply.Failure(), c.failure) << c.name;
        }
    }
}

TEST_F(CommandsTest, SoundOnCommandKeepsItsTrailingSpace) {
    link.Reply("crc");
    ASSERT_TRUE(commands.PutSound(true));
    // "put_sound on" has 12 characters, so 13 proves that the space after it was sent.
    EXPECT_EQ(link.calls.at(0).command.size(), 13u);
}

// All three kind words begin with "id=g", so a looser match would take one for another. The row
// with text around "id=gn " shows that the word may stand anywhere in the reply, and "id=gx" that
// an unknown letter gives no kind.
TEST_F(CommandsTest, IdentityAnswersAreToldApartInAnyOrder) {
    struct Case {
        const char* reply;
        int kind;
    };
    const Case cases[] = {
        {"id=g crc", state::kKindGamma}, {"id=gn crc", state::kKindGammaNeutron},
        {"id=gm crc", state::kKindGm},   {"x id=gn y crc", state::kKindGammaNeutron},
        {"id=gx crc", state::kKindNone},
    };
    for (const Case& c : cases) {
        link.Reply(c.reply);
        EXPECT_EQ(commands.Identify(), c.kind) << c.reply;
    }
}

TEST_F(CommandsTest, KindEightLeavesSimpleMode) {
    state.settings.programMode = state::kSimpleMode;
    // A gamma-neutron instrument has to leave the simple mode alone; without this step the test
    // would also pass if every identification switched the mode.
    link.Reply("id=gn crc");
    commands.Identify();
    EXPECT_EQ(state.settings.programMode, state::kSimpleMode);
    link.Reply("id=gm crc");
    commands.Identify();
    EXPECT_EQ(state.settings.programMode, state::kAdvancedMode);
}

TEST_F(CommandsTest, FieldsAreConverted) {
    link.Reply("get_battery n=1a crc");
    // The digits are hexadecimal: 1a is 26, and times ten that is 260.
    EXPECT_EQ(commands.ReadBattery(), 260);
    // The field is there but empty, which differs from a reply without "n=": that one gives no
    // value at all.
    link.Reply("get_battery n= crc");
    EXPECT_EQ(commands.ReadBattery(), 0);  // no digits read as 0
    link.Reply("get_sound_off crc");
    // Comparing the optional with false also rules out an empty result, because nullopt does not
    // equal false.
    EXPECT_EQ(commands.ReadSound(), false);
    link.Reply("get_vibro_on crc");
    EXPECT_EQ(commands.ReadVibro(), true);
    link.Reply("get_temper tc=-12deg crc");
    EXPECT_EQ(commands.ReadTemperature(), -12);
    link.Reply("get_sigma_n nsig=2.5 crc");
    EXPECT_EQ(commands.ReadSigmaNeutron(), 2.5);
    // Both counters are hexadecimal too: 1f is 31 and a is 10.
    link.Reply("regist_neu nn=1f nt=a crc");
    const auto neutrons = commands.ReadNeutronRegistration();
    // Must hold before the fields are read, since dereferencing an empty optional is undefined.
    ASSERT_TRUE(neutrons);
    EXPECT_EQ(neutrons->counts, 31u);
    EXPECT_EQ(neutrons->timeUnits, 10u);
    link.Reply("read_hist_time time=3c crc");
    EXPECT_EQ(commands.ReadHistoryTime(), 60u);
}

// The same digits mean different times by kind: "a" is ten minutes, 600 seconds, for the first
// instrument and ten seconds for the second.
TEST_F(CommandsTest, ClockCountsMinutesOrSecondsByKind) {
    state.instrumentKind = state::kKindGamma;
    link.Reply("read_enter_time time=a crc");
    EXPECT_EQ(commands.ReadEnterTime(), 600);
    link.Reply("enter_time crc");
    // The 59 odd seconds are dropped: 3659 / 60 is 60, which is 3C in hexadecimal and is padded to
    // six digits.
    EXPECT_TRUE(commands.SetEnterTime(3600 + 59));
    EXPECT_EQ(link.calls.back().command, "set_enter_time Time=00003C");

    state.instrumentKind = state::kKindGm;
    link.Reply("read_enter_time time=a crc");
    EXPECT_EQ(commands.ReadEnterTime(), 10);
    link.Reply("enter_time crc");
    // This kind sends the seconds undivided, and the eight digits show that the six-digit format
    // is a minimum width, not a limit.
    EXPECT_TRUE(commands.SetEnterTime(0x12345678));
    EXPECT_EQ(link.calls.back().command, "set_enter_time Time=12345678");
}

// Sets the time zone of the whole process, so the old value has to be put back at the end or later
// tests would run in this one. The checks are EXPECT, which carries on after a failure, so the
// restoring code is still reached.
TEST(InstrumentClock, CountsFromTheStartOf1999InLocalTime) {
    const char* saved = std::getenv("TZ");
    // Copied because the pointer from getenv may no longer be valid once setenv has replaced the
    // variable; later on the pointer is only tested for null.
    const std::string previous = saved ? saved : "";
    ::setenv("TZ", "UTC0", 1);
    ::tzset();
    constexpr std::time_t k1999 = 915148800;  // 1999-01-01 00:00 UTC
    EXPECT_EQ(LocalSecondsSince1999(k1999), 0);
    EXPECT_EQ(LocalSecondsSince1999(k1999 + 86400 + 61), 86461);
    ::setenv("TZ", "XYZ-2", 1);  // two hours east of UTC
    ::tzset();
    // The instant is the same as in the first check, but the local clock already shows 02:00, and
    // it is the clock reading that counts.
    EXPECT_EQ(LocalSecondsSince1999(k1999), 7200);
    // A variable that was not set before is removed again, since an empty TZ is not the same as
    // none.
    if (saved) {
        ::setenv("TZ", previous.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
}

TEST_F(CommandsTest, TemperatureRetriesOnErrorThreeTriesInAll) {
    link.Reply("get_temper error crc");
    link.Reply("get_temper error crc");
    link.Reply("get_temper tc=21deg crc");
    EXPECT_EQ(commands.ReadTemperature(), 21);
    EXPECT_EQ(link.calls.size(), 3u);

    link.calls.clear();
    // Four error replies for three tries: the count of calls below shows that the fourth is never
    // asked for.
    for (int i = 0; i < 4; ++i) {
        link.Reply("get_temper error crc");
    }
    EXPECT_FALSE(commands.ReadTemperature());
    EXPECT_EQ(link.calls.size(), 3u);

    link.calls.clear();
    // Drops the error reply left over from the previous step, which would otherwise be played
    // first and shift the script by one.
    link.replies.clear();
    link.Reply("get_temper error crc");
    link.Fail();
    EXPECT_FALSE(commands.ReadTemperature());
    EXPECT_EQ(link.calls.size(), 2u);  // a lost reply ends it at once
}

// Covers the three ways through the two-step setting: both commands taken, the first refused, and
// the second refused.
TEST_F(CommandsTest, HistoryIntervalIsCommittedOnlyAfterTheFirstCommand) {
    link.Reply("set_hist_time crc");
    link.Reply("set_hist_time_f crc");
    // 0x1E is 30 minutes, and both commands must carry it padded to four digits.
    EXPECT_TRUE(commands.SetHistoryTime(0x1E));
    EXPECT_EQ(link.Commands(),
              (std::vector<std::string>{"set_hist_time Time=001E", "set_hist_time_F Time=001E"}));

    link.calls.clear();
    link.Reply("set_hist_time error crc");
    EXPECT_FALSE(commands.SetHistoryTime(5));
    // One call means that the commit was held back after the refused first command.
    EXPECT_EQ(link.calls.size(), 1u);

    link.calls.clear();
    link.Reply("set_hist_time crc");
    // This reply lacks the expected word, so the result is false although both commands have gone
    // out.
    link.Reply("crc");
    EXPECT_FALSE(commands.SetHistoryTime(5));
    EXPECT_EQ(link.calls.size(), 2u);
}

TEST_F(CommandsTest, ModeCommandsSetTheInstrumentMode) {
    state.instrumentMode = state::kModeNone;
    // The bare "crc" is enough for the search command, so the unchanged mode below comes from the
    // program mode and not from a refused reply.
    link.Reply("crc");
    commands.SetSearchMode();
    EXPECT_EQ(state.instrumentMode, state::kModeNone);  // advanced mode leaves it to the caller
    state.settings.programMode = state::kSimpleMode;
    link.Reply("crc");
    commands.SetSearchMode();
    EXPECT_EQ(state.instrumentMode, state::kModeSearch);
    // The program is still in simple mode here, but continuing and calibrating record their mode
    // without looking at the program mode.
    link.Reply("spectr_continue crc");
    commands.ContinueAccumulation();
    EXPECT_EQ(state.instrumentMode, state::kModeSpectrum);
    link.Reply("calibr crc");
    commands.StartCalibration();
    EXPECT_EQ(state.instrumentMode, state::kModeCalibration);
    // Lacks the word "calibr", so the command fails; the mode recorded by the earlier success must
    // survive that.
    link.Reply("crc");
    EXPECT_FALSE(commands.StartCalibration());
    EXPECT_EQ(state.instrumentMode, state::kModeCalibration);
    // A standing responder takes the place of single replies so that the failure is kLinkDown, the
    // one reason that clears the mode.
    link.responder = [](std::string_view) { return Reply(LinkFailure::kLinkDown); };
    EXPECT_FALSE(commands.ContinueAccumulation());
    EXPECT_EQ(state.instrumentMode, state::kModeNone) << "a continue over a lost link";
}

// For this kind a write has to reach the instrument before the program's copy changes, and a read
// replaces that copy. The steps share one state, so later ones build on the values set earlier.
TEST_F(CommandsTest, KindEightThresholdsLiveInTheInstrument) {
    state.instrumentKind = state::kKindGm;
    link.Reply("crc");
    // 1.0 in the program's unit is sent as 1e-6, and the eight digits expected next are the
    // instrument's form of that number.
    ASSERT_TRUE(commands.PutThreshold(Threshold::kDoseRate1, 1.0));
    EXPECT_EQ(link.calls.back().command, "put_thresh_DER1 DER=6C0637BD");
    EXPECT_EQ(state.settings.gammaThres, 1.0);
    link.Reply("crc");
    ASSERT_TRUE(commands.PutThreshold(Threshold::kDoseRate2, 1.0));
    EXPECT_EQ(link.calls.back().command, "put_thresh_DER2 DER=6C0637BD");
    link.Reply("crc");
    // A zero can be written as it is; the replacement by 100 takes place only on reading.
    ASSERT_TRUE(commands.PutThreshold(Threshold::kDose, 0.0));
    EXPECT_EQ(link.calls.back().command, "put_thresh_DE DE=00000000");

    link.Fail();
    EXPECT_FALSE(commands.PutThreshold(Threshold::kDoseRate1, 5.0));
    EXPECT_EQ(state.settings.gammaThres, 1.0);  // a failed write keeps the old value

    link.Reply("read_thresh_der1 der1=6c0637bd crc");
    const auto der1 = commands.ReadThreshold(Threshold::kDoseRate1);
    ASSERT_TRUE(der1);
    // Compared with a tolerance, because the value has been scaled by a million and stored in
    // eight digits, which need not give back exactly 1.0.
    EXPECT_NEAR(*der1, 1.0, 1e-6);
    EXPECT_EQ(link.calls.back().command, "get_thresh_DER1");
    link.Reply("read_thresh_der2 der2=00000000 crc");
    EXPECT_EQ(commands.ReadThreshold(Threshold::kDoseRate2), 100.0);  // 0 shows as 100 uSv/h
    EXPECT_EQ(state.settings.gammaThres2, 100.0);
    link.Reply("read_thresh_de de=00000000 crc");
    EXPECT_EQ(commands.ReadThreshold(Threshold::kDose), 100.0);
    EXPECT_EQ(link.calls.back().command, "get_thresh_DE");

    // Three replies that must give no value, each for another reason: the word "error" beside a
    // readable field, then the echo of the other threshold with the right field name, and last a
    // number with four digits in place of eight.
    link.Reply("read_thresh_der1 error der1=6c0637bd crc");
    EXPECT_FALSE(commands.ReadThreshold(Threshold::kDoseRate1));
    link.Reply("read_thresh_der2 der1=6c0637bd crc");
    EXPECT_FALSE(commands.ReadThreshold(Threshold::kDoseRate1));
    link.Reply("read_thresh_der1 der1=6c06 crc");
    EXPECT_FALSE(commands.ReadThreshold(Threshold::kDoseRate1));
}

// No reply is scripted, so reads and writes here have to work on the settings alone.
TEST_F(CommandsTest, KindsThreeAndFourHoldThresholdsInTheProgram) {
    for (int kind : {state::kKindGamma, state::kKindGammaNeutron}) {
        state.instrumentKind = kind;
        // Set anew on each pass, because the writes of the first kind would otherwise still be
        // there for the second.
        state.settings.gammaThres = 0.5;
        state.settings.gammaThres2 = 100;
        state.settings.doseThres = 100;
        EXPECT_EQ(commands.ReadThreshold(Threshold::kDoseRate1), 0.5);
        EXPECT_TRUE(commands.PutThreshold(Threshold::kDoseRate2, 7.0));
        EXPECT_EQ(commands.ReadThreshold(Threshold::kDoseRate2), 7.0);
        EXPECT_TRUE(commands.PutThreshold(Threshold::kDose, 9.0));
        EXPECT_EQ(state.settings.doseThres, 9.0);
        // Checked after all reads and writes of the pass, so a single command sent by one of them
        // is enough to fail it.
        EXPECT_TRUE(link.calls.empty());
    }
}

// A scenario lists the replies in the order they are played and everything that must come out of
// it: the result, the exact commands and the pauses between them.
struct BringCase {
    const char* name;
    // An entry of nullopt stands for an exchange that fails.
    std::vector<std::optional<std::string>> replies;
    bool succeeds;
    std::vector<std::string> commands;
    std::vector<int> pauses;
};

TEST_F(CommandsTest, BringIntoSearch) {
    // Starting from an accumulation, the first search command may be answered with anything, here
    // "ok", and only the second has to name the search. When that first answer is lost, no second
    // command follows. "not taken" gets a valid reply that still names the old mode, which counts
    // as a failure.
    const BringCase cases[] = {
        {"already searching", {"search_gn crc"}, true, {"info"}, {}},
        {"search word", {"mode search crc"}, true, {"info"}, {}},
        {"from dose rate",
         {"dose_rate crc", "search_gn crc"},
         true,
         {"info", "SET_MODE=search_gn"},
         {100}},
        {"from accumulation",
         {"spectr_acc crc", "ok crc", "search_gn crc"},
         true,
         {"info", "SET_MODE=search_gn", "SET_MODE=search_gn"},
         {100, 100}},
        {"accumulation stop lost",
         {"spectr_acc crc", std::nullopt},
         false,
         {"info", "SET_MODE=search_gn"},
         {100}},
        {"not taken",
         {"dose_rate crc", "dose_rate crc"},
         false,
         {"info", "SET_MODE=search_gn"},
         {100}},
        {"no status", {std::nullopt}, false, {"info"}, {}},
    };
    for (const BringCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one fixture, so the calls and pauses of the row before have to be cleared
        // before they are compared.
        link.calls.clear();
        pauses.clear();
        // Replaces the whole queue, including replies an earlier row may have left unused.
        link.replies.assign(c.replies.begin(), c.replies.end());
        EXPECT_EQ(commands.BringIntoSearch(), c.succeeds);
        EXPECT_EQ(link.Commands(), c.commands);
        EXPECT_EQ(pauses, c.pauses);
    }
}

TEST_F(CommandsTest, BringIntoMode) {
    // From an accumulation the way leads through the search mode, with pauses of 100, 5000 and
    // 100. If the search command is lost, the long pause is skipped and the target mode is never
    // requested, so the only pause is the first 100. Unlike BringIntoSearch, the second command
    // here is the target mode itself.
    const BringCase cases[] = {
        {"already there", {"regist_neu crc"}, true, {"info"}, {}},
        {"from search",
         {"search_gn crc", "regist_neu crc"},
         true,
         {"info", "SET_MODE=regist_neu"},
         {100}},
        {"from accumulation",
         {"spectr_acc crc", "search_gn crc", "regist_neu crc"},
         true,
         {"info", "SET_MODE=search_gn", "SET_MODE=regist_neu"},
         {100, 5000, 100}},
        {"accumulation stop lost",
         {"spectr_acc crc", std::nullopt},
         false,
         {"info", "SET_MODE=search_gn"},
         {100}},
        {"refused",
         {"search_gn crc", "search_gn crc"},
         false,
         {"info", "SET_MODE=regist_neu"},
         {100}},
    };
    for (const BringCase& c : cases) {
        SCOPED_TRACE(c.name);
        link.calls.clear();
        pauses.clear();
        link.replies.assign(c.replies.begin(), c.replies.end());
        // The same target serves every row, so a row's starting point is set only by its first
        // reply, the status.
        EXPECT_EQ(commands.BringIntoMode("regist_neu"), c.succeeds);
        EXPECT_EQ(link.Commands(), c.commands);
        EXPECT_EQ(pauses, c.pauses);
    }
}

}  // namespace

}  // namespace qarn::link

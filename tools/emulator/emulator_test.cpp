// kv-emulator through a real pseudo-terminal, with the test's own client.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "link/checksum.h"
#include "tools/emulator/emulator_test_client.h"

namespace qarn::emulator {

namespace {

using namespace std::chrono_literals;

// The value after `key` up to the next space, as the program's parsers read it.
std::optional<std::string> Value(const std::string& payload, const std::string& key) {
    // Takes the first match, so a short key needs its leading space: " t=" does not match inside
    // "nt=". From "get_battery n=3 crc" the key "n=" gives "3". When no space follows, the rest of
    // the payload is the value.
    size_t at = payload.find(key);
    if (at == std::string::npos) {
        return std::nullopt;
    }
    at += key.size();
    return payload.substr(at, payload.find(' ', at) - at);
}

std::optional<long> Hex(const std::string& payload, const std::string& key) {
    auto v = Value(payload, key);
    if (!v) {
        return std::nullopt;
    }
    // The added zero leaves the number as it is, "a" reads as 0x0a = 10, and text that does not
    // start with a hexadecimal digit reads as 0. A missing key is what gives nullopt.
    return std::strtol(("0x0" + *v).c_str(), nullptr, 16);
}

// The decimal number between `key` and `until`.
std::optional<double> Between(const std::string& payload, const std::string& key,
                              const std::string& until) {
    // Both marks must be there, and `until` is searched for after the key. "tc=22deg" with "tc="
    // and "deg" gives 22.
    size_t at = payload.find(key);
    if (at == std::string::npos) {
        return std::nullopt;
    }
    at += key.size();
    size_t end = payload.find(until, at);
    if (end == std::string::npos) {
        return std::nullopt;
    }
    return std::strtod(payload.substr(at, end - at).c_str(), nullptr);
}

// The hexadecimal values after the word that follows `key` (blk=N v v v ... crc).
std::vector<long> ValuesAfter(const std::string& payload, const std::string& key) {
    std::vector<long> values;
    size_t at = payload.find(key);
    if (at == std::string::npos) {
        return values;
    }
    // Reading starts after the first space behind the key, which skips the block number itself:
    // "blk=0001 000A 0010 crc" yields 10 and 16. The closing word "crc" is not a value and ends
    // the list.
    std::istringstream in(payload.substr(payload.find(' ', at) + 1));
    for (std::string word; in >> word && word != "crc";) {
        values.push_back(std::strtol(word.c_str(), nullptr, 16));
    }
    return values;
}

// A running emulator together with a client on its terminal. The process is declared before the
// link, so it is constructed first and destroyed last. A failed start is recorded without ending
// the test, which is why the tests assert `started` before they go on.
class Emulator {
  public:
    explicit Emulator(std::vector<std::string> args, std::string name = "KV7711#00000001")
        : link(name) {
        std::string error;
        // The terminal path is asked for after a successful start, since the second half is
        // skipped when Start() fails.
        started = process.Start(args, error) && link.Open(process.TerminalPath());
        if (!started) {
            ADD_FAILURE() << "cannot start kv-emulator: " << error;
        }
    }
    // Three attempts with one sequence number, as the program's link makes them, so that a
    // busy machine does not fail a test that is not about lost replies.
    std::string Ask(const std::string& command) {
        // Exchange() opens the request and Repeat() sends it again, up to two times. When all
        // three go unanswered the failure is recorded and an empty string returned, so searches in
        // the reply find nothing and the test carries on.
        auto reply = link.Exchange(command);
        for (int attempt = 1; attempt < 3 && !reply; ++attempt) {
            reply = link.Repeat(command);
        }
        EXPECT_TRUE(reply) << "no reply to " << command;
        return reply.value_or("");
    }
    EmulatorProcess process;
    TestLink link;
    bool started = false;
};

// The settings image as the program reads it: 14 blocks of 128 words.
std::vector<uint8_t> ReadImage(Emulator& emu, const char* source = "Read_Set") {
    // 14 blocks of 128 two-byte words make 3584 bytes. A block of the wrong size is recorded as a
    // failure but does not stop the read, so callers that index far into the image check its size
    // first or rely on that record.
    std::vector<uint8_t> image;
    for (int block = 0; block < 14; ++block) {
        char command[64];
        std::snprintf(command, sizeof command, "SET_MODE=%s blk=%04X", source, block);
        std::string reply = emu.Ask(command);
        EXPECT_EQ(Hex(reply, "blk="), block);
        std::vector<long> words = ValuesAfter(reply, "blk=");
        EXPECT_EQ(words.size(), 128u) << reply;
        for (long w : words) {
            // The low byte goes first: the word 1234 becomes the bytes 34 12. Get() relies on this
            // order when it copies numbers straight out of the image.
            image.push_back(static_cast<uint8_t>(w));
            image.push_back(static_cast<uint8_t>(w >> 8));
        }
    }
    return image;
}

// Sends 52 blocks of 32 words, which is 3328 bytes. That is less than the 3584 bytes ReadImage()
// returns, so the last 256 are not sent. The first refused block ends the write with false, and
// the blocks before it have already gone out.
bool WriteImage(Emulator& emu, const std::vector<uint8_t>& image) {
    for (int block = 0; block < 52; ++block) {
        char command[512];
        // `n` is the running length of the text. The head takes 28 characters and 32 words of five
        // take 160, so 188 characters fit well within the buffer.
        int n = std::snprintf(command, sizeof command, "SET_MODE=Write_Set blk=%04X ", block);
        for (int k = 0; k < 32; ++k) {
            // Word k of a block starts at this byte: block 1, word 3 is at 64 + 6 = 70. The byte
            // after it is printed first, so the bytes 34 12 go out as "1234", the inverse of what
            // ReadImage() does.
            size_t at = block * 64 + 2 * k;
            n += std::snprintf(command + n, sizeof command - n, "%02X%02X ", image[at + 1],
                               image[at]);
        }
        std::string reply = emu.Ask(command);
        // Both conditions are needed, because a refusal may name the mode as well as the error.
        if (reply.find("write_set") == std::string::npos ||
            reply.find("error") != std::string::npos) {
            return false;
        }
    }
    return true;
}

// The checksum lives in byte 2 of the very range it covers, the first 1108 bytes, so that byte
// counts as zero. The image is taken by value, which leaves the caller's byte 2 untouched.
uint8_t RecordCrc(std::vector<uint8_t> image) {
    image[2] = 0;
    return link::Crc8Maxim(image.data(), 1108);
}

// Copies the bytes instead of casting a pointer, because fields sit at odd offsets such as 2211.
// The whole value must lie inside the image, as nothing here checks the range.
template <typename T>
T Get(const std::vector<uint8_t>& image, size_t offset) {
    T value;
    std::memcpy(&value, image.data() + offset, sizeof value);
    return value;
}

// The four "fullinfo" blocks as the program decodes them.
struct FullSpectrum {
    // The negative defaults below mark values that no reply has filled in yet.
    std::vector<uint32_t> channels = std::vector<uint32_t>(512, 0);
    long accumulationTime = -1;
    int temperature = -999;
    int backgroundChannel = -1;
};

// Collects blocks 0 to 3 in that order, one per request, with ten requests at most. If the first
// reply carries block 2, it is passed over until block 0 comes round. A reply in another mode or
// without its fields gives nullopt at once.
std::optional<FullSpectrum> ReadFullSpectrum(Emulator& emu) {
    FullSpectrum spectrum;
    int expected = 0;
    for (int attempt = 0; attempt < 10 && expected < 4; ++attempt) {
        auto reply = emu.link.Exchange("fullinfo", 5000);
        // A lost or refused reply costs one attempt but keeps the blocks collected so far.
        if (!reply || reply->find("error") != std::string::npos) {
            continue;
        }
        if (reply->find("spectr_acc") == std::string::npos) {
            return std::nullopt;
        }
        if (auto t = Between(*reply, "tc=", "deg")) {
            spectrum.temperature = static_cast<int>(*t);
        }
        auto bg = Hex(*reply, "ch_bg=");
        auto block = Value(*reply, "blk=");
        if (!bg || !block) {
            return std::nullopt;
        }
        spectrum.backgroundChannel = static_cast<int>(*bg);
        // Temperature and background channel are taken before this check, so a reply whose block
        // is passed over still updates them.
        if (std::atoi(block->c_str()) != expected) {
            continue;
        }
        std::vector<long> values = ValuesAfter(*reply, "blk=");
        if (values.size() != 128) {
            return std::nullopt;
        }
        for (int v = 0; v < 128; ++v) {
            // Value 5 of block 2 belongs to channel 2 * 128 + 5 = 261.
            spectrum.channels[128 * expected + v] = static_cast<uint32_t>(values[v]);
        }
        // The first two values of block 0 carry the accumulation time in place of counts, so their
        // channels are cleared. The time has its low 14 bits in the first value, shifted up by
        // two, and the rest in the second: 1600 and 0 give 400 s, 1600 and 1 give 16784 s.
        if (expected == 0) {
            spectrum.channels[0] = spectrum.channels[1] = 0;
            spectrum.accumulationTime = (values[0] >> 2) + (values[1] % 65536) * 16384;
        }
        ++expected;
    }
    if (expected != 4) {
        return std::nullopt;
    }
    return spectrum;
}

// Energy calibration of the temperature band, as the program selects it.
struct Calibration {
    // The scale is E = a + b * channel, with `a` in keV and `b` in keV per channel, so an energy
    // lies in channel (E - a) / b.
    double a;
    double b;
};

Calibration SelectCalibration(const std::vector<uint8_t>& image, int t) {
    // The table has 20 entries, 4 degrees apart from -36 to 40. At 22 degrees, 58 / 4 = 14.5
    // selects band 14, whose entry stands for 20 degrees. The clamp keeps temperatures outside the
    // table on its entries.
    int band = std::clamp(static_cast<int>((t + 36) * 0.25), 0, 19);
    // Entries are 48 bytes long and start at byte 1236, with `a` at 8 and `b` at 16 inside an
    // entry. The `a` of entry 14 is therefore at 1236 + 672 + 8 = 1916.
    auto entry = [&](int j, int field) { return Get<double>(image, 1236 + 48 * j + field); };
    // The last entry has no neighbour above to mix with, so from 40 degrees up it is used as it
    // stands.
    if (band == 19) {
        return {entry(19, 8), entry(19, 16)};
    }
    // `e` and `f` are the temperatures of the band's own entry and the next one. For 22 degrees
    // they are 20 and 24, and both entries weigh 2 / 4. Below -36 degrees the same formula extends
    // the line through the first two entries.
    double e = (band - 9) * 4.0;
    double f = (band - 8) * 4.0;
    auto mix = [&](int field) {
        return (entry(band, field) * (f - t) + entry(band + 1, field) * (t - e)) / (f - e);
    };
    return {mix(8), mix(16)};
}

// Waits until the accumulation has run `seconds` of instrument time.
void AccumulateFor(Emulator& emu, long seconds) {
    // The caller must have started the accumulation. With 600 polls and a pause of 50 ms after
    // each, the wait lasts at least 30 s of real time before it is given up.
    for (int i = 0; i < 600; ++i) {
        std::string info = emu.Ask("info");
        // A reply without the field counts as 0 s, so the wait goes on.
        if (Hex(info, " t=").value_or(0) >= seconds) {
            return;
        }
        std::this_thread::sleep_for(50ms);
    }
    ADD_FAILURE() << "accumulation did not reach " << seconds << " s";
}

TEST(EmulatorLink, AnswersEveryCommandOfTheCatalogue) {
    Emulator emu({"--kind", "gm", "--speed", "20", "--seed", "3", "--battery", "35"});
    ASSERT_TRUE(emu.started);
    struct Case {
        std::string command;
        std::string accept;  // the reply must contain this
        bool error = false;  // the reply holds "error"
    };
    // The rows are one conversation with one emulator, so their order matters: "put_sound off"
    // changes what the next "get_sound" must say, and the history interval reads a (10) before it
    // is set to F (15). The row for read_enter_time leaves the last two digits open, which lets
    // the clock move on after it was set.
    const std::vector<Case> cases = {
        {"id", "id=gm "},
        {"get_battery", "get_battery n=3 crc"},
        {"get_sound", "get_sound_on "},
        {"put_sound off ", "put_sound"},
        {"get_sound", "get_sound_off "},
        {"get_vibro", "get_vibro_on "},
        {"put_vibro off ", "put_vibro"},
        {"get_vibro", "get_vibro_off "},
        {"get_temper", "get_temper tc=22deg"},
        {"get_sigma_g", "get_sigma_g nsig=3.0 crc"},
        {"put_sigma_g Nsig=4.5 ", "put_sigma_g"},
        {"get_sigma_g", "nsig=4.5 crc"},
        {"get_sigma_n", "error", true},  // no neutron channel on kind gm
        {"put_thresh_DER1 DER=6C0637BD", "put_thresh_der1"},
        {"get_thresh_DER1", "read_thresh_der1 der1=6c0637bd crc"},
        {"put_thresh_DER2 DER=6E2AF31D", "put_thresh_der2"},
        {"get_thresh_DER2", "read_thresh_der2 der2=6e2af31d crc"},
        {"put_thresh_DE DE=76031264", "put_thresh_de"},
        {"get_thresh_DE", "read_thresh_de de=76031264 crc"},
        {"SET_MODE=control_on", "control_on"},
        {"SET_MODE=search_abg", "search_abg"},
        {"SET_MODE=alfa_1", "alfa_1"},
        {"SET_MODE=alfa_2", "alfa_2"},
        {"SET_MODE=betta_1", "betta_1"},
        {"SET_MODE=betta_2", "betta_2"},
        {"info", "betta_2"},
        {"SET_MODE=regist_neu", "betta_2 error", true},  // refused: names the mode it stays in
        {"SET_MODE=search_gn", "search_gn"},
        {"reset_stat", "reset_stat"},
        {"Clr_DE", "clr_de"},
        {"read_hist_time", "read_hist_time time=a crc"},
        {"set_hist_time Time=000F", "set_hist_time"},
        {"set_hist_time_F Time=000F", "set_hist_time"},
        {"read_hist_time", "time=f crc"},
        {"set_enter_time Time=32A9F880", "enter_time"},
        {"read_enter_time", "read_enter_time time=32a9f8"},
        {"delete_history", "delete_history"},
        {"SET_MODE=spectr_acc", "spectr_acc"},
        {"SET_MODE=spectr_continue", "spectr_continue"},
        {"info", "spectr_acc"},
        {"SET_MODE=search_gn", "search_gn"},
        {"calibr", "calibr"},
        {"info", "calibr n="},
        {"SET_MODE=control_off", "control_off"},
        {"no_such_command", "error", true},
    };
    for (const Case& c : cases) {
        std::string reply = emu.Ask(c.command);
        EXPECT_NE(reply.find(c.accept), std::string::npos) << c.command << " -> " << reply;
        // Compared for equality, so an unexpected error fails a row just as a missing one does.
        EXPECT_EQ(reply.find("error") != std::string::npos, c.error)
            << c.command << " -> " << reply;
        // Error replies must end with this word too; ValuesAfter() needs it as its stop.
        EXPECT_EQ(reply.substr(reply.size() - 4), " crc") << c.command;
    }
}

TEST(EmulatorLink, IdentifiesEachKindAndReportsItsFields) {
    for (const char* kind : {"g", "gn", "gm"}) {
        Emulator emu({"--kind", kind, "--speed", "50", "--seed", "5"});
        ASSERT_TRUE(emu.started);
        std::string id = emu.Ask("id");
        std::string k = kind;
        // The space after the letters keeps "id=g " from matching "id=gn " or "id=gm ". Comparing
        // the three results with `k` demands the right identity and rules out the other two.
        EXPECT_EQ(id.find("id=g ") != std::string::npos, k == "g") << id;
        EXPECT_EQ(id.find("id=gn ") != std::string::npos, k == "gn") << id;
        EXPECT_EQ(id.find("id=gm ") != std::string::npos, k == "gm") << id;
        std::this_thread::sleep_for(400ms);  // 20 s of instrument time
        std::string info = emu.Ask("info");
        ASSERT_NE(info.find("search_gn"), std::string::npos) << info;
        auto rate = Between(info, "bdg=", "cps~");
        auto error = Between(info, "cps~", "%");
        ASSERT_TRUE(rate && error) << info;
        EXPECT_GT(*rate, 2.0);
        EXPECT_LT(*rate, 60.0);
        EXPECT_GT(*error, 0);
        size_t der = info.find("der=");
        ASSERT_NE(der, std::string::npos) << info;
        // Cuts out the text between "der=" and the next '~', four being the length of "der=". The
        // number is in micro units if the text holds a 'u', otherwise in milli units, and is
        // brought to Sv/h: 0.10 with a 'u' becomes 1e-7.
        std::string dose = info.substr(der + 4, info.find('~', der) - der - 4);
        double value = std::strtod(dose.c_str(), nullptr) *
                       (dose.find('u') != std::string::npos ? 1e-6 : 1e-3);
        EXPECT_NEAR(value, 1e-7, 0.6e-7) << info;  // 0.10 uSv/h of background
        // These comparisons check both directions: the neutron fields must be there on kind gn and
        // absent on the others, and likewise " de=" on kind gm.
        EXPECT_EQ(info.find("nn=") != std::string::npos, k == "gn") << info;
        EXPECT_EQ(info.find("nt=") != std::string::npos, k == "gn") << info;
        EXPECT_EQ(info.find(" de=") != std::string::npos, k == "gm") << info;
        // Asked last because on kind gn it is accepted and changes the mode.
        EXPECT_EQ(emu.Ask("SET_MODE=regist_neu").find("error") == std::string::npos, k == "gn");
    }
}

TEST(EmulatorLink, NeutronRegistrationCountsAndAlarms) {
    Emulator emu({"--kind", "gn", "--speed", "100", "--seed", "9", "--source", "Cf252:40"});
    ASSERT_TRUE(emu.started);
    EXPECT_NE(emu.Ask("SET_MODE=regist_neu").find("regist_neu"), std::string::npos);
    // Half a second at 100 times speed is about 50 s of instrument time, enough for roughly 1000
    // counts at the expected 20 per second.
    std::this_thread::sleep_for(500ms);
    std::string info = emu.Ask("info");
    ASSERT_NE(info.find("regist_neu"), std::string::npos) << info;
    long counts = Hex(info, "nn=").value_or(-1);
    // The field counts in steps of two seconds: 19 in hexadecimal is 25 steps, or 50 s. A missing
    // field turns into -2 and fails the assertion below.
    long time = Hex(info, "nt=").value_or(-1) * 2;
    ASSERT_GT(time, 10) << info;
    EXPECT_NEAR(counts / static_cast<double>(time), 20.0, 6.0) << info;  // 0.5 cps per uSv/h
    emu.Ask("reset_stat_N");
    // Both sides are in two-second steps here, since `time / 2` is the field's value before the
    // reset. Without a reset the field could not have become smaller.
    EXPECT_LT(Hex(emu.Ask("info"), "nt=").value_or(time), time / 2);
    emu.Ask("SET_MODE=search_gn");
    // Gives search mode about 30 s of instrument time to raise the neutron alarm.
    std::this_thread::sleep_for(300ms);
    EXPECT_NE(emu.Ask("info").find("alarm_n"), std::string::npos);
}

TEST(EmulatorLink, IgnoresFramesWithWrongChecksumOrName) {
    Emulator emu({"--speed", "10"});
    ASSERT_TRUE(emu.started);
    std::string frame = emu.link.Frame(1, "get_battery");
    std::string damaged = frame;
    // Puts a different digit near the end of the frame, whatever stood there, so that text and
    // checksum no longer agree.
    damaged[damaged.size() - 3] = damaged[damaged.size() - 3] == '0' ? '1' : '0';
    // Send() and ReadRaw() are used here instead of Ask(), which would retry and record a failure
    // when the expected silence comes.
    ASSERT_TRUE(emu.link.Send(damaged));
    EXPECT_FALSE(emu.link.ReadRaw(600).complete);
    // A second client on the same terminal with another name. Its frame is well formed, so the
    // name is the one thing that can keep the emulator silent.
    TestLink other("KV7711#00000002");
    ASSERT_TRUE(other.Open(emu.process.TerminalPath()));
    ASSERT_TRUE(other.Send(other.Frame(2, "get_battery")));
    EXPECT_FALSE(emu.link.ReadRaw(600).complete);
    // Line noise before a good frame does not hide it.
    ASSERT_TRUE(emu.link.Send("\x13zz#" + emu.link.Frame(3, "get_battery")));
    RawReply reply = emu.link.ReadRaw(3000);
    ASSERT_TRUE(reply.complete);
    auto payload = emu.link.Payload(reply.bytes);
    ASSERT_TRUE(payload);
    EXPECT_EQ(*payload, "get_battery n=8 crc");
    // The first 22 characters are the name, a space, the sequence number and a space. The reply
    // has to carry the number 3 of the request it answers.
    EXPECT_EQ(reply.bytes.substr(0, 22), "KV7711#00000001 $0003 ");
}

TEST(EmulatorSpectrum, CaesiumPhotopeakWhereTheCalibrationPutsIt) {
    Emulator emu({"--kind", "gn", "--source", "Cs137:1.0", "--speed", "200", "--seed", "11"});
    ASSERT_TRUE(emu.started);
    std::vector<uint8_t> image = ReadImage(emu);
    ASSERT_EQ(image.size(), 3584u);
    EXPECT_NE(emu.Ask("SET_MODE=spectr_acc").find("spectr_acc"), std::string::npos);
    AccumulateFor(emu, 400);
    auto spectrum = ReadFullSpectrum(emu);
    ASSERT_TRUE(spectrum);
    EXPECT_EQ(spectrum->temperature, 22);
    EXPECT_GE(spectrum->accumulationTime, 400);
    // At 200 times speed each real second adds 200 s, so the upper bound leaves room for the
    // polling and the four-block readout.
    EXPECT_LT(spectrum->accumulationTime, 1000);
    Calibration cal = SelectCalibration(image, spectrum->temperature);
    ASSERT_GT(cal.b, 0);
    // Solves E = a + b * channel for the channel of the caesium line.
    double expected = (661.66 - cal.a) / cal.b;
    // The image holds the width in keV, about 0.08 * 661.66 = 52.9; dividing by keV per channel
    // makes it comparable with the spectrum.
    double fwhm = Get<float>(image, 72) / cal.b;  // FWHM1 at Energy 1 (661.66 keV), channels
    EXPECT_NEAR(Get<float>(image, 80), 661.66, 0.01);
    EXPECT_NEAR(Get<float>(image, 72), 0.08 * 661.66, 3.0);
    // The highest channel between 500 and 800 keV, then the centroid of its
    // top half.
    int lo = static_cast<int>((500 - cal.a) / cal.b);
    int hi = static_cast<int>((800 - cal.a) / cal.b);
    int top = lo;
    for (int ch = lo; ch <= hi; ++ch) {
        if (spectrum->channels[ch] > spectrum->channels[top]) {
            top = ch;
        }
    }
    // A single highest channel wanders with the counting noise. The count-weighted mean of the
    // channels within half a width on either side is much steadier, and that is what is compared
    // with the calibration.
    double sum = 0, moment = 0;
    for (int ch = top - static_cast<int>(fwhm / 2); ch <= top + static_cast<int>(fwhm / 2); ++ch) {
        sum += spectrum->channels[ch];
        moment += ch * static_cast<double>(spectrum->channels[ch]);
    }
    // Also guards the division below against an empty peak.
    ASSERT_GT(sum, 1000);
    EXPECT_NEAR(moment / sum, expected, fwhm / 2) << "FWHM " << fwhm << " channels";
    // Below the cut-off nothing is counted, above it the continuum is.
    ASSERT_GT(spectrum->backgroundChannel, 1);
    for (int ch = 0; ch < spectrum->backgroundChannel; ++ch) {
        EXPECT_EQ(spectrum->channels[ch], 0u) << ch;
    }
    // Two channels of margin keep the check clear of the cut-off itself.
    EXPECT_GT(spectrum->channels[spectrum->backgroundChannel + 2], 0u);
    // A full readout does not stop the accumulation.
    EXPECT_NE(emu.Ask("info").find("spectr_acc"), std::string::npos);
}

// Counts in the channels of 590..730 keV and the live time, from a full readout.
struct Window {
    double counts;
    double seconds;
};

// The window reaches about 70 keV to either side of the 661.66 keV line, more than one full width,
// so it takes in nearly the whole peak along with the continuum and background under it.
Window ReadWindow(Emulator& emu, const Calibration& cal) {
    auto spectrum = ReadFullSpectrum(emu);
    EXPECT_TRUE(spectrum);
    if (!spectrum) {
        // One second instead of zero keeps the callers' divisions by the time defined after a
        // failed readout.
        return {0, 1};
    }
    double counts = 0;
    for (int ch = static_cast<int>((590 - cal.a) / cal.b);
         ch <= static_cast<int>((730 - cal.a) / cal.b); ++ch) {
        counts += spectrum->channels[ch];
    }
    return {counts, static_cast<double>(spectrum->accumulationTime)};
}

TEST(EmulatorSpectrum, CountsGrowWithTimeAndDoseRateAndArePoisson) {
    TempFolder temp;
    const std::string& folder = temp.Path();
    std::string socket = folder + "/control";
    Emulator emu({"--source", "Cs137:1.0", "--speed", "200", "--seed", "13", "--control", socket});
    ASSERT_TRUE(emu.started);
    ControlLink control;
    ASSERT_TRUE(control.Connect(socket, 5s));
    std::vector<uint8_t> image = ReadImage(emu);
    Calibration cal = SelectCalibration(image, 22);

    emu.Ask("SET_MODE=spectr_acc");
    AccumulateFor(emu, 100);
    // Reading does not stop the accumulation, so the later window contains these counts too. The
    // ratio of the two is then expected to follow the ratio of their times.
    Window early = ReadWindow(emu, cal);
    AccumulateFor(emu, 400);
    Window late = ReadWindow(emu, cal);
    ASSERT_GT(early.counts, 1000);
    EXPECT_GT(late.seconds, 3 * early.seconds);
    // Compares ratios because polling overshoots the requested 100 and 400 s by varying amounts.
    // The tolerance is a tenth of the expected ratio.
    EXPECT_NEAR(late.counts / early.counts, late.seconds / early.seconds,
                0.1 * late.seconds / early.seconds);
    double rateAtOne = late.counts / late.seconds;

    // The source is changed before the mode command, which the test relies on to begin a new
    // spectrum. In the other order, counts from the old field would mix into the new run.
    ASSERT_EQ(control.Send("source Cs137 4.0"), "ok");
    emu.Ask("SET_MODE=spectr_acc");
    AccumulateFor(emu, 300);
    Window four = ReadWindow(emu, cal);
    ASSERT_EQ(control.Send("clear"), "ok");
    emu.Ask("SET_MODE=spectr_acc");
    AccumulateFor(emu, 300);
    Window background = ReadWindow(emu, cal);
    double backgroundRate = background.counts / background.seconds;
    // Background has to come off both rates before they are divided. With 10 counts per second
    // from the source and 2 from background, 42 / 12 gives 3.5, while 40 / 10 gives the true
    // factor of 4.
    EXPECT_NEAR((four.counts / four.seconds - backgroundRate) / (rateAtOne - backgroundRate), 4.0,
                0.4);

    // Short runs of unequal length: (N - r T)^2 / (r T) sums to about one a run.
    ASSERT_EQ(control.Send("source Cs137 0.5"), "ok");
    std::vector<Window> runs;
    // Each run starts a new spectrum, which keeps the 40 counts independent of one another, as the
    // sum below assumes.
    for (int run = 0; run < 40; ++run) {
        emu.Ask("SET_MODE=spectr_acc");
        AccumulateFor(emu, 20);
        runs.push_back(ReadWindow(emu, cal));
    }
    double counts = 0, seconds = 0;
    for (const Window& w : runs) {
        counts += w.counts;
        seconds += w.seconds;
    }
    // The common rate comes from the runs pooled together. Having been fitted to the same data it
    // uses up one degree of freedom, hence the division by 39 for 40 runs.
    double rate = counts / seconds;
    double chiSquare = 0;
    for (const Window& w : runs) {
        // A run that expects 100 counts and gets 110 adds 10 * 10 / 100 = 1.
        chiSquare +=
            (w.counts - rate * w.seconds) * (w.counts - rate * w.seconds) / (rate * w.seconds);
    }
    // With over 100 expected counts a run, the Poisson distribution is close enough to normal for
    // the chi-square limits to apply.
    EXPECT_GT(rate * 20, 100);
    // The lower limit catches counts that are too regular, such as rounded expectations, and the
    // upper one too much scatter. For 39 degrees of freedom the quotient spreads by about sqrt(2 /
    // 39) = 0.23 around 1, so both limits leave room for chance.
    EXPECT_GT(chiSquare / 39, 0.4) << "chi-square " << chiSquare;
    EXPECT_LT(chiSquare / 39, 1.9) << "chi-square " << chiSquare;
}

TEST(EmulatorSpectrum, QuickReadoutCompressesTheRequestedWindow) {
    TempFolder temp;
    std::string socket = temp.Path() + "/control";
    Emulator emu({"--source", "Cs137:2.0", "--speed", "200", "--seed", "12", "--control", socket});
    ASSERT_TRUE(emu.started);
    ControlLink control;
    ASSERT_TRUE(control.Connect(socket, 5s));
    // Not accumulating: the temperature, and the mode that is not "spectr_acc".
    std::string idle = emu.Ask("info scale=0 chan=0");
    EXPECT_EQ(idle.find("spectr_acc"), std::string::npos) << idle;
    // A search backwards from position 0 can match at the start alone, so this tests the beginning
    // of the reply.
    EXPECT_EQ(idle.rfind("search_gn tc=", 0), 0u) << idle;
    EXPECT_NE(idle.find("deg crc"), std::string::npos) << idle;
    emu.Ask("SET_MODE=spectr_acc");
    AccumulateFor(emu, 200);
    // Time nearly stands still while the readouts are compared.
    ASSERT_EQ(control.Send("speed 0.0001"), "ok");
    auto full = ReadFullSpectrum(emu);
    ASSERT_TRUE(full);
    // A value sums 8 / `repeat` channels, and 128 values are centred on the requested channel.
    // Scale 2 around 200 covers 256 channels from 200 - 128 = 72; scale 3 around 447 covers 128
    // from 447 - 64 = 383. Scale 1 around 255 would begin at -1, so its first channel is 0.
    struct Case {
        int scale;
        int centre;
        int repeat;
        long first;
    };
    for (const Case& c :
         std::vector<Case>{{0, 0, 1, 0}, {1, 255, 2, 0}, {2, 200, 4, 72}, {3, 447, 8, 383}}) {
        char command[64];
        // The centre is sent in hexadecimal, the scale in decimal.
        std::snprintf(command, sizeof command, "info scale=%d chan=%X", c.scale, c.centre);
        std::string reply = emu.Ask(command);
        ASSERT_NE(reply.find("spectr_acc"), std::string::npos) << reply;
        EXPECT_TRUE(Between(reply, "tc=", "deg")) << reply;
        EXPECT_EQ(Value(reply, "scale=1/"), std::to_string(c.repeat)) << reply;
        EXPECT_EQ(Hex(reply, "chan="), c.first) << reply;
        EXPECT_GE(Hex(reply, " t=").value_or(0), 200) << reply;
        std::vector<long> values = ValuesAfter(reply, "chan=");
        ASSERT_EQ(values.size(), 128u) << reply;
        long total = 0;
        for (long v : values) {
            total += v;
        }
        long fullTotal = 0;
        int per = 8 / c.repeat;
        // The second condition stops at the end of the spectrum: at scale 0 the values span 128 *
        // 8 = 1024 channels.
        for (int ch = c.first; ch < c.first + 128 * per && ch < 512; ++ch) {
            fullTotal += full->channels[ch];
        }
        // The quick readout comes after the full one and counts can but grow, so its total may not
        // be smaller. The slack above allows for the few that arrive in between.
        EXPECT_GE(total, fullTotal) << command;
        EXPECT_LE(total, fullTotal * 1.001 + 5) << command;
        if (c.scale == 0) {
            // 128 values of 8 channels reach past the 512 channels there are.
            EXPECT_TRUE(
                std::all_of(values.begin() + 64, values.end(), [](long v) { return v == 0; }));
        }
    }
    // Scales run from 0 to 3 in the cases above; one far outside is refused.
    EXPECT_NE(emu.Ask("info scale=7 chan=0").find("error"), std::string::npos);
}

TEST(EmulatorSettings, ImageRoundTripAndPersistence) {
    TempFolder temp;
    const std::string& folder = temp.Path();
    ASSERT_FALSE(folder.empty());
    // Declared outside the block because it has to outlive the first emulator, which is gone
    // before the second one opens the same state folder.
    std::vector<uint8_t> written;
    {
        Emulator emu({"--state", folder, "--speed", "10"});
        ASSERT_TRUE(emu.started);
        std::vector<uint8_t> image = ReadImage(emu);
        std::vector<uint8_t> rom = ReadImage(emu, "Read_ROM");
        ASSERT_EQ(image.size(), 3584u);
        // In a new state folder the working settings start out equal to the factory copy.
        EXPECT_EQ(image, rom);
        EXPECT_EQ(image[2], RecordCrc(image));
        // The temperature table has a checksum of its own: 20 entries of 48 bytes are 960 bytes
        // from 1236, and the sum is kept just behind them at 2197.
        EXPECT_EQ(image[2197], link::Crc8Maxim(image.data() + 1236, 960));
        // This 16-byte record starts with its own checksum, which counts as zero while the sum is
        // formed, the same rule as in RecordCrc().
        std::vector<uint8_t> cal(image.begin() + 2207, image.begin() + 2223);
        uint8_t calCrc = cal[0];
        cal[0] = 0;
        EXPECT_EQ(calCrc, link::Crc8Maxim(cal.data(), cal.size()));
        EXPECT_FLOAT_EQ(Get<float>(image, 2207 + 4), 661.66f);
        EXPECT_FLOAT_EQ(Get<float>(image, 2207 + 8), 1460.0f);
        for (int j = 0; j < 20; ++j) {
            // The first byte of an entry is its temperature. The signed cast is needed below zero,
            // where -36 is stored as 220.
            EXPECT_EQ(static_cast<int8_t>(image[1236 + 48 * j]), 4 * j - 36);
            EXPECT_GT(Get<double>(image, 1236 + 48 * j + 16), 4.0);  // keV per channel
            // One 16-bit background channel for each of the 20 temperatures.
            uint16_t background = Get<uint16_t>(image, 1056 + 2 * j);
            EXPECT_GT(background, 1);
            EXPECT_LT(background, 20);
        }
        // The gain falls in the cold: more keV per channel at -36 than at +20.
        EXPECT_GT(Get<double>(image, 1236 + 16), Get<double>(image, 1236 + 48 * 14 + 16));
        // Change the FWHM scale coefficient and the temperature table, as the
        // settings screens do, and write the image as the program does.
        float coefficient = 1.25f;
        std::memcpy(image.data() + 36, &coefficient, 4);
        // Flips bits in the second byte of the `a` of the 20-degree entry. Exclusive or with a
        // non-zero value is certain to change the byte, whatever it held.
        image[1236 + 48 * 14 + 9] ^= 0x5A;
        // Both checksums are formed after the edits. The first covers bytes up to 1107 and so the
        // coefficient at 36, the second covers the table; a stale one would no longer match the
        // data.
        image[2] = RecordCrc(image);
        image[2197] = link::Crc8Maxim(image.data() + 1236, 960);
        ASSERT_TRUE(WriteImage(emu, image));
        std::vector<uint8_t> back = ReadImage(emu);
        // Stops at 3328, the number of bytes WriteImage() sends.
        EXPECT_TRUE(std::equal(image.begin(), image.begin() + 3328, back.begin()));
        EXPECT_EQ(ReadImage(emu, "Read_ROM"), rom);  // the factory copy stays
        EXPECT_NE(emu.Ask("SET_MODE=Write_Set blk=0034 0000").find("error"), std::string::npos);
        EXPECT_NE(emu.Ask("SET_MODE=Read_Set blk=000E").find("error"), std::string::npos);
        emu.Ask("put_sigma_n Nsig=6.5 ");
        emu.Ask("put_vibro off ");
        // This copy was read before the two put commands. As the second run must return the same
        // image, those settings have to survive the restart without altering it.
        written = back;
        // The first emulator must have ended before the next one starts on the same folder, and it
        // must report success.
        EXPECT_EQ(emu.process.Stop(), 0);
    }
    Emulator again({"--state", folder, "--speed", "10"});
    ASSERT_TRUE(again.started);
    EXPECT_EQ(ReadImage(again), written);
    EXPECT_NE(again.Ask("get_sigma_n").find("nsig=6.5"), std::string::npos);
    EXPECT_NE(again.Ask("get_vibro").find("_off "), std::string::npos);
}

// A history record as the program decodes it.
struct HistoryRecord {
    // Counted in seconds in long records and in minutes in short ones, as the age limits in the
    // history test show.
    uint32_t time;
    char code;
    // What the two numbers mean depends on the code and the kind: for 'F' the first is a dose rate
    // on kind gm and a count rate, scaled by 0.01, on kind gn.
    double first;
    double second;
};

double ShortFloat(uint8_t signAndFraction, uint8_t exponent) {
    // The formula has an implied leading 1 and cannot produce zero, so the all-zero pattern stands
    // for it.
    if (signAndFraction == 0 && exponent == 0) {
        return 0;
    }
    // Seven fraction bits and an exponent offset by 128: the bytes 40 and 82 in hexadecimal give
    // (1 + 64 / 128) * 2^2 = 6, and C0 with 82 gives -6.
    double v = std::ldexp(1.0 + (signAndFraction & 0x7F) / 128.0, exponent - 128);
    return (signAndFraction & 0x80) ? -v : v;
}

double LongFloat(const uint8_t* b) {  // sign|high, exponent, low, middle
    if (!b[0] && !b[1] && !b[2] && !b[3]) {
        return 0;
    }
    // Puts the 23 fraction bits together from three bytes that are not stored in order; 8388608 is
    // 2^23. The bytes 40 82 00 00 give 1.5 * 4 = 6, as in the short form.
    uint32_t f = (static_cast<uint32_t>(b[0] & 0x7F) << 16) | (b[3] << 8) | b[2];
    double v = std::ldexp(1.0 + f / 8388608.0, b[1] - 128);
    return (b[0] & 0x80) ? -v : v;
}

// Requests block after block until a record with code zero marks the end, then decodes the records
// before it. An empty history is therefore an empty vector, while nullopt means a malformed reply
// or no end within 199 requests.
std::optional<std::vector<HistoryRecord>> ReadHistory(Emulator& emu, bool longRecords) {
    std::vector<uint8_t> buffer;
    size_t size = longRecords ? 16 : 8;
    for (int r = 1; r < 200; ++r) {
        std::string reply = emu.Ask("read_history");
        if (reply.find("read_history") == std::string::npos) {
            return std::nullopt;
        }
        auto block = Hex(reply, "blk=");
        // `r` counts the requests. At the third, block 2 or 3 is taken, 4 means something was
        // skipped and ends the read, and 1 is passed over as old.
        if (!block || *block > r) {
            return std::nullopt;
        }
        if (*block < r - 1) {
            continue;
        }
        // The words lie between the space after the block number and the closing "crc". A word
        // takes five characters, four digits and a space, so the length must divide by five.
        size_t at = reply.find(' ', reply.find("blk=")) + 1;
        std::string words = reply.substr(at, reply.rfind("crc") - at);
        EXPECT_EQ(words.size() % 5, 0u);
        for (size_t w = 0; w + 5 <= words.size(); w += 5) {
            long word = std::strtol(words.substr(w, 4).c_str(), nullptr, 16);
            // Low byte first, as in the settings image.
            buffer.push_back(static_cast<uint8_t>(word));
            buffer.push_back(static_cast<uint8_t>(word >> 8));
        }
        // The scan starts again from the front after every block and looks at complete records
        // alone, so a record split between two blocks is read once its second half has arrived.
        for (size_t rec = 0; (rec + 1) * size <= buffer.size(); ++rec) {
            // The code is byte 7 of a long record and byte 3 of a short one.
            if (buffer[rec * size + (longRecords ? 7 : 3)] == 0) {
                std::vector<HistoryRecord> records;
                for (size_t i = 0; i < rec; ++i) {
                    const uint8_t* p = buffer.data() + i * size;
                    if (longRecords) {
                        // Long layout: time in bytes 0 to 3, code in 7, and two four-byte numbers
                        // from 8 and 12.
                        records.push_back(
                            {static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16 | p[3] << 24),
                             static_cast<char>(p[7]), LongFloat(p + 8), LongFloat(p + 12)});
                    } else {
                        // Short layout: time in three bytes, then the code, then two numbers of
                        // two bytes. The first is stored a hundred times larger than the value
                        // returned here.
                        records.push_back({static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16),
                                           static_cast<char>(p[3]), ShortFloat(p[4], p[5]) * 0.01,
                                           ShortFloat(p[6], p[7])});
                    }
                }
                return records;
            }
        }
    }
    return std::nullopt;
}

TEST(EmulatorHistory, DecodesInBothRecordFormats) {
    for (const char* kind : {"gn", "gm"}) {
        bool gm = std::string(kind) == "gm";
        Emulator emu({"--kind", kind, "--speed", "10", "--seed", "4"});
        ASSERT_TRUE(emu.started);
        // Read before the history, in the same unit as the records of this kind, to bound their
        // times from above and below.
        long clock = Hex(emu.Ask("read_enter_time"), "time=").value_or(0);
        auto records = ReadHistory(emu, gm);
        ASSERT_TRUE(records) << kind;
        ASSERT_GT(records->size(), 20u);
        std::map<char, int> codes;
        uint32_t previous = 0;
        for (const HistoryRecord& r : *records) {
            ++codes[r.code];
            // Equal times are allowed, since several records can fall within one minute or second.
            EXPECT_GE(r.time, previous) << kind;
            previous = r.time;
            // One unit of slack for the clock moving on between the two requests.
            EXPECT_LE(static_cast<long>(r.time), clock + 1);
            // No record may be older than four days: 4 * 86400 seconds or 4 * 1440 minutes.
            EXPECT_GT(static_cast<long>(r.time), clock - (gm ? 4 * 86400 : 4 * 1440));
            if (r.code == 'F') {
                if (gm) {
                    EXPECT_GT(r.first, 0.2e-7);  // dose rate, Sv/h
                    EXPECT_LT(r.first, 5e-7);
                    EXPECT_GE(r.second, 0.0);  // accumulated dose, Sv
                } else {
                    // Multiplying by 100 undoes the scaling done in ReadHistory().
                    EXPECT_GT(r.first * 100, 3);  // count rate, cps
                    EXPECT_LT(r.first * 100, 60);
                }
            }
        }
        // Looking up a code that never occurred inserts a zero, so a missing record fails the
        // comparison here.
        EXPECT_GT(codes['F'], 10) << kind;
        EXPECT_GE(codes['1'], 2) << kind;  // the past days and this power-on
        EXPECT_GE(codes['0'], 1) << kind;
        EXPECT_GE(codes['C'], 1) << kind;
        EXPECT_GE(codes[gm ? 'a' : 'A'], 1) << kind;
        // The newest record is the power-on of this very run.
        EXPECT_EQ(records->back().code, '1');
        EXPECT_NE(emu.Ask("delete_history").find("delete_history"), std::string::npos);
        auto empty = ReadHistory(emu, gm);
        // Present but empty is required: after deletion the emulator must still send a proper end
        // mark.
        ASSERT_TRUE(empty);
        EXPECT_TRUE(empty->empty());
    }
}

TEST(EmulatorFaults, EachFaultOption) {
    {
        Emulator emu({"--faults", "corrupt=1", "--speed", "10"});
        ASSERT_TRUE(emu.started);
        // Sent by hand instead of through Exchange(), because the damaged bytes themselves are
        // examined: the frame arrives whole, yet Payload() must reject it.
        ASSERT_TRUE(emu.link.Send(emu.link.Frame(1, "get_battery")));
        RawReply reply = emu.link.ReadRaw(3000);
        EXPECT_TRUE(reply.complete);
        EXPECT_FALSE(emu.link.Payload(reply.bytes)) << reply.bytes;
    }
    {
        Emulator emu({"--faults", "drop=1", "--speed", "10"});
        ASSERT_TRUE(emu.started);
        EXPECT_FALSE(emu.link.Exchange("get_battery", 800));
    }
    {
        Emulator emu({"--faults", "noise=1", "--speed", "10", "--seed", "1"});
        ASSERT_TRUE(emu.started);
        ASSERT_TRUE(emu.link.Send(emu.link.Frame(1, "get_battery")));
        RawReply reply = emu.link.ReadRaw(3000);
        // More than two bytes have to come before the name. Were the name missing altogether this
        // line would pass too, so the next one checks that a valid frame follows the noise.
        EXPECT_GT(reply.bytes.find("KV7711#"), 2u) << reply.bytes;
        EXPECT_TRUE(emu.link.Payload(reply.bytes));
    }
    {
        Emulator emu({"--faults", "delay=400", "--speed", "10"});
        ASSERT_TRUE(emu.started);
        // Taken before the request goes out, so the measured time covers the whole delay.
        auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(emu.link.Exchange("get_battery"));
        EXPECT_GE(std::chrono::steady_clock::now() - start, 400ms);
    }
    {
        Emulator emu({"--faults", "disconnect=2", "--speed", "10"});
        ASSERT_TRUE(emu.started);
        // The setting of 2 lets two replies through before the line drops.
        EXPECT_TRUE(emu.link.Exchange("id"));
        EXPECT_TRUE(emu.link.Exchange("get_battery"));
        bool hangUp = false;
        emu.link.ReadRaw(3000, &hangUp);
        EXPECT_TRUE(hangUp);
        // After the hang-up the emulator prints the path of a new terminal, and the client has to
        // open that one. The three exchanges that follow are more than the setting, so they would
        // fail if the count began again.
        auto path = emu.process.NextLine(10s);
        ASSERT_TRUE(path);
        ASSERT_TRUE(emu.link.Open(*path));
        EXPECT_TRUE(emu.link.Exchange("id"));
        EXPECT_TRUE(emu.link.Exchange("get_battery"));
        EXPECT_TRUE(emu.link.Exchange("get_temper"));  // only once
    }
}

TEST(EmulatorLink, RetriedRequestGetsTheSameReply) {
    Emulator emu({"--source", "Cs137:1.0", "--speed", "50"});
    ASSERT_TRUE(emu.started);
    emu.Ask("SET_MODE=spectr_acc");
    auto first = emu.link.Exchange("fullinfo");
    // Repeat() uses the old sequence number, so the stored block 0 must come back. If the emulator
    // moved on to the next block instead, a lost reply would leave a gap in the spectrum.
    auto again = emu.link.Repeat("fullinfo");
    auto next = emu.link.Exchange("fullinfo");
    ASSERT_TRUE(first && again && next);
    EXPECT_EQ(*first, *again);
    // Three requests, but one step forward: the repeat did not advance the readout.
    EXPECT_EQ(Value(*next, "blk="), "1");
}

TEST(EmulatorLink, AProgramNewOnTheLineIsNotAnsweredFromTheLastOnesRequest) {
    TempFolder temp;
    std::string socket = temp.Path() + "/control";
    Emulator emu({"--control", socket, "--battery", "80"});
    ASSERT_TRUE(emu.started);
    ControlLink control;
    ASSERT_TRUE(control.Connect(socket, 5s));
    auto first = emu.link.Exchange("get_battery");
    ASSERT_TRUE(first);
    // Changing the charge makes an old reply tell itself apart from a new one: 80 reads as n=8 and
    // 30 as n=3.
    EXPECT_EQ(control.Send("battery 30"), "ok");
    // The same program retrying: the reply it missed.
    EXPECT_EQ(emu.link.Repeat("get_battery"), first);
    // Another program starts its sequence numbers where the last one did.
    emu.link.Close();
    // The answer shows that the emulator has been at work since the terminal was closed, which
    // gives it the chance to notice that the client left.
    EXPECT_EQ(control.Send("status").rfind("ok", 0), 0u);  // a round with nobody on the line
    ASSERT_TRUE(emu.link.Open(emu.process.TerminalPath()));
    // Sends the same number and command as before, now from a newly opened terminal. The stored
    // n=8 would be wrong for this client.
    auto fresh = emu.link.Repeat("get_battery");
    ASSERT_TRUE(fresh);
    EXPECT_NE(fresh->find("n=3 crc"), std::string::npos) << *fresh;
}

TEST(EmulatorLink, BaudRateCostsWireTime) {
    Emulator emu({"--baud", "1200", "--speed", "10"});
    ASSERT_TRUE(emu.started);
    auto start = std::chrono::steady_clock::now();
    // The longer timeout is needed because the reply alone takes over six seconds on the wire.
    auto reply = emu.link.Exchange("SET_MODE=Read_Set blk=0000", 10000);
    ASSERT_TRUE(reply);
    // About 670 bytes of reply at 11 bits a byte, 109 bytes a second.
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // 670 / 109 is about 6.1 s. The speed option does not shorten this: it scales instrument time,
    // while the line runs in real time.
    EXPECT_GE(elapsed, 6s) << std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()
                           << " ms for " << reply->size() << " bytes of payload";
}

TEST(EmulatorControl, ChangesTheFieldWhileRunning) {
    TempFolder temp;
    const std::string& folder = temp.Path();
    std::string socket = folder + "/control";
    std::string transcript = folder + "/transcript.txt";
    std::string linkPath = folder + "/ttyKV";
    Emulator emu({"--control", socket, "--transcript", transcript, "--link", linkPath, "--speed",
                  "20", "--seed", "8"});
    ASSERT_TRUE(emu.started);
    char target[256] = {};
    // readlink() writes no terminating zero, so the buffer is cleared first and its last byte held
    // back.
    ASSERT_GT(readlink(linkPath.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target), emu.process.TerminalPath());
    ControlLink control;
    ASSERT_TRUE(control.Connect(socket, 5s));
    // The control link has answered "ok" before anything is asked over the terminal, so the
    // replies below must already show the new values.
    EXPECT_EQ(control.Send("source Cs137 5.0"), "ok");
    EXPECT_EQ(control.Send("temperature 31"), "ok");
    EXPECT_EQ(control.Send("battery 35"), "ok");
    EXPECT_EQ(control.Send("background 0.2"), "ok");
    EXPECT_EQ(control.Send("source Xe999 1"),
              "error: unknown nuclide Xe999; known: Am-241, Ba-133, "
              "Cf-252, Co-57, Co-60, Cs-137, Eu-152, I-131, Ir-192, "
              "K-40, Ra-226, Tc-99m, Th-232, U-235, U-238");
    // The refused nuclide has not disturbed the source set earlier. It was given as Cs137 and is
    // reported with a hyphen.
    EXPECT_NE(control.Send("status").find("sources=Cs-137:5"), std::string::npos);
    EXPECT_NE(emu.Ask("get_temper").find("tc=31deg"), std::string::npos);
    EXPECT_NE(emu.Ask("get_battery").find("n=3 crc"), std::string::npos);
    std::this_thread::sleep_for(2s);  // 40 s of instrument time
    std::string info = emu.Ask("info");
    // Far above the 60 counts per second that other tests accept as background, so the rate must
    // come from the new source.
    EXPECT_GT(Between(info, "bdg=", "cps~").value_or(0), 300.0) << info;
    EXPECT_NE(info.find("alarm_g"), std::string::npos) << info;
    EXPECT_EQ(control.Send("mode test"), "ok");
    EXPECT_NE(emu.Ask("info").find("test n="), std::string::npos);
    EXPECT_EQ(control.Send("disconnect"), "ok");
    // Waits for the new terminal's path, by which time the transcript read below must hold the
    // dropped link.
    ASSERT_TRUE(emu.process.NextLine(10s));
    std::ifstream log(transcript);
    std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    // Lines with '>' are requests to the emulator and lines with '<' its replies.
    EXPECT_NE(text.find("> KV7711#00000001 $0001 get_temper CRC="), std::string::npos) << text;
    EXPECT_NE(text.find("< KV7711#00000001 $0001 MODE=get_temper tc=31deg CRC="),
              std::string::npos);
    EXPECT_NE(text.find("link dropped"), std::string::npos);
}

TEST(EmulatorControl, StaysOffAsLongAsADisconnectSays) {
    TempFolder temp;
    const std::string socket = temp.Path() + "/control";
    Emulator emu({"--control", socket});
    ASSERT_TRUE(emu.started);
    ControlLink control;
    ASSERT_TRUE(control.Connect(socket, 5s));
    // Zero is refused like a word that is no number, with the same message, and neither drops the
    // line.
    EXPECT_EQ(control.Send("disconnect 0"), "error: disconnect [SECONDS], up to 3600");
    EXPECT_EQ(control.Send("disconnect soon"), "error: disconnect [SECONDS], up to 3600");
    // Taken before the command is sent, so the measured time cannot come out shorter than the real
    // absence.
    const auto dropped = std::chrono::steady_clock::now();
    EXPECT_EQ(control.Send("disconnect 3"), "ok");
    // The ten-second limit leaves ample room beyond the three seconds asked for.
    ASSERT_TRUE(emu.process.NextLine(10s));
    EXPECT_GE(std::chrono::steady_clock::now() - dropped, 3s) << "the terminal came back early";
}

TEST(EmulatorCommandLine, HelpDocumentsEveryOption) {
    // The pipe carries standard output, so the help must be printed there and not as an error.
    FILE* pipe = popen((EmulatorBinary() + " --help").c_str(), "r");
    ASSERT_TRUE(pipe);
    std::string help;
    char buffer[1024];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) {
        help.append(buffer, n);
    }
    // pclose() returns the exit status of the program; zero means that asking for help counts as
    // success.
    EXPECT_EQ(pclose(pipe), 0);
    for (const char* option :
         {"--link",    "--name",     "--baud",        "--transcript",   "--faults", "--control",
          "--kind",    "--battery",  "--temperature", "--units",        "--sound",  "--vibro",
          "--sigma-g", "--sigma-n",  "--state",       "--history-days", "--source", "--background",
          "--speed",   "--seed",     "--help",        "corrupt=",       "drop=",    "noise=",
          "delay=",    "disconnect="}) {
        EXPECT_NE(help.find(option), std::string::npos) << option;
    }
    // A source without its dose rate, as in Cs137:1.0, must be refused. The redirection keeps the
    // error message out of the test's own output.
    FILE* bad = popen((EmulatorBinary() + " --source Cs137 2>&1").c_str(), "r");
    ASSERT_TRUE(bad);
    EXPECT_NE(pclose(bad), 0);
}

TEST(EmulatorLink, AnswersToItsOwnName) {
    // The name goes to the emulator and to the client alike, as a frame with another name gets no
    // answer.
    Emulator emu({"--name", "KV7711#12345678", "--speed", "10"}, "KV7711#12345678");
    ASSERT_TRUE(emu.started);
    EXPECT_TRUE(emu.link.Exchange("id"));
}

}  // namespace

}  // namespace qarn::emulator

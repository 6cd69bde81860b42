/*
 * Exercises the reading and writing of the settings file, from single values up to a process
 * killed in the middle of a save. Two paths are tested. Text tests call ParseSettings and
 * SettingsText directly, while tests that go through LoadSettings also get the retries, the
 * post-processing and the usable flag, so the same file text can give different expected values on
 * the two paths. The fixture gives each test a fresh folder tree and its own configuration folder
 * for the password key, and records the waits between retries instead of sleeping.
 */
#include "state/settings_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>
#include <vector>

#include "platform/protect/protect.h"
#include "platform/serial/serial_devices.h"
#include "platform/text/text8.h"
#include "tests/peers/fifo_trap.h"

namespace qarn::state {

namespace fs = std::filesystem;

namespace {

// Binary mode keeps CR LF as stored. A file that cannot be opened gives an empty string, so a
// missing file and an empty one look the same to the caller.
std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary, so the text is flushed and the file closed before the function
// returns, and the code under test sees the whole of it.
void Spit(const fs::path& path, std::string_view text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Shows both sides readably when two settings differ.
void ExpectSameSettings(const Settings& actual, const Settings& expected) {
    // The written text has no keys for gammaThres2, doseThres, the report options and usable. A
    // difference in one of these would show two matching texts, so they are printed apart on the
    // "held" line. When the passwords cannot be protected, the reason is printed in place of the
    // text.
    if (actual == expected) {
        return;
    }
    std::string error;
    ADD_FAILURE() << "settings differ\nactual:\n"
                  << SettingsText(actual, &error).value_or(error) << "\nexpected:\n"
                  << SettingsText(expected, &error).value_or(error)
                  << "\nheld: " << actual.gammaThres2 << " " << actual.doseThres << " "
                  << actual.reportOption1 << actual.reportOption2 << actual.usable << " / "
                  << expected.gammaThres2 << " " << expected.doseThres << " "
                  << expected.reportOption1 << expected.reportOption2 << expected.usable;
}

// Every setting of the file away from its default.
Settings Unusual() {
    Settings s;
    s.programMode = 9;
    s.port = u"COM12:";
    s.deviceName = u"KV7711#12345678";
    s.deviceList = u"KV7711#12345678\r\nKV7711#87654321\r\n";
    s.appPath = u"/opt/QarnIdentify/";
    s.fileName = u"/opt/QarnIdentify/QarnIdentify";
    s.library = u"Medical.lib";
    // The Latin-1 letter here and the Cyrillic ones in the network name check that text outside
    // ASCII comes back from the 8-bit file.
    s.pwd = u"p\u00e4ss word";
    s.network = u"Work \u0421\u0435\u0442\u044c";
    s.netPassword = u"net-secret";
    s.rirAddress = u"rir.example.org";
    s.gpsAddress = u"gps.example.org";
    s.mySound = 0;
    s.ppcSound = 0;
    s.lock = 1;
    s.vibro = 0;
    s.language = 2;
    s.history = 0;
    // Has to stay 0 for the round trip: with enableGps at 1 the parser reads enableGpsModem as 0,
    // whatever the file says.
    s.enableGps = 0;
    s.enableGpsModem = 1;
    s.enableRir = 1;
    // Needs all 32 bits, as does btAddrLo, so a reader that went through a signed or narrower
    // number would be noticed.
    s.historyMode = 0xFFFFFFFEu;
    s.historyInterval = 15;
    s.btAddrLo = 0xDEADBEEFu;
    s.btAddrHi = 0xCAFEu;
    s.btPort = 7;
    s.btChannel = 3;
    s.measureValue = 1;
    // Four decimals are what the file keeps of this value. A fifth digit would be rounded away and
    // the exact comparison after loading would fail.
    s.gammaThres = 12.3456;
    s.startAlarmId = 0;
    s.startThresId = 0;
    s.alarmIdWait = 90;
    s.calibrationTime = 600;
    s.measurementSendInterval = 120;
    s.spectrumSendInterval = 900;
    s.spectrumSendWait = 45;
    s.repeatMeasurementOnAlarmTimeout = 75;
    s.sendMeasurement = 0;
    s.sendSpectrum = 0;
    s.sendHistory = 1;
    s.sendPhoto = 1;
    s.autoSend = 1;
    s.sendOnMeasurementAlarm = 0;
    s.repeatOnMeasurementAlarm = 1;
    s.sendOnSearchAlarm = 0;
    s.soundOnDisconnect = 0;
    s.startupAlwaysSimpleMode = 0;
    s.gpsPort = u"COM9:";
    // The coefficients are kept with ten decimals, and these values use them to the last place:
    // 2e-10 is written as 0.0000000002, without an exponent.
    s.coeffAMeasurement = -0.0000123456;
    s.coeffBMeasurement = 1.0123456789;
    s.coeffCMeasurement = 2e-10;
    s.removeBackgroundSubstitution = 0;
    s.masterPassword = u"8642";
    s.alsoSaveN42 = 1;
    return s;
}

// Each test works below its own root: "data" with the settings file and "Lib", and "config" beside
// it. Keeping the configuration outside "data" matters to the tests that count the entries of the
// data folder to prove that no temporary file is left.
class SettingsFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "settings-test-XXXXXX").string();
        // mkdtemp replaces the X characters inside `pattern` itself, so the folder name may be
        // taken from it only after this call.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        data_ = root_ / "data";
        lib_ = data_ / "Lib";
        fs::create_directories(lib_);
        // The password key is made below this folder. Set before a test body runs, it keeps the
        // user's own key out of the tests and lets a test lose or block the key at will.
        setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    }
    void TearDown() override {
        fs::remove_all(root_);
        unsetenv("XDG_CONFIG_HOME");
    }

    fs::path File() const { return data_ / "IniSetting.ini"; }
    // Every call makes a new object with its own once-only problem report, so tests that look at
    // the report must keep one object. The waits of all objects opened this way collect in the
    // same list, in order.
    SettingsFile Open() {
        return SettingsFile(File(), lib_, [this](int ms) { waits_.push_back(ms); });
    }
    // The object is gone after the call, and with it a problem it may have noted. Use this where
    // only the resulting settings matter.
    Settings Load() {
        Settings s;
        Open().LoadSettings(s);
        return s;
    }

    fs::path root_, data_, lib_;
    std::vector<int> waits_;
};

TEST_F(SettingsFileTest, EveryKeyIsWrittenInItsOrder) {
    std::string error;
    const std::string text = SettingsText(Unusual(), &error).value();
    std::vector<std::string> keys;
    // Walks the text entry by entry: the key runs up to the first "=", the value up to CR LF CR
    // LF. Searching for the end from that "=" keeps a further "=" inside a value from being taken
    // for a key.
    for (size_t at = 0; at < text.size();) {
        const size_t equals = text.find('=', at);
        ASSERT_NE(equals, std::string::npos);
        keys.push_back(text.substr(at, equals - at));
        size_t end = text.find("\r\n\r\n", equals);
        ASSERT_NE(end, std::string::npos);
        end += 4;
        // The device list ends in CR LF itself, so three CR LF pairs follow its last device. The
        // search above takes the first two as the terminator; without this step the next key would
        // come out as CR LF and "App path".
        while (text.compare(end, 2, "\r\n") == 0) {
            end += 2;
        }
        at = end;
    }
    const std::vector<std::string> expected = {"Programm mode",
                                               "Port",
                                               "Device name",
                                               "Device list",
                                               "App path",
                                               "File name",
                                               "Library",
                                               "Pwd",
                                               "Network",
                                               "Net password",
                                               "RIR Address",
                                               "GPS Address",
                                               "My Sound",
                                               "PPC Sound",
                                               "Lock",
                                               "Vibro",
                                               "Language",
                                               "History",
                                               "Enable GPS",
                                               "Enable GPS Modem",
                                               "Enable RIR",
                                               "History mode",
                                               "History interval",
                                               "BT AddrLo",
                                               "BT AddrHi",
                                               "BT Port",
                                               "BT Channel",
                                               "Measure value",
                                               "Gamma thres",
                                               "Start Alarm ID",
                                               "Start Thres ID",
                                               "Alarm ID Wait",
                                               "Calibration Time",
                                               "Measurement send interval",
                                               "Spectrum send interval",
                                               "Spectrum send wait",
                                               "Repeat measurement on alarm timeout",
                                               "Send measurement",
                                               "Send spectrum",
                                               "Send history",
                                               "Send photo",
                                               "Auto send",
                                               "Send on measurement alarm",
                                               "Repeat on measurement alarm",
                                               "Send on search alarm",
                                               "Sound on disconnect",
                                               "Startup always at the Simple Mode",
                                               "GPS Port",
                                               "Coeff A Measurement",
                                               "Coeff B Measurement",
                                               "Coeff C Measurement",
                                               "Remove background substitution",
                                               "Master password",
                                               "Also save N42"};
    EXPECT_EQ(keys, expected);
    // Samples of the exact form: numbers are upper-case hexadecimal without a prefix, thresholds
    // have four decimals and coefficients ten. A leading CR LF CR LF in a sample pins the place
    // where its key begins, so a longer key with the same ending cannot match.
    for (const std::string_view entry :
         {"Programm mode=9\r\n\r\nPort=COM12:\r\n\r\n",
          "Device list=KV7711#12345678\r\nKV7711#87654321\r\n\r\n\r\nApp path=",
          "\r\n\r\nHistory mode=FFFFFFFE\r\n\r\n", "\r\n\r\nBT AddrLo=DEADBEEF\r\n\r\n",
          "\r\n\r\nGamma thres=12.3456\r\n\r\n", "\r\n\r\nCoeff A Measurement=-0.0000123456\r\n",
          "\r\n\r\nCoeff C Measurement=0.0000000002\r\n", "Language=2\r\n\r\n"}) {
        EXPECT_NE(text.find(entry), std::string::npos) << entry;
    }
    EXPECT_TRUE(text.ends_with("\r\n\r\n"));
}

TEST_F(SettingsFileTest, SaveAndLoadGiveBackEverySetting) {
    // The library rule replaces a name whose file is not in the folder. Without this file
    // "Medical.lib" would come back as "Roziz.lib".
    Spit(lib_ / "Medical.lib", "lib");
    Settings saved = Unusual();
    // Unusual() leaves the flag off, and saving refuses unusable settings.
    saved.usable = true;
    ASSERT_TRUE(Open().SaveSettings(saved));
    Settings expected = saved;
    expected.appPath.clear();  // written only
    expected.fileName.clear();
    expected.usable = false;
    ExpectSameSettings(ParseSettings(Slurp(File()), lib_), expected);

    expected.usable = true;
    expected.enableGpsModem = 0;            // always cleared after loading
    expected.repeatOnMeasurementAlarm = 0;  // cleared by "Auto send"
    // Neither threshold is stored in the file, so loading finds them not above zero and the
    // post-processing raises them to 100. The stored gammaThres of 12.3456 is above zero and
    // stays.
    expected.gammaThres2 = 100;
    expected.doseThres = 100;
    ExpectSameSettings(Load(), expected);

    saved.enableGpsModem = 1;  // read as written when ORNET sending is off
    // Parsed without LoadSettings on purpose: the post-processing clears this switch in any case
    // and would hide the difference between the two texts.
    EXPECT_EQ(ParseSettings(SettingsText(saved, nullptr).value(), lib_).enableGpsModem, 1u);
    saved.enableGps = 1;
    EXPECT_EQ(ParseSettings(SettingsText(saved, nullptr).value(), lib_).enableGpsModem, 0u);
}

TEST_F(SettingsFileTest, DeviceListEndingInLineBreakSurvives) {
    // A list such as "A", CR LF, "B", CR LF is followed by the terminator, three pairs in a row,
    // and the reader has to give one of them back to the value. The single pair between A and B is
    // no terminator, and the empty list checks that nothing is added.
    for (const std::u16string list : {u"KV7711#00000001\r\n", u"A\r\nB\r\n", u"A\r\nB", u""}) {
        Settings s = DefaultSettings();
        s.deviceList = list;
        s.deviceName = u"after";
        const std::string text = SettingsText(s, nullptr).value();
        const Settings back = ParseSettings(text, lib_);
        EXPECT_EQ(back.deviceList, list);
        EXPECT_EQ(back.deviceName, u"after");
    }
    // Only text values keep the extra line break.
    EXPECT_EQ(ReadText("Lock=1\r\n\r\n\r\nX=2\r\n\r\n", "Lock"), "1\r\n");
    // The number is unaffected by the kept line break because its digits end at the CR.
    EXPECT_EQ(ReadNumber("Lock=1\r\n\r\n\r\nX=2\r\n\r\n", "Lock"), 1u);
}

TEST_F(SettingsFileTest, FreshInstallWritesTheNoFileValues) {
    // Created in reverse order, so that Alpha.lib can only win by its name and not by being made
    // first.
    Spit(lib_ / "Zeta.lib", "");
    Spit(lib_ / "Alpha.lib", "");
    const Settings s = Load();
    ASSERT_TRUE(fs::exists(File()));
    // A file that is not there is tried again after each of four waits of 100 ms before it is
    // taken as missing and written.
    EXPECT_EQ(waits_, std::vector<int>({100, 100, 100, 100}));
    const std::string text = Slurp(File());
    // The values for a missing file are not those for a missing key: here history mode is
    // FFFFFFFE, the device KV7700 and the threshold 1, while a file without these keys gives 1,
    // KV7711 and 100. Mixing up the two sets would show here.
    EXPECT_NE(text.find("\r\n\r\nHistory mode=FFFFFFFE\r\n\r\n"), std::string::npos);
    EXPECT_NE(text.find("Device name=KV7700#00000000\r\n\r\n"), std::string::npos);
    EXPECT_NE(text.find("Gamma thres=1.0000\r\n\r\n"), std::string::npos);
    EXPECT_NE(text.find("Coeff B Measurement=1.0000000000\r\n\r\n"), std::string::npos);
    EXPECT_EQ(s.historyMode, 0xFFFFFFFEu);
    EXPECT_EQ(s.library, u"Alpha.lib");
    // The report options have no key in the file, so they are 1 only in the run that creates it; a
    // later load of the same file leaves them at 0.
    EXPECT_EQ(s.reportOption1, 1u);
    EXPECT_EQ(s.reportOption2, 1u);
    EXPECT_TRUE(s.usable);

    const Settings again = Load();
    EXPECT_EQ(again.historyMode, 0xFFFFFFFEu);
    EXPECT_EQ(again.deviceName, u"KV7700#00000000");
    EXPECT_EQ(again.alarmIdWait, 30u);
    // A key with an empty value is present, so it stays empty instead of taking the default for a
    // missing key, which is the first serial port found.
    EXPECT_EQ(again.gpsPort, u"");
    EXPECT_EQ(again.pwd, kDefaultPassword);
    EXPECT_EQ(again.masterPassword, kDefaultMasterPassword);
    EXPECT_EQ(again.rirAddress, kDefaultServerHost);
    EXPECT_EQ(again.gpsAddress, kDefaultServerHost);
}

TEST_F(SettingsFileTest, MissingKeysTakeTheirDefaults) {
    Settings expected = DefaultSettings();
    expected.programMode = 9;
    ExpectSameSettings(ParseSettings("Programm mode=9\r\n\r\n", lib_), expected);
    // The values of the table for a file without the key.
    const Settings d = DefaultSettings();
    EXPECT_EQ(d.port, u"COM3:");
    EXPECT_EQ(d.deviceName, u"KV7711#00000000");
    EXPECT_EQ(d.historyMode, 1u);
    EXPECT_EQ(d.gammaThres, 100.0);
    EXPECT_EQ(d.alarmIdWait, 60u);
    EXPECT_EQ(d.spectrumSendWait, 30u);
    // This default depends on the machine the test runs on, so the expected value is worked out
    // from the port list in the same way, empty when there is no port.
    const std::vector<std::string> ports = platform::ListSerialPorts();
    EXPECT_EQ(d.gpsPort, ports.empty() ? u"" : platform::FromText8(ports.front()));
    EXPECT_EQ(d.coeffBMeasurement, 0.0);
    EXPECT_EQ(d.network, u"The Internet");
}

// Ties the copy under data/Backup to the program. A change to the no-file values, the key order or
// the number format needs the same change in that file, or this test fails.
TEST_F(SettingsFileTest, FactoryCopyHoldsTheNoFileValues) {
    const char* source = std::getenv("QARN_SOURCE_DIR");
    ASSERT_NE(source, nullptr) << "run through ctest";
    const fs::path factory = fs::path(source) / "data" / "Backup" / "IniSetting.ini";
    const std::string text = Slurp(factory);
    ASSERT_FALSE(text.empty()) << factory;
    Settings expected = NoFileSettings(lib_);
    expected.reportOption1 = expected.reportOption2 = 0;  // not in the file
    ExpectSameSettings(ParseSettings(text, lib_), expected);
    // Same bytes as the program writes, less the passwords left to their defaults.
    std::string written = SettingsText(NoFileSettings(lib_), nullptr).value();
    for (const std::string key : {"Pwd=", "Master password="}) {
        // The search includes the CR LF before the key, so adding 2 lands on the first letter of
        // the key. The erased length runs to the end of the terminator, 4 bytes past its start, so
        // exactly one entry goes. Sealed passwords depend on the key of this run and could not
        // match a fixed file.
        const size_t at = written.find("\r\n" + key) + 2;
        written.erase(at, written.find("\r\n\r\n", at) + 4 - at);
    }
    EXPECT_EQ(text, written);
}

TEST_F(SettingsFileTest, KeySearchIsAPlainSubstringSearch) {
    const std::string withoutPort =
        "Programm mode=9\r\n\r\nBT Port=1F\r\n\r\nGPS Port=COM8:\r\n\r\n";
    // The first "Port=" in this text is the end of "BT Port=1F", so the serial port becomes the
    // text "1F" while btPort reads the same characters as hexadecimal 31. With a real "Port" entry
    // in front, as below, the first match is the right one. The writer therefore has to keep
    // "Port" ahead of "BT Port" and "GPS Port".
    EXPECT_EQ(ParseSettings(withoutPort, lib_).port, u"1F");
    EXPECT_EQ(ParseSettings(withoutPort, lib_).btPort, 0x1Fu);
    EXPECT_EQ(ParseSettings("Port=COM4:\r\n\r\nBT Port=2\r\n\r\n", lib_).port, u"COM4:");
    // Case matters.
    EXPECT_EQ(ParseSettings("lock=1\r\n\r\n", lib_).lock, 0u);
    // The "=" must follow the key directly, so a longer key that merely begins with "History" does
    // not answer for it.
    EXPECT_FALSE(ReadText("History mode=1\r\n\r\n", "History"));
}

TEST_F(SettingsFileTest, SimpleModeIsForcedAtStart) {
    Spit(File(), "Programm mode=9\r\n\r\nStartup always at the Simple Mode=1\r\n\r\n");
    EXPECT_EQ(Load().programMode, 2u);
    // Differs from the first file only in the switch, which shows that the 2 above was forced and
    // not the result of failing to read the 9.
    Spit(File(), "Programm mode=9\r\n\r\nStartup always at the Simple Mode=0\r\n\r\n");
    EXPECT_EQ(Load().programMode, 9u);
}

TEST_F(SettingsFileTest, PostProcessing) {
    // The members are plain function pointers, so the lambdas in the table must not capture
    // anything.
    struct Case {
        const char* name;
        void (*set)(Settings&);
        void (*check)(const Settings&);
    };
    // Each case starts from the defaults and changes just what its rule looks at, so the clearing
    // cases break one condition at a time. The spectrum wait is cut only when the timeout is below
    // it, and then becomes half the timeout, rounded down: 45 against 60 gives 22, while 60
    // against 60 changes nothing.
    const Case cases[] = {
        {"thresholds not above zero become 100",
         [](Settings& s) { s.gammaThres = -1, s.gammaThres2 = 0, s.doseThres = 5; },
         [](const Settings& s) {
             EXPECT_EQ(s.gammaThres, 100);
             EXPECT_EQ(s.gammaThres2, 100);
             EXPECT_EQ(s.doseThres, 5);
         }},
        {"repeat kept when every condition holds",
         [](Settings& s) {
             // Sets all the conditions itself, so the case holds even if a default changes.
             s.repeatOnMeasurementAlarm = 1, s.autoSend = 0, s.sendOnMeasurementAlarm = 1,
             s.sendOnSearchAlarm = 1;
         },
         [](const Settings& s) { EXPECT_EQ(s.repeatOnMeasurementAlarm, 1u); }},
        {"repeat cleared by auto send",
         [](Settings& s) { s.repeatOnMeasurementAlarm = 1, s.autoSend = 1; },
         [](const Settings& s) { EXPECT_EQ(s.repeatOnMeasurementAlarm, 0u); }},
        {"repeat cleared without sending on measurement alarm",
         [](Settings& s) { s.repeatOnMeasurementAlarm = 1, s.sendOnMeasurementAlarm = 0; },
         [](const Settings& s) { EXPECT_EQ(s.repeatOnMeasurementAlarm, 0u); }},
        {"repeat cleared without sending on search alarm",
         [](Settings& s) { s.repeatOnMeasurementAlarm = 1, s.sendOnSearchAlarm = 0; },
         [](const Settings& s) { EXPECT_EQ(s.repeatOnMeasurementAlarm, 0u); }},
        {"spectrum wait halved to fit the timeout",
         [](Settings& s) { s.repeatMeasurementOnAlarmTimeout = 45, s.spectrumSendWait = 60; },
         [](const Settings& s) { EXPECT_EQ(s.spectrumSendWait, 22u); }},
        {"spectrum wait kept when the timeout is not below it",
         [](Settings& s) { s.repeatMeasurementOnAlarmTimeout = 60, s.spectrumSendWait = 60; },
         [](const Settings& s) { EXPECT_EQ(s.spectrumSendWait, 60u); }},
        {"spectrum wait kept without spectrum sending",
         [](Settings& s) {
             // A timeout of 10 would otherwise cut the wait of 60 to 5; with spectrum sending off
             // the two are not compared.
             s.sendSpectrum = 0, s.repeatMeasurementOnAlarmTimeout = 10, s.spectrumSendWait = 60;
         },
         [](const Settings& s) { EXPECT_EQ(s.spectrumSendWait, 60u); }},
        {"GPS receiver switch cleared", [](Settings& s) { s.enableGpsModem = 1; },
         [](const Settings& s) { EXPECT_EQ(s.enableGpsModem, 0u); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings s = DefaultSettings();
        c.set(s);
        PostProcessSettings(s);
        c.check(s);
    }
}

TEST_F(SettingsFileTest, PasswordsAreStoredProtected) {
    Settings s = DefaultSettings();
    s.usable = true;
    s.pwd = u"hunter2-pwd";
    s.netPassword = u"hunter2-net";
    s.masterPassword = u"hunter2-master";
    ASSERT_TRUE(Open().SaveSettings(s));
    const std::string text = Slurp(File());
    // The three passwords share their beginning, so one search covers them all.
    EXPECT_EQ(text.find("hunter2"), std::string::npos);
    for (const char* key : {"Pwd", "Net password", "Master password"}) {
        // ReadText gives the value as it stands in the file, still sealed, where ParseSettings
        // would have opened it.
        const std::optional<std::string> value = ReadText(text, key);
        ASSERT_TRUE(value);
        EXPECT_TRUE(platform::IsProtected(*value)) << key << "=" << *value;
    }
    const Settings back = Load();
    EXPECT_EQ(back.pwd, u"hunter2-pwd");
    EXPECT_EQ(back.netPassword, u"hunter2-net");
    EXPECT_EQ(back.masterPassword, u"hunter2-master");
}

TEST_F(SettingsFileTest, PlainPasswordIsReadAndProtectedAtTheNextWrite) {
    Spit(File(), "Pwd=old-plain\r\n\r\nNet password=net-plain\r\n\r\n");
    SettingsFile file = Open();
    Settings s;
    file.LoadSettings(s);
    EXPECT_EQ(s.pwd, u"old-plain");
    EXPECT_EQ(s.netPassword, u"net-plain");
    EXPECT_EQ(s.masterPassword, kDefaultMasterPassword);
    // Saving works without setting the flag by hand because LoadSettings has marked the settings
    // usable. The master password was absent from the file and is now written too, sealed like the
    // others.
    ASSERT_TRUE(file.SaveSettings(s));
    const std::string text = Slurp(File());
    EXPECT_EQ(text.find("plain"), std::string::npos);
    EXPECT_EQ(text.find("3917"), std::string::npos);
    EXPECT_EQ(Load().pwd, u"old-plain");
}

TEST_F(SettingsFileTest, EmptyPasswordStaysEmpty) {
    Settings s = DefaultSettings();
    s.netPassword.clear();
    const std::string text = SettingsText(s, nullptr).value();
    // An empty password is written as an empty value and not sealed. Reading it back must give
    // empty again, since the key is there and its default is only for a missing or unreadable
    // value.
    EXPECT_NE(text.find("\r\n\r\nNet password=\r\n\r\n"), std::string::npos);
    EXPECT_EQ(ParseSettings(text, lib_).netPassword, u"");
}

TEST_F(SettingsFileTest, PasswordSealedWithALostKeyFallsBackToItsDefault) {
    Settings s = DefaultSettings();
    s.pwd = u"mine";
    const std::string text = SettingsText(s, nullptr).value();
    // The sealed text is already in memory, so only the key is lost. The parser must then treat
    // each password as missing instead of handing out the sealed text. Keeping the key in memory
    // between calls would make this test fail.
    fs::remove(platform::ProtectionKeyFile());
    const Settings back = ParseSettings(text, lib_);
    EXPECT_EQ(back.pwd, kDefaultPassword);
    EXPECT_EQ(back.masterPassword, kDefaultMasterPassword);
}

TEST_F(SettingsFileTest, NoPasswordProtectionMeansNoWrite) {
    Spit(File(), "Lock=1\r\n\r\n");
    std::ofstream(root_ / "not-a-folder") << "x";
    // The configuration folder is now a regular file, so no key can be created below it. Loading
    // still works because the file holds no sealed password. Saving has to fail before the old
    // file is touched, since the only other way would be to write the passwords in the clear.
    setenv("XDG_CONFIG_HOME", (root_ / "not-a-folder").c_str(), 1);
    SettingsFile file = Open();
    Settings s;
    file.LoadSettings(s);
    EXPECT_FALSE(file.SaveSettings(s));
    EXPECT_EQ(Slurp(File()), "Lock=1\r\n\r\n");
    const std::optional<std::string> problem = file.TakeUnreportedProblem();
    ASSERT_TRUE(problem);
    EXPECT_NE(problem->find("protect"), std::string::npos) << *problem;
}

TEST_F(SettingsFileTest, NumbersParseLikeTheCLibrary) {
    // The result saturates at 32 bits even where unsigned long is wider: the nine digits 123456789
    // give FFFFFFFF, and an overflow is not negated, so -FFFFFFFFF gives the same. Leading zeros
    // are no overflow, so the twelve characters ending in A give 10. "0x" without digits counts as
    // the single digit 0.
    const std::pair<const char*, uint32_t> cases[] = {{"0", 0},
                                                      {"1F", 0x1F},
                                                      {"ff", 0xFF},
                                                      {"FFFFFFFE", 0xFFFFFFFEu},
                                                      {"-2", 0xFFFFFFFEu},
                                                      {"  +3C", 0x3C},
                                                      {"0x10", 0x10},
                                                      {"0x", 0},
                                                      {"12G4", 0x12},
                                                      {"zz", 0},
                                                      {"", 0},
                                                      {"123456789", 0xFFFFFFFFu},
                                                      {"\t7\r\n", 7},
                                                      {"00000000000A", 10},
                                                      {"-FFFFFFFFF", 0xFFFFFFFFu}};
    for (const auto& [text, value] : cases) {
        EXPECT_EQ(ParseHexNumber(text), value) << '"' << text << '"';
    }
    // A comma is no decimal point in the C locale, so "1,5" ends after the 1. "1e999" overflows to
    // infinity and therefore gives 0, as "inf" and "nan" do.
    const std::pair<const char*, double> decimals[] = {
        {"100.0000", 100.0}, {" 2.5x", 2.5}, {"-0.25", -0.25}, {"+1e2", 100.0}, {"abc", 0.0},
        {"", 0.0},           {"nan", 0.0},   {"inf", 0.0},     {"1,5", 1.0},    {"1e999", 0.0}};
    for (const auto& [text, value] : decimals) {
        EXPECT_EQ(ParseLeadingDecimal(text), value) << '"' << text << '"';
    }
    EXPECT_EQ(FormatFixed(1.0, 4), "1.0000");
    EXPECT_EQ(FormatFixed(0.5, 10), "0.5000000000");
    // Rounded, not cut: the fifth decimal, 9, turns 3.1415 into 3.1416.
    EXPECT_EQ(FormatFixed(-3.14159, 4), "-3.1416");
}

TEST_F(SettingsFileTest, DamagedFilesLoadWhatTheyCan) {
    const std::string huge(200000, 'K');
    // The seed is fixed and the sequence of this generator is set by the standard, so the bytes
    // are the same on every run.
    std::mt19937 random(7);
    std::string binary(4096, '\0');
    for (char& c : binary) {
        c = static_cast<char>(random());
    }
    struct Case {
        const char* name;
        std::string text;
        void (*check)(const Settings&);
    };
    const Case cases[] = {
        {"garbage", "this is not a settings file at all =\r\n==\r\n\r\n\r\n=",
         [](const Settings& s) { EXPECT_EQ(s.port, u"COM3:"); }},
        {"binary bytes", binary, [](const Settings& s) { EXPECT_EQ(s.programMode, 2u); }},
        {"binary around an entry", binary + "Lock=1\r\n\r\n" + binary,
         [](const Settings& s) { EXPECT_EQ(s.lock, 1u); }},
        {"missing terminators", "Programm mode=9\r\nLock=1\r\nVibro=0",
         [](const Settings& s) {
             // One CR LF does not end a value, so none of the three keys has one and none of the
             // written values is used.
             EXPECT_EQ(s.programMode, 2u);
             EXPECT_EQ(s.lock, 0u);
         }},
        {"last entry cut off", "Lock=1\r\n\r\nVibro=0\r\n",
         [](const Settings& s) {
             EXPECT_EQ(s.lock, 1u);
             EXPECT_EQ(s.vibro, 1u);
         }},
        {"absurdly long text", "Device name=" + huge + "\r\n\r\nLock=1\r\n\r\n",
         [](const Settings& s) {
             // The 200000 characters exceed the bound of 65536 for text, so the key counts as
             // absent. The entry behind it must still be found.
             EXPECT_EQ(s.deviceName, u"KV7711#00000000");
             EXPECT_EQ(s.lock, 1u);
         }},
        {"absurdly long number", "Lock=" + std::string(100000, 'F') + "\r\n\r\n",
         [](const Settings& s) { EXPECT_EQ(s.lock, 0xFFFFFFFFu); }},
        {"values that do not parse",
         "Lock=zz\r\n\r\nAlarm ID Wait=1G\r\n\r\nGamma thres=high\r\n\r\n"
         "Coeff B Measurement=x\r\n\r\n",
         [](const Settings& s) {
             EXPECT_EQ(s.lock, 0u);
             // The digits end at the G and the 1 before it counts. This is a value that was read,
             // not the default of 60.
             EXPECT_EQ(s.alarmIdWait, 1u);
             EXPECT_EQ(s.gammaThres, 100.0);  // 0, raised by the post-processing
             EXPECT_EQ(s.coeffBMeasurement, 0.0);
         }},
        {"NUL inside a text", std::string("Port=CO\0M1:\r\n\r\n", 16),
         [](const Settings& s) { EXPECT_EQ(s.port, u"COM3:"); }},
        {"invalid UTF-8 kept as Latin-1", "Device name=KV\xe9\xff\r\n\r\n",
         [](const Settings& s) { EXPECT_EQ(s.deviceName, u"KV\u00e9\u00ff"); }},
        {"damaged protected password",
         "Pwd=" + std::string(platform::kProtectedPrefix) + "!!not base64!!\r\n\r\n",
         [](const Settings& s) { EXPECT_EQ(s.pwd, kDefaultPassword); }},
        {"language kept in 8 bits", "Language=102\r\n\r\n",
         [](const Settings& s) { EXPECT_EQ(s.language, 2); }},
        {"empty file", "", [](const Settings& s) { EXPECT_EQ(s.historyMode, 1u); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Spit(File(), c.text);
        const Settings s = Load();
        // Damage in the content never makes settings unusable here; that is kept for a missing
        // folder.
        EXPECT_TRUE(s.usable);
        c.check(s);
    }
}

TEST_F(SettingsFileTest, RandomDamageNeverBreaksTheReader) {
    Settings s = Unusual();
    const std::string good = SettingsText(s, nullptr).value();
    std::mt19937 random(11);
    for (int round = 0; round < 300; ++round) {
        std::string text = good;
        const int edits = 1 + static_cast<int>(random() % 20);
        for (int i = 0; i < edits; ++i) {
            const size_t at = random() % text.size();
            // One edit overwrites a byte, removes up to 39, or inserts up to 39 equal ones, and up
            // to 20 edits add up in one round. The point is that parsing survives them; the check
            // below only holds a text to its bound.
            switch (random() % 3) {
                case 0:
                    text[at] = static_cast<char>(random());
                    break;
                case 1:
                    text.erase(at, random() % 40);
                    break;
                default:
                    text.insert(at, std::string(random() % 40, static_cast<char>(random())));
            }
            // The next position is taken modulo the size, which must not be zero.
            if (text.empty()) {
                text = "x";
            }
        }
        const Settings back = ParseSettings(text, lib_);
        EXPECT_LE(back.deviceName.size(), kMaxTextValueBytes);
    }
}

TEST_F(SettingsFileTest, OversizedFileIsReadUpToItsBound) {
    std::string text = "Lock=1\r\n\r\n";
    // The first entry takes 10 bytes and the filler alone is as long as the bound, so reading
    // stops 10 bytes before the filler ends. The "Vibro" entry is never seen and its default of 1
    // stays.
    text += std::string(kMaxSettingsFileBytes, 'x');
    text += "\r\n\r\nVibro=0\r\n\r\n";
    Spit(File(), text);
    const Settings s = Load();
    EXPECT_EQ(s.lock, 1u);
    EXPECT_EQ(s.vibro, 1u);
}

TEST_F(SettingsFileTest, MissingDataFolderLeavesSettingsUnusable) {
    fs::remove_all(data_);
    SettingsFile file = Open();
    // Starts from settings full of other values, so the comparison below proves that loading
    // cleared them and did not merely leave them alone.
    Settings s = Unusual();
    file.LoadSettings(s);
    // Four short retries, the one long wait for the folder, then four short retries again before
    // giving up.
    EXPECT_EQ(waits_, std::vector<int>({100, 100, 100, 100, 5000, 100, 100, 100, 100}));
    Settings empty;
    ExpectSameSettings(s, empty);
    EXPECT_FALSE(s.usable);
    EXPECT_FALSE(file.SaveSettings(s));
    EXPECT_FALSE(fs::exists(data_));
    const std::optional<std::string> problem = file.TakeUnreportedProblem();
    ASSERT_TRUE(problem);
    EXPECT_NE(problem->find(data_.string()), std::string::npos);
    EXPECT_FALSE(file.TakeUnreportedProblem());
}

TEST_F(SettingsFileTest, DataFolderAppearingDuringTheWaitIsUsed) {
    fs::remove_all(data_);
    SettingsFile file(File(), lib_, [this](int ms) {
        waits_.push_back(ms);
        if (ms == 5000) {
            // Only the data folder appears, not the file, so the second round of retries runs out
            // as well. That makes 4 + 1 + 4 = 9 waits, after which the file is written with the
            // no-file values.
            fs::create_directories(data_);
        }
    });
    Settings s;
    file.LoadSettings(s);
    EXPECT_TRUE(s.usable);
    EXPECT_TRUE(fs::exists(File()));
    EXPECT_EQ(waits_.size(), 9u);
}

TEST_F(SettingsFileTest, BareFileNameUsesTheCurrentFolder) {
    const fs::path before = fs::current_path();
    fs::current_path(data_);
    // A bare name has an empty parent path. It must count as the current folder, or loading would
    // report a missing folder and leave the settings unusable.
    SettingsFile file("IniSetting.ini", "Lib", [](int) {});
    Settings s;
    file.LoadSettings(s);
    // The current folder belongs to the whole process, so it is put back before the checks and
    // before the tree is removed.
    fs::current_path(before);
    EXPECT_TRUE(s.usable);
    EXPECT_TRUE(fs::exists(File()));
}

TEST_F(SettingsFileTest, UnwritableFileIsReportedOnceAndSettingsStayInMemory) {
    // A folder where the file should be: it cannot be read nor replaced,
    // whoever runs the test.
    fs::create_directories(File() / "blocker");
    // One object is kept for the load and the later save, because the rule of telling once is held
    // per object. The second failure must still return false, only without a new message.
    SettingsFile file = Open();
    Settings s;
    file.LoadSettings(s);
    EXPECT_TRUE(s.usable);
    EXPECT_EQ(s.deviceName, u"KV7700#00000000");
    const std::optional<std::string> problem = file.TakeUnreportedProblem();
    ASSERT_TRUE(problem);
    EXPECT_NE(problem->find("Settings not saved"), std::string::npos) << *problem;
    s.lock = 1;
    EXPECT_FALSE(file.SaveSettings(s));
    EXPECT_FALSE(file.TakeUnreportedProblem()) << "told once only";
    EXPECT_EQ(s.lock, 1u);
    // No temporary is left beside it: the folder holds the library folder and it.
    EXPECT_EQ(std::distance(fs::directory_iterator(data_), fs::directory_iterator()), 2);
}

TEST_F(SettingsFileTest, FileThatIsNoRegularFileIsTakenAsMissingWithAMessage) {
    SettingsFile file = Open();
    Settings s;
    {
        // Opening a FIFO for reading normally blocks until a writer comes, so the loader has to
        // find out the file type without such an open.
        FifoTrap fifo(File());
        file.LoadSettings(s);
        EXPECT_FALSE(fifo.Sprung()) << "start-up waited on the FIFO";
    }
    EXPECT_TRUE(s.usable);
    EXPECT_EQ(s.deviceName, u"KV7700#00000000");  // the no-file values
    EXPECT_TRUE(waits_.empty()) << "no retries: it will not become a file";
    const std::optional<std::string> problem = file.TakeUnreportedProblem();
    ASSERT_TRUE(problem);
    EXPECT_NE(problem->find("not a regular file"), std::string::npos) << *problem;
    EXPECT_TRUE(fs::is_regular_file(File()));
    // KV7700 shows that the replacement was written in full: a file without the device name would
    // give KV7711.
    EXPECT_EQ(Load().deviceName, u"KV7700#00000000");
}

TEST_F(SettingsFileTest, FailedWriteKeepsTheOldFile) {
    Settings s = DefaultSettings();
    s.usable = true;
    s.lock = 1;
    SettingsFile file = Open();
    ASSERT_TRUE(file.SaveSettings(s));
    const std::string old = Slurp(File());
    s.lock = 0;
    {
        // A disk that fills up halfway: no file may grow beyond 16 bytes.
        const auto previousHandler = signal(SIGXFSZ, SIG_IGN);
        rlimit previous{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
        rlimit small = previous;
        // Only the soft limit is lowered, so it can be raised again without special rights. With
        // 16 bytes a write can begin but not finish.
        small.rlim_cur = 16;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        // The result is kept and checked after the limit is restored, so that output of the test
        // framework does not run into the limit.
        const bool saved = file.SaveSettings(s);
        setrlimit(RLIMIT_FSIZE, &previous);
        signal(SIGXFSZ, previousHandler);
        EXPECT_FALSE(saved);
    }
    EXPECT_EQ(Slurp(File()), old);
    EXPECT_EQ(std::distance(fs::directory_iterator(data_), fs::directory_iterator()), 2)
        << "the file and the library folder, no temporary";
    // What a crash of an older version left goes with the next write, once it is old.
    Spit(data_ / "IniSetting.ini.tmp", "left by a crash");
    // Set back two hours so that the leftover counts as old without the test having to wait.
    fs::last_write_time(data_ / "IniSetting.ini.tmp",
                        fs::file_time_type::clock::now() - std::chrono::hours(2));
    EXPECT_TRUE(file.SaveSettings(s));
    EXPECT_EQ(Load().lock, 0u);
    EXPECT_FALSE(fs::exists(data_ / "IniSetting.ini.tmp"));
}

TEST_F(SettingsFileTest, KillDuringSaveLeavesAWholeFile) {
    Settings a = DefaultSettings();
    a.usable = true;
    a.lock = 0;
    // Each device takes 7 + 8 + 2 = 17 characters, so the list has 51000 and stays below the text
    // bound of 65536, beyond which it would read as absent. The length also makes a save take
    // longer, which gives the kill a better chance to hit one.
    for (int i = 0; i < 3000; ++i) {
        a.deviceList +=
            u"KV7711#" + std::u16string(8, static_cast<char16_t>(u'0' + i % 10)) + u"\r\n";
    }
    Settings b = a;
    b.lock = 1;
    // Half is 25500 characters, exactly 1500 devices, so the cut falls behind a complete CR LF.
    // The two states differ in both lock and list, so a file mixed from both would match neither.
    b.deviceList = a.deviceList.substr(0, a.deviceList.size() / 2);
    ASSERT_TRUE(Open().SaveSettings(a));
    // Warm the key so the child does not create it.
    ASSERT_TRUE(platform::Protect("warm"));

    std::mt19937 random(3);
    for (int round = 0; round < 12; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            SettingsFile file(File(), lib_, [](int) {});
            // Never ends, so the child cannot return into the test framework and run the remaining
            // tests a second time. It starts with b because the file already holds a.
            for (int i = 0;; ++i) {
                file.SaveSettings(i % 2 == 0 ? b : a);
            }
        }
        // Between 0.2 and about 20 ms, so the kill lands at a different stage of the saves from
        // round to round.
        std::this_thread::sleep_for(std::chrono::microseconds(200 + random() % 20000));
        kill(child, SIGKILL);
        int status = 0;
        // Waits until the child is gone, so nothing writes to the file any more when it is read,
        // and confirms below that a signal ended it.
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));

        const std::string text = Slurp(File());
        ASSERT_TRUE(text.ends_with("\r\n\r\n")) << "round " << round;
        // The master password is the second to last key, so a file that was cut short would fail
        // here or at the check of its ending.
        ASSERT_TRUE(ReadText(text, "Master password")) << "round " << round;
        const Settings back = ParseSettings(text, lib_);
        EXPECT_TRUE((back.lock == 0 && back.deviceList == a.deviceList) ||
                    (back.lock == 1 && back.deviceList == b.deviceList))
            << "round " << round;
    }
    // Whatever the kill left behind, the next save goes through.
    EXPECT_TRUE(Open().SaveSettings(a));
}

TEST_F(SettingsFileTest, LibraryRule) {
    EXPECT_EQ(ChooseLibrary(lib_, u"Medical.lib"), u"Roziz.lib");
    Spit(lib_ / "b.lib", "");
    // Found although its extension is in capitals. "0.lib" would come first by name but is a
    // folder, so A.LIB is the first real library.
    Spit(lib_ / "A.LIB", "");
    Spit(lib_ / "notes.txt", "");
    fs::create_directories(lib_ / "0.lib");  // a folder is no library
    EXPECT_EQ(ChooseLibrary(lib_, u"Medical.lib"), u"A.LIB");
    EXPECT_EQ(ChooseLibrary(lib_, u"b.lib"), u"b.lib");
    EXPECT_EQ(ChooseLibrary(lib_, u""), u"A.LIB");
    Spit(data_ / "outside.lib", "");
    // The file exists one level up, yet the name is not accepted: only a file directly in the
    // library folder counts.
    EXPECT_EQ(ChooseLibrary(lib_, u"../outside.lib"), u"A.LIB");
    EXPECT_EQ(ChooseLibrary(root_ / "none", u"b.lib"), u"Roziz.lib");
    // Checks that loading a file applies the rule too, and not just the direct call.
    Spit(File(), "Library=gone.lib\r\n\r\n");
    EXPECT_EQ(Load().library, u"A.LIB");
}

}  // namespace

}  // namespace qarn::state

/*
 * Runs the isoscan commands on emulated spectra written as files and checks exit status, report,
 * error text and the files left behind. The fixture gives a test its own copy of the data folder,
 * and Run stores both output streams in fields that the expectations after it read. The loaded
 * setup and nuclide library outlive a run within the process, so SetUp reloads the standard
 * library and one test starts the program as a separate process. QARN_BIN_DIR must be set, and
 * QARN_TEST_DATA_DIR too for the refused conversions.
 */
#include "tools/isoscan/isoscan_tool.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "isoscan/exports.h"
#include "isoscan/text.h"
#include "spectrum/spectrum_file.h"
#include "tools/isoscan/emulated_spectrum.h"

namespace isoscan_tool {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the CR LF pairs, so that setups can be compared byte for byte.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs in a copy of the factory data folder, so that a written setup touches nothing else.
class IsoscanToolTest : public ::testing::Test {
  protected:
    // A fatal failure in here makes googletest skip the test body, so the tests may rely on the
    // folder, the copied data and QARN_BIN_DIR.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "isoscan-tool-XXXXXX").string();
        // mkdtemp replaces the X characters in place and creates the folder, so it needs the
        // string's own writable buffer, and folder_ can be set only afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        const char* bin = std::getenv("QARN_BIN_DIR");
        ASSERT_NE(bin, nullptr);
        fs::copy(fs::path(bin) / "data", folder_ / "data", fs::copy_options::recursive);
        setup_ = (folder_ / "data" / "Identify.set").string();
        // As in a fresh process, whatever library an earlier test loaded: the setup's own.
        ASSERT_EQ(LoadNuclideLibrary(
                      isoscan::FromUtf8((folder_ / "data" / "standard.lib").string()).c_str()),
                  0);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    // The streams are new for each run: out_ and err_ hold the text of the latest run only and
    // must be checked before the next call.
    int Run(std::vector<std::string> arguments) {
        std::ostringstream out, err;
        int status = RunTool(arguments, out, err);
        out_ = out.str();
        err_ = err.str();
        return status;
    }

    // The spectrum as the program writes its ".spe" files, with E = a + b x.
    std::string WriteOwnFile(const std::string& name, const EmulatedSpectrum& spectrum,
                             double scale = 1.0) {
        // The line goes through the two calibration points of the emulator, and `scale` turns it
        // about the first. With points (100, 600) and (200, 1200) the slope is 6 and a is 0; scale
        // 1.05 gives b = 6.3 and a = 600 - 630 = -30, so channel 100 still reads 600 but channel
        // 200 reads 1230.
        const CalibrationRecord& c = spectrum.calibration;
        double b = (c.energy1 - c.energy2) / (c.channel1 - c.channel2) * scale;
        double a = c.energy1 - b * c.channel1;
        qarn::spectrum::SpectrumRecord record;
        std::copy(spectrum.counts.begin(), spectrum.counts.end(), record.channels.begin());
        record.channelCount = static_cast<int32_t>(spectrum.counts.size());
        record.accumulationTime = static_cast<int32_t>(spectrum.liveTime);
        record.temperature = 20;
        record.dateText = u"22.12.2026";
        fs::path path = folder_ / name;
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before its path is handed to the tool.
        std::ofstream(path, std::ios::binary) << qarn::spectrum::SpectrumFileText(
            record, {.instrumentName = u"KV7711#00000001", .a = a, .b = b}, "");
        return path.string();
    }

    // Equal arguments must give equal counts: the conversion test emulates the same source a
    // second time to know which channel contents to expect.
    static EmulatedSpectrum Source(const char* nuclide, double doseRate) {
        EmulatedMeasurement measurement;
        measurement.sources = {{nuclide, doseRate}};
        return Emulate(measurement);
    }

    fs::path folder_;
    std::string setup_;
    std::string out_;
    std::string err_;
};

TEST_F(IsoscanToolTest, HelpNamesEveryCommandAndOption) {
    EXPECT_EQ(Run({"--help"}), kExitOk);
    for (const char* word :
         {"identify", "calibrate-eu152", "convert", "--setup", "--library", "--language",
          "--option", "--write", "--to", "--output", "$MCA_CAL:", "Exit status"}) {
        EXPECT_NE(out_.find(word), std::string::npos) << word;
    }
}

TEST_F(IsoscanToolTest, WrongUsageExitsWithTwo) {
    struct Case {
        std::vector<std::string> arguments;
        const char* message;
    };
    // None of these files is created, so the expected messages also require the arguments to be
    // checked before a file is opened. --write, --language and --setup exist, but not for the
    // command they are given to here.
    const Case cases[] = {
        {{}, "no command"},
        {{"scan", "x.spe"}, "unknown command"},
        {{"identify"}, "no spectrum file"},
        {{"identify", "a.spe", "b.spe"}, "more than one"},
        {{"identify", "--language", "fr", "a.spe"}, "en, de or ru"},
        {{"identify", "--option", "all", "a.spe"}, "mdapeaks, mda, unsurepeaks or peaks"},
        {{"identify", "--setup"}, "needs a value"},
        {{"identify", "--write", "a.spe"}, "unknown option --write"},
        {{"calibrate-eu152", "--language", "en", "a.spe"}, "unknown option --language"},
        {{"convert", "a.spe"}, "convert needs --to n42"},
        {{"convert", "a.spe", "--to", "csv"}, "--to takes n42"},
        {{"convert", "--to", "n42"}, "no spectrum file"},
        {{"convert", "--setup", "x.set", "a.spe", "--to", "n42"}, "unknown option --setup"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(c.arguments), kExitBadInput) << c.message;
        EXPECT_NE(err_.find(c.message), std::string::npos) << err_;
        EXPECT_TRUE(out_.empty());
    }
}

TEST_F(IsoscanToolTest, UnreadableFilesExitWithTwo) {
    const std::string missing = (folder_ / "missing.spe").string();
    EXPECT_EQ(Run({"identify", "--setup", setup_, missing}), kExitBadInput);
    EXPECT_NE(err_.find(missing + ": cannot open the file"), std::string::npos) << err_;
    const fs::path broken = folder_ / "broken.spe";
    // The range 0 3 includes both ends and so announces four channels, while only two counts
    // follow.
    std::ofstream(broken) << "$DATA:\n0 3\n1\n2\n";
    EXPECT_EQ(Run({"calibrate-eu152", "--setup", setup_, broken.string()}), kExitBadInput);
    EXPECT_NE(err_.find("announces 4 channels but holds 2"), std::string::npos) << err_;
    const std::string spectrum = WriteOwnFile("cs.spe", Source("Cs-137", 1.0));
    EXPECT_EQ(Run({"identify", "--setup", (folder_ / "none.set").string(), spectrum}),
              kExitBadInput);
    EXPECT_NE(err_.find("cannot open the setup file"), std::string::npos) << err_;
    EXPECT_EQ(Run({"identify", "--setup", setup_, "--library", missing, spectrum}), kExitBadInput);
    EXPECT_NE(err_.find("cannot open the nuclide library " + missing), std::string::npos) << err_;
}

// The library takes any file it can open; the tool refuses what the library cannot use.
TEST_F(IsoscanToolTest, UnusableSetupOrLibraryExitsWithTwo) {
    const std::string spectrum = WriteOwnFile("cs.spe", Source("Cs-137", 1.0));
    struct Case {
        const char* what;
        const char* setup;    // nullptr: the factory setup
        const char* library;  // nullptr: none given
        const char* message;
    };
    // The first two setups have no section; the third has one, but its only key is unknown. The
    // libraries lack the marker, lack a nuclide after it, or have a gamma line without the slash.
    // That last case is found by LoadNuclideLibrary itself, the others by the checks made before
    // it is called.
    const Case cases[] = {
        {"empty setup", "", nullptr, "has no parameter section"},
        {"garbage setup", "\x7f\x45LF\x02\x01\x01\nPK\x03\x04 junk", nullptr,
         "has no parameter section"},
        {"setup that sets nothing", "$IDENTIFY_PARAMETER:\r\n\"output\"\r\nNoSuchKey:\r\n1\r\n",
         nullptr, "sets none of the identification parameters"},
        {"library without data", nullptr, "Header only\r\nCs137   30.08   Y\r\n661.66 / 85.1\r\n",
         "holds no nuclide data (no line \"$Libdata\")"},
        {"library without nuclides", nullptr, "$Libdata\r\n\r\n", "holds no nuclide"},
        {"malformed library", nullptr, "$Libdata\r\nCs137   30.08   Y\r\n661.66 85.1\r\nx\r\n",
         "is malformed"},
    };
    for (const Case& c : cases) {
        // Index 2 is the value of --setup. A case with its own setup text replaces it; a library
        // case keeps the factory setup, so that only the library can be the reason for the
        // failure.
        std::vector<std::string> arguments = {"identify", "--setup", setup_};
        if (c.setup != nullptr) {
            arguments[2] = (folder_ / "bad.set").string();
            std::ofstream(arguments[2], std::ios::binary) << c.setup;
        }
        if (c.library != nullptr) {
            const std::string library = (folder_ / "bad.lib").string();
            std::ofstream(library, std::ios::binary) << c.library;
            arguments.insert(arguments.end(), {"--library", library});
        }
        arguments.push_back(spectrum);
        EXPECT_EQ(Run(arguments), kExitBadInput) << c.what;
        EXPECT_NE(err_.find(c.message), std::string::npos) << c.what << ": " << err_;
        EXPECT_TRUE(out_.empty()) << c.what;
    }
}

// Two nuclides over the limit of 400. Only N0001 has the caesium line at 661.66 keV and the others
// sit at 3000 keV, so the caesium spectrum has to be identified as N0001.
TEST_F(IsoscanToolTest, NuclidesBeyondTheFourHundredAreNamed) {
    std::string text = "$Libdata\r\n";
    for (int n = 1; n <= 402; ++n) {
        char header[32];
        std::snprintf(header, sizeof header, "N%04d   1.0     Y\r\n", n);
        text += header;
        text += n == 1 ? "661.66  / 85.1\r\n" : "3000.0  / 1.0\r\n";
    }
    const std::string library = (folder_ / "many.lib").string();
    std::ofstream(library, std::ios::binary) << text;
    const std::string spectrum = WriteOwnFile("cs.spe", Source("Cs-137", 1.0));
    ASSERT_EQ(Run({"identify", "--setup", setup_, "--library", library, spectrum}), kExitOk)
        << err_;
    EXPECT_NE(err_.find("warning: the nuclide library " + library +
                        " holds 402 nuclides; only "
                        "the first 400 are used, and the gamma lines of the 2 after them count "
                        "as those of \"N0400\": \"N0401\", \"N0402\"\n"),
              std::string::npos)
        << err_;
    EXPECT_NE(out_.find("*** identified nuclides ***\n\nN0001, "), std::string::npos) << out_;
}

TEST_F(IsoscanToolTest, IdentifiesAnOwnSpectrumFile) {
    const std::string spectrum = WriteOwnFile("cs.spe", Source("Cs-137", 1.0));
    ASSERT_EQ(Run({"identify", "--setup", setup_, spectrum}), kExitOk) << err_;
    EXPECT_NE(out_.find("Setup: \"" + setup_ + "\"\n"), std::string::npos) << out_;
    // Heading and first nuclide are matched together, so Cs137 must lead the list. The library's
    // name for it lacks the hyphen of the emulator's Cs-137.
    EXPECT_NE(out_.find("*** identified nuclides ***\n\nCs137, "), std::string::npos) << out_;
    EXPECT_NE(out_.find("*** nuclides not found ***"), std::string::npos);
    EXPECT_EQ(out_.find('\r'), std::string::npos);
}

TEST_F(IsoscanToolTest, LanguageAndOptionChangeOnlyThisRun) {
    const std::string spectrum = WriteOwnFile("cs.spe", Source("Cs-137", 1.0));
    const std::string before = ReadAll(setup_);
    struct Case {
        std::vector<std::string> extra;
        const char* present;
        const char* absent;
    };
    // The absent text proves that the switch worked: a German or Russian report may not contain
    // the English word, and "peaks" and "mda" each leave out a section that the other prints.
    const Case cases[] = {
        {{"--language", "de"}, "*** Identifizierte Nuklide ***\n\nCs137, ", "identified"},
        {{"--language", "ru"}, "* идентифицированные нуклиды *\n\nCs137, ", "identified"},
        {{"--language", "en", "--option", "peaks"}, "peaks not assigned:", "not found"},
        {{"--option", "mda"}, "*** nuclides not found ***", "peaks not assigned"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"identify", "--setup", setup_};
        arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
        arguments.push_back(spectrum);
        ASSERT_EQ(Run(arguments), kExitOk) << err_;
        EXPECT_NE(out_.find(c.present), std::string::npos) << out_;
        EXPECT_EQ(out_.find(c.absent), std::string::npos) << out_;
        EXPECT_NE(out_.find(setup_), std::string::npos);  // shown under the user's name
    }
    EXPECT_EQ(ReadAll(setup_), before);
}

TEST_F(IsoscanToolTest, OrtecFileWithQuadraticCalibrationIsRebinned) {
    EmulatedSpectrum spectrum = Source("Cs-137", 1.0);
    std::ostringstream text;
    text << "$SPEC_ID:\nemulated\n$MEAS_TIM:\n300 300\n$DATA:\n0 1023\n";
    for (uint32_t count : spectrum.counts) {
        // An odd count keeps its total: 7 becomes 3 and 4, and summing the pair gives back the
        // emulated channel.
        text << count / 2 << '\n' << count - count / 2 << '\n';  // twice the channels
    }
    // Three coefficients: E = 4 + 2.8 n + 1e-6 n². Pair m covers the channels 2m and 2m + 1 with
    // its centre at 2m + 0.5, hence the expected offset 4 + 2.8 * 0.5 = 5.4.
    text << "$MCA_CAL:\n3\n4.0E+000 2.8E+000 1.0E-006 keV\n";
    const fs::path path = folder_ / "ortec.spe";
    std::ofstream(path) << text.str();
    ASSERT_EQ(Run({"identify", "--setup", setup_, path.string()}), kExitOk) << err_;
    // Pairs summed: 2.8 keV per channel becomes 5.6, the quadratic term four times as large.
    EXPECT_NE(out_.find("E= 5.600*n + 5.400 + 4.000e-06*n²\n"), std::string::npos) << out_;
}

TEST_F(IsoscanToolTest, CalibratesFromAEuropiumSpectrum) {
    EmulatedMeasurement measurement;
    measurement.sources = {{"Eu-152", 5.0}};
    // Scale 1.05 stores a slope 5 % above the emulated one, so the file's calibration does not
    // match its counts.
    const std::string spectrum = WriteOwnFile("eu.spe", Emulate(measurement), 1.05);
    const std::string before = ReadAll(setup_);
    ASSERT_EQ(Run({"calibrate-eu152", "--setup", setup_, spectrum}), kExitOk) << out_ << err_;
    EXPECT_NE(out_.find("Automatic energy calibration\n"), std::string::npos) << out_;
    EXPECT_NE(out_.find("Calibration points:"), std::string::npos) << out_;
    EXPECT_EQ(ReadAll(setup_), before);

    ASSERT_EQ(Run({"calibrate-eu152", "--setup", setup_, "--write", spectrum}), kExitOk);
    const std::string after = ReadAll(setup_);
    EXPECT_NE(after, before);
    // The third calibration point has to be the 778.91 keV line of Eu-152, written with the CR LF
    // line ends of the setup, and the slope may no longer read 6.000000e+00.
    EXPECT_NE(after.find("Kalib3_Energie:\r\n778.9100\r\n"), std::string::npos);
    EXPECT_EQ(after.find("Energieeichung_Steigung:\r\n6.000000e+00\r\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(folder_ / "data" / "setup.tmp"));

    // A spectrum without europium finds no calibration.
    const std::string cesium = WriteOwnFile("cs.spe", Source("Cs-137", 1.0));
    // Even with --write, a run that finds no calibration must leave the one written by the run
    // before.
    EXPECT_EQ(Run({"calibrate-eu152", "--setup", setup_, "--write", cesium}),
              kExitCalibrationFailed);
    EXPECT_NE(out_.find("Error:"), std::string::npos) << out_;
    EXPECT_EQ(ReadAll(setup_), after);
}

TEST_F(IsoscanToolTest, WriteFollowsALinkAndRefusesWhatItMayNotWrite) {
    EmulatedMeasurement measurement;
    measurement.sources = {{"Eu-152", 5.0}};
    const std::string spectrum = WriteOwnFile("eu.spe", Emulate(measurement), 1.05);
    const std::string factory = ReadAll(setup_);

    // A link: its target is written, and the link stays a link. In a process of its own, so
    // that the data beside the target are found afresh.
    const fs::path link = folder_ / "linked.set";
    fs::create_symlink(setup_, link);
    // The single quotes keep the shell from splitting the paths. A result of 0 means that the
    // shell ran and the program ended with kExitOk.
    const std::string command = std::string(std::getenv("QARN_BIN_DIR")) +
                                "/isoscan calibrate-eu152 --write --setup '" + link.string() +
                                "' '" + spectrum + "' > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    EXPECT_TRUE(fs::is_symlink(link));
    const std::string calibrated = ReadAll(setup_);
    EXPECT_NE(calibrated.find("Kalib3_Energie:\r\n778.9100\r\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(folder_ / "setup.tmp"));

    // Read-only: refused before anything is done.
    fs::permissions(setup_, fs::perms(0444));
    // The message names the target and not the link that was given. The empty report shows that
    // the refusal comes before the calibration.
    EXPECT_EQ(Run({"calibrate-eu152", "--setup", link.string(), "--write", spectrum}),
              kExitBadInput);
    EXPECT_NE(err_.find("the setup file " + setup_ + " is read-only"), std::string::npos) << err_;
    EXPECT_TRUE(out_.empty());
    EXPECT_EQ(ReadAll(setup_), calibrated);

    // A folder that takes no temporary file: calibrated and reported, but not written.
    fs::permissions(setup_, fs::perms(0644));
    // The file must be writable again before the factory text can be put back; the last comparison
    // then shows whether any calibration reached it.
    std::ofstream(setup_, std::ios::binary) << factory;
    // A folder with the name of the temporary file keeps a file of that name from being opened, so
    // the write fails after a good calibration.
    fs::create_directory(folder_ / "data" / "setup.tmp");
    EXPECT_EQ(Run({"calibrate-eu152", "--setup", setup_, "--write", spectrum}), kExitNotWritten);
    EXPECT_NE(out_.find("Calibration points:"), std::string::npos) << out_;
    EXPECT_NE(err_.find("could not be written into the setup file " + setup_), std::string::npos)
        << err_;
    EXPECT_EQ(ReadAll(setup_), factory);
}

}  // namespace
}  // namespace isoscan_tool

namespace isoscan_tool {
namespace {

TEST_F(IsoscanToolTest, ConvertsAStoredSpectrumToAnN42Document) {
    const std::string spectrum = WriteOwnFile("cs 137.spe", Source("Cs-137", 1.0));
    ASSERT_EQ(Run({"convert", spectrum, "--to", "n42"}), kExitOk) << err_;
    const fs::path document = folder_ / "cs 137.n42";
    EXPECT_EQ(out_, document.string() + "\n");
    const std::string text = ReadAll(document);
    EXPECT_NE(text.find("xmlns=\"http://physics.nist.gov/N42/2011/N42\""), std::string::npos);
    EXPECT_NE(text.find("<RadInstrumentIdentifier>00000001</RadInstrumentIdentifier>"),
              std::string::npos);
    EXPECT_NE(text.find("<RadInstrumentDataCreatorName>isoscan convert<"), std::string::npos);
    const EmulatedSpectrum source = Source("Cs-137", 1.0);
    std::string counts;
    for (size_t c = 0; c < source.counts.size(); ++c) {
        counts += (c ? " " : "") + std::to_string(source.counts[c]);
    }
    EXPECT_NE(text.find("<ChannelData>" + counts + "</ChannelData>"), std::string::npos);

    const std::string chosen = (folder_ / "out.xml").string();
    ASSERT_EQ(Run({"convert", "--to", "n42", "--output", chosen, spectrum}), kExitOk) << err_;
    // Only the first 100 characters are compared, which shows that a document went to the chosen
    // path but not that the two are equal.
    EXPECT_EQ(ReadAll(chosen).substr(0, 100), text.substr(0, 100));
}

TEST_F(IsoscanToolTest, ConvertRefusesWhatIsNoStoredSpectrum) {
    const char* data = std::getenv("QARN_TEST_DATA_DIR");
    ASSERT_NE(data, nullptr);
    const std::string ortec = std::string(data) + "/spectra/nai_detector.spe";
    EXPECT_EQ(Run({"convert", ortec, "--to", "n42", "--output", (folder_ / "o.n42").string()}),
              kExitBadInput);
    EXPECT_NE(err_.find("not a spectrum file of this system"), std::string::npos) << err_;
    const fs::path truncated = folder_ / "short.spe";
    // The marker in the first line makes this pass as a file of this system, so the parser is
    // reached; 0 9 then announces ten channels, of which one follows.
    std::ofstream(truncated, std::ios::binary) << "$SPX_240_ID:\r\nKV#1\r\n$DATA:\r\n0 9\r\n1\r\n";
    EXPECT_EQ(Run({"convert", truncated.string(), "--to", "n42"}), kExitBadInput);
    EXPECT_NE(err_.find("ends after 1 of 10"), std::string::npos) << err_;
    EXPECT_FALSE(fs::exists(folder_ / "short.n42"));
    const std::string spectrum = WriteOwnFile("cs.spe", Source("Cs-137", 1.0));
    // The spectrum is good but the output folder does not exist. A document that cannot be written
    // ends with status 2, not with kExitNotWritten.
    EXPECT_EQ(Run({"convert", spectrum, "--to", "n42", "--output",
                   (folder_ / "no such folder" / "x.n42").string()}),
              kExitBadInput);
    EXPECT_NE(err_.find("no such folder"), std::string::npos) << err_;
}

}  // namespace
}  // namespace isoscan_tool

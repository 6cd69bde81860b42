/*
 * Checks the start request search, option parsing, the help and version texts, and the sorting of
 * arguments into groups. Most cases go through Parse, which supplies the program name, or straight
 * to StartRequestFromText. The last test runs both passes in sequence, feeding the program group
 * from SplitArguments into ParseCommandLine as a real start would need.
 */
#include "app/start_request.h"

#include <gtest/gtest.h>

#include "ui/frame/frame_screens.h"

#include <vector>

namespace qarn::app {

namespace {

// The table pairs each text with its expected request. Two keywords in either order give the same
// result, which sets fixed precedence apart from a rule based on position.
TEST(StartRequestTest, LaterWordWins) {
    const std::pair<const char*, int> cases[] = {
        {"", state::kStartNone},
        {"measure", state::kStartMeasure},
        {"spectrum", state::kStartSpectrum},
        {"identify", state::kStartIdentify},
        {"identify spectrum", state::kStartIdentify},  // identify is looked for last
        {"spectrum measure", state::kStartSpectrum},
        {"measure identify spectrum", state::kStartIdentify},
        {"Measure", state::kStartNone},          // case-sensitive
        {"/remeasured/", state::kStartMeasure},  // a plain substring search
        {"ident ify", state::kStartNone},
    };
    for (const auto& [text, request] : cases) {
        EXPECT_EQ(StartRequestFromText(std::string_view(text)), request) << text;
    }
    // The UTF-16 overload has to find a keyword after other text and also next to a character
    // outside ASCII.
    EXPECT_EQ(StartRequestFromText(std::u16string_view(u"ok: spectrum")), state::kStartSpectrum);
    EXPECT_EQ(StartRequestFromText(std::u16string_view(u"identify\u0416")), state::kStartIdentify);
}

// Puts a program name in front, because ParseCommandLine starts reading at index 1 and would
// otherwise skip the first real argument.
CommandLine Parse(std::vector<const char*> args) {
    args.insert(args.begin(), "QarnIdentify");
    return ParseCommandLine(static_cast<int>(args.size()), args.data());
}

TEST(StartRequestTest, CommandLineOptions) {
    EXPECT_EQ(Parse({"identify", "spectrum"}).startRequest, state::kStartIdentify);
    EXPECT_EQ(Parse({"spectrum"}).startRequest, state::kStartSpectrum);
    EXPECT_EQ(Parse({}).startRequest, state::kStartNone);

    const CommandLine withDir = Parse({"--data-dir", "/srv/spectrum", "measure"});
    EXPECT_TRUE(withDir.error.empty());
    EXPECT_EQ(withDir.dataDir, std::filesystem::path("/srv/spectrum"));
    EXPECT_EQ(withDir.startRequest, state::kStartMeasure) << "an option's value is no request";
    // A relative folder is kept as given, not resolved against the current directory.
    EXPECT_EQ(Parse({"--data-dir=rel/dir"}).dataDir, std::filesystem::path("rel/dir"));

    EXPECT_EQ(Parse({"--zoom", "3"}).zoom, 3);
    EXPECT_EQ(Parse({"--zoom=1"}).zoom, 1);
    EXPECT_TRUE(Parse({"--help"}).help);
    EXPECT_TRUE(Parse({"-h"}).help);
    EXPECT_TRUE(Parse({"--version"}).version);
    // After "--" the text "--identify" is a plain word, and the substring search finds "identify"
    // inside it despite the dashes.
    EXPECT_EQ(Parse({"--", "--identify"}).startRequest, state::kStartIdentify);
    EXPECT_TRUE(Parse({"--", "--identify"}).error.empty());
}

TEST(StartRequestTest, BadOptionsAreErrors) {
    // The cases cover unknown options, options with a missing or empty value, zoom values just
    // outside 1 to 16 or with trailing text, and flags that were given a value they do not take.
    const std::vector<std::vector<const char*>> bad = {
        {"--frobnicate"}, {"-x"},        {"--data-dir"},   {"--data-dir="}, {"--zoom"},
        {"--zoom", "0"},  {"--zoom=17"}, {"--zoom", "2x"}, {"--version=2"}, {"--help=yes"},
    };
    for (const auto& args : bad) {
        const CommandLine line = Parse(args);
        EXPECT_FALSE(line.error.empty()) << args[0];
    }
    // The message must name the offending option so that the user can find it.
    EXPECT_NE(Parse({"--frobnicate"}).error.find("--frobnicate"), std::string::npos);
    EXPECT_EQ(kUsageExitStatus, 2);
}

TEST(StartRequestTest, HelpAndVersionTexts) {
    const std::string help = HelpText("QarnIdentify");
    for (const char* part :
         {"Usage: QarnIdentify", "--data-dir", "--zoom", "--help", "--version", "identify"}) {
        // Looks for fragments only, so the help can be reworded or laid out anew as long as these
        // stay in it.
        EXPECT_NE(help.find(part), std::string::npos) << part;
    }
    EXPECT_EQ(VersionText(), "QarnIdentify 3.9\n");
    EXPECT_EQ(frame::ProgramVersion(), "3.9");
}

TEST(StartRequestTest, ToolkitAndBluetoothOptionsAreSetApart) {
    // Mixes the groups on purpose: a Qt option with one dash, one with two, one without a value,
    // and program options in between. The final "-platform" follows "--", so it must not be taken
    // for Qt's.
    const std::vector<const char*> argv = {"QarnIdentify",
                                           "-platform",
                                           "offscreen",
                                           "--zoom",
                                           "2",
                                           "--style",
                                           "Fusion",
                                           "-reverse",
                                           "--bluetooth=emulator",
                                           "identify",
                                           "--data-dir",
                                           "/tmp/d",
                                           "--emulator-instruments=KV1#1=/dev/pts/9",
                                           "--",
                                           "-platform"};
    const ArgumentGroups groups = SplitArguments(int(argv.size()), argv.data());
    // Copies the pointers into strings, since comparing const char* values would compare addresses
    // and not text.
    const auto texts = [](const std::vector<const char*>& list) {
        return std::vector<std::string>(list.begin(), list.end());
    };
    EXPECT_EQ(texts(groups.toolkit),
              (std::vector<std::string>{"QarnIdentify", "-platform", "offscreen", "--style",
                                        "Fusion", "-reverse"}));
    // Splitting leaves the argument whole, including the second "=" inside the instrument list.
    EXPECT_EQ(texts(groups.bluetooth),
              (std::vector<std::string>{"--bluetooth=emulator",
                                        "--emulator-instruments=KV1#1=/dev/pts/9"}));
    EXPECT_EQ(texts(groups.program),
              (std::vector<std::string>{"QarnIdentify", "--zoom", "2", "identify", "--data-dir",
                                        "/tmp/d", "--", "-platform"}));
    // The second pass must accept what the first leaves over. Here the words become "identify
    // -platform", which raises no error and still requests an identification.
    const CommandLine line = ParseCommandLine(int(groups.program.size()), groups.program.data());
    EXPECT_TRUE(line.error.empty()) << line.error;
    EXPECT_EQ(line.startRequest, state::kStartIdentify);
    EXPECT_EQ(line.zoom, 2);
}

}  // namespace

}  // namespace qarn::app

/*
 * Checks the text parsers behind the command line: fault lists, nuclide spellings, sources, and
 * whole argument vectors. Each test first parses good input and compares the stored values, then
 * feeds in input that must be refused. No instrument or terminal is started, since the parsers
 * only fill plain structures.
 */
#include "tools/emulator/options.h"

#include <gtest/gtest.h>

namespace qarn::emulator {

namespace {

TEST(Faults, ParsesEachItemAndRejectsBadOnes) {
    FaultOptions faults;
    std::string error;
    ASSERT_TRUE(ParseFaults("corrupt=0.1,drop=0.2,noise=1,delay=250,disconnect=7", faults, error))
        << error;
    EXPECT_DOUBLE_EQ(faults.corrupt, 0.1);
    EXPECT_DOUBLE_EQ(faults.drop, 0.2);
    EXPECT_DOUBLE_EQ(faults.noise, 1.0);
    EXPECT_EQ(faults.delayMs, 250);
    EXPECT_EQ(faults.disconnectAfter, 7);
    // Parses into the same object again: only drop may change, and the delay of 250 from the first
    // list has to survive.
    ASSERT_TRUE(ParseFaults("drop=0", faults, error));
    EXPECT_DOUBLE_EQ(faults.drop, 0.0);
    EXPECT_EQ(faults.delayMs, 250);  // unnamed items stay
    // In turn: a probability above 1, one below 0, a fraction where whole milliseconds are wanted,
    // a count that is no number, an unknown item, and an item without a value.
    for (const char* bad :
         {"drop=1.5", "corrupt=-0.1", "delay=2.5", "disconnect=x", "jitter=3", "drop"}) {
        FaultOptions before = faults;
        EXPECT_FALSE(ParseFaults(bad, faults, error)) << bad;
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(faults.delayMs, before.delayMs) << bad;
    }
}

TEST(Sources, AcceptTheUsualSpellingsOfANuclide) {
    for (const char* spelling : {"Cs137", "cs-137", "Cs-137", "137Cs", "CS137"}) {
        const Nuclide* nuclide = FindNuclide(spelling);
        ASSERT_TRUE(nuclide) << spelling;
        EXPECT_EQ(nuclide->name, "Cs-137");
    }
    ASSERT_TRUE(FindNuclide("Tc99m"));
    EXPECT_EQ(FindNuclide("99mTc")->name, "Tc-99m");
    EXPECT_EQ(FindNuclide("Xe133"), nullptr);
    // Cf-252 is left out on purpose: it is a pure neutron source with an empty line list and would
    // fail the check below.
    for (const char* name : {"Am-241", "Ba-133", "Co-57", "Co-60", "Cs-137", "Eu-152", "I-131",
                             "Ir-192", "K-40", "Ra-226", "Tc-99m", "Th-232", "U-235", "U-238"}) {
        const Nuclide* nuclide = FindNuclide(name);
        ASSERT_TRUE(nuclide) << name;
        EXPECT_FALSE(nuclide->lines.empty()) << name;
    }
    std::pair<const Nuclide*, double> source;
    std::string error;
    ASSERT_TRUE(ParseSource("Co60:2.5", source, error));
    EXPECT_EQ(source.first->name, "Co-60");
    EXPECT_DOUBLE_EQ(source.second, 2.5);
    // The three refusals take different paths: no colon, a readable but negative dose, and a good
    // dose with an unknown name.
    EXPECT_FALSE(ParseSource("Co60", source, error));
    EXPECT_FALSE(ParseSource("Co60:-1", source, error));
    EXPECT_FALSE(ParseSource("Unobtainium:1", source, error));
}

TEST(CommandLine, ParsesOptionsAndRefusesBadValues) {
    std::vector<std::string> args = {
        "kv-emulator",        "--kind",   "gm",     "--source", "Cs137:1.0",
        "--source=Am241:0.5", "--speed",  "20",     "--baud",   "9600",
        "--faults",           "drop=0.5", "--seed", "4"};
    // ParseOptions wants mutable char pointers, so these point into the strings of args, which
    // must stay unchanged while argv is in use. No closing null pointer is needed, because the
    // parser counts by argc.
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    EmulatorOptions options;
    std::string error;
    ASSERT_TRUE(ParseOptions(static_cast<int>(argv.size()), argv.data(), options, error)) << error;
    EXPECT_EQ(options.kind, InstrumentKind::GM);
    ASSERT_EQ(options.sources.size(), 2u);
    // The second source was given in the "--source=" form, so this covers inline values as well as
    // the order of repeated sources.
    EXPECT_EQ(options.sources[1].first->name, "Am-241");
    EXPECT_DOUBLE_EQ(options.speed, 20.0);
    EXPECT_EQ(options.baud, 9600);
    EXPECT_DOUBLE_EQ(options.faults.drop, 0.5);
    EXPECT_EQ(options.seed, 4u);
    // Each vector is copied so that its strings can be handed over as mutable. The last two cases
    // hold an unknown name and an option whose value is absent; the others hold values their
    // branches refuse.
    for (std::vector<std::string> bad :
         std::vector<std::vector<std::string>>{{"x", "--kind", "q"},
                                               {"x", "--battery", "101"},
                                               {"x", "--speed", "0"},
                                               {"x", "--name", "two words"},
                                               {"x", "--bogus"},
                                               {"x", "--temperature"}}) {
        std::vector<char*> v;
        for (std::string& a : bad) {
            v.push_back(a.data());
        }
        EmulatorOptions o;
        EXPECT_FALSE(ParseOptions(static_cast<int>(v.size()), v.data(), o, error)) << bad[1];
    }
}

}  // namespace

}  // namespace qarn::emulator

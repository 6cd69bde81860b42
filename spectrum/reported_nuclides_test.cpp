/*
 * Drives the list of reported nuclides through successive runs and checks both the names shown and
 * the list's exact text, since the counters are kept in that text. The list tests begin with an
 * empty list that is pruned and updated in place, so the order of the runs matters: a later
 * expectation builds on the counters left by earlier ones. The shown names are then followed into
 * the result field and the category summary. The category tests check the lookup that fills in the
 * category by which those two texts are grouped.
 */
#include "spectrum/reported_nuclides.h"

#include <gtest/gtest.h>

#include "spectrum/categories.h"
#include "spectrum/identification_test_support.h"
#include "spectrum/spectrum_state.h"

namespace qarn::spectrum {
namespace {

// Zero remarks make the nuclide certain. The default category 0 is the not-categorised one, enough
// where just the list is checked.
IdentifiedNuclide Reported(std::u16string name, uint8_t remarks, int category = 0) {
    IdentifiedNuclide n;
    n.name = std::move(name);
    n.remarkCount = remarks;
    n.category = category;
    return n;
}

// One run as the quick identification takes it: prune, then show.
std::vector<std::u16string> TakeRun(std::u16string& list,
                                    const std::vector<IdentifiedNuclide>& run) {
    // Pruning comes first so that a nuclide missing from this run loses its entry, and with it the
    // claim to be shown when it comes back uncertain.
    PruneReportedList(list, run);
    std::vector<std::u16string> shown;
    // ShouldShow changes the counter as it answers, so it is asked once per nuclide and run: a
    // second call with 2 remarks would take 4 off instead of 2.
    for (const IdentifiedNuclide& n : run)
        if (ShouldShow(list, n))
            shown.push_back(n.name);
    return shown;
}

TEST(ReportedNuclides, ACertainNuclideStaysWhileUncertainRunsFadeIt) {
    std::u16string list;
    EXPECT_EQ(TakeRun(list, {Reported(u"Cs137", 0)}), std::vector<std::u16string>{u"Cs137"});
    EXPECT_EQ(list, u"Cs137_0A;");
    // Uncertain with remarks 1) and 3): two off the counter each run.
    for (const char16_t* counter : {u"Cs137_08;", u"Cs137_06;", u"Cs137_04;", u"Cs137_02;"}) {
        EXPECT_EQ(TakeRun(list, {Reported(u"Cs137", 2)}), std::vector<std::u16string>{u"Cs137"});
        EXPECT_EQ(list, counter);
    }
    // The counter stands at 02, so two off leaves 0: an entry goes at 0 already, not just below
    // it.
    EXPECT_TRUE(TakeRun(list, {Reported(u"Cs137", 2)}).empty()) << "the fifth removes it";
    EXPECT_EQ(list, u"");
    // Seen certain again: back at 0A.
    TakeRun(list, {Reported(u"Cs137", 0)});
    // Brings the counter down to 09; without this run the next one would find 0A in place and
    // prove nothing about setting it back.
    TakeRun(list, {Reported(u"Cs137", 1)});
    TakeRun(list, {Reported(u"Cs137", 0)});
    EXPECT_EQ(list, u"Cs137_0A;");
}

TEST(ReportedNuclides, AnUncertainOneIsShownOnlyAfterACertainReport) {
    std::u16string list;
    // With no entry to count down, a remark neither shows the nuclide nor makes an entry, so
    // repeating an uncertain report never brings it on display.
    EXPECT_TRUE(TakeRun(list, {Reported(u"Co57", 1)}).empty());
    EXPECT_EQ(list, u"");
    EXPECT_EQ(TakeRun(list, {Reported(u"Co57", 0)}), std::vector<std::u16string>{u"Co57"});
    EXPECT_EQ(TakeRun(list, {Reported(u"Co57", 1)}), std::vector<std::u16string>{u"Co57"});
    EXPECT_EQ(list, u"Co57_09;");
}

TEST(ReportedNuclides, AnUnreadableSecondLineRemovesItsEntry) {
    std::u16string list;
    TakeRun(list, {Reported(u"Cs137", 0)});
    // kUnreadableRemarks has to be at least the start value of 10, so that a single run takes a
    // fresh entry to 0 or below.
    EXPECT_TRUE(TakeRun(list, {Reported(u"Cs137", kUnreadableRemarks)}).empty());
    EXPECT_EQ(list, u"");
    EXPECT_TRUE(TakeRun(list, {Reported(u"Cs137", kUnreadableRemarks)}).empty());
}

TEST(ReportedNuclides, PruningKeepsWhatTheNewRunReportsAndClearsOnNothing) {
    std::u16string list;
    TakeRun(list, {Reported(u"Cs137", 0), Reported(u"K40", 0), Reported(u"Tc99m", 0)});
    EXPECT_EQ(list, u"Cs137_0A;K40_0A;Tc99m_0A;");
    // Pruning goes by names alone: K40 has 3 remarks here yet keeps 0A, because taking remarks off
    // is left to ShouldShow.
    PruneReportedList(list, std::vector{Reported(u"K40", 3), Reported(u"Tc99", 0)});
    EXPECT_EQ(list, u"K40_0A;") << "names are compared whole: Tc99 keeps no Tc99m";
    PruneReportedList(list, {});
    EXPECT_EQ(list, u"") << "a run without nuclides clears the list";
}

TEST(ReportedNuclides, ANameThatStartsAnotherKeepsItsOwnCounter) {
    std::u16string list;
    TakeRun(list, {Reported(u"Tc99m", 0)});
    // Tc99 is the beginning of the entry "Tc99m_0A;", so a search for the bare name would hit it
    // and take 3 off, leaving 07. Compared whole, Tc99 has no entry and is not shown, and Tc99m
    // keeps 0A.
    EXPECT_TRUE(TakeRun(list, {Reported(u"Tc99m", 0), Reported(u"Tc99", 3)}) ==
                std::vector<std::u16string>{u"Tc99m"});
    EXPECT_EQ(list, u"Tc99m_0A;");
}

TEST(ReportedNuclides, TheListKeepsItsBound) {
    std::u16string list;
    std::vector<IdentifiedNuclide> many;
    // Without a bound these entries would take 3090 characters: 10 of 6, 90 of 7 and 300 of 8.
    for (int i = 0; i < 400; ++i)
        many.push_back(Reported(u"N" + std::u16string(QString::number(i).toStdU16String()), 0));
    TakeRun(list, many);
    EXPECT_LE(list.size(), kReportedNuclidesLimit);
    // The bound has to fall between entries: a list cut within one would end in part of a name or
    // counter.
    EXPECT_TRUE(list.ends_with(u";"));
}

TEST(ReportedNuclides, ResultTextAndSummaryByCategory) {
    std::u16string list;
    const std::vector<IdentifiedNuclide> run = {
        Reported(u"Cs137", 0, kIndustrial), Reported(u"Co60", 0, kIndustrial),
        Reported(u"K40", 0, kNatural), Reported(u"Xx1", 0, kNotCategorised),
        Reported(u"I131", 2, kMedical)};
    PruneReportedList(list, run);
    // I131 has 2 remarks and no entry, so it is not accepted and the medical category stays empty
    // like the nuclear one.
    const NamesByCategory names = ShownByCategory(list, run);
    const std::array<QString, kCategoryCount> labels = {"Not cat. - ", "Nucl - ", "Med - ",
                                                        "Inds - ", "Norm - "};
    // Empty categories get no line. Six CR LF follow Xx1: one ends its line, five close the text.
    EXPECT_EQ(ResultText(names, labels),
              "Inds - Cs137, Co60\r\nNorm - K40\r\nNot cat. - Xx1\r\n\r\n\r\n\r\n\r\n\r\n");
    // Unlike the result text, the summary keeps a place for each category, so an empty one still
    // gives its word and "###".
    EXPECT_EQ(CategorySummaryText(names),
              u"medical ###nuclear ###industrial Cs137, Co60###normal K40###not_category Xx1###");
    EXPECT_EQ(ResultText({}, labels), EmptyResultText());
}

TEST(Categories, FromASmallFile) {
    // Sections in any order; the first list in the order nuclear, medical,
    // industrial, natural that holds the name wins.
    const CategoryLists lists = ParseCategoryFile(
        "; comment\r\n$Naturally:\r\nk40 ra226 u238\r\n$Medical:\r\ni131,tc99m u238\r\n"
        "$Nuclear:\r\nu235 u238 pu239\r\n$industrial:\r\ncs137\r\n");
    // U238 stands in three sections and gets nuclear although two of them come earlier in the
    // text. An empty name is contained in any text, so a plain search would find it in the first
    // list; it has to come out as not categorised.
    const std::pair<const char16_t*, int> cases[] = {
        {u"U238", kNuclear},         {u"Tc99m", kMedical},   {u"K40", kNatural},
        {u"Cs137", kNotCategorised},  // the section key in small letters is not found
        {u"Tc99", kMedical},          // a name found inside a longer one
        {u"Xx1", kNotCategorised},   {u"", kNotCategorised},
    };
    for (const auto& [name, category] : cases)
        EXPECT_EQ(CategoryOf(lists, name), category)
            << QString::fromStdU16String(name).toStdString();
    // Small letters are applied to the name and not to the list: U235 is looked for as u235, which
    // this list does not hold.
    EXPECT_EQ(CategoryOf(ParseCategoryFile("$Nuclear:\r\nU235\r\n"), u"U235"), kNotCategorised)
        << "a list line in capitals matches nothing";
    EXPECT_EQ(CategoryOf(ParseCategoryFile("$Nuclear:"), u"U235"), kNotCategorised)
        << "a key without its list line";
}

TEST(Categories, FromTheFactoryFileAndWithoutOne) {
    FactoryDataFolder data;
    std::vector<IdentifiedNuclide> found = {Reported(u"Cs137", 0), Reported(u"U235", 0),
                                            Reported(u"K40", 0), Reported(u"I131", 0),
                                            Reported(u"Zz9", 0)};
    std::vector<int> pauses;
    const auto pause = [&](int ms) { pauses.push_back(ms); };
    AssignCategories(found, data.Files().categoryFile, pause);
    std::vector<int> categories;
    for (const IdentifiedNuclide& n : found)
        categories.push_back(n.category);
    EXPECT_EQ(categories,
              (std::vector<int>{kIndustrial, kNuclear, kNatural, kMedical, kNotCategorised}));
    std::filesystem::remove(data.Files().categoryFile);
    // The nuclides still carry the categories of the first call, so this shows that a missing file
    // sets them back instead of leaving them.
    AssignCategories(found, data.Files().categoryFile, pause);
    for (const IdentifiedNuclide& n : found)
        EXPECT_EQ(n.category, kNotCategorised);
    EXPECT_TRUE(pauses.empty());
}

}  // namespace
}  // namespace qarn::spectrum

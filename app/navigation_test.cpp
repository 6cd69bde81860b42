/*
 * Checks the history rules and the fixed screen table without a window. Each history test starts
 * from a fresh ScreenHistory, which is [0] with depth 1, drives it through Navigate and
 * NoteScreenPainted, and compares the returned number, the depth or the live entries. The table
 * test gathers the flags of the entries into sets and compares them with written lists, so a
 * change to a flag in the table needs the same change here.
 */
#include "app/navigation.h"

#include <gtest/gtest.h>

#include <set>

namespace qarn::app {

namespace {

// Only the first depth slots count. Slots behind them may still hold numbers from before a step
// back or a root screen, so comparing the whole array would be wrong.
std::vector<int> Entries(const ScreenHistory& history) {
    return std::vector<int>(history.screens.begin(), history.screens.begin() + history.depth);
}

// Screen 9 and twelve more make thirteen entries, three over the limit, so 9, 14 and 15 fall out
// and 33 becomes the oldest.
TEST(NavigationTest, TwelveStepsForwardKeepTheLastTen) {
    ScreenHistory history;
    Navigate(history, 9);
    const int forward[] = {14, 15, 33, 35, 20, 21, 13, 19, 31, 27, 29, 30};
    for (const int screen : forward) {
        EXPECT_EQ(Navigate(history, screen), screen);
    }
    EXPECT_EQ(Entries(history), std::vector<int>({33, 35, 20, 21, 13, 19, 31, 27, 29, 30}));
    // Nine steps take the depth from 10 to 1; the tenth, below, finds a single entry and falls
    // back to screen 0.
    for (int back = 0; back < 9; ++back) {
        Navigate(history, kScreenBack);
    }
    EXPECT_EQ(history.Current(), 33) << "the oldest screen kept";
    EXPECT_EQ(history.depth, 1);
    EXPECT_EQ(Navigate(history, kScreenBack), 0);
}

TEST(NavigationTest, BackFromARootScreenGivesZero) {
    for (const int root : {0, 3, 6, 7, 8, 9, 10, 22, 23, 25, 26}) {
        ScreenHistory history;
        // Builds [0, 14, 15] first, so the depth check after the root proves that older entries
        // were dropped and not just that none existed.
        Navigate(history, 14);
        Navigate(history, 15);
        EXPECT_EQ(Navigate(history, root), root);
        EXPECT_EQ(history.depth, 1);
        EXPECT_EQ(Navigate(history, kScreenBack), 0) << "from " << root;
        // A second step back from [0] must stay at 0 and not take the depth to zero.
        EXPECT_EQ(Navigate(history, kScreenBack), 0);
    }
}

// Each forward step is undone by exactly one step back, down to root screen 9 at the bottom of the
// history.
TEST(NavigationTest, BackReturnsThroughTheHistory) {
    ScreenHistory history;
    Navigate(history, 9);
    Navigate(history, 14);
    Navigate(history, 35);
    EXPECT_EQ(Navigate(history, kScreenBack), 14);
    EXPECT_EQ(Navigate(history, kScreenBack), 9);
    // A failed Enter after a forward step goes back to the caller's screen.
    Navigate(history, 16);
    EXPECT_EQ(Navigate(history, kScreenBack), 9);
    // The modal screen stacks like any other and is left by going back.
    Navigate(history, kScreenModal);
    EXPECT_EQ(Navigate(history, kScreenBack), 9);
}

TEST(NavigationTest, PaintedConnectionScreenBecomesThree) {
    ScreenHistory history;
    Navigate(history, 0);
    NoteScreenPainted(history, 0);
    EXPECT_EQ(Entries(history), std::vector<int>({3}));
    Navigate(history, 4);
    // Painting a screen other than 0 or 3 must leave the history alone; a reset here would lose
    // the way back.
    NoteScreenPainted(history, 4);
    EXPECT_EQ(Entries(history), std::vector<int>({3, 4}));
}

TEST(NavigationTest, ScreenTable) {
    const std::pair<int, int> intervals[] = {{0, 100},   {3, 100},    {4, 0},     {5, 100},
                                             {9, 100},   {14, 0},     {22, 1000}, {23, 1000},
                                             {24, 1000}, {25, 10000}, {26, 2000}, {46, 0}};
    for (const auto& [number, interval] : intervals) {
        // Stops the test on a missing entry, because the next line reads through the pointer.
        ASSERT_NE(FindScreen(number), nullptr) << number;
        EXPECT_EQ(FindScreen(number)->pollIntervalMs, interval) << number;
    }
    // Covers kScreenBack, the gaps in the numbering and numbers past the end. None may count as a
    // root, or Navigate would make it the whole history.
    for (const int unused : {-1, 2, 12, 43, 44, 47, 1000}) {
        EXPECT_EQ(FindScreen(unused), nullptr) << unused;
        EXPECT_FALSE(IsRootScreen(unused));
    }
    std::set<int> roots, keepTitle, readFirst;
    for (const ScreenInfo& screen : Screens()) {
        if (screen.root) {
            roots.insert(screen.number);
        }
        if (screen.keepsTitleOverride) {
            keepTitle.insert(screen.number);
        }
        if (screen.readsValueFirst) {
            readFirst.insert(screen.number);
        }
        // An interval without a poll step, or a step without an interval, is an inconsistent
        // entry.
        EXPECT_EQ(screen.pollIntervalMs != 0, screen.pollStep != PollStep::kNone) << screen.number;
    }
    EXPECT_EQ(roots, std::set<int>({0, 3, 6, 7, 8, 9, 10, 22, 23, 25, 26}));
    EXPECT_EQ(keepTitle, std::set<int>({6, 19, 25, 27, 28, 29, 30, 31, 32}));
    EXPECT_EQ(readFirst, std::set<int>({16, 17, 18, 45, 46}));
    // The numbers 0 to 46 are 47, less the four gaps 2, 12, 43 and 44. The count also shows up a
    // duplicate entry, which the sets above would hide.
    EXPECT_EQ(Screens().size(), 43u);
    EXPECT_EQ(FindScreen(1)->handler, ScreenHandler::kModal);
    EXPECT_EQ(FindScreen(5)->pollStep, PollStep::kReconnect);
    EXPECT_EQ(FindScreen(21)->handler, ScreenHandler::kOkOnly);
}

TEST(NavigationTest, WindowTitle) {
    const std::u16string title = DefaultWindowTitle(u"QarnIdentify");
    EXPECT_EQ(title, u"QarnIdentify /KV ZIR/");
    // The empty override selects the default text; the next line shows that an override replaces
    // it whole, with nothing added.
    EXPECT_EQ(WindowText(u"", title), title);
    EXPECT_EQ(WindowText(u"Spectrum 12", title), u"Spectrum 12");
}

}  // namespace

}  // namespace qarn::app

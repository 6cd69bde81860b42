/*
 * Checks the control builder and its helpers against real Qt widgets in a test main window. Most
 * tests append descriptions to the fixture's list, build them into the window's client area and
 * then read geometry, text, palette or selection from the widgets the builder stored in the list.
 * The fixture's dispatcher connects the two sides: colour and scroll messages go to the same
 * controls object, and commands are recorded for later checks. Shared fonts and brushes have to
 * exist before a list refers to them and have to outlive it. The last two tests grab the shown
 * window and check its pixels, and they save screenshots when an environment variable names a
 * folder.
 */
#include "ui/kit/controls.h"

#include <gtest/gtest.h>

#include <QCalendarWidget>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QTextEdit>
#include <QTreeWidget>

#include "platform/gui/main_window.h"
#include "platform/gui/soft_key_bar.h"
#include "platform/gui/test_app.h"
#include "platform/shell/shell_api.h"
#include "state/program_state.h"
#include "ui/kit/control_widgets.h"
#include "ui/kit/menu_bar.h"
#include "ui/kit/shared_objects.h"
#include "ui/kit/strings.h"

namespace qarn::kit {

namespace {

// A value label that takes the alarm colour while its alarm is on.
constexpr int kGammaValueLabel = 60100;

// A main window whose dispatcher does what every screen handler does: paints
// the background and answers the control-colour messages from the list.
class ScreenFixture : public ::testing::Test {
  protected:
    // Declared first because members are constructed in order, and Qt needs the application object
    // before the window below can be created.
    QApplication& app = platform::TestApp();
    platform::MainWindow window{"QarnIdentify /KV ZIR/"};
    std::vector<platform::Message> commands;

    // The shared objects come first, since the paint branch and the descriptions in the tests read
    // them. The dispatcher captures this, so it reaches the current controls and commands whenever
    // a message arrives.
    void SetUp() override {
        CreateSharedObjects();
        window.SetDispatcher([this](const platform::Message& m) {
            switch (m.kind) {
                case platform::MessageKind::Paint:
                    m.painter->fillRect(window.Client()->rect(), Shared()->screenBrush);
                    return true;
                // The result is passed on unchanged, so a control outside the list is reported as
                // not handled.
                case platform::MessageKind::ControlColour:
                    return controls.ControlColour(m);
                // For a scroll message the id carries the scroll code, not a control's identifier.
                case platform::MessageKind::VerticalScroll:
                    controls.Scroll(m.id, m.position);
                    return true;
                case platform::MessageKind::Command:
                    commands.push_back(m);
                    return true;
                default:
                    return false;
            }
        });
    }
    // The order matters: the descriptions hold plain pointers to shared fonts and brushes, so the
    // list is emptied before those objects are deleted.
    void TearDown() override {
        controls.Destroy();
        DeleteSharedObjects();
    }
    ControlList& List() { return controls.List(); }
    bool Build() { return controls.Build(window.Client()); }

    // Declared after the window, so it is destroyed before the window that holds its widgets.
    ScreenControls controls;
    // The label reads this through its alarm function. Changing it alone does not recolour the
    // label; the tests follow it with a forced SetTextIfChanged.
    bool gammaAlarm = false;  // the alarm of the value label
};

// Runs without the fixture, so it creates and deletes the shared objects itself.
TEST(TextHeight, LinesFromTheTextWidth) {
    platform::TestApp();
    CreateSharedObjects();
    // A copy of the shared font, so the local object does not depend on the shared one staying
    // alive.
    const QFont font = *SharedFont(kFont14Bold);
    const int h = QFontMetrics(font).height();
    // Integer arithmetic: a font height of 23 gives 23 + 2 = 25 pixels for a line.
    const int line = h + h / 10;
    const QString text = "Threshold for gamma measurement";
    // The width below is this value divided by 2.25. With a text of 225 pixels the control is 100
    // wide, 90 of them usable, and 225 / 90 = 2.5 has to round up to 3 lines.
    const int textWidth = QFontMetrics(font).horizontalAdvance(text);
    // The text is 2.5 times as wide as 90 % of the control.
    const int width = int(std::lround(textWidth / (2.5 * 0.9)));
    EXPECT_EQ(TextHeight(text, font, width, 'c'), 3 * line);
    EXPECT_EQ(TextHeight(text, font, width, 'r'), 3 * line);
    // Left-aligned text does not wrap, so the same narrow width still gives one line.
    EXPECT_EQ(TextHeight(text, font, width, 'l'), line);
    // Empty text keeps the height of one line, so an empty label does not collapse. The next check
    // adds 1 to its width because the division truncates: for a text of 200 pixels, 2000 / 9 gives
    // 222, whose 90 % is 199.8 and too narrow, while 223 gives 200.7.
    EXPECT_EQ(TextHeight("", font, width, 'c'), line);
    // Exactly as wide as 90 % of the control: one line.
    EXPECT_EQ(TextHeight(text, font, textWidth * 10 / 9 + 1, 'c'), line);
    // Explicit line breaks start new lines.
    EXPECT_EQ(TextHeight("QarnIdentify\r\n\r\nVersion 3.9", font, 240, 'c'), 3 * line);
    DeleteSharedObjects();
}

// Mixes controls without coordinates with one that has them, to show how the running top carries
// on past the placed one and how identifiers are assigned.
TEST_F(ScreenFixture, RunningTopLayoutAndIdentifiers) {
    NewControl(List(), 's', "Selected language:").font = SharedFont(kFont14Bold);
    NewControl(List(), 'r', "English").id = 60271;
    // The reference stays valid while more controls are appended, because the list is a std::list
    // and its elements do not move.
    ControlDescription& fixed = NewControl(List(), 'b', "Add");
    fixed.left = 20;
    fixed.top = 100;
    fixed.right = 120;
    fixed.bottom = 126;
    NewControl(List(), 'e', "42");
    ControlDescription& centred = NewControl(List(), 's',
                                             "After change of language it is necessary "
                                             "to restart the program.");
    centred.align = 'c';
    centred.font = SharedFont(kFont14Regular);
    ASSERT_TRUE(Build());

    auto it = List().begin();
    QWidget* title = (it++)->window;
    QWidget* english = (it++)->window;
    QWidget* add = (it++)->window;
    QWidget* edit = (it++)->window;
    QWidget* note = (it++)->window;
    // The expected height of a one-line control in the 14 bold font; the text does not matter for
    // left alignment.
    const int line14 = TextHeight("x", *SharedFont(kFont14Bold), 240, 'l');
    EXPECT_EQ(title->geometry(), QRect(0, 0, 240, line14));
    EXPECT_EQ(title->objectName(), "60000");
    EXPECT_EQ(english->objectName(), "60271");
    // Controls that follow each other are separated by 5 pixels.
    EXPECT_EQ(english->y(), line14 + 5);
    EXPECT_EQ(english->width(), 240);
    // Right and bottom are exclusive edges: 120 - 20 gives a width of 100 and 126 - 100 a height
    // of 26.
    EXPECT_EQ(add->geometry(), QRect(20, 100, 100, 26));
    EXPECT_EQ(edit->y(), 126 + 5);  // below the explicitly placed control
    // The number is the position among all entries, counting those with their own identifier: the
    // edit is the fourth entry, so 60000 + 3.
    EXPECT_EQ(edit->objectName(), "60003");
    EXPECT_EQ(note->y(), edit->y() + edit->height() + 5);
    // The note has equal top and bottom, so its height comes from its wrapped text at the full
    // width of 240. The next check makes sure that this is more than one line, otherwise wrapping
    // would go untested.
    EXPECT_EQ(note->height(), TextHeight(ControlText(note), note->font(), 240, 'c'));
    EXPECT_GT(note->height(), TextHeight("x", note->font(), 240, 'c'));
    EXPECT_EQ(controls.ById(60271), english);
    EXPECT_EQ(controls.ById(60999), nullptr);
    // Whether a widget really gets the focus depends on the windowing system, so an inactive
    // window or no focus widget at all is accepted too.
    EXPECT_TRUE(title->hasFocus() || QApplication::focusWidget() == nullptr ||
                !window.isActiveWindow());
    EXPECT_FALSE(window.ScrollBarVisible());
}

TEST_F(ScreenFixture, ScrollBarOnlyWhenControlsEndMoreThanNinePixelsBelow) {
    // 9 and 10 lie on either side of the limit. An overhang of 9 pixels is tolerated without a
    // bar, while 10 brings the bar with a maximum of 10, the full overhang and not just the part
    // above 9.
    for (int below : {9, 10, 30}) {
        ControlDescription& d = NewControl(List(), 'l');
        d.left = 0;
        d.right = 200;
        d.top = 200;
        d.bottom = platform::kClientHeight + below;
        ASSERT_TRUE(Build());
        EXPECT_EQ(window.ScrollBarVisible(), below > 9) << below;
        EXPECT_EQ(window.ScrollMaximum(), below > 9 ? below : 0) << below;
        // Each round has to start from an empty list and no bar, otherwise the previous round's
        // control would influence the next result.
        DestroyControls(List(), window.Client());
        EXPECT_FALSE(window.ScrollBarVisible());
        EXPECT_TRUE(List().empty());
    }
}

TEST_F(ScreenFixture, ScrollScreenMovesEveryControl) {
    for (int i = 0; i < 20; ++i)
        NewControl(List(), 'e', QString::number(i));
    // The spin control follows the last edit, which makes that edit its buddy.
    NewControl(List(), 'p').extra = 50;
    ASSERT_TRUE(Build());
    ASSERT_TRUE(window.ScrollBarVisible());
    const int maximum = window.ScrollMaximum();
    QWidget* first = List().front().window;
    // The last entry is the spin control, so the last edit is the second from the end.
    QWidget* last = std::prev(List().end(), 2)->window;
    auto* spin = qobject_cast<SpinControl*>(List().back().window);
    ASSERT_NE(spin, nullptr);
    // Remembered before scrolling, so that the later positions can be checked as this value minus
    // the scroll position.
    const int lastTop = last->y();

    controls.Scroll(platform::kScrollLineUp, 0);  // already at the top
    EXPECT_EQ(first->y(), 0);
    controls.Scroll(platform::kScrollLineDown, 0);
    // Scrolling moves the widgets themselves: a control's y is its built top minus the scroll
    // position, so position 10 puts the first control at -10.
    EXPECT_EQ(first->y(), -10);
    EXPECT_EQ(window.ScrollPosition(), 10);
    // A page step moves by the same 10 pixels as a line step.
    controls.Scroll(platform::kScrollPageDown, 0);
    EXPECT_EQ(first->y(), -20);
    // A thumb position past the end is clamped to the maximum.
    controls.Scroll(platform::kScrollThumbTrack, maximum + 100);
    EXPECT_EQ(window.ScrollPosition(), maximum);
    EXPECT_EQ(last->y(), lastTop - maximum);
    EXPECT_EQ(spin->geometry().top(), last->y());   // the spin stays on its buddy
    controls.Scroll(platform::kScrollLineDown, 0);  // at the bottom already
    EXPECT_EQ(window.ScrollPosition(), maximum);
    // Back at position 0 the controls must return exactly to their built places, so the steps and
    // the clamping leave no drift behind.
    controls.Scroll(platform::kScrollThumbPosition, 0);
    EXPECT_EQ(first->y(), 0);
    EXPECT_EQ(last->y(), lastTop);
}

TEST_F(ScreenFixture, EveryKindMapsToItsWidget) {
    // The order fixes the positions used further down: 'g' is 4, 'h' 5, 'i' 6, 't' 13 and 'w' 14.
    // A kind inserted in the middle shifts them.
    const std::pair<char, const char*> kinds[] = {
        {'b', "QPushButton"},
        {'c', "QCheckBox"},
        {'e', "QLineEdit"},
        {'f', "QTextEdit"},
        {'g', "QProgressBar"},
        {'h', "QTreeWidget"},
        {'i', "QPlainTextEdit"},
        {'k', "QCalendarWidget"},
        {'l', "QListWidget"},
        {'m', "QListWidget"},
        {'p', "qarn::kit::SpinControl"},
        {'r', "QRadioButton"},
        {'s', "QLabel"},
        {'t', "QLineEdit"},
        {'w', "QLineEdit"},
    };
    // The same extra serves every kind; the progress bar takes it as its range, which is checked
    // below.
    for (const auto& [kind, className] : kinds)
        NewControl(List(), kind, "7").extra = 20;
    ASSERT_TRUE(Build());
    auto it = List().begin();
    for (const auto& [kind, className] : kinds) {
        ASSERT_NE(it->window, nullptr) << kind;
        // Compares names from Qt's meta-object system and also accepts derived classes.
        // SpinControl therefore has to be listed with its full namespace.
        EXPECT_TRUE(it->window->inherits(className))
            << kind << " is " << it->window->metaObject()->className();
        ++it;
    }
    auto widget = [&](int position) { return std::next(List().begin(), position)->window; };
    EXPECT_EQ(qobject_cast<QProgressBar*>(widget(4))->maximum(), 20);
    EXPECT_TRUE(qobject_cast<QLineEdit*>(widget(13))->isReadOnly());
    EXPECT_EQ(qobject_cast<QLineEdit*>(widget(14))->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(qobject_cast<QPlainTextEdit*>(widget(6))->isReadOnly());
    auto* history = qobject_cast<QTreeWidget*>(widget(5));
    EXPECT_EQ(history->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(history->header()->sortIndicatorOrder(), Qt::DescendingOrder);
    // 'i' shows whole lines only.
    auto* report = qobject_cast<QPlainTextEdit*>(widget(6));
    // The part of the height not available for text: frame and document margin, both counted at
    // top and bottom. With 10 pixels of these and a line spacing of 15, a height of 100 passes
    // because 90 is 6 whole lines.
    const int frame = 2 * report->frameWidth() + 2 * int(report->document()->documentMargin());
    EXPECT_EQ((report->height() - frame) % QFontMetrics(report->font()).lineSpacing(), 0);

    NewControl(List(), 'z');
    EXPECT_FALSE(BuildControls(List(), window.Client()));  // an unknown kind fails the build
}

// Each spin control acts on the control just before it in the list: the first on a number in an
// edit, the second on the selection of a list box.
TEST_F(ScreenFixture, SpinStepsItsBuddy) {
    NewControl(List(), 'e', "5");
    NewControl(List(), 'p').extra = 6;
    NewControl(List(), 'l');
    NewControl(List(), 'p');
    ASSERT_TRUE(Build());
    auto it = List().begin();
    auto* edit = qobject_cast<QLineEdit*>((it++)->window);
    auto* editSpin = qobject_cast<SpinControl*>((it++)->window);
    auto* list = qobject_cast<QListWidget*>((it++)->window);
    auto* listSpin = qobject_cast<SpinControl*>((it++)->window);
    // The spin control takes its width from the buddy, so the two together still fill the 240
    // pixels.
    EXPECT_EQ(editSpin->geometry().left(), edit->geometry().right() + 1);
    EXPECT_EQ(edit->width() + SpinControl::kWidth, 240);
    // A step of -1 raises the number, here from 5 to 6. In a list box a step of +1 moves the
    // selection down a row, so the sign follows the direction on screen and not the value.
    editSpin->Step(-1);
    EXPECT_EQ(edit->text(), "6");
    editSpin->Step(-1);
    EXPECT_EQ(edit->text(), "6");  // the largest value
    list->addItems({"KV7711#00000001", "KV7711#00000002"});
    list->setCurrentRow(0);
    listSpin->Step(1);
    EXPECT_EQ(list->currentRow(), 1);
    listSpin->Step(1);
    // On the last row another step leaves the selection where it is instead of wrapping round.
    EXPECT_EQ(list->currentRow(), 1);
    // Selection changes reach the dispatcher as commands of the list.
    EXPECT_TRUE(std::any_of(commands.begin(), commands.end(), [&](const platform::Message& m) {
        return m.id == 60002 && m.notification == platform::kNotifySelChange && m.control == list;
    }));
}

TEST_F(ScreenFixture, CommandsColoursAndHelpers) {
    ControlDescription& value = NewControl(List(), 's', "12");
    value.id = kGammaValueLabel;
    // A function and not a stored flag, so the colour follows the alarm's state at the time the
    // label is coloured.
    value.alarm = [this] { return gammaAlarm; };
    value.textColour = &kNormalText;
    value.brush = &Shared()->screenBrush;
    NewControl(List(), 'b', "Set time");
    ControlDescription& lines = NewControl(List(), 'l');
    lines.brush = &Shared()->listBrush;
    lines.textColour = &kListText;
    ASSERT_TRUE(Build());
    auto it = List().begin();
    QWidget* label = (it++)->window;
    auto* button = qobject_cast<QPushButton*>((it++)->window);
    auto* list = qobject_cast<QListWidget*>((it++)->window);

    // The palette already holds the described colours after the build, without the window having
    // been shown by this test.
    EXPECT_EQ(label->palette().color(QPalette::WindowText), kNormalText);
    EXPECT_EQ(list->palette().color(QPalette::Base), kListBackground);
    EXPECT_EQ(list->palette().color(QPalette::Text), kListText);

    button->click();
    ASSERT_EQ(commands.size(), 1u);
    // The button has no identifier of its own and is the second entry, hence 60001.
    EXPECT_EQ(commands[0].id, 60001);
    EXPECT_EQ(commands[0].notification, platform::kNotifyClicked);

    EXPECT_FALSE(SetTextIfChanged(label, "12"));
    EXPECT_TRUE(SetTextIfChanged(label, "13"));
    EXPECT_EQ(ControlText(label), "13");
    // The label stores "\n" where the caller passes "\r\n". Repeating the same text must still
    // count as unchanged, so the comparison has to allow for this difference; without that every
    // refresh would set the text again.
    EXPECT_TRUE(SetTextIfChanged(label, "QarnIdentify\r\nVersion 3.9"));
    EXPECT_EQ(qobject_cast<QLabel*>(label)->text(), "QarnIdentify\nVersion 3.9");
    EXPECT_FALSE(SetTextIfChanged(label, "QarnIdentify\r\nVersion 3.9"));
    EXPECT_TRUE(SetTextIfChanged(label, "13"));
    // The alarm colour shows once the label is repainted in alarm, and goes with the alarm.
    gammaAlarm = true;
    // The text is the same, so only force gets past the comparison and lets the label pick up the
    // alarm colour.
    EXPECT_TRUE(SetTextIfChanged(label, "13", true));
    EXPECT_EQ(label->palette().color(QPalette::WindowText), kAlarmText);
    gammaAlarm = false;
    SetTextIfChanged(label, "13", true);
    EXPECT_EQ(label->palette().color(QPalette::WindowText), kNormalText);

    // A control-colour message for a label that was never in the list has to be refused, so that a
    // dispatcher can leave it to others.
    platform::Message foreign{.kind = platform::MessageKind::ControlColour};
    platform::ControlColours answer;
    QLabel stranger;
    foreign.control = &stranger;
    foreign.colours = &answer;
    EXPECT_FALSE(controls.ControlColour(foreign));

    // The list box is still empty here, which also gives -1.
    EXPECT_EQ(SelectedListLine(list), -1);
    list->addItems({"Sound & Vibro", "", "Power"});
    list->setCurrentRow(2);
    EXPECT_EQ(SelectedListLine(list), 2);
    list->setCurrentRow(1);
    EXPECT_EQ(SelectedListLine(list), -1);  // an empty line counts as none
    // A widget that is not a list box is answered with -1 as well, so callers need no type check
    // first.
    EXPECT_EQ(SelectedListLine(label), -1);
}

// A search-like screen: what the builder makes of a typical control list.
void BuildSampleScreen(ControlList& list, const bool& gammaAlarm) {
    // Requires the shared objects to exist; the descriptions keep pointers into them after this
    // function returns.
    const SharedObjects& shared = *Shared();
    auto add = [&](char kind, const QString& text, int font,
                   char align = 'l') -> ControlDescription& {
        ControlDescription& d = NewControl(list, kind, text);
        d.font = SharedFont(font);
        d.align = align;
        d.textColour = &kNormalText;
        d.brush = &shared.screenBrush;
        return d;
    };
    add('s', LoadString(0, 40137), kFont20Heavy, 'c');
    ControlDescription& value = add('s', "1234", kFont48Bold, 'c');
    value.id = kGammaValueLabel;
    // Captures the caller's variable by reference, so the label sees later changes. That variable
    // has to outlive the list.
    value.alarm = [&gammaAlarm] { return gammaAlarm; };
    add('s', LoadString(0, 40139) + "   12%", kFont16Bold, 'c');
    // An 's' entry with a painter becomes a graph control. Its rectangle is 220 by 50 pixels.
    ControlDescription& graph = NewControl(list, 's');
    graph.left = 10;
    graph.right = 230;
    graph.top = 138;
    graph.bottom = 188;
    graph.brush = &shared.graphBrush;
    graph.paint = [](QPainter& p, QWidget& control) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 255, 0));
        const int bars = 40;
        // 220 / 40 = 5 pixels for each bar, drawn 4 wide with a gap of 1.
        const int w = control.width() / bars;
        for (int i = 0; i < bars; ++i) {
            // Gives varied but repeatable heights from 4 to 44, which stay inside the 50 pixels of
            // the control: bar 0 is 4 high, bar 1 is 4 + 37 = 41.
            const int h = 4 + (i * 37 % 41);
            p.drawRect(i * w + 1, control.height() - h, w - 1, h);
        }
    };
    ControlDescription& options = NewControl(list, 'l');
    options.left = 10;
    options.right = 230;
    options.top = 196;
    options.bottom = 262;
    options.font = SharedFont(kFont14Regular);
    options.brush = &shared.listBrush;
    options.textColour = &kListText;
}

TEST_F(ScreenFixture, RenderedScreenGeometryAndColours) {
    BuildSampleScreen(List(), gammaAlarm);
    ASSERT_TRUE(Build());
    auto* list = qobject_cast<QListWidget*>(List().back().window);
    // The items are added after the build because the list box widget does not exist before it.
    list->addItems(
        {LoadString(0, 40179), LoadString(0, 40183), LoadString(0, 40184), LoadString(0, 40251)});
    list->setCurrentRow(1);
    state::ProgramState program;
    program.instrumentKind = state::kKindGammaNeutron;
    program.settings.programMode = 9;
    ApplyMenuBar(&window, MenuAndModeKeys(MenuBarStateFor(program, 9),
                                          SearchPopup(MenuBarStateFor(program, 9))));
    window.MenuBar()->SetStatusIcon(QARN_ICON_OWNER_GNSS, QARN_ICON_FIX);
    window.MenuBar()->SetStatusIcon(QARN_ICON_OWNER_TRANSFER, QARN_ICON_TRANSFER_OK);
    // The alarm goes on after the build, so the label was coloured without it; the forced text set
    // below is what turns it red before the grab.
    gammaAlarm = true;
    SetTextIfChanged(controls.ById(kGammaValueLabel), "1234", true);
    window.show();
    // Lets the pending show and layout events run before the window is grabbed.
    QApplication::processEvents();

    const QPixmap shot = window.grab();
    const qreal zoom = shot.devicePixelRatio();
    // The grab is in device pixels: with a zoom of 2 the 240 by 294 window gives an image of 480
    // by 588.
    EXPECT_EQ(shot.size(), (QSizeF(240, 294) * zoom).toSize());
    const QImage image = shot.toImage();
    auto at = [&](int x, int y) { return QColor(image.pixel(int(x * zoom), int(y * zoom))); };
    // Scans a rectangle given in handheld pixels. QRect's right and bottom are inclusive, so 1 is
    // added before scaling: a bottom of 49 at zoom 1.5 ends the scan before row 75, and no device
    // row is lost.
    auto countIn = [&](const QRect& r, auto match) {
        int n = 0;
        for (int y = int(r.top() * zoom); y < int((r.bottom() + 1) * zoom); ++y)
            for (int x = int(r.left() * zoom); x < int((r.right() + 1) * zoom); ++x)
                n += match(QColor(image.pixel(x, y)));
        return n;
    };
    // Smoothed glyph edges blend with the background, so text is matched within 40 per channel
    // instead of exactly. The inner lambda copies the colour because the parameter is gone once it
    // is returned.
    auto near = [](QColor want) {
        return [want](QColor c) {
            return std::abs(c.red() - want.red()) < 40 && std::abs(c.green() - want.green()) < 40 &&
                   std::abs(c.blue() - want.blue()) < 40;
        };
    };

    auto it = List().begin();
    const QRect title = (it++)->window->geometry();
    const QRect value = (it++)->window->geometry();
    const QRect unit = (it++)->window->geometry();
    const QRect graph = (it++)->window->geometry();
    EXPECT_EQ(title.top(), 0);
    // bottom() is the last row inside the control, so 1 leads to the first row below it and 5 is
    // the gap.
    EXPECT_EQ(value.top(), title.bottom() + 1 + 5);
    EXPECT_EQ(unit.top(), value.bottom() + 1 + 5);
    EXPECT_EQ(graph, QRect(10, 138, 220, 50));

    EXPECT_EQ(at(2, 2), kScreenBackground);            // screen background
    EXPECT_GT(countIn(title, near(kNormalText)), 20);  // yellow caption
    EXPECT_GT(countIn(value, near(kAlarmText)), 100);  // value in alarm: red
    // No yellow may remain, which shows that the whole value changed colour and not just a part.
    EXPECT_EQ(countIn(value, near(kNormalText)), 0);
    // Two pixels inside the graph's corner. Bar 0 is only 4 pixels high, so this point stays
    // uncovered background.
    EXPECT_EQ(at(12, 140), kGraphBackground);                  // graph background
    // The bars cover about 3900 pixels at zoom 1, so the limit leaves ample room for differences
    // in rendering.
    EXPECT_GT(countIn(graph, near(QColor(0, 255, 0))), 1000);  // painted by the screen
    EXPECT_GT(countIn(QRect(12, 198, 200, 60), near(kListBackground)), 1000);
    EXPECT_GT(countIn(QRect(12, 198, 200, 60), near(kListText)), 20);
    EXPECT_FALSE(window.ScrollBarVisible());
    // The menu bar: MENU and MODE keys, two status icons in the middle.
    EXPECT_NE(at(120, 280), at(4, 270));
    EXPECT_GT(countIn(QRect(0, 270, 80, 22), near(Qt::white)), 20);
    EXPECT_GT(countIn(QRect(100, 270, 40, 22), near(QColor(0, 160, 0))), 5);

    // Without the variable nothing is written to disk and the test ends with the pixel checks.
    const QString folder = qEnvironmentVariable("QARN_SCREENSHOT_DIR");
    if (!folder.isEmpty()) {
        QDir().mkpath(folder);
        const QString path = QDir(folder).filePath(QStringLiteral("screen-zoom%1.png").arg(zoom));
        EXPECT_TRUE(shot.save(path)) << path.toStdString();
        // And a popup of the MODE key as the user sees it.
        window.MenuBar()->PressKey(1);
        QApplication::processEvents();
        // The popup may be absent, in which case its screenshot is skipped. value(4) yields null
        // instead of failing when there are fewer than five actions.
        if (QMenu* popup = window.MenuBar()->OpenPopup()) {
            popup->setActiveAction(popup->actions().value(4));
            const QString popupPath =
                QDir(folder).filePath(QStringLiteral("mode-popup-zoom%1.png").arg(zoom));
            EXPECT_TRUE(popup->grab().save(popupPath));
        }
    }
}

// A settings screen: labels, choices, an edit with its spin, a button.
TEST_F(ScreenFixture, RenderedSettingsScreen) {
    const SharedObjects& shared = *Shared();
    // Text number 0 stands for no text. Labels get yellow on the screen's background, the other
    // kinds the list colours.
    auto add = [&](char kind, int textId, char align = 'l') -> ControlDescription& {
        ControlDescription& d = NewControl(List(), kind, textId ? LoadString(0, textId) : "");
        d.font = SharedFont(kind == 's' ? kFont16Bold : kFont14Bold);
        d.align = align;
        d.textColour = kind == 's' ? &kNormalText : &kListText;
        d.brush = kind == 's' ? &shared.screenBrush : &shared.listBrush;
        return d;
    };
    add('s', 40246, 'c');
    for (int id : {40247, 40248, 40249})
        add('r', id);
    // The fourth one-line row after the title, together with the three radio buttons. The row top
    // below counts on this: the title's height plus 5, then four times a line plus 5, so another
    // choice here means changing that factor.
    add('c', 40354);
    // A label and its edit side by side, in the row below the choices.
    const int rowTop = TextHeight(LoadString(0, 40246), *SharedFont(kFont16Bold), 240, 'c') + 5 +
                       4 * (TextHeight("x", *SharedFont(kFont14Bold), 240, 'l') + 5);
    ControlDescription& label = add('s', 40252);
    label.font = SharedFont(kFont14Bold);
    label.left = 4;
    label.right = 160;
    // Equal top and bottom leave the height to the text, while left and right still fix the width
    // at 156. The 3 pixels lower the label against the edit beside it.
    label.top = label.bottom = rowTop + 3;
    ControlDescription& interval = add('e', 0);
    interval.text = "10";
    interval.left = 164;
    interval.right = 236;
    interval.top = rowTop;
    interval.bottom = rowTop + 22;
    // Has to come directly after the edit, which it takes as its buddy.
    NewControl(List(), 'p').extra = 99;
    add('b', 40254, 'c').font = SharedFont(kFont16Bold);
    add('s', 40250, 'c').font = SharedFont(kFont14Regular);
    ASSERT_TRUE(Build());
    // The checked state is not part of a description, so it is set on the widget after the build.
    qobject_cast<QRadioButton*>(std::next(List().begin(), 1)->window)->setChecked(true);
    state::ProgramState program;
    ApplyMenuBar(&window, OkCancelKeys(MenuBarStateFor(program, 33)));
    window.show();
    QApplication::processEvents();

    const QPixmap shot = window.grab();
    const qreal zoom = shot.devicePixelRatio();
    const QImage image = shot.toImage();
    const QRect english = std::next(List().begin(), 1)->window->geometry();
    // Counts one sample for each handheld pixel, whatever the zoom, so the limit below can be
    // compared with the control's own area: at 240 by 20 more than 2400 of 4800 samples must be
    // the list background.
    int lightBlue = 0;
    for (int y = english.top(); y <= english.bottom(); ++y)
        for (int x = english.left(); x <= english.right(); ++x)
            lightBlue += QColor(image.pixel(int(x * zoom), int(y * zoom))) == kListBackground;
    EXPECT_GT(lightBlue, english.width() * english.height() / 2);
    // The note wraps inside the screen, centred under the button.
    const QRect note = List().back().window->geometry();
    EXPECT_GT(note.height(), TextHeight("x", *SharedFont(kFont14Regular), 240, 'c'));
    EXPECT_LE(note.bottom(), platform::kClientHeight);
    EXPECT_FALSE(window.ScrollBarVisible());

    const QString folder = qEnvironmentVariable("QARN_SCREENSHOT_DIR");
    if (!folder.isEmpty()) {
        EXPECT_TRUE(
            shot.save(QDir(folder).filePath(QStringLiteral("settings-zoom%1.png").arg(zoom))));
    }
}

}  // namespace

}  // namespace qarn::kit

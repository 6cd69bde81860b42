// The form builder and the form's controls: element descriptions become nodes
// and widgets, and what the user enters is written back into the request.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "browser/action_menu.h"
#include "browser/browser_window.h"
#include "browser/fill_rules.h"
#include "browser/form_builder.h"
#include "browser/form_view.h"
#include "platform/gui/test_app.h"
#include "tests/peers/peer_process.h"

namespace qarn::browser {

namespace {

// A fixed time passed to EncodeRequest, so that requests do not depend on the clock.
constexpr char kTime[] = "2026-06-22T10:00:00+03:00";

TypedValue String(const std::string& text) {
    return {TypedValue::Type::String, text};
}

// Without a fourth argument the element has no value at all, which fails a check box or a hidden
// field. That differs from TypedValue{}, which is present but Unset and is accepted.
FormElement Element(const std::string& type, const std::string& name, const std::string& title,
                    std::optional<TypedValue> value = std::nullopt) {
    FormElement element;
    element.type = type;
    element.name = name;
    element.title = title;
    element.value = std::move(value);
    return element;
}

// The capital in "Button" also exercises the lowering of the type. The builder takes the method
// from buttonValue; the value set here plays no part in the button's node.
FormElement Button(const std::string& title, const std::string& method) {
    FormElement element = Element("Button", "b", title, String(method));
    element.buttonValue = method;
    return element;
}

// A value is supplied because the builder refuses an edit box without one. The filter matters only
// when requiredInfo contains "identify", where leaving it out makes the build fail.
FormElement Edit(const std::string& name, const std::string& requiredInfo,
                 std::optional<std::string> filter = std::nullopt) {
    FormElement element = Element("edit box", name, "Title of " + name, String(""));
    element.requiredInfo = requiredInfo;
    element.filter = std::move(filter);
    return element;
}

// Runs the path from elements to request on real parts: Build fills the store, LayOut turns its
// nodes into controls, the tests operate those controls, and SentForm encodes store and view
// together. Tests that build a second form reset the store first, since Build does not.
class FormTest : public ::testing::Test {
  protected:
    // Has to happen before the first test object exists: the canvas is a QWidget member,
    // constructed before SetUp runs, and Qt needs its application object before any widget.
    static void SetUpTestSuite() { platform::TestApp(); }

    // The font is set before any layout, because the geometry tests compute their expected sizes
    // from canvas.font().
    void SetUp() override {
        ASSERT_TRUE(store.Create((folder / "MyHeap.dat").string()));
        canvas.setFont(BrowserFont());
        canvas.resize(227, 268);
    }

    // Only multiSelection is overwritten. Menu flags and methods in `state` carry over from an
    // earlier Build in the same test, which the test of the report method relies on.
    bool Build(const std::vector<FormElement>& elements, bool multi = false) {
        state.multiSelection = multi;
        return BuildForm(store, elements, state);
    }

    // Kind and name of every node of the form list, with the kinds and names
    // of its children in brackets.
    std::string Nodes() {
        // A check box, for example, reads "103:urgent[1:value 1:title]". Only one level of
        // children is followed, so the items of a combo box appear as "10:place" without their own
        // value and title. Failed reads use EXPECT because the ASSERT macros cannot return from a
        // function that yields a string.
        std::string out;
        for (int32_t at = store.ListHead(); at != kNoOffset;) {
            NodeRecord node;
            EXPECT_TRUE(store.ReadNode(at, node));
            out += (out.empty() ? "" : " ") + Describe(node);
            if (HasChildList(node.kind)) {
                std::string children;
                // For kinds with a child list, the record's value is the offset of the first
                // child, and the children are chained through `next` like the form list itself.
                for (int32_t child = node.value; child != kNoOffset;) {
                    NodeRecord c;
                    EXPECT_TRUE(store.ReadNode(child, c));
                    children += (children.empty() ? "" : " ") + Describe(c);
                    child = c.next;
                }
                out += "[" + children + "]";
            }
            at = node.next;
        }
        return out;
    }

    // Gives "kind:name", and for an edit box also the input kind, so "108:p/2" is an edit box
    // named p that asks for an image.
    std::string Describe(const NodeRecord& node) {
        std::string name;
        store.ReadString(node.name, name);
        std::string out = std::to_string(node.kind) + ":" + name;
        if (node.kind == kNodeEditBox) {
            out += "/" + std::to_string(node.inputKind);
        }
        return out;
    }

    // Must follow Build and precede any use of Control. Layout alone is not enough, as the widgets
    // depend on the area shown; 0 to 268 is the height given to the canvas.
    int LayOut() {
        const int height = view.Layout(store, state, 240);
        view.ShowArea(0, 268);
        return height;
    }

    // The index counts form nodes, not elements: a combo box takes three places (label, list,
    // arrows), an edit box two (label, field), and a hidden field one although it has no widget.
    // The result is null both for a widget of another class and for an entry without a widget, so
    // tests can use it to check either.
    template <typename Widget>
    Widget* Control(size_t index) {
        EXPECT_LT(index, view.Controls().size());
        return qobject_cast<Widget*>(view.Controls()[index].widget);
    }

    const FormControl& ControlAt(size_t index) { return view.Controls()[index]; }

    // The form's argument as Python reads the request, as JSON.
    std::string SentForm() {
        std::string text;
        EXPECT_TRUE(EncodeRequest(store, {"Form.Send", "S-1", true}, &view, kTime, text));
        const std::string json = XmlRpcAsJson(text, folder / "request.xml");
        // The search text is 7 characters long, hence the start at arg + 7. The length of size -
        // arg - 10 leaves out those 7 and the last 3 characters, which close what surrounds the
        // argument. If the argument is not found, the whole JSON is returned, so that a failing
        // comparison shows it.
        const size_t arg = json.find("\"arg\": ");
        return arg == std::string::npos ? json : json.substr(arg + 7, json.size() - arg - 10);
    }

    // The order of the members matters: `view` is initialised from `folder` and `canvas`, so they
    // come before it, and as the last member it is destroyed before the canvas and the list its
    // click handler writes to.
    ScratchFolder folder;
    NodeStore store;
    FormState state;
    QWidget canvas;
    std::vector<std::string> clicked;
    FormView view{&canvas, folder / "file.tmp",
                  FormView::Events{.buttonClicked = [this](const FormControl& button) {
                      clicked.push_back(button.method);
                  }}};
};

// Each case builds a form of one element and compares the node listing. In the combo case the
// second item has an integer value, yet both items read "10:place", since the listing does not go
// into them.
TEST_F(FormTest, ElementsBecomeNodesInFormOrder) {
    FormElement combo = Element("Combo Box", "place", "Place");
    combo.items = {{"Out", String("out")}, {"Two", TypedValue{TypedValue::Type::Int, "2"}}};
    FormElement check = Element("check box", "urgent", "Urgent", String("yes"));
    FormElement radio = Button("Radio", "Form.Radio");
    // "Radio Button" contains "button", so it becomes the same kind of node, 102, as a plain
    // button.
    radio.type = "Radio Button";
    const struct {
        FormElement element;
        std::string nodes;
    } cases[] = {
        {Element("hidden", "id", "", TypedValue{TypedValue::Type::Int, "17"}), "100:id[2:value]"},
        // A value typed neither string, int nor double leaves the value leaf out.
        {Element("Hidden", "flag", "", TypedValue{}), "100:flag[]"},
        {Element("Static Text", "t", "Text"), "101:t"},
        {Button("Go", "Form.Go"), "102:b"},
        {radio, "102:b"},
        {check, "103:urgent[1:value 1:title]"},
        {combo, "101:place 105:place[10:place 10:place] 109:place"},
        {Edit("n", "text"), "101:n 108:n/1[1:value 1:title 1:text]"},
        {Edit("p", "image"), "101:p 108:p/2[1:value 1:title 10:image]"},
        {Edit("f", "file"), "101:f 108:f/3[1:value 1:title 10:file]"},
        {Edit("m", "measure"), "101:m 108:m/4[1:value 1:title 1:measure]"},
        {Edit("s", "spectrum"), "101:s 108:s/5[1:value 1:title 10:spectrum]"},
        {Edit("i", "identify", "nuclear"), "101:i 108:i/6[1:value 1:title 10:identify]"},
        // The last word found decides the kind.
        {Edit("x", "text or image"), "101:x 108:x/2[1:value 1:title 10:text or image]"},
        {Edit("z", "nothing known"), "101:z 108:z/0[1:value 1:title]"},
        {Element("list box", "l", "L"), ""},
        {Element("picture", "p", "P"), ""},
        {Element("slider", "s", "S"), ""},
    };
    // Both the store and the state are emptied for every case, so that neither nodes nor methods
    // of one case reach the next. An empty listing with a successful Build means that the type was
    // accepted but produces nothing.
    for (const auto& c : cases) {
        ASSERT_TRUE(store.Reset());
        state = {};
        ASSERT_TRUE(Build({c.element})) << c.nodes;
        EXPECT_EQ(Nodes(), c.nodes) << *c.element.type;
    }
}

// Takes away one needed member at a time. The good text in front of each broken element shows that
// one bad element fails the form as a whole; as building runs backwards, the broken one is met
// first.
TEST_F(FormTest, MissingMembersFailTheWholeForm) {
    FormElement noType = Element("static text", "t", "T");
    noType.type.reset();
    FormElement noTitle = Element("static text", "t", "T");
    noTitle.title.reset();
    FormElement noMethod = Button("Go", "Form.Go");
    noMethod.buttonValue.reset();
    FormElement noValue = Element("check box", "c", "C");
    FormElement noInfo = Edit("e", "text");
    noInfo.requiredInfo.reset();
    // The same call with "text" would succeed: only an edit box that asks for "identify" needs the
    // filter that is left out here.
    FormElement noFilter = Edit("e", "identify");
    FormElement itemWithoutTitle = Element("combo box", "c", "C");
    itemWithoutTitle.items = {{std::nullopt, String("v")}};
    FormElement hiddenWithoutValue = Element("hidden", "h", "");
    // A type that also names a control needs what the control needs.
    FormElement hiddenComboWithoutName = Element("hidden combo box", "c", "C", String("v"));
    // The exemption from name and title holds for a purely hidden element. "hidden combo box" also
    // matches a control, so taking both away must fail.
    hiddenComboWithoutName.name.reset();
    hiddenComboWithoutName.title.reset();
    for (const FormElement& broken :
         {noType, noTitle, noMethod, noValue, noInfo, noFilter, itemWithoutTitle,
          hiddenWithoutValue, hiddenComboWithoutName}) {
        ASSERT_TRUE(store.Reset());
        EXPECT_FALSE(Build({Element("static text", "ok", "fine"), broken}));
    }
}

// The spectrum field brings the file flag along with its own, so the sum is 64 + 32 + 4 + 16 + 1 =
// 117 although no field asks for a file. Two report buttons show that form order decides, not
// build order.
TEST_F(FormTest, MenuFlagsAndTheFirstReportAndHelpMethods) {
    ASSERT_TRUE(Build({Button("First report", "Sentravix.Report1"), Edit("s", "spectrum"),
                       Button("Second report", "Sentravix.Report2"),
                       Button("Help", "Sentravix.Help"), Edit("m", "measure")}));
    EXPECT_EQ(state.menuFlags,
              kMenuReport | kMenuHelp | kMenuSpectrum | kMenuFile | kMenuMeasurement);
    EXPECT_EQ(state.reportMethod, "Sentravix.Report1");
    EXPECT_EQ(state.helpMethod, "Sentravix.Help");
    // A later form keeps the methods named since the login.
    ASSERT_TRUE(store.Reset());
    // This second Build makes a new builder, which finds reportMethod already filled and leaves it
    // alone, although "Other.Report" matches too.
    ASSERT_TRUE(Build({Button("Other", "Other.Report")}));
    EXPECT_EQ(state.reportMethod, "Sentravix.Report1");
}

// Sixty letters without a space leave no place to break between words, so the wrapping has to cut
// inside one. The expected positions are computed from font metrics rather than written as fixed
// numbers, because the line height depends on the font in use.
TEST_F(FormTest, ControlsStandOneBelowTheOtherAndLongTitlesBreakInsideWords) {
    const std::string longTitle(60, 'W');
    FormElement combo = Element("combo box", "c", "Choose");
    combo.items = {{"Red", String("r")}, {"Green", String("g")}, {"Blue", String("b")}};
    ASSERT_TRUE(Build({Element("static text", "t", longTitle), Button("Press", "Form.Press"),
                       Element("check box", "k", "Tick", String("1")), combo, Edit("e", "text"),
                       Element("hidden", "h", "", String("1"))}));
    const int height = LayOut();
    const QFontMetrics metrics(canvas.font());
    const int line = metrics.height();
    const QStringList lines = WrapByWidth(QString::fromStdString(longTitle), canvas.font(), 214);
    ASSERT_GT(lines.size(), 1);
    for (const QString& piece : lines) {
        EXPECT_LE(metrics.horizontalAdvance(piece), 214);
    }
    // Joining the pieces gives back the title, so wrapping neither drops characters nor adds any.
    EXPECT_EQ(lines.join(""), QString::fromStdString(longTitle));

    auto* label = Control<QLabel>(0);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->geometry(), QRect(5, 10, 215, static_cast<int>(lines.size()) * line));
    EXPECT_EQ(label->text(), lines.join("\n"));
    auto* button = Control<QPushButton>(1);
    ASSERT_NE(button, nullptr);
    // QRect::bottom() is top + height - 1, so bottom + 11 leaves a gap of 10. A label at y 10 with
    // a height of 30 has its bottom at 39, and the button then starts at 50.
    EXPECT_EQ(button->geometry(), QRect(5, label->geometry().bottom() + 11, 215, line));
    // hasFocus() needs an active window, and this canvas is never shown. focusWidget() still names
    // the child that was given the focus, so either answer is accepted.
    EXPECT_TRUE(canvas.focusWidget() == button || button->hasFocus());
    auto* box = Control<QCheckBox>(2);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->geometry().top(), button->geometry().bottom() + 11);
    auto* list = Control<QComboBox>(4);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count(), 3);
    EXPECT_EQ(list->currentIndex(), 0);
    EXPECT_EQ(list->width(), 200);
    // Fields are 1.2 times as high as the text, in whole numbers: a text height of 16 gives 192 /
    // 10 = 19.
    const int fieldHeight = metrics.size(0, "000").height() * 12 / 10;
    EXPECT_EQ(list->height(), fieldHeight);
    // The arrows stand directly to the right of the list: 5 + 200 = 205, and 200 + 15 fills the
    // common width of 215.
    EXPECT_EQ(ControlAt(5).widget->geometry(), QRect(205, list->y(), 15, fieldHeight));
    auto* edit = Control<QLineEdit>(7);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->height(), fieldHeight);
    // The hidden field has no control and leaves its gap.
    EXPECT_EQ(height, edit->geometry().bottom() + 1 + 10 + 10);
    // Identifiers count every node.
    EXPECT_EQ(ControlAt(7).id, 60007);
    EXPECT_EQ(ControlAt(8).id, 60008);
    // The arrows step the list, wrapping around.
    const auto arrows = ControlAt(5).widget->findChildren<QAbstractButton*>();
    // The name is checked before the clicks because the two buttons are told apart only by their
    // order. Up from item 0 wraps to item 2, and down from item 2 wraps back to 0.
    ASSERT_EQ(arrows.size(), 2);
    EXPECT_EQ(arrows[0]->accessibleName(), "Up");
    arrows[0]->click();
    EXPECT_EQ(list->currentIndex(), 2);
    arrows[1]->click();
    EXPECT_EQ(list->currentIndex(), 0);
}

// Checks that an entry's state belongs to the view and not to its widget: a box is ticked,
// scrolled away until its widget is gone, queried, and scrolled back. Entries 0 to 299 are the
// check boxes and 300 is the button.
TEST_F(FormTest, OnlyThePartInViewHasWidgetsAndWhatWasEnteredOutlivesThem) {
    std::vector<FormElement> elements;
    for (int i = 0; i < 300; ++i) {
        elements.push_back(Element("check box", "c" + std::to_string(i), "Tick", String("1")));
    }
    elements.push_back(Button("Last", "Form.Last"));
    ASSERT_TRUE(Build(elements, /*multi=*/true));
    const int height = LayOut();
    const auto shown = [this] {
        return std::count_if(view.Controls().begin(), view.Controls().end(),
                             [](const FormControl& c) { return c.widget != nullptr; });
    };
    // A page in view and a page on either side, and the focused last button.
    EXPECT_LT(shown(), 40);
    EXPECT_NE(ControlAt(300).widget, nullptr);
    Control<QCheckBox>(0)->click();
    // Shows the last 268 units of the form, far enough from the top for the first check box to
    // lose its widget.
    view.ShowArea(height - 268, height);
    EXPECT_EQ(ControlAt(0).widget, nullptr);
    EXPECT_NE(ControlAt(299).widget, nullptr);
    // The query names the node by its offset alone, and must answer while the entry has no widget.
    EXPECT_TRUE(view.IsChecked({.ownOffset = ControlAt(0).node}));
    view.ShowArea(0, 268);
    EXPECT_TRUE(Control<QCheckBox>(0)->isChecked());
    EXPECT_EQ(ControlAt(299).widget, nullptr);
    EXPECT_NE(ControlAt(300).widget, nullptr);  // it has the focus
}

// Fills every kind of input and compares the whole argument as the peer reads it. The static text,
// the unticked box, the unfilled field and the button must be absent, while the hidden fields are
// sent without any action by the user.
TEST_F(FormTest, WhatTheUserEnteredIsWrittenBackIntoTheRequest) {
    // The explicit length fixes the content at three bytes. 01 02 03 is "AQID" in base64, the data
    // expected for the photo below.
    WriteFileBytes(folder / "photo.jpeg", std::string("\x01\x02\x03", 3));
    FormElement combo = Element("combo box", "colour", "Colour");
    combo.items = {{"Red", String("red")}, {"Two", TypedValue{TypedValue::Type::Int, "2"}}};
    ASSERT_TRUE(
        Build({Element("static text", "intro", "Fill in"),
               Element("hidden", "form", "", TypedValue{TypedValue::Type::Int, "7"}),
               Element("hidden", "flag", "", TypedValue{}),
               Element("check box", "agree", "Agree", String("yes")),
               Element("check box", "no", "Not ticked", String("no")), combo, Edit("note", "text"),
               Edit("photo", "image"), Edit("result", "identify", "nuclear"), Edit("empty", "text"),
               Button("Help", "Sentravix.Help")},
              /*multi=*/true));
    LayOut();
    // One entry per node: the hidden fields have none of a control.
    Control<QCheckBox>(3)->setChecked(true);
    // The second item is the one with an integer value, so the request must carry 2 without
    // quotes, which shows that the type survives the way through the store.
    Control<QComboBox>(6)->setCurrentIndex(1);
    Control<QLineEdit>(9)->setText("All fine");
    Control<QLineEdit>(11)->setText((folder / "photo.jpeg").c_str());
    // For an identify field the filter is sent as "name" and the entered text as "value".
    Control<QLineEdit>(13)->setText("Cs-137");
    EXPECT_EQ(SentForm(),
              R"({"form": {"value": 7}, "flag": [], "agree": {"value": "yes", "title": "Agree"}, )"
              R"("colour": {"value": 2, "title": "Two"}, )"
              R"("note": {"value": "", "title": "Title of note", "text": "All fine"}, )"
              R"("photo": {"value": "", "title": "Title of photo", "image": {"name": ")" +
                  (folder / "photo.jpeg").string() +
                  R"(", "content-type": "image/jpeg", "data": {"$base64": "AQID"}}}, )"
                  R"("result": {"value": "", "title": "Title of result", )"
                  R"("identify": {"name": "nuclear", "value": "Cs-137"}}})");
}

// Entry 1 is the field of the edit box without an input node and entry 3 that of the file. Text in
// the first has nowhere to go in the request; the second names a file that does not exist.
TEST_F(FormTest, AnInputWithoutInputNodeOrAnUnreadableFileStopsTheRequest) {
    ASSERT_TRUE(Build({Edit("z", "nothing known"), Edit("f", "file")}));
    LayOut();
    std::string text;
    Control<QLineEdit>(1)->setText("typed");
    EXPECT_FALSE(EncodeRequest(store, {"F", "", true}, &view, kTime, text));
    EXPECT_EQ(view.LastStoreFailure(), StoreFailure::NoInputNode);
    // Without this the first field would still be filled and could stop the encoding before the
    // file is reached.
    Control<QLineEdit>(1)->clear();
    Control<QLineEdit>(3)->setText((folder / "missing.bin").c_str());
    EXPECT_FALSE(EncodeRequest(store, {"F", "", true}, &view, kTime, text));
    EXPECT_EQ(view.LastStoreFailure(), StoreFailure::EncodingFailed);
}

// Runs the same steps in both modes. Entry 0 is the check box, and entries 2 and 4 are the text
// fields behind their labels.
TEST_F(FormTest, SingleSelectionEmptiesTheOtherInputsAndMultiSelectionDoesNot) {
    for (const bool multi : {false, true}) {
        ASSERT_TRUE(store.Reset());
        ASSERT_TRUE(Build(
            {Element("check box", "c", "Tick", String("1")), Edit("a", "text"), Edit("b", "text")},
            multi));
        LayOut();
        auto* box = Control<QCheckBox>(0);
        auto* first = Control<QLineEdit>(2);
        auto* second = Control<QLineEdit>(4);
        box->click();
        // keyClicks sends key events as a user would, where setText would change the text
        // directly. In single selection the first typed text must clear the tick, and the second
        // must empty the first field.
        QTest::keyClicks(first, "one");
        EXPECT_EQ(box->isChecked(), multi) << multi;
        QTest::keyClicks(second, "two");
        EXPECT_EQ(first->text(), multi ? "one" : "") << multi;
        EXPECT_EQ(second->text(), "two");
        // A filler empties the others too, unless in multi-selection mode.
        box->setChecked(true);
        // The form has no field for a file, so the call must leave the tick alone even in single
        // selection: the other inputs are emptied only when something is filled.
        view.FillFile("ignored", kNoOffset);  // no attachment field: nothing happens
        EXPECT_TRUE(box->isChecked());
    }
}

// Goes through the results of Check as one form changes: nothing filled, a file that does not
// exist, then one that does.
TEST_F(FormTest, CheckBeforeSubmitting) {
    ASSERT_TRUE(Build({Element("hidden", "h", "", String("1"))}));
    LayOut();
    EXPECT_EQ(view.Check(nullptr), FormCheck::Passed);  // hidden fields alone are sent

    ASSERT_TRUE(store.Reset());
    ASSERT_TRUE(
        Build({Element("static text", "t", "T"), Edit("p", "image"), Button("Go", "Form.Go")}));
    LayOut();
    EXPECT_EQ(view.Check(nullptr), FormCheck::Empty);
    // With nothing filled the result depends on the argument: null gives Empty, while passing the
    // button's entry lets the form through.
    EXPECT_EQ(view.Check(&ControlAt(3)), FormCheck::Passed);  // the focused button
    Control<QLineEdit>(2)->setText((folder / "none.jpg").c_str());
    EXPECT_EQ(view.Check(nullptr), FormCheck::MissingFile);
    WriteFileBytes(folder / "there.jpg", "x");
    Control<QLineEdit>(2)->setText((folder / "there.jpg").c_str());
    EXPECT_EQ(view.Check(nullptr), FormCheck::Passed);
    // Clicking a button raises its method.
    Control<QPushButton>(3)->click();
    // The click reaches the list through the view's buttonClicked event. Comparing the whole list
    // also shows that it was raised exactly once.
    EXPECT_EQ(clicked, std::vector<std::string>{"Form.Go"});
}

// Multi-selection is on because otherwise each filler would empty the fields filled before it. The
// fields are entries 1 (measure), 3 and 5 (spectrum), 7 (file) and 9 (image); the even entries are
// their labels.
TEST_F(FormTest, FillersChooseTheirField) {
    ASSERT_TRUE(Build({Edit("m", "measure"), Edit("s1", "spectrum"), Edit("s2", "spectrum"),
                       Edit("f", "file"), Edit("p", "image")},
                      /*multi=*/true));
    LayOut();
    const auto text = [this](size_t index) { return Control<QLineEdit>(index)->text(); };
    EXPECT_TRUE(view.FillMeasurement("0.1 uSv/h"));
    EXPECT_EQ(text(1), "0.1 uSv/h");
    // Spectrum: the first empty field, else the remembered one, else the first.
    EXPECT_TRUE(view.FillSpectrum("a.spe", kNoOffset));
    EXPECT_TRUE(view.FillSpectrum("b.spe", kNoOffset));
    EXPECT_EQ(text(3), "a.spe");
    EXPECT_EQ(text(5), "b.spe");
    // Both spectrum fields are full by now, so the remembered one is overwritten. The next call
    // remembers none and falls back to the first, entry 3.
    EXPECT_TRUE(view.FillSpectrum("c.spe", ControlAt(5).node));
    EXPECT_EQ(text(5), "c.spe");
    EXPECT_TRUE(view.FillSpectrum("d.spe", kNoOffset));
    EXPECT_EQ(text(3), "d.spe");
    // A file goes to the remembered field of kind file or spectrum, else the
    // first empty attachment field.
    EXPECT_TRUE(view.FillFile("x.bin", ControlAt(3).node));
    EXPECT_EQ(text(3), "x.bin");
    // The remembered entry 1 is a measurement field and so not fit for a file. Both spectrum
    // fields are full, which leaves entry 7 as the first empty attachment field.
    EXPECT_TRUE(view.FillFile("y.bin", ControlAt(1).node));
    EXPECT_EQ(text(7), "y.bin");
    EXPECT_TRUE(view.FillPhoto("z.jpg", kNoOffset));
    EXPECT_EQ(text(9), "z.jpg");

    // Without multi-selection a filler empties every other input.
    ASSERT_TRUE(store.Reset());
    ASSERT_TRUE(Build({Edit("m", "measure"), Edit("t", "text")}));
    LayOut();
    Control<QLineEdit>(3)->setText("typed");
    EXPECT_TRUE(view.FillMeasurement("0.2 uSv/h"));
    EXPECT_EQ(text(1), "0.2 uSv/h");
    EXPECT_EQ(text(3), "");
    // The form has no spectrum field, so the filler must report that it placed nothing.
    EXPECT_FALSE(view.FillSpectrum("s.spe", kNoOffset));
}

// The sample has an empty nuclear part and a single character after not_category, so both count as
// empty. The cases then show how the choice passes over empty parts: with the filters "nuclear"
// and "medical", the medical field is filled although nuclear comes first in rank.
TEST(FillRules, IdentificationCategoriesGoWhereTheFiltersSay) {
    const std::u16string result =
        u"medical Tc-99m###nuclear ###industrial Cs-137, Co-60###normal K-40###not_category X###";
    const CategoryParts parts = ParseCategories(result);
    EXPECT_EQ(parts.medical, u"Tc-99m");
    EXPECT_EQ(parts.nuclear, u"");
    EXPECT_EQ(parts.industrial, u"Cs-137, Co-60");
    EXPECT_EQ(parts.notCategory, u"");  // one character counts as empty
    const struct {
        std::vector<std::string> filters;
        std::optional<size_t> field;
        std::u16string text;
    } cases[] = {
        {{"nuclear", "any_category"}, 1, u"Tc-99m, Cs-137, Co-60, K-40"},
        {{"nuclear"}, std::nullopt, u""},  // an empty nuclear part fills nothing
        {{"nuclear", "medical"}, 1, u"Tc-99m"},
        {{"industrial", "normal"}, 0, u"Cs-137, Co-60"},
        {{"normal"}, 0, u"K-40"},
        {{}, std::nullopt, u""},
    };
    for (const auto& c : cases) {
        const auto fill = ChooseIdentifyFill(c.filters, parts);
        // Must be an ASSERT: *c.field below may be read only when both sides hold a value.
        ASSERT_EQ(fill.has_value(), c.field.has_value());
        if (fill) {
            EXPECT_EQ(fill->field, *c.field);
            EXPECT_EQ(fill->text, c.text);
        }
    }
    // The counterpart of the case above that fills nothing: the same filter is filled once the
    // nuclear part has text.
    EXPECT_EQ(ChooseIdentifyFill({"nuclear"}, ParseCategories(u"nuclear Pu-239###"))->text,
              u"Pu-239");
}

// The dot in the folder ".local" must not count, as only the file's own name is searched.
// "a.tar.gz" shows that the first dot decides, a plain file gets one fixed type whatever its
// ending, and a name without a dot leaves nothing after the slash.
TEST(FillRules, ContentTypesOfAttachments) {
    EXPECT_EQ(AttachmentContentType(kInputImage, "/home/u/.local/IMAG0001.jpg"), "image/jpg");
    EXPECT_EQ(AttachmentContentType(kInputSpectrum, "/data/Spectrum.spe"), "spectrum/spe");
    EXPECT_EQ(AttachmentContentType(kInputSpectrum, "/data/a.tar.gz"), "spectrum/tar.gz");
    EXPECT_EQ(AttachmentContentType(kInputFile, "/data/notes.txt"), "application/ocet-stream");
    EXPECT_EQ(AttachmentContentType(kInputImage, "/data/noext"), "image/");
}

// Each popup is flattened to a list of texts, with "-" for a separator and a mark on greyed items,
// so that order, grouping and state are compared at once.
TEST(ActionMenu, ItemsFollowTheFlagsInTheirOrderInEveryLanguage) {
    const auto items = [](const platform::MenuBarModel& model) {
        QStringList texts;
        for (const platform::MenuItem& item : model.keys[1].popup) {
            texts << (item.separator ? "-" : item.text + (item.greyed ? " (greyed)" : ""));
        }
        return texts;
    };
    EXPECT_EQ(items(BrowserMenuBar(0, false, 0)),
              (QStringList{"Update", "-", "Login", "-", "Exit"}));
    // 0x1FF is 511, the sum of all nine menu flags from 1 to 256. The second argument is false
    // here and greys the photo item; the call below passes true, and the item is available.
    const platform::MenuBarModel all = BrowserMenuBar(0x1FF, false, 0);
    EXPECT_EQ(items(all),
              (QStringList{"Back", "Update", "Home", "-", "Measurement", "Spectrum", "Identify",
                           "Get photo... (greyed)", "Get file...", "-", "Call adviser",
                           "Create report", "-", "Login", "-", "Exit"}));
    EXPECT_EQ(all.keys[0].text, "OK");
    EXPECT_FALSE(all.keys[0].dropDown);
    EXPECT_EQ(all.keys[1].text, "ACTION");
    EXPECT_TRUE(all.keys[1].dropDown);
    EXPECT_EQ(
        items(BrowserMenuBar(kMenuReport | kMenuPhoto, true, 0)),
        (QStringList{"Update", "-", "Get photo...", "-", "Create report", "Login", "-", "Exit"}));
    // The third argument picks the language of the texts: 0 gives English, 1000 Russian and 2000
    // Polish.
    const platform::MenuBarModel russian = BrowserMenuBar(kMenuBack, false, 1000);
    EXPECT_EQ(russian.keys[1].text, QString::fromUtf8("ДЕЙСТВИЯ"));
    EXPECT_EQ(items(russian).back(), QString::fromUtf8("Выход"));
    const platform::MenuBarModel polish = BrowserMenuBar(kMenuBack, false, 2000);
    EXPECT_EQ(polish.keys[1].text, QString::fromUtf8("DZIAŁANIA"));
    EXPECT_EQ(items(polish).front(), "Wstecz");
}

}  // namespace

}  // namespace qarn::browser

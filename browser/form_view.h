#pragma once

// The controls of the laid-out form, one below the other on a canvas, full
// width. The nodes stay in the store; the controls are kept beside it, by
// node, with their places and what the user entered, and widgets are made only
// for the part of the form in view (and a page around it), so that a form of
// thousands of elements costs no more widgets than one screen of it. What the
// user entered is read from the controls when the request is written.

#include <QRect>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "browser/form_state.h"
#include "browser/node_store.h"
#include "browser/request_writer.h"

class QFont;
class QWidget;

namespace qarn::browser {

// The handheld's layout, in its pixels.
constexpr int kFormTop = 10;
constexpr int kFormLeft = 5;
constexpr int kFormRightMargin = 20;
constexpr int kFormGap = 10;
constexpr int kUpDownWidth = 15;
constexpr int kFirstControlId = 60000;
// Only so much of a title is shown.
constexpr size_t kMaxTitleBytes = 255;

// The title broken into lines by width only: each line holds as many
// characters as fit into `width`, words are not kept together; a line break
// in the text starts a new line.
QStringList WrapByWidth(const QString& text, const QFont& font, int width);

// One node of the laid-out form. Its place and what the user entered are kept
// here; a widget shows it only while it is in view.
struct FormControl {
    int32_t node = kNoOffset;
    uint8_t kind = 0;
    uint8_t inputKind = kInputNone;
    int id = 0;
    QRect rect;                     // in the form, handheld pixels; empty: no control
    QString caption;                // text, button, check box: the wrapped title
    QString title;                  // list, edit box: the title that names it
    QStringList items;              // list: the item titles
    int32_t buddy = kNoOffset;      // up-down control: the node of its list
    int32_t inputNode = kNoOffset;  // edit box: its input node
    std::string filter;             // identify edit box: the filter text
    std::string method;             // button: the method it calls
    // What the user entered.
    bool checked = false;
    int selected = -1;
    QString text;
    QWidget* widget = nullptr;  // while in view
};

enum class FormCheck { Passed, Empty, MissingFile };

// Why storing an edit box's input failed.
enum class StoreFailure { None, NoInputNode, FileTooLarge, EncodingFailed, StoreError };

class FormView : public FormControls {
  public:
    struct Events {
        // A form button was clicked.
        std::function<void(const FormControl&)> buttonClicked;
    };

    // `attachmentFile` is where an attachment's Base64 text is written ("file.tmp").
    FormView(QWidget* canvas, std::filesystem::path attachmentFile, Events events);
    ~FormView() override;
    FormView(const FormView&) = delete;
    FormView& operator=(const FormView&) = delete;

    // Lays out the controls of the store's form list in the canvas's font;
    // stops at the first node that cannot be read. Shows the top of the form
    // and gives the first button the focus. Returns the height the form takes,
    // from the top of the canvas to below its last control.
    int Layout(const NodeStore& store, const FormState& state, int windowWidth);
    // Shows the part of the form from `top` to `bottom`: widgets for the
    // controls there and a page around it, none for the rest (but the one with
    // the focus).
    void ShowArea(int top, int bottom);
    // Destroys every control.
    void Clear();

    const std::vector<FormControl>& Controls() const { return controls_; }
    // The control that is, or holds, `widget`; null when none.
    const FormControl* ControlOf(const QWidget* widget) const;
    const FormControl* ControlOfNode(int32_t node) const;

    // The check before submitting, with `trigger` the focused control (may be null).
    FormCheck Check(const FormControl* trigger) const;

    // The fillers: each puts the text into one edit box and, unless the form
    // is in multi-selection mode, empties every other input. False when the
    // form has no edit box for it. `remembered` is the node of the control
    // that had the focus when the user left the form (-1: none).
    bool FillMeasurement(const QString& text);
    bool FillSpectrum(const QString& path, int32_t remembered);
    bool FillPhoto(const QString& path, int32_t remembered);
    bool FillFile(const QString& path, int32_t remembered);
    bool FillIdentification(const QString& result);

    // Unchecks every check box, deselects every list and empties every edit
    // box but the trigger's (may be null), raising no events.
    void EmptyOthers(const FormControl* trigger);

    // The text of an edit box, as the user typed it or a filler put it.
    QString Text(const FormControl& control) const { return control.text; }
    void SetText(const FormControl& control, const QString& text);

    // FormControls, for the request writer.
    bool IsChecked(const NodeRecord& node) const override;
    int32_t SelectedIndex(const NodeRecord& node) const override;
    EditInput StoreEditInput(NodeStore& store, const NodeRecord& editBox) override;
    // Why the last StoreEditInput failed.
    StoreFailure LastStoreFailure() const { return storeFailure_; }

  private:
    void MakeWidget(size_t index);
    void DropWidget(size_t index);
    void OrderTabs();
    void UserChangedInput(int32_t node, bool filled);
    void Step(int32_t listNode, int step);
    bool FillEdit(const FormControl& control, const QString& text);
    const FormControl* FirstOfKind(uint8_t inputKind, bool emptyOnly) const;
    const FormControl* ByRule(uint8_t inputKind, int32_t remembered) const;
    bool StoreLeaf(NodeStore& store, int32_t leaf, const std::string& text);

    QWidget* canvas_;
    std::filesystem::path attachmentFile_;
    Events events_;
    bool multiSelection_ = false;
    int hiddenFields_ = 0;
    // Set while the browser itself changes controls: those changes raise no events.
    bool eventGuard_ = false;
    std::vector<FormControl> controls_;
    std::unordered_map<int32_t, size_t> byNode_;
    std::unordered_map<const QWidget*, size_t> byWidget_;
    // Indexes of the controls that have a widget, in form order.
    std::vector<size_t> shown_;
    StoreFailure storeFailure_ = StoreFailure::None;
};

}  // namespace qarn::browser

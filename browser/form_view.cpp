/*
 * Lays out a form read from a node store as a list of plain control records, and creates widgets
 * just for the part of the canvas near the visible area. Layout must run first: it turns nodes
 * into records with captions, states and rectangles, after which ShowArea makes and deletes
 * widgets as the view scrolls. The records hold the state, and the widgets copy user changes into
 * them, so checks, filling and storing work for controls that have no widget. Unless multiple
 * selection is on, filling one input empties the others. StoreEditInput finally writes the text of
 * an edit box, or the file it names, back into the store.
 */
#include "browser/form_view.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>
#include <system_error>
#include <tuple>

#include "browser/base64_file.h"
#include "browser/fill_rules.h"
#include "browser/qt_text.h"
#include "browser/store_text.h"

namespace qarn::browser {

namespace {

// A push button whose lines stand left-aligned and centred vertically.
class FormButton : public QPushButton {
  public:
    FormButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
        // Enter in an edit field of the form is no click on a button.
        setAutoDefault(false);
    }

  protected:
    // The style would centre the text, so it is taken out of the option before the button is
    // drawn. The text is then painted separately into the contents rectangle, two pixels in from
    // the left and right.
    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        const QString text = option.text;
        option.text.clear();
        painter.drawControl(QStyle::CE_PushButton, option);
        const QRect area = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
        painter.drawItemText(area.adjusted(2, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter,
                             palette(), isEnabled(), text, QPalette::ButtonText);
    }
};

// The up-down control of a list: two arrow buttons that step its selection,
// wrapping around.
class UpDownArrows : public QWidget {
  public:
    UpDownArrows(QWidget* parent, const std::function<void(int step)>& stepped) : QWidget(parent) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        for (const auto& [arrow, step, name] :
             {std::tuple{Qt::UpArrow, -1, "Up"}, std::tuple{Qt::DownArrow, 1, "Down"}}) {
            auto* button = new QToolButton(this);
            button->setArrowType(arrow);
            button->setFocusPolicy(Qt::NoFocus);
            button->setAutoRepeat(true);
            button->setAccessibleName(QString::fromLatin1(name));
            // With their size hints ignored, the two buttons share whatever height the list beside
            // them has, instead of forcing their own.
            button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
            layout->addWidget(button);
            // Each handler holds its own copy of the callback and its step, so the constructor's
            // reference need not outlive the call.
            QObject::connect(button, &QToolButton::clicked, this,
                             [stepped, step = step] { stepped(step); });
        }
        // Clicking an arrow leaves the focus where it was, and OrderTabs passes over the control
        // for the same reason.
        setFocusPolicy(Qt::NoFocus);
    }
};

// The title is cut to kMaxTitleBytes while still in store encoding, so the limit counts bytes and
// not converted characters.
QString Widened(const std::string& text) {
    return ToQString(
        StoreTextToUtf16(std::string_view(text).substr(0, std::min(text.size(), kMaxTitleBytes))));
}

// The children of a container, in order; stops at a node that does not read.
std::vector<NodeRecord> Children(const NodeStore& store, int32_t first) {
    std::vector<NodeRecord> out;
    // A damaged chain may loop back on itself. No valid chain is longer than the store's node
    // count, so the budget ends the walk in that case.
    int64_t budget = store.MaxNodeCount();
    for (NodeRecord node; first != kNoOffset && budget-- > 0; first = node.next) {
        if (!store.ReadNode(first, node)) {
            break;
        }
        out.push_back(node);
    }
    return out;
}

std::string NameOf(const NodeStore& store, const NodeRecord& node) {
    std::string name;
    store.ReadString(node.name, name);
    return name;
}

}  // namespace

// Breaks between characters, not words. A line takes characters while their summed advances stay
// within the width: at 6 pixels each and a width of 12, "abc" gives "ab" and "c". An empty
// paragraph still yields one empty line, which keeps blank lines in the height.
QStringList WrapByWidth(const QString& text, const QFont& font, int width) {
    const QFontMetrics metrics(font);
    QStringList lines;
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        QString rest = paragraph;
        rest.remove(QLatin1Char('\r'));
        do {
            int fits = 0;
            int used = 0;
            while (fits < rest.size()) {
                const int advance = metrics.horizontalAdvance(rest.at(fits));
                // The first character of a line is accepted even if it is wider than the line.
                // Otherwise nothing would be consumed and the outer loop would not end.
                if (fits > 0 && used + advance > width) {
                    break;
                }
                used += advance;
                ++fits;
            }
            lines.append(rest.left(fits));
            rest = rest.mid(fits);
        } while (!rest.isEmpty());
    }
    return lines;
}

// The canvas becomes the parent of the widgets and must outlive this view, because the destructor
// deletes those widgets through its own pointers.
FormView::FormView(QWidget* canvas, std::filesystem::path attachmentFile, Events events)
    : canvas_(canvas), attachmentFile_(std::move(attachmentFile)), events_(std::move(events)) {}

FormView::~FormView() {
    Clear();
}

// The widgets go first, since shown_ holds indexes into controls_ and their handlers look up
// records by index. Pointers to controls handed out earlier are invalid afterwards.
void FormView::Clear() {
    for (const size_t index : shown_) {
        delete controls_[index].widget;
    }
    controls_.clear();
    byNode_.clear();
    byWidget_.clear();
    shown_.clear();
    hiddenFields_ = 0;
}

// Rebuilds all records from the store's node list and returns the y position below the last
// control, its gap included. Earlier input is lost, because Clear runs first. Apart from the first
// button no widget is made here; ShowArea does that. A node that does not read ends the form at
// that point, and the controls before it remain.
int FormView::Layout(const NodeStore& store, const FormState& state, int windowWidth) {
    Clear();
    multiSelection_ = state.multiSelection;
    const QFont font = canvas_->font();
    const QFontMetrics metrics(font);
    const int lineHeight = metrics.height();
    // One fifth more than the text height: 15 pixels of text give a field of 18. Multiplying
    // before dividing keeps the integer result from being truncated too early.
    const int fieldHeight = metrics.size(0, QStringLiteral("000")).height() * 12 / 10;
    const int width = windowWidth - kFormRightMargin - kFormLeft;
    // Returns the caption with its line breaks and sets the height from the number of lines, so
    // the text and the rectangle made for it agree.
    const auto wrapped = [&](const std::string& title, int textWidth, int& height) {
        const QStringList lines = WrapByWidth(Widened(title), font, textWidth);
        height = static_cast<int>(lines.size()) * lineHeight;
        return lines.join(QLatin1Char('\n'));
    };
    int y = kFormTop;
    int counter = 0;
    std::optional<size_t> firstButton;
    std::optional<size_t> lastList;
    int64_t budget = store.MaxNodeCount();
    for (int32_t offset = store.ListHead(); offset != kNoOffset && budget-- > 0;) {
        NodeRecord node;
        if (!store.ReadNode(offset, node)) {
            break;
        }
        // The next offset is taken before the node is handled, so the cases below are free to
        // leave the switch early.
        offset = node.next;
        FormControl control;
        control.node = node.ownOffset;
        control.kind = node.kind;
        control.inputKind = node.inputKind;
        // Each node that reads uses up a number, even a hidden or unknown one, so the id minus
        // kFirstControlId equals the index in controls_.
        control.id = kFirstControlId + counter++;
        std::string title;
        store.ReadString(node.title, title);
        int height = 0;
        int controlWidth = width;
        switch (node.kind) {
            case kNodeHidden:
                // Hidden fields get no widget, but Check counts each one as filled input.
                ++hiddenFields_;
                break;
            case kNodeStaticText:
                control.caption = wrapped(title, width - 1, height);
                break;
            case kNodeButton:
                control.caption = wrapped(title, width - 7, height);
                store.ReadString(node.value, control.method);
                if (!firstButton) {
                    // The record is appended after the switch, so the current size is the index it
                    // will get. The list case below relies on the same.
                    firstButton = controls_.size();
                }
                break;
            case kNodeCheckBox:
            case kNodeRadioButton:
                control.caption = wrapped(title, width - 25, height);
                break;
            case kNodeListBox:
                height = fieldHeight;
                controlWidth = width - kUpDownWidth;
                control.title = Widened(title);
                // The value of a list leads to its items, and the value of an item to its named
                // leaves. If several leaves are named "title", the last one wins; an item without
                // one still gets an entry, so indexes match the order of the items in the store.
                for (const NodeRecord& item : Children(store, node.value)) {
                    std::string itemTitle;
                    for (const NodeRecord& leaf : Children(store, item.value)) {
                        if (NameOf(store, leaf) == "title") {
                            store.ReadString(leaf.value, itemTitle);
                        }
                    }
                    control.items.append(Widened(itemTitle));
                }
                // A list with items starts on the first one and therefore counts as filled in
                // Check from the beginning. -1 stands for no selection.
                control.selected = control.items.isEmpty() ? -1 : 0;
                lastList = controls_.size();
                break;
            case kNodeEditBox: {
                height = fieldHeight;
                control.title = Widened(title);
                const std::vector<NodeRecord> children = Children(store, node.value);
                if (node.inputKind != kInputNone && !children.empty()) {
                    // The last child is the node that StoreEditInput later fills. For an
                    // identification field its first part holds the filter that FillIdentification
                    // matches results against.
                    const NodeRecord& input = children.back();
                    control.inputNode = input.ownOffset;
                    if (node.inputKind == kInputIdentify) {
                        const std::vector<NodeRecord> parts = Children(store, input.value);
                        if (!parts.empty()) {
                            store.ReadString(parts.front().value, control.filter);
                        }
                    }
                }
                break;
            }
            case kNodeUpDown:
                // Beside its list, in the space the list leaves.
                if (lastList) {
                    const FormControl& list = controls_[*lastList];
                    control.buddy = list.node;
                    // QRect::right() is the last column inside the rectangle: a list at x 10 with
                    // width 100 ends at 109, so the arrows start at 110.
                    control.rect = QRect(list.rect.right() + 1, list.rect.top(), kUpDownWidth,
                                         list.rect.height());
                    // A list takes one up-down control at most; a second one in a row finds no
                    // list and stays without an area.
                    lastList.reset();
                }
                break;
            default:
                break;
        }
        if (node.kind != kNodeUpDown) {
            control.rect =
                height > 0 ? QRect(kFormLeft, y, controlWidth, height) : QRect(kFormLeft, y, 0, 0);
            // A node without height still moves y on by the gap. Up-down controls do not, as they
            // share the row of their list.
            y += height + kFormGap;
        } else if (control.rect.isEmpty()) {
            // The empty rectangle keeps ShowArea from making a widget, while its top still gives
            // the record a place in the search order.
            control.rect = QRect(kFormLeft, y, 0, 0);
        }
        byNode_[control.node] = controls_.size();
        controls_.push_back(std::move(control));
    }
    if (firstButton) {
        // The first button needs its widget at once to take the focus, wherever it lies. ShowArea
        // then keeps it for as long as it has the focus.
        MakeWidget(*firstButton);
        controls_[*firstButton].widget->setFocus();
    }
    return y;
}

// Keeps widgets for the visible range plus one page above and one below: for 400 to 700 that is
// 100 to 1000. Call it after Layout and whenever the visible range changes.
void FormView::ShowArea(int top, int bottom) {
    const int from = top - (bottom - top);
    const int to = bottom + (bottom - top);
    const QWidget* focused = canvas_->window()->focusWidget();
    std::vector<size_t> kept;
    for (const size_t index : shown_) {
        QWidget* widget = controls_[index].widget;
        const QRect& rect = controls_[index].rect;
        const bool inView = rect.bottom() >= from && rect.top() <= to;
        // A focused widget survives scrolling out of range, as deleting it would lose the focus
        // and the cursor position. The focus may also sit in a child of the control's widget,
        // hence the ancestor test.
        const bool hasFocus =
            focused != nullptr && (focused == widget || widget->isAncestorOf(focused));
        if (inView || hasFocus) {
            kept.push_back(index);
        } else {
            DropWidget(index);
        }
    }
    // DropWidget leaves shown_ alone so that the loop above can run over it; the dropped indexes
    // disappear here.
    shown_ = std::move(kept);
    // Controls stand in order of their tops; none is taller than a page of
    // titles of 255 characters.
    constexpr int kTallest = 600;
    // The search goes by top edge, so it starts kTallest higher to find a control that begins
    // above the range but reaches into it. The test of the bottom edge in the loop sorts out those
    // that do not.
    const auto first =
        std::lower_bound(controls_.begin(), controls_.end(), from - kTallest,
                         [](const FormControl& control, int y) { return control.rect.top() < y; });
    bool made = false;
    for (auto it = first; it != controls_.end() && it->rect.top() <= to; ++it) {
        if (it->widget == nullptr && !it->rect.isEmpty() && it->rect.bottom() >= from) {
            MakeWidget(static_cast<size_t>(it - controls_.begin()));
            made = true;
        }
    }
    if (made) {
        // MakeWidget appends in order of creation. Scrolling up adds lower indexes at the end, so
        // sorting is needed before the tab chain can follow the form.
        std::sort(shown_.begin(), shown_.end());
        OrderTabs();
    }
}

// Links each focusable widget to the one before it. Labels and arrows refuse the focus and are
// skipped without breaking the chain. Expects shown_ to be sorted.
void FormView::OrderTabs() {
    QWidget* previous = nullptr;
    for (const size_t index : shown_) {
        QWidget* widget = controls_[index].widget;
        if (widget->focusPolicy() == Qt::NoFocus) {
            continue;
        }
        if (previous != nullptr) {
            QWidget::setTabOrder(previous, widget);
        }
        previous = widget;
    }
}

// Deletes just the widget; text, check mark and selection stay in the record, from which
// MakeWidget restores them. The caller has to take the index out of shown_.
void FormView::DropWidget(size_t index) {
    QWidget*& widget = controls_[index].widget;
    byWidget_.erase(widget);
    delete widget;
    widget = nullptr;
}

// Builds the widget from the record's state and does nothing if there is one already. Handlers
// capture the index and not a reference to the record, and each connection ends with its widget.
// This holds because controls_ does not change in size between Layout and Clear.
void FormView::MakeWidget(size_t index) {
    FormControl& control = controls_[index];
    if (control.widget != nullptr) {
        return;
    }
    // While the guard is set, button clicks are not reported and UserChangedInput does nothing, so
    // changes made by code do not pass for input by the user.
    eventGuard_ = true;
    QWidget* widget = nullptr;
    switch (control.kind) {
        case kNodeStaticText: {
            auto* label = new QLabel(canvas_);
            label->setTextFormat(Qt::PlainText);
            label->setText(control.caption);
            widget = label;
            break;
        }
        case kNodeButton: {
            auto* button = new FormButton(control.caption, canvas_);
            QObject::connect(button, &QPushButton::clicked, button, [this, index] {
                if (!eventGuard_ && events_.buttonClicked) {
                    events_.buttonClicked(controls_[index]);
                }
            });
            widget = button;
            break;
        }
        case kNodeCheckBox:
        case kNodeRadioButton: {
            // Radio buttons are check boxes too, so Qt does not group them; emptying the others is
            // left to UserChangedInput.
            auto* box = new QCheckBox(control.caption, canvas_);
            box->setChecked(control.checked);
            // toggled also fires on changes made by code and keeps the record in step. clicked
            // comes from a click and not from setChecked, so it alone triggers the emptying of
            // other inputs. Lists and edit fields below split their signals in the same way.
            QObject::connect(box, &QCheckBox::toggled, box,
                             [this, index](bool checked) { controls_[index].checked = checked; });
            QObject::connect(box, &QCheckBox::clicked, box, [this, index](bool checked) {
                UserChangedInput(controls_[index].node, checked);
            });
            widget = box;
            break;
        }
        case kNodeListBox: {
            auto* list = new QComboBox(canvas_);
            list->setAccessibleName(control.title);
            list->addItems(control.items);
            list->setCurrentIndex(control.selected);
            QObject::connect(list, &QComboBox::currentIndexChanged, list,
                             [this, index](int selected) { controls_[index].selected = selected; });
            QObject::connect(list, &QComboBox::activated, list, [this, index](int selected) {
                UserChangedInput(controls_[index].node, selected >= 0);
            });
            widget = list;
            break;
        }
        case kNodeEditBox: {
            auto* edit = new QLineEdit(canvas_);
            edit->setAccessibleName(control.title);
            edit->setText(control.text);
            QObject::connect(edit, &QLineEdit::textChanged, edit,
                             [this, index](const QString& text) { controls_[index].text = text; });
            QObject::connect(edit, &QLineEdit::textEdited, edit,
                             [this, index](const QString& text) {
                                 UserChangedInput(controls_[index].node, !text.isEmpty());
                             });
            widget = edit;
            break;
        }
        case kNodeUpDown: {
            const int32_t list = control.buddy;
            // The arrows keep the node of their list and not its widget, which may be deleted and
            // made again while they exist.
            widget = new UpDownArrows(canvas_, [this, list](int step) { Step(list, step); });
            break;
        }
        default:
            break;
    }
    eventGuard_ = false;
    if (widget == nullptr) {
        return;
    }
    widget->setGeometry(control.rect);
    // A child added to a parent that is already visible stays hidden until it is shown explicitly.
    widget->show();
    control.widget = widget;
    byWidget_[widget] = index;
    shown_.push_back(index);
}

void FormView::Step(int32_t listNode, int step) {
    const auto found = byNode_.find(listNode);
    if (found == byNode_.end() || controls_[found->second].items.isEmpty()) {
        return;
    }
    FormControl& list = controls_[found->second];
    const int count = static_cast<int>(list.items.size());
    // Adding count before the second remainder keeps the result from being negative: with three
    // items, a step of -1 from 0 gives (-1 + 3) % 3 = 2. From no selection, a step of 1 gives item
    // 0.
    list.selected = ((list.selected + step) % count + count) % count;
    if (auto* widget = static_cast<QComboBox*>(list.widget)) {
        eventGuard_ = true;
        widget->setCurrentIndex(list.selected);
        eventGuard_ = false;
    }
    // Runs after the guard is released, since it would otherwise return at once. It works without
    // a widget too, as the record already has the new selection.
    UserChangedInput(listNode, true);
}

// An input that has just been filled empties all others in a form with single selection. Clearing
// or unchecking an input leaves the others as they are.
void FormView::UserChangedInput(int32_t node, bool filled) {
    if (eventGuard_ || !filled || multiSelection_) {
        return;
    }
    EmptyOthers(ControlOfNode(node));
}

// Climbs from the given widget towards the canvas, so a child inside a control also finds its
// record. The pointer is valid until the next Clear or Layout.
const FormControl* FormView::ControlOf(const QWidget* widget) const {
    for (; widget != nullptr && widget != canvas_; widget = widget->parentWidget()) {
        const auto found = byWidget_.find(widget);
        if (found != byWidget_.end()) {
            return &controls_[found->second];
        }
    }
    return nullptr;
}

const FormControl* FormView::ControlOfNode(int32_t node) const {
    const auto found = byNode_.find(node);
    return found == byNode_.end() ? nullptr : &controls_[found->second];
}

// Tells whether there is something to send. Hidden fields, a triggering button, checked boxes,
// lists with a selection and filled edit boxes count. An edit box naming a file that does not
// exist ends the check at once, whatever else is filled.
FormCheck FormView::Check(const FormControl* trigger) const {
    int filled = hiddenFields_;
    if (trigger != nullptr && trigger->kind == kNodeButton) {
        ++filled;
    }
    for (const FormControl& control : controls_) {
        switch (control.kind) {
            case kNodeCheckBox:
            case kNodeRadioButton:
                filled += control.checked ? 1 : 0;
                break;
            case kNodeListBox:
                filled += control.selected >= 0 ? 1 : 0;
                break;
            case kNodeEditBox: {
                // Edit boxes with an input kind above kInputIdentify are left out of the count,
                // even when they hold text.
                if (control.text.isEmpty() || control.inputKind > kInputIdentify) {
                    break;
                }
                const bool namesFile = control.inputKind == kInputImage ||
                                       control.inputKind == kInputFile ||
                                       control.inputKind == kInputSpectrum;
                if (namesFile && !QFileInfo(control.text).isFile()) {
                    return FormCheck::MissingFile;
                }
                ++filled;
                break;
            }
            default:
                break;
        }
    }
    return filled > 0 ? FormCheck::Passed : FormCheck::Empty;
}

void FormView::SetText(const FormControl& control, const QString& text) {
    const auto found = byNode_.find(control.node);
    if (found == byNode_.end() || control.kind != kNodeEditBox) {
        return;
    }
    FormControl& edit = controls_[found->second];
    edit.text = text;
    if (auto* widget = static_cast<QLineEdit*>(edit.widget)) {
        eventGuard_ = true;
        widget->setText(text);
        eventGuard_ = false;
    }
}

// The trigger is recognised by its address, so it must point into controls_; a null trigger
// empties every input. Record and widget are both reset, which also covers controls scrolled out
// of range. Lists drop to -1 and so no longer count in Check.
void FormView::EmptyOthers(const FormControl* trigger) {
    eventGuard_ = true;
    for (FormControl& control : controls_) {
        if (&control == trigger) {
            continue;
        }
        switch (control.kind) {
            case kNodeCheckBox:
            case kNodeRadioButton:
                control.checked = false;
                if (control.widget != nullptr) {
                    static_cast<QCheckBox*>(control.widget)->setChecked(false);
                }
                break;
            case kNodeListBox:
                control.selected = -1;
                if (control.widget != nullptr) {
                    static_cast<QComboBox*>(control.widget)->setCurrentIndex(-1);
                }
                break;
            case kNodeEditBox:
                control.text.clear();
                if (control.widget != nullptr) {
                    static_cast<QLineEdit*>(control.widget)->clear();
                }
                break;
            default:
                break;
        }
    }
    eventGuard_ = false;
}

// Returns true throughout, so that the Fill methods can join it to their search for a target and
// report false just when no field was found.
bool FormView::FillEdit(const FormControl& control, const QString& text) {
    SetText(control, text);
    if (!multiSelection_) {
        EmptyOthers(&control);
    }
    return true;
}

const FormControl* FormView::FirstOfKind(uint8_t inputKind, bool emptyOnly) const {
    for (const FormControl& control : controls_) {
        if (control.kind == kNodeEditBox && control.inputKind == inputKind &&
            (!emptyOnly || Text(control).isEmpty())) {
            return &control;
        }
    }
    return nullptr;
}

// Prefers an empty field of the kind, then the remembered one, then the first. With the first of
// two image fields filled, the second is taken; once both are filled, the remembered one is
// overwritten. The remembered node is checked again because it may belong to another kind of field
// in this form.
const FormControl* FormView::ByRule(uint8_t inputKind, int32_t remembered) const {
    if (const FormControl* empty = FirstOfKind(inputKind, true)) {
        return empty;
    }
    const FormControl* chosen = ControlOfNode(remembered);
    if (chosen != nullptr && chosen->kind == kNodeEditBox && chosen->inputKind == inputKind) {
        return chosen;
    }
    return FirstOfKind(inputKind, false);
}

bool FormView::FillMeasurement(const QString& text) {
    // Takes the first measurement field even if it is filled, so a new reading replaces the
    // previous one.
    const FormControl* target = FirstOfKind(kInputMeasure, false);
    return target != nullptr && FillEdit(*target, text);
}

bool FormView::FillSpectrum(const QString& path, int32_t remembered) {
    const FormControl* target = ByRule(kInputSpectrum, remembered);
    return target != nullptr && FillEdit(*target, path);
}

bool FormView::FillPhoto(const QString& path, int32_t remembered) {
    const FormControl* target = ByRule(kInputImage, remembered);
    return target != nullptr && FillEdit(*target, path);
}

// Unlike ByRule, the remembered field comes first here, filled or not, provided it takes a file or
// a spectrum. Otherwise the first empty attachment field is used, image fields included. If there
// is none, nothing is overwritten and the result is false.
bool FormView::FillFile(const QString& path, int32_t remembered) {
    const FormControl* target = ControlOfNode(remembered);
    if (target == nullptr || target->kind != kNodeEditBox ||
        (target->inputKind != kInputFile && target->inputKind != kInputSpectrum)) {
        target = nullptr;
        for (const FormControl& control : controls_) {
            const bool attachment = control.inputKind == kInputImage ||
                                    control.inputKind == kInputFile ||
                                    control.inputKind == kInputSpectrum;
            if (control.kind == kNodeEditBox && attachment && Text(control).isEmpty()) {
                target = &control;
                break;
            }
        }
    }
    return target != nullptr && FillEdit(*target, path);
}

// Fields and filters are collected side by side, so the index in the chosen fill refers to both.
bool FormView::FillIdentification(const QString& result) {
    std::vector<const FormControl*> fields;
    std::vector<std::string> filters;
    for (const FormControl& control : controls_) {
        if (control.kind == kNodeEditBox && control.inputKind == kInputIdentify) {
            fields.push_back(&control);
            filters.push_back(control.filter);
        }
    }
    const auto fill = ChooseIdentifyFill(filters, ParseCategories(ToU16(result)));
    return fill && FillEdit(*fields[fill->field], ToQString(fill->text));
}

bool FormView::IsChecked(const NodeRecord& node) const {
    const FormControl* control = ControlOfNode(node.ownOffset);
    return control != nullptr && control->checked;
}

int32_t FormView::SelectedIndex(const NodeRecord& node) const {
    const FormControl* control = ControlOfNode(node.ownOffset);
    return control != nullptr ? control->selected : -1;
}

// Appends the text to the store and points the leaf's value at it. The record is written last, so
// a failed append leaves the leaf as it was.
bool FormView::StoreLeaf(NodeStore& store, int32_t leaf, const std::string& text) {
    NodeRecord node;
    return store.ReadNode(leaf, node) && store.AppendString(text, node.value) &&
           store.WriteNode(node);
}

// Skip means there is nothing to write, Write that the store now holds the input, and Fail that
// storeFailure_ gives the reason. The store must be the one Layout read, as nodes are found by the
// offsets kept from it.
FormControls::EditInput FormView::StoreEditInput(NodeStore& store, const NodeRecord& editBox) {
    storeFailure_ = StoreFailure::None;
    const FormControl* control = ControlOfNode(editBox.ownOffset);
    const QString text = control != nullptr ? control->text : QString();
    // A missing control also yields empty text and leaves here, so control is not null from this
    // point on.
    if (text.isEmpty()) {
        return EditInput::Skip;
    }
    if (control->inputNode == kNoOffset) {
        storeFailure_ = StoreFailure::NoInputNode;
        return EditInput::Fail;
    }
    NodeRecord input;
    if (!store.ReadNode(control->inputNode, input)) {
        storeFailure_ = StoreFailure::StoreError;
        return EditInput::Fail;
    }
    const std::string stored = Utf16ToStoreText(ToU16(text));
    bool ok = false;
    switch (control->inputKind) {
        case kInputText:
        case kInputMeasure:
            ok = StoreLeaf(store, input.ownOffset, stored);
            break;
        case kInputIdentify: {
            const std::vector<NodeRecord> parts = Children(store, input.value);
            // The first of the two parts is the filter read in Layout; the entered text goes into
            // the second.
            ok = parts.size() == 2 && StoreLeaf(store, parts[1].ownOffset, stored);
            break;
        }
        case kInputImage:
        case kInputFile:
        case kInputSpectrum: {
            const std::vector<NodeRecord> parts = Children(store, input.value);
            const std::filesystem::path source(QFile::encodeName(text).toStdString());
            std::error_code error;
            const auto size = std::filesystem::file_size(source, error);
            // The error is tested first because file_size returns the largest possible value on
            // failure, which would report a missing file as too large. A file of exactly
            // kMaxAttachmentBytes is accepted.
            if (!error && size > kMaxAttachmentBytes) {
                storeFailure_ = StoreFailure::FileTooLarge;
                return EditInput::Fail;
            }
            if (error || !EncodeFileBase64(source, attachmentFile_)) {
                storeFailure_ = StoreFailure::EncodingFailed;
                return EditInput::Fail;
            }
            NodeRecord data;
            // The three parts take, in order, the file name as entered, its content type and the
            // encoded contents. The chain stops at the first failure, so later parts remain
            // untouched while earlier ones may already be written.
            ok = parts.size() == 3 && StoreLeaf(store, parts[0].ownOffset, stored) &&
                 StoreLeaf(
                     store, parts[1].ownOffset,
                     Utf8ToStoreText(AttachmentContentType(control->inputKind, source.string()))) &&
                 store.ReadNode(parts[2].ownOffset, data) &&
                 store.AppendFile(attachmentFile_.string(), data.value) && store.WriteNode(data);
            break;
        }
        default:
            break;
    }
    // Failures with a reason of their own have returned above. What remains is a failed store
    // access, an unexpected number of parts or an input kind the switch does not handle.
    if (!ok) {
        storeFailure_ = StoreFailure::StoreError;
        return EditInput::Fail;
    }
    return EditInput::Write;
}

}  // namespace qarn::browser

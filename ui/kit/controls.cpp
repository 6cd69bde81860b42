/*
 * Turns a list of control descriptions into Qt widgets, lays them out, and reads, changes,
 * colours, scrolls and destroys them later. A screen adds descriptions first and then builds;
 * building stores each widget in its description, and the later operations find their control by
 * walking that list. Identity travels in a widget property, so lookups by id and the Command
 * messages sent to the main window use the same number. Labels and buttons also keep their given
 * text in a property, because what they show may differ from it.
 */
#include "ui/kit/controls.h"

#include <QAbstractButton>
#include <QCalendarWidget>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QTextEdit>
#include <QTreeWidget>
#include <cmath>

#include "platform/gui/main_window.h"
#include "ui/kit/control_widgets.h"
#include "ui/kit/shared_objects.h"

namespace qarn::kit {

namespace {

constexpr int kGapBelow = 5;     // between a control and the next one below it
constexpr int kScrollSlack = 9;  // controls may end this far below the client area
constexpr int kScrollStep = 10;  // a line or a page of the screen's scroll bar
// Holds the id under which ScreenControls::ById finds the widget.
const char* const kIdProperty = "qarnControl";
// Holds the text as given, which ControlText prefers to the displayed one.
const char* const kTextProperty = "qarnText";

// Gives the horizontal part only; callers add the vertical one where they need it.
Qt::Alignment AlignmentOf(char align) {
    switch (align) {
        case 'c':
            return Qt::AlignHCenter;
        case 'r':
            return Qt::AlignRight;
        default:
            return Qt::AlignLeft;
    }
}

// Tells for which kinds a missing height is worked out from the text; the other kinds get a single
// line, or the size hint for 'k'.
bool HeightFromText(char kind) {
    switch (kind) {
        case 'b':
        case 'c':
        case 'e':
        case 'f':
        case 'i':
        case 'r':
        case 's':
        case 't':
        case 'w':
            return true;
        default:
            return false;
    }
}

// Adds a tenth of the font height in whole pixels: 16 becomes 17 and 20 becomes 22.
int LineHeight(const QFont& font) {
    const int height = QFontMetrics(font).height();
    return height + height / 10;
}

// A control outside a main window sends nothing.
void SendCommand(QWidget* control, int id, int notification) {
    if (platform::MainWindow* window = platform::MainWindowOf(control))
        window->Dispatch({.kind = platform::MessageKind::Command,
                          .id = id,
                          .notification = notification,
                          .control = control});
}

void SetControlText(QWidget* control, const QString& text) {
    // Labels and buttons break lines at "\n" alone; the text as given is kept
    // so that it reads back unchanged.
    if (qobject_cast<QLabel*>(control) || qobject_cast<QAbstractButton*>(control))
        control->setProperty(kTextProperty, text);
    const QString shown = QString(text).replace("\r\n", "\n");
    if (auto* label = qobject_cast<QLabel*>(control))
        label->setText(shown);
    else if (auto* button = qobject_cast<QAbstractButton*>(control))
        button->setText(shown);
    else if (auto* edit = qobject_cast<QLineEdit*>(control))
        edit->setText(text);
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(control))
        plain->setPlainText(text);
    else if (auto* rich = qobject_cast<QTextEdit*>(control)) {
        rich->setPlainText(text);
        // Alignment belongs to the paragraphs, and new text needs it again, so all of it is
        // selected and aligned. Moving the cursor to the start drops the selection and shows the
        // top.
        rich->selectAll();
        rich->setAlignment(Qt::Alignment(rich->property("qarnAlign").toInt()));
        rich->moveCursor(QTextCursor::Start);
    } else {
        // Other widgets, such as a graph, keep their text as the window title, which is where
        // ControlText looks last; the update repaints them.
        control->setWindowTitle(text);
        control->update();
    }
}

// Returns null for an unknown kind and for a spin control without a buddy; the caller counts that
// as a control not created. Geometry is left to BuildInto, and the Qt parent owns the result.
QWidget* CreateWidget(const ControlDescription& d, int id, QWidget* previous, QWidget* parent) {
    const Qt::Alignment align = AlignmentOf(d.align);
    QWidget* widget = nullptr;
    switch (d.kind) {
        case 'b': {
            auto* button = new WrappingButton(align, parent);
            SetControlText(button, d.text);
            button->setAutoDefault(false);
            // Only a click sends the command. The button is also the connection's context, so the
            // connection ends with it.
            QObject::connect(button, &QPushButton::clicked, button,
                             [button, id] { SendCommand(button, id, platform::kNotifyClicked); });
            widget = button;
            break;
        }
        case 'c':
        case 'r': {
            QAbstractButton* button =
                d.kind == 'c' ? static_cast<QAbstractButton*>(new WrappingCheckBox(parent))
                              : new WrappingRadioButton(parent);
            SetControlText(button, d.text);
            QObject::connect(button, &QAbstractButton::clicked, button,
                             [button, id] { SendCommand(button, id, platform::kNotifyClicked); });
            widget = button;
            break;
        }
        case 'e':
        case 't':
        case 'w': {
            auto* edit = new QLineEdit(d.text, parent);
            edit->setAlignment(align | Qt::AlignVCenter);
            if (d.kind == 'w')
                edit->setEchoMode(QLineEdit::Password);
            if (d.kind == 't')
                edit->setReadOnly(true);
            // Connected after the initial text is in place, so building sends no change message.
            // Later changes by code, such as a spin control's step, do send one.
            QObject::connect(edit, &QLineEdit::textChanged, edit,
                             [edit, id] { SendCommand(edit, id, platform::kNotifyEditChange); });
            widget = edit;
            break;
        }
        case 'f': {
            auto* text = new QTextEdit(parent);
            text->setReadOnly(true);
            text->setFrameShape(QFrame::NoFrame);
            text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            text->setTextInteractionFlags(Qt::NoTextInteraction);
            text->setFocusPolicy(Qt::NoFocus);
            text->setPlainText(d.text);
            // Kept on the widget because SetControlText has to apply the alignment again after
            // each new text.
            text->setProperty("qarnAlign", int(align));
            text->selectAll();
            text->setAlignment(align);
            text->moveCursor(QTextCursor::Start);
            widget = text;
            break;
        }
        case 'g': {
            auto* bar = new QProgressBar(parent);
            // The extra value is the bar's maximum; with 0 the range is empty and Qt shows a busy
            // indicator instead of a fraction.
            bar->setRange(0, d.extra);
            bar->setValue(0);
            bar->setTextVisible(false);
            widget = bar;
            break;
        }
        case 'h': {
            auto* view = new QTreeWidget(parent);
            view->setRootIsDecorated(false);
            view->setSelectionMode(QAbstractItemView::SingleSelection);
            view->setEditTriggers(QAbstractItemView::DoubleClicked |
                                  QAbstractItemView::EditKeyPressed);
            view->header()->setSectionsClickable(false);
            view->header()->setSortIndicatorShown(false);
            // Rows take their sorted place as soon as they are inserted, so a row's index need not
            // match the order of insertion.
            view->setSortingEnabled(true);
            view->sortByColumn(0, Qt::DescendingOrder);
            widget = view;
            break;
        }
        case 'i': {
            auto* text = new QPlainTextEdit(d.text, parent);
            text->setReadOnly(true);
            text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            widget = text;
            break;
        }
        case 'k':
            widget = new QCalendarWidget(parent);
            break;
        case 'l':
        case 'm': {
            auto* list = new QListWidget(parent);
            list->setVerticalScrollBarPolicy(d.kind == 'l' ? Qt::ScrollBarAlwaysOn
                                                           : Qt::ScrollBarAlwaysOff);
            if (d.kind == 'm') {
                // Several columns: lines flow top to bottom, then into the next column.
                list->setFlow(QListView::TopToBottom);
                list->setWrapping(true);
                list->setResizeMode(QListView::Adjust);
                list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            }
            // Follows the current row however it changes, so a move by a spin control's arrows is
            // reported as well.
            QObject::connect(list, &QListWidget::currentRowChanged, list,
                             [list, id] { SendCommand(list, id, platform::kNotifySelChange); });
            QObject::connect(list, &QListWidget::itemDoubleClicked, list,
                             [list, id] { SendCommand(list, id, platform::kNotifyDoubleClick); });
            widget = list;
            break;
        }
        case 'p':
            // The buddy is the last control created before it in the same list, so a spin control
            // cannot come first.
            if (!previous)
                return nullptr;
            widget = new SpinControl(previous, d.extra, parent);
            break;
        case 's': {
            // The same kind serves two purposes: with a paint function it is a graph, without one
            // a text label.
            if (d.paint) {
                widget = new GraphControl(d.paint, parent);
                widget->setAccessibleName(d.text.isEmpty() ? QStringLiteral("Graph") : d.text);
                break;
            }
            auto* label = new QLabel(parent);
            label->setTextFormat(Qt::PlainText);
            SetControlText(label, d.text);
            label->setAlignment(align | Qt::AlignTop);
            // Left-aligned labels break at newlines only. TextHeight counts lines by the same
            // rule, so the two must change together.
            label->setWordWrap(d.align == 'c' || d.align == 'r');
            widget = label;
            break;
        }
        default:
            return nullptr;
    }
    widget->setProperty(kIdProperty, id);
    widget->setObjectName(QString::number(id));
    // Must be set before BuildInto measures the control, since it takes the font from the widget.
    if (d.font)
        widget->setFont(*d.font);
    return widget;
}

// Creates and places one level of the list and calls itself for children. The position counter is
// shared by all levels, which keeps automatic ids distinct; lowest collects the bottom edge of
// this level. Returns the top at which a next stacked control would start.
int BuildInto(ControlList& list, QWidget* parent, int& position, int clientWidth, int& lowest,
              bool& allCreated) {
    int runningTop = 0;
    QWidget* previous = nullptr;
    for (ControlDescription& d : list) {
        // Controls with an id of their own also use up a position: if the third control in the
        // list has none, it gets kFirstControlId + 2.
        const int id = d.id ? d.id : kFirstControlId + position;
        ++position;
        d.window = CreateWidget(d, id, previous, parent);
        if (!d.window) {
            // One failure does not stop the build: the remaining controls are still made, and the
            // next one stacks as if this one were not there.
            allCreated = false;
            continue;
        }
        if (d.kind == 'p') {
            // The spin sits on its buddy's right edge and takes its room from the buddy.
            previous->resize(std::max(0, previous->width() - SpinControl::kWidth),
                             previous->height());
            static_cast<SpinControl*>(d.window)->Attach();
            d.window->show();
            continue;
        }
        // Four zeros mean no rectangle: the control takes the full width and goes below the one
        // before it, even if that one had a fixed place.
        const bool noRect = !d.left && !d.top && !d.right && !d.bottom;
        const int left = noRect ? 0 : d.left;
        const int right = noRect ? clientWidth : d.right;
        const int top = noRect ? runningTop : d.top;
        int height = noRect ? 0 : d.bottom - d.top;
        const QFont font = d.window->font();
        // Also reached with a given rectangle whose top and bottom are equal, so a caller can fix
        // the place and leave the height to the text.
        if (height == 0) {
            height = HeightFromText(d.kind) ? TextHeight(d.text, font, right - left, d.align)
                                            : LineHeight(font);
            if (d.kind == 'k')
                height = d.window->sizeHint().height();
        }
        if (d.kind == 'i') {
            // Whole text lines only, so that no line shows cut in half.
            auto* text = static_cast<QPlainTextEdit*>(d.window);
            const int frame = 2 * text->frameWidth() + 2 * int(text->document()->documentMargin());
            const int line = QFontMetrics(font).lineSpacing();
            height = std::max(line, (height - frame) / line * line) + frame;
        }
        d.window->setGeometry(left, top, std::max(0, right - left), std::max(0, height));
        // Children described under a progress bar are not created.
        if (!d.children.empty() && d.kind != 'g') {
            // Children are placed relative to their control, so their lowest edge is in other
            // coordinates and must not be mixed into this level's.
            int childLowest = 0;
            BuildInto(d.children, d.window, position, d.window->width(), childLowest, allCreated);
        }
        d.window->show();
        const QRect placed = d.window->geometry();
        runningTop = placed.top() + placed.height() + kGapBelow;
        lowest = std::max(lowest, placed.top() + placed.height());
        previous = d.window;
    }
    return runningTop;
}

// Visits each control before its children and stops at the first one for which f returns true; the
// result tells whether there was one.
template <class F>
bool ForEachDescription(const ControlList& list, const F& f) {
    for (const ControlDescription& d : list) {
        if (f(d) || ForEachDescription(d.children, f))
            return true;
    }
    return false;
}

}  // namespace

ControlDescription& NewControl(ControlList& list, char kind, const QString& text) {
    ControlDescription& d = list.emplace_back();
    d.kind = kind;
    d.text = text;
    return d;
}

// Estimates the height before the widget is laid out. Left-aligned text needs one line per
// newline-separated part, whatever the width; centred and right-aligned text is also assumed to
// wrap. Empty text still takes one line.
int TextHeight(const QString& text, const QFont& font, int width, char align) {
    const int line = LineHeight(font);
    if (text.isEmpty())
        return line;
    const QStringList parts = QString(text).remove('\r').split('\n');
    if (align != 'c' && align != 'r')
        return line * int(parts.size());
    const QFontMetrics metrics(font);
    // Lines needed: the text's width divided by 90 % of the control's, rounded up.
    const qint64 room = std::max<qint64>(1, qint64(width) * 9);
    qint64 lines = 0;
    for (const QString& part : parts) {
        const qint64 textWidth = metrics.horizontalAdvance(part);
        // An empty part between two newlines still takes a line.
        lines += std::max<qint64>(1, (textWidth * 10 + room - 1) / room);
    }
    return line * int(lines);
}

// A false result with a valid parent means that some control is missing; the others are built and
// shown all the same.
bool BuildControls(ControlList& list, QWidget* parent) {
    if (!parent)
        return false;
    int position = 0;
    int lowest = 0;
    bool allCreated = true;
    platform::MainWindow* window = platform::MainWindowOf(parent);
    const bool isClient = window && parent == window->Client();
    BuildInto(list, parent, position, parent->width(), lowest, allCreated);
    // A screen that wants the focus elsewhere has to set it after the build.
    if (!list.empty() && list.front().window)
        list.front().window->setFocus();
    // The scroll bar belongs to the main window, so controls built into another parent must leave
    // it alone.
    if (isClient) {
        const int excess = lowest - parent->height();
        window->SetScrollPosition(0);
        // In a client area 280 high, a lowest edge of 289 gives an excess of 9 and no scrolling;
        // 290 gives a range of 10.
        window->SetScrollRange(excess > kScrollSlack ? excess : 0);
        window->ColourControls();
    }
    return allCreated;
}

// Empties the list as well as deleting the widgets, so a screen must describe its controls again
// before another build. The scroll bar is reset only for the main window's client area.
void DestroyControls(ControlList& list, QWidget* parent) {
    for (ControlDescription& d : list)
        delete d.window;  // children go with their control
    list.clear();
    platform::MainWindow* window = platform::MainWindowOf(parent);
    if (window && parent == window->Client()) {
        window->SetScrollRange(0);
        window->SetScrollPosition(0);
    }
    if (parent)
        parent->update();
}

// Accepts null and returns an empty string for it. The stored text comes first, so a label given
// "\r\n" reads back with it although it shows "\n".
QString ControlText(const QWidget* control) {
    if (control && control->property(kTextProperty).isValid())
        return control->property(kTextProperty).toString();
    if (auto* label = qobject_cast<const QLabel*>(control))
        return label->text();
    if (auto* button = qobject_cast<const QAbstractButton*>(control))
        return button->text();
    if (auto* edit = qobject_cast<const QLineEdit*>(control))
        return edit->text();
    if (auto* plain = qobject_cast<const QPlainTextEdit*>(control))
        return plain->toPlainText();
    if (auto* rich = qobject_cast<const QTextEdit*>(control))
        return rich->toPlainText();
    return control ? control->windowTitle() : QString();
}

// Returns true only if the text was written. Skipping equal text avoids needless repaints and, for
// a line edit, keeps the cursor where it is; force writes regardless.
bool SetTextIfChanged(QWidget* control, const QString& text, bool force) {
    if (!control)
        return false;
    if (!force && ControlText(control) == text)
        return false;
    SetControlText(control, text);
    if (platform::MainWindow* window = platform::MainWindowOf(control))
        window->ColourControl(control);
    control->update();
    return true;
}

// Gives -1 for a null or other widget, for no current line, and for a current line that is not
// selected or has no text.
int SelectedListLine(const QWidget* listBox) {
    auto* list = qobject_cast<const QListWidget*>(listBox);
    if (!list)
        return -1;
    const QListWidgetItem* item = list->currentItem();
    if (!item || !item->isSelected() || item->text().isEmpty())
        return -1;
    return list->row(item);
}

ScreenControls::~ScreenControls() {
    Destroy();
}

ControlDescription& ScreenControls::Add(char kind, const QString& text) {
    return NewControl(m_list, kind, text);
}

// Fills in the usual look of a label. The reference lets the caller change it before the build, as
// the settings menu does with its title's font.
ControlDescription& ScreenControls::AddLabel(int id, const QString& text, char align) {
    ControlDescription& label = Add('s', text);
    label.id = id;
    label.align = align;
    label.font = SharedFont(kFont14Bold);
    label.textColour = &kNormalText;
    // Without the shared objects the description simply has no brush.
    label.brush = Shared() ? &Shared()->screenBrush : nullptr;
    return label;
}

ControlDescription& ScreenControls::AddField(int id, char kind, const QString& text) {
    ControlDescription& field = Add(kind, text);
    field.id = id;
    field.font = SharedFont(kFont14Regular);
    field.textColour = &kListText;
    field.backgroundColour = &kListBackground;
    field.brush = Shared() ? &Shared()->listBrush : nullptr;
    return field;
}

// The parent is remembered because Destroy and Scroll work on it later.
bool ScreenControls::Build(QWidget* parent) {
    m_parent = parent;
    return BuildControls(m_list, parent);
}

void ScreenControls::Destroy() {
    if (m_parent)
        DestroyControls(m_list, m_parent);
    else
        m_list.clear();  // the controls went with their parent
    // A second call, such as the one from the destructor, then finds no parent and only clears an
    // empty list.
    m_parent = nullptr;
}

// Compares the id stored on the widget, not the one in the description, so automatic ids are found
// too. Before the build there are no widgets and the result is null; with duplicate ids the first
// in list order wins.
QWidget* ScreenControls::ById(int id) const {
    QWidget* found = nullptr;
    ForEachDescription(m_list, [&](const ControlDescription& d) {
        if (d.window && d.window->property(kIdProperty).toInt() == id)
            found = d.window;
        return found != nullptr;
    });
    return found;
}

QString ScreenControls::TextOf(int id) const {
    QWidget* control = ById(id);
    return control ? ControlText(control) : QString();
}

// False also when the id is missing or belongs to a control that is not a button.
bool ScreenControls::IsChecked(int id) const {
    auto* button = qobject_cast<QAbstractButton*>(ById(id));
    return button && button->isChecked();
}

void ScreenControls::SetChecked(int id, bool checked) {
    // setChecked does not emit clicked, so a change by code sends no Command message.
    if (auto* button = qobject_cast<QAbstractButton*>(ById(id)))
        button->setChecked(checked);
}

// Answers a colour query for one of this screen's controls; false means that the message is of
// another kind, is incomplete or concerns a control not in the list.
bool ScreenControls::ControlColour(const platform::Message& message) const {
    if (message.kind != platform::MessageKind::ControlColour || !message.control ||
        !message.colours)
        return false;
    return ForEachDescription(m_list, [&](const ControlDescription& d) {
        if (d.window != message.control)
            return false;
        platform::ControlColours& answer = *message.colours;
        if (d.textColour)
            answer.text = *d.textColour;
        if (d.backgroundColour)
            answer.background = *d.backgroundColour;
        // Asked anew at each query and placed after the normal text colour, which it must
        // override.
        if (d.alarm && d.alarm())
            answer.text = kAlarmText;
        // Assigned even when null, unlike the two colours, which keep the message's own value if
        // the description has none.
        answer.brush = d.brush;
        return true;
    });
}

// Scrolls by moving the top-level controls; nested ones go with their parents. The window's scroll
// position is the only record of how far they have moved.
void ScreenControls::Scroll(int scrollCode, int position) {
    platform::MainWindow* window = platform::MainWindowOf(m_parent);
    if (!window || m_parent != window->Client())
        return;
    const int old = window->ScrollPosition();
    const int maximum = window->ScrollMaximum();
    int now = old;
    switch (scrollCode) {
        case platform::kScrollLineUp:
        case platform::kScrollPageUp:
            now = std::max(0, old - kScrollStep);
            break;
        case platform::kScrollLineDown:
        case platform::kScrollPageDown:
            // The last step is cut at the end of the range: from 25 with a maximum of 30 the
            // controls move by 5, not 10.
            now = std::min(maximum, old + kScrollStep);
            break;
        case platform::kScrollThumbPosition:
        case platform::kScrollThumbTrack:
            now = std::clamp(position, 0, maximum);
            break;
        default:
            return;
    }
    if (now != old) {
        for (ControlDescription& d : m_list)
            if (d.window && d.kind != 'p')
                d.window->move(d.window->x(), d.window->y() - (now - old));
        // A second pass, because Attach takes its place from the buddy's new geometry.
        for (ControlDescription& d : m_list)
            if (auto* spin = qobject_cast<SpinControl*>(d.window))
                spin->Attach();
    }
    window->SetScrollPosition(now);
}

}  // namespace qarn::kit

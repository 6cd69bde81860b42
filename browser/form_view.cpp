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
#include <system_error>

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

// The up-down control of a list: steps its selection, wrapping around.
class UpDownArrows : public QWidget {
  public:
    UpDownArrows(QWidget* parent, std::function<void(int step)> stepped) : QWidget(parent) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        for (const auto& [arrow, step] : {std::pair{Qt::UpArrow, -1}, {Qt::DownArrow, 1}}) {
            auto* button = new QToolButton(this);
            button->setArrowType(arrow);
            button->setFocusPolicy(Qt::NoFocus);
            button->setAutoRepeat(true);
            button->setAccessibleName(step < 0 ? QStringLiteral("Up") : QStringLiteral("Down"));
            button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
            layout->addWidget(button);
            QObject::connect(button, &QToolButton::clicked, this,
                             [stepped, step = step] { stepped(step); });
        }
    }
};

QString Widened(const std::string& text) {
    return ToQString(
        StoreTextToUtf16(std::string_view(text).substr(0, std::min(text.size(), kMaxTitleBytes))));
}

// The children of a container, in order; stops at a node that does not read.
std::vector<NodeRecord> Children(const NodeStore& store, int32_t first) {
    std::vector<NodeRecord> out;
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

FormView::FormView(QWidget* canvas, std::filesystem::path attachmentFile, Events events)
    : canvas_(canvas), attachmentFile_(std::move(attachmentFile)), events_(std::move(events)) {}

FormView::~FormView() {
    Clear();
}

void FormView::Clear() {
    for (const FormControl& control : controls_) {
        delete control.widget;
    }
    controls_.clear();
    byNode_.clear();
    hiddenFields_ = 0;
}

void FormView::Add(FormControl control) {
    byNode_[control.node] = controls_.size();
    controls_.push_back(std::move(control));
}

int FormView::Layout(const NodeStore& store, const FormState& state, int windowWidth) {
    Clear();
    multiSelection_ = state.multiSelection;
    const QFont font = canvas_->font();
    const int lineHeight = QFontMetrics(font).height();
    const int fieldHeight = QFontMetrics(font).size(0, QStringLiteral("000")).height() * 12 / 10;
    const int width = windowWidth - kFormRightMargin - kFormLeft;
    int y = kFormTop;
    int counter = 0;
    QWidget* firstButton = nullptr;
    QComboBox* lastList = nullptr;
    int64_t budget = store.MaxNodeCount();
    for (int32_t offset = store.ListHead(); offset != kNoOffset && budget-- > 0;) {
        NodeRecord node;
        if (!store.ReadNode(offset, node)) {
            break;
        }
        offset = node.next;
        FormControl control;
        control.node = node.ownOffset;
        control.kind = node.kind;
        control.inputKind = node.inputKind;
        control.id = kFirstControlId + counter++;
        std::string title;
        store.ReadString(node.title, title);
        int height = 0;
        switch (node.kind) {
            case kNodeHidden:
                ++hiddenFields_;
                break;
            case kNodeStaticText: {
                const QStringList lines = WrapByWidth(Widened(title), font, width - 1);
                height = static_cast<int>(lines.size()) * lineHeight;
                auto* label = new QLabel(canvas_);
                label->setTextFormat(Qt::PlainText);
                label->setText(lines.join(QLatin1Char('\n')));
                control.widget = label;
                break;
            }
            case kNodeButton: {
                const QStringList lines = WrapByWidth(Widened(title), font, width - 7);
                height = static_cast<int>(lines.size()) * lineHeight;
                auto* button = new FormButton(lines.join(QLatin1Char('\n')), canvas_);
                store.ReadString(node.value, control.method);
                if (firstButton == nullptr) {
                    firstButton = button;
                }
                control.widget = button;
                break;
            }
            case kNodeCheckBox:
            case kNodeRadioButton: {
                const QStringList lines = WrapByWidth(Widened(title), font, width - 25);
                height = static_cast<int>(lines.size()) * lineHeight;
                control.widget = new QCheckBox(lines.join(QLatin1Char('\n')), canvas_);
                break;
            }
            case kNodeListBox: {
                height = fieldHeight;
                auto* list = new QComboBox(canvas_);
                list->setAccessibleName(Widened(title));
                for (const NodeRecord& item : Children(store, node.value)) {
                    std::string itemTitle;
                    for (const NodeRecord& leaf : Children(store, item.value)) {
                        if (NameOf(store, leaf) == "title") {
                            store.ReadString(leaf.value, itemTitle);
                        }
                    }
                    list->addItem(Widened(itemTitle));
                }
                list->setCurrentIndex(list->count() > 0 ? 0 : -1);
                list->setGeometry(kFormLeft, y, width - kUpDownWidth, height);
                lastList = list;
                control.widget = list;
                break;
            }
            case kNodeEditBox: {
                height = fieldHeight;
                auto* edit = new QLineEdit(canvas_);
                edit->setAccessibleName(Widened(title));
                const std::vector<NodeRecord> children = Children(store, node.value);
                if (node.inputKind != kInputNone && !children.empty()) {
                    const NodeRecord& input = children.back();
                    control.inputNode = input.ownOffset;
                    if (node.inputKind == kInputIdentify) {
                        const std::vector<NodeRecord> parts = Children(store, input.value);
                        if (!parts.empty()) {
                            store.ReadString(parts.front().value, control.filter);
                        }
                    }
                }
                control.widget = edit;
                break;
            }
            case kNodeUpDown:
                if (lastList != nullptr) {
                    QComboBox* list = lastList;
                    auto* arrows = new UpDownArrows(canvas_, [this, list, node](int step) {
                        if (list->count() == 0) {
                            return;
                        }
                        const int count = list->count();
                        list->setCurrentIndex(((list->currentIndex() + step) % count + count) %
                                              count);
                        UserChangedInput(node.buddy, true);
                    });
                    const QRect listRect = list->geometry();
                    arrows->setGeometry(listRect.right() + 1, listRect.top(), kUpDownWidth,
                                        listRect.height());
                    control.widget = arrows;
                    lastList = nullptr;
                }
                break;
            default:
                break;
        }
        if (control.widget != nullptr) {
            control.widget->setObjectName(QString::number(control.id));
            if (node.kind != kNodeListBox && node.kind != kNodeUpDown) {
                control.widget->setGeometry(kFormLeft, y, width, height);
            }
            control.widget->show();
            Connect(control);
        }
        Add(std::move(control));
        if (node.kind != kNodeUpDown) {
            y += height + kFormGap;
        }
    }
    if (firstButton != nullptr) {
        firstButton->setFocus();
    }
    return y;
}

void FormView::Connect(const FormControl& control) {
    const int32_t node = control.node;
    switch (control.kind) {
        case kNodeButton: {
            auto* button = static_cast<QPushButton*>(control.widget);
            QObject::connect(button, &QPushButton::clicked, button, [this, node] {
                const FormControl* clicked = ControlOfNode(node);
                if (clicked != nullptr && !eventGuard_ && events_.buttonClicked) {
                    events_.buttonClicked(*clicked);
                }
            });
            break;
        }
        case kNodeCheckBox:
        case kNodeRadioButton: {
            auto* box = static_cast<QCheckBox*>(control.widget);
            QObject::connect(box, &QCheckBox::clicked, box,
                             [this, node](bool checked) { UserChangedInput(node, checked); });
            break;
        }
        case kNodeListBox: {
            auto* list = static_cast<QComboBox*>(control.widget);
            QObject::connect(list, &QComboBox::activated, list,
                             [this, node](int index) { UserChangedInput(node, index >= 0); });
            break;
        }
        case kNodeEditBox: {
            auto* edit = static_cast<QLineEdit*>(control.widget);
            QObject::connect(edit, &QLineEdit::textEdited, edit, [this, node](const QString& text) {
                UserChangedInput(node, !text.isEmpty());
            });
            break;
        }
        default:
            break;
    }
}

void FormView::UserChangedInput(int32_t node, bool filled) {
    if (eventGuard_ || !filled || multiSelection_) {
        return;
    }
    EmptyOthers(ControlOfNode(node));
}

const FormControl* FormView::ControlOf(const QWidget* widget) const {
    for (; widget != nullptr && widget != canvas_; widget = widget->parentWidget()) {
        if (widget->parentWidget() == canvas_) {
            bool ok = false;
            const int id = widget->objectName().toInt(&ok);
            const size_t index = static_cast<size_t>(id - kFirstControlId);
            if (ok && id >= kFirstControlId && index < controls_.size() &&
                controls_[index].widget == widget) {
                return &controls_[index];
            }
            return nullptr;
        }
    }
    return nullptr;
}

const FormControl* FormView::ControlOfNode(int32_t node) const {
    const auto found = byNode_.find(node);
    return found == byNode_.end() ? nullptr : &controls_[found->second];
}

FormCheck FormView::Check(const FormControl* trigger) const {
    int filled = hiddenFields_;
    if (trigger != nullptr && trigger->kind == kNodeButton) {
        ++filled;
    }
    for (const FormControl& control : controls_) {
        switch (control.kind) {
            case kNodeCheckBox:
            case kNodeRadioButton:
                filled += static_cast<QCheckBox*>(control.widget)->isChecked() ? 1 : 0;
                break;
            case kNodeListBox:
                filled += static_cast<QComboBox*>(control.widget)->currentIndex() >= 0 ? 1 : 0;
                break;
            case kNodeEditBox: {
                const QString text = Text(control);
                if (text.isEmpty() || control.inputKind > kInputIdentify) {
                    break;
                }
                const bool namesFile = control.inputKind == kInputImage ||
                                       control.inputKind == kInputFile ||
                                       control.inputKind == kInputSpectrum;
                if (namesFile && !QFileInfo(text).isFile()) {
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

QString FormView::Text(const FormControl& control) const {
    auto* edit = qobject_cast<QLineEdit*>(control.widget);
    return edit != nullptr ? edit->text() : QString();
}

void FormView::SetText(const FormControl& control, const QString& text) {
    if (auto* edit = qobject_cast<QLineEdit*>(control.widget)) {
        eventGuard_ = true;
        edit->setText(text);
        eventGuard_ = false;
    }
}

void FormView::EmptyOthers(const FormControl* trigger) {
    eventGuard_ = true;
    for (const FormControl& control : controls_) {
        if (&control == trigger || control.widget == nullptr) {
            continue;
        }
        if (auto* box = qobject_cast<QCheckBox*>(control.widget)) {
            box->setChecked(false);
        } else if (auto* list = qobject_cast<QComboBox*>(control.widget)) {
            list->setCurrentIndex(-1);
        } else if (auto* edit = qobject_cast<QLineEdit*>(control.widget)) {
            edit->clear();
        }
    }
    eventGuard_ = false;
}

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
    auto* box = control != nullptr ? qobject_cast<QCheckBox*>(control->widget) : nullptr;
    return box != nullptr && box->isChecked();
}

int32_t FormView::SelectedIndex(const NodeRecord& node) const {
    const FormControl* control = ControlOfNode(node.ownOffset);
    auto* list = control != nullptr ? qobject_cast<QComboBox*>(control->widget) : nullptr;
    return list != nullptr ? list->currentIndex() : -1;
}

bool FormView::StoreLeaf(NodeStore& store, int32_t leaf, const std::string& text) {
    NodeRecord node;
    return store.ReadNode(leaf, node) && store.AppendString(text, node.value) &&
           store.WriteNode(node);
}

FormControls::EditInput FormView::StoreEditInput(NodeStore& store, const NodeRecord& editBox) {
    storeFailure_ = StoreFailure::None;
    const FormControl* control = ControlOfNode(editBox.ownOffset);
    const QString text = control != nullptr ? Text(*control) : QString();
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
            if (!error && size > kMaxAttachmentBytes) {
                storeFailure_ = StoreFailure::FileTooLarge;
                return EditInput::Fail;
            }
            if (error || !EncodeFileBase64(source, attachmentFile_)) {
                storeFailure_ = StoreFailure::EncodingFailed;
                return EditInput::Fail;
            }
            NodeRecord data;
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
    if (!ok) {
        storeFailure_ = StoreFailure::StoreError;
        return EditInput::Fail;
    }
    return EditInput::Write;
}

}  // namespace qarn::browser

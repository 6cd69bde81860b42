/*
 * Turns the elements of a server reply into linked node records, working backwards so that new
 * nodes can be put in front of those already made. One ElementBuilder serves the whole form; the
 * offset of the front node passes from element to element and becomes the store's list head at the
 * end. Types and required info are matched by the words they contain, so one element can yield
 * several nodes. Along the way the caller's FormState collects menu flags and the report and help
 * methods. A failure ends the pass before the list head is set, but what was already added to the
 * FormState stays.
 */
#include "browser/form_builder.h"

#include <algorithm>
#include <cctype>

namespace qarn::browser {

namespace {

// The detour through unsigned char matters: std::tolower is undefined for negative values other
// than EOF, and bytes above 0x7F are negative where char is signed.
std::string Lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool Contains(std::string_view text, std::string_view word) {
    return text.find(word) != std::string_view::npos;
}

// ValueLeaf takes 0 as "make no leaf", not as an error, so no leaf kind may have that value.
uint8_t LeafKindOf(const TypedValue& value) {
    switch (value.type) {
        case TypedValue::Type::String:
            return kNodeString;
        case TypedValue::Type::Int:
            return kNodeInt;
        case TypedValue::Type::Double:
            return kNodeDouble;
        case TypedValue::Type::Unset:
            break;
    }
    return 0;
}

// Builds the nodes of one element in front of the list that starts at `head`.
class ElementBuilder {
  public:
    // Methods named before this form (since the last login) stay.
    ElementBuilder(NodeStore& store, FormState& state)
        : store_(store),
          state_(state),
          hadReport_(!state.reportMethod.empty()),
          hadHelp_(!state.helpMethod.empty()) {}

    // `head` goes in and out: each rule links its nodes before it and moves it to the first of
    // them. A type that matches no rule, such as "slider", succeeds without a node as long as it
    // has a name and a title.
    bool Build(const FormElement& element, int32_t& head) {
        if (!element.type) {
            return false;
        }
        const std::string type = Lowered(*element.type);
        const bool hidden = Contains(type, "hidden");
        const bool control = Contains(type, "edit box") || Contains(type, "combo box") ||
                             Contains(type, "check box") || Contains(type, "button") ||
                             Contains(type, "static text");
        // Only a hidden field that is nothing else goes without a name and a title.
        if ((!hidden || control) && (!element.name || !element.title)) {
            return false;
        }
        // Several rules can apply to one element; its nodes follow the order of
        // the rules, so they are made from the last rule to the first.
        if (Contains(type, "edit box") && !EditBox(element, head)) {
            return false;
        }
        if (Contains(type, "combo box") && !ComboBox(element, head)) {
            return false;
        }
        if (Contains(type, "check box") && !CheckBox(element, head)) {
            return false;
        }
        if (Contains(type, "button") && !Button(element, head)) {
            return false;
        }
        if (Contains(type, "static text") &&
            !store_.MakeNode(*element.name, *element.title, kNodeStaticText, head, head)) {
            return false;
        }
        // Made last, so it stands first: "hidden check box" gives the hidden node, then the check
        // box node.
        if (hidden && !Hidden(element, head)) {
            return false;
        }
        return true;
    }

  private:
    // The typed value leaf named "value" in front of `next`; an untyped value
    // (any type but string, int and double) makes no leaf.
    bool ValueLeaf(const TypedValue& value, int32_t next, int32_t& first) {
        const uint8_t kind = LeafKindOf(value);
        if (kind == 0) {
            first = next;
            return true;
        }
        return store_.MakeNode("value", value.text, kind, next, first);
    }

    // The name is tested here because Build lets a purely hidden element through without one. A
    // value that is present but of type Unset passes and gives a hidden node with no children.
    bool Hidden(const FormElement& element, int32_t& head) {
        if (!element.name || !element.value) {
            return false;
        }
        int32_t child = kNoOffset;
        return ValueLeaf(*element.value, kNoOffset, child) &&
               store_.MakeNode(*element.name, "", kNodeHidden, head, head, child);
    }

    // The node is made with the title; the method needs a second step that appends the string,
    // lets AppendString set the record's value and writes the record back. `head` moves only once
    // all of that has succeeded.
    bool Button(const FormElement& element, int32_t& head) {
        if (!element.buttonValue) {
            return false;
        }
        const std::string& method = *element.buttonValue;
        int32_t offset = kNoOffset;
        NodeRecord node;
        if (!store_.MakeNode(*element.name, *element.title, kNodeButton, head, offset) ||
            !store_.ReadNode(offset, node) || !store_.AppendString(method, node.value) ||
            !store_.WriteNode(node)) {
            return false;
        }
        head = offset;
        // Elements are built from the last to the first: the first button that
        // names a method is the one seen last, unless an earlier form named one.
        if (Contains(method, "Report")) {
            state_.menuFlags |= kMenuReport;
            // hadReport_ was fixed when the form began, so a method set by this form does not
            // block the next match: with Report1 and Report2 in form order, Report2 is stored
            // first and Report1 then replaces it.
            if (!hadReport_) {
                state_.reportMethod = method;
            }
        }
        if (Contains(method, "Help")) {
            state_.menuFlags |= kMenuHelp;
            if (!hadHelp_) {
                state_.helpMethod = method;
            }
        }
        return true;
    }

    // The children are linked from the tail: the title ends the list and the value leaf goes
    // before it. With an Unset value the title is the first child.
    bool CheckBox(const FormElement& element, int32_t& head) {
        if (!element.value) {
            return false;
        }
        int32_t title = kNoOffset;
        int32_t first = kNoOffset;
        return store_.MakeNode("title", *element.title, kNodeString, kNoOffset, title) &&
               ValueLeaf(*element.value, title, first) &&
               store_.MakeNode(*element.name, *element.title, kNodeCheckBox, head, head, first);
    }

    // Gives three nodes in the order label, list box, up-down, with the items as children of the
    // list box. Without items the list box simply has no children.
    bool ComboBox(const FormElement& element, int32_t& head) {
        int32_t items = kNoOffset;
        for (auto item = element.items.rbegin(); item != element.items.rend(); ++item) {
            if (!item->title || !item->value) {
                return false;
            }
            int32_t title = kNoOffset;
            int32_t first = kNoOffset;
            if (!store_.MakeNode("title", *item->title, kNodeString, kNoOffset, title) ||
                !ValueLeaf(*item->value, title, first) ||
                !store_.MakeNode(*element.name, "", kNodeContainer, items, items, first)) {
                return false;
            }
        }
        int32_t upDown = kNoOffset;
        int32_t listBox = kNoOffset;
        NodeRecord upDownNode;
        // The up-down is made first because the list box needs its offset as `next`. The list
        // box's own offset is not known until then, so the up-down record is read back afterwards
        // to receive its buddy.
        if (!store_.MakeNode(*element.name, "", kNodeUpDown, head, upDown) ||
            !store_.MakeNode(*element.name, *element.title, kNodeListBox, upDown, listBox, items) ||
            !store_.ReadNode(upDown, upDownNode)) {
            return false;
        }
        upDownNode.buddy = listBox;
        return store_.WriteNode(upDownNode) &&
               store_.MakeNode(*element.name, *element.title, kNodeStaticText, listBox, head);
    }

    // Gives a label followed by the edit box, whose children are the value, the title and an input
    // node named with the whole required info.
    bool EditBox(const FormElement& element, int32_t& head) {
        if (!element.value || !element.requiredInfo) {
            return false;
        }
        const std::string& info = *element.requiredInfo;
        const EditInput input = EditInputOf(info);
        int32_t inputNode = kNoOffset;
        switch (input.inputKind) {
            case kInputText:
            case kInputMeasure:
                if (!store_.MakeNode(info, "", kNodeString, kNoOffset, inputNode)) {
                    return false;
                }
                break;
            case kInputImage:
            case kInputFile:
            case kInputSpectrum:
                if (!store_.MakeNode(info, "", kNodeFile, kNoOffset, inputNode)) {
                    return false;
                }
                break;
            case kInputIdentify:
                if (!element.filter ||
                    !store_.MakeNode(info, *element.filter, kNodeIdentify, kNoOffset, inputNode)) {
                    return false;
                }
                break;
            // With no known word there is no input node: the title ends the child list, and the
            // form is still built.
            default:
                break;
        }
        int32_t title = kNoOffset;
        int32_t first = kNoOffset;
        int32_t editBox = kNoOffset;
        NodeRecord editNode;
        if (!store_.MakeNode("title", *element.title, kNodeString, inputNode, title) ||
            !ValueLeaf(*element.value, title, first) ||
            !store_.MakeNode(*element.name, *element.title, kNodeEditBox, head, editBox, first) ||
            !store_.ReadNode(editBox, editNode)) {
            return false;
        }
        editNode.inputKind = input.inputKind;
        if (!store_.WriteNode(editNode)) {
            return false;
        }
        state_.menuFlags |= input.menuFlags;
        return store_.MakeNode(*element.name, *element.title, kNodeStaticText, editBox, head);
    }

    NodeStore& store_;
    FormState& state_;
    const bool hadReport_;
    const bool hadHelp_;
};

}  // namespace

// Case counts here, unlike in the element type. For "text or image" the first rule sets
// kInputText, then the image rule replaces it with kInputImage and adds kMenuPhoto | kMenuFile, 8
// + 16 = 24.
EditInput EditInputOf(std::string_view requiredInfo) {
    struct Rule {
        std::string_view word;
        uint8_t inputKind;
        uint16_t menuFlags;
    };
    // The row order is the precedence: moving a row changes the kind of every text that holds two
    // of the words.
    static constexpr Rule kRules[] = {
        {"text", kInputText, 0},
        {"image", kInputImage, kMenuPhoto | kMenuFile},
        {"file", kInputFile, kMenuFile},
        {"measure", kInputMeasure, kMenuMeasurement},
        {"spectrum", kInputSpectrum, kMenuSpectrum | kMenuFile},
        {"identify", kInputIdentify, kMenuIdentify},
    };
    EditInput input;
    for (const Rule& rule : kRules) {
        if (Contains(requiredInfo, rule.word)) {
            input.inputKind = rule.inputKind;
            input.menuFlags |= rule.menuFlags;
        }
    }
    return input;
}

// Each form needs its own builder, since the constructor records which methods were already known.
// An empty vector succeeds and sets the list head to kNoOffset.
bool BuildForm(NodeStore& store, const std::vector<FormElement>& elements, FormState& state) {
    ElementBuilder builder(store, state);
    int32_t head = kNoOffset;
    for (auto element = elements.rbegin(); element != elements.rend(); ++element) {
        if (!builder.Build(*element, head)) {
            return false;
        }
    }
    store.SetListHead(head);
    return true;
}

}  // namespace qarn::browser

/*
 * Decides which identified nuclides are shown and formats their names by category. The memory
 * between results is one text list of "NAME_XX;" pieces owned by the caller: each function that
 * uses it parses it, changes the entries and writes it back. A nuclide without remarks gets a full
 * counter, and remarks wear the counter down until the nuclide is hidden. ShownByCategory collects
 * the names that pass, and the two text functions lay them out.
 */
#include "spectrum/reported_nuclides.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/text/hex_digit.h"
#include "spectrum/spectrum_state.h"

namespace qarn::spectrum {

namespace {

struct Entry {
    std::u16string name;
    int counter = 0;
};

// The entries of the list; a piece that is no "NAME_XX" is dropped.
std::vector<Entry> Entries(std::u16string_view list) {
    std::vector<Entry> entries;
    size_t at = 0;
    while (at < list.size()) {
        size_t end = list.find(u';', at);
        if (end == std::u16string_view::npos)
            end = list.size();
        const std::u16string_view piece = list.substr(at, end - at);
        const size_t mark = piece.rfind(u'_');
        // Searching from the end lets a name contain underscores: "A_B_1F" gives the name "A_B"
        // and counter 31. The mark must have a name before it and exactly two characters after it.
        if (mark != std::u16string_view::npos && mark > 0 && piece.size() == mark + 3) {
            const int high = platform::HexDigitValue(piece[mark + 1]);
            const int low = platform::HexDigitValue(piece[mark + 2]);
            if (high >= 0 && low >= 0)
                entries.push_back({std::u16string(piece.substr(0, mark)), high * 16 + low});
        }
        at = end + 1;
    }
    return entries;
}

std::u16string ListText(const std::vector<Entry>& entries) {
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    std::u16string list;
    // The first entry that does not fit ends the list, so later ones are lost too, even shorter
    // ones. New entries are added at the back and are therefore the first to go.
    for (const Entry& entry : entries) {
        std::u16string piece = entry.name + u'_';
        // Two digits hold only the low eight bits of the counter: 31 is written as "1F".
        piece += kDigits[(entry.counter >> 4) & 0xF];
        piece += kDigits[entry.counter & 0xF];
        piece += u';';
        // The list has its bound: what does not fit is not kept.
        if (list.size() + piece.size() > kReportedNuclidesLimit)
            break;
        list += piece;
    }
    return list;
}

}  // namespace

void PruneReportedList(std::u16string& list, std::span<const IdentifiedNuclide> nuclides) {
    if (nuclides.empty()) {
        list.clear();
        return;
    }
    std::vector<Entry> entries = Entries(list);
    // Entries whose nuclide is still present keep their counters; the others must start anew.
    std::erase_if(entries, [&](const Entry& entry) {
        return std::none_of(nuclides.begin(), nuclides.end(),
                            [&](const IdentifiedNuclide& n) { return n.name == entry.name; });
    });
    list = ListText(entries);
}

bool ShouldShow(std::u16string& list, const IdentifiedNuclide& nuclide) {
    std::vector<Entry> entries = Entries(list);
    const auto entry = std::find_if(entries.begin(), entries.end(),
                                    [&](const Entry& e) { return e.name == nuclide.name; });
    bool shown = true;
    if (nuclide.remarkCount == 0) {
        // Adding to the vector invalidates the iterator, so entry is not used again after this
        // branch.
        if (entry == entries.end())
            entries.push_back({nuclide.name, kReportedCounterStart});
        else
            entry->counter = kReportedCounterStart;
    } else if (entry == entries.end()) {
        // A nuclide that has no entry and comes with remarks stays hidden, and none is made for
        // it.
        shown = false;
    } else {
        // With a counter of 5 and 2 remarks each time, it goes to 3, then 1, then below 1: shown
        // twice, then removed and hidden.
        entry->counter -= nuclide.remarkCount;
        if (entry->counter < 1) {
            entries.erase(entry);
            shown = false;
        }
    }
    // Written back even when the nuclide is hidden, since its entry may just have been removed.
    list = ListText(entries);
    return shown;
}

NamesByCategory ShownByCategory(std::u16string& list, std::span<const IdentifiedNuclide> nuclides) {
    NamesByCategory names;
    for (const IdentifiedNuclide& nuclide : nuclides) {
        // The call also counts down the list, so it must run once per nuclide and result; asking
        // twice would hide nuclides sooner.
        if (!ShouldShow(list, nuclide))
            continue;
        // An unknown category becomes 0, which keeps the array index in range.
        const int category =
            nuclide.category >= 0 && nuclide.category < kCategoryCount ? nuclide.category : 0;
        std::u16string& text = names[static_cast<size_t>(category)];
        if (!text.empty())
            text += u", ";
        text += nuclide.name;
    }
    return names;
}

QString ResultText(const NamesByCategory& names,
                   const std::array<QString, kCategoryCount>& labels) {
    static constexpr int kOrder[] = {kNuclear, kMedical, kIndustrial, kNatural, kNotCategorised};
    QString text;
    for (int category : kOrder) {
        const std::u16string& shown = names[static_cast<size_t>(category)];
        // A category without names gets no line, not even its label.
        if (!shown.empty())
            text += labels[static_cast<size_t>(category)] + QString::fromStdU16String(shown) +
                    QStringLiteral("\r\n");
    }
    // The blank lines follow the names too, so the text for no names at all equals
    // EmptyResultText.
    return text + EmptyResultText();
}

QString EmptyResultText() {
    return QStringLiteral("\r\n\r\n\r\n\r\n\r\n");
}

std::u16string CategorySummaryText(const NamesByCategory& names) {
    // Unlike ResultText, this keeps empty categories: with only "X" under kNuclear it starts
    // "medical ###nuclear X###industrial ###".
    return u"medical " + names[kMedical] + u"###nuclear " + names[kNuclear] + u"###industrial " +
           names[kIndustrial] + u"###normal " + names[kNatural] + u"###not_category " +
           names[kNotCategorised] + u"###";
}

}  // namespace qarn::spectrum

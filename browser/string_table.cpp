#include "browser/string_table.h"

namespace {

constexpr TableText kTexts[] = {
    {kTextCoding, u"Coding...", u"Кодирование..."},
};

constexpr int kRussianOffset = 1000;

}  // namespace

std::u16string LookUpTableText(std::span<const TableText> table, int id, int languageOffset) {
    const int key = id + languageOffset;
    for (const TableText& text : table) {
        if (key == text.id) {
            return text.english;
        }
        if (key == text.id + kRussianOffset) {
            return text.russian;
        }
    }
    return {};
}

std::u16string BrowserText(int id, int languageOffset) {
    return LookUpTableText(kTexts, id, languageOffset);
}

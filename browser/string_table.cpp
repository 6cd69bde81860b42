#include "browser/string_table.h"

namespace {

struct TableText {
    int id;
    const char16_t* english;
    const char16_t* russian;
};

constexpr TableText kTexts[] = {
    {kTextCoding, u"Coding...", u"Кодирование..."},
};

constexpr int kRussianOffset = 1000;

}  // namespace

std::u16string BrowserText(int id, int languageOffset) {
    const int key = id + languageOffset;
    for (const TableText& text : kTexts) {
        if (key == text.id) {
            return text.english;
        }
        if (key == text.id + kRussianOffset) {
            return text.russian;
        }
    }
    return {};
}

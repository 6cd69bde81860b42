#pragma once

#include <span>
#include <string>

// The string tables of the reporting libraries: English texts under their ids,
// Russian ones under id + 1000. A text is looked up as id + language offset (0,
// 1000 or 2000); an offset without a table gives empty texts.

struct TableText {
    int id;
    const char16_t* english;
    const char16_t* russian;
};

std::u16string LookUpTableText(std::span<const TableText> table, int id, int languageOffset);

// The browser's own table.
constexpr int kTextCoding = 40042;  // "Coding..."

std::u16string BrowserText(int id, int languageOffset);

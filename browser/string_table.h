#pragma once

#include <string>

// The browser's string table: English texts under their ids, Russian ones
// under id + 1000. A text is looked up as id + language offset (0, 1000 or
// 2000); an offset without a table gives empty texts.

constexpr int kTextCoding = 40042;  // "Coding..."

std::u16string BrowserText(int id, int languageOffset);

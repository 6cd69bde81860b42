#pragma once

// The program's texts: every text shown is the language base (0 English,
// 1000 Russian, 2000 Polish) plus its English identifier (from 40102 on).
// The tables are the files strings/en.txt, ru.txt and pl.txt, built into the
// program.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <map>
#include <optional>

namespace qarn::kit {

// The text of id in the language; a null string when the table has none.
QString LoadString(int languageBase, int id);

// A text with placeholders: each "%s" or "%d" is replaced by the next value,
// in order; placeholders without a value stay as they are.
QString FormatText(const QString& format, const QStringList& values);

// Every text of every language, keyed by language base + identifier.
const std::map<int, QString>& StringTables();

// Reads one table file: lines "identifier<TAB>\"text\"" with C escapes, '#'
// comments and blank lines. Every identifier must lie in base + 40000 to
// base + 40999 and appear once. Gives nothing and says why (with the line
// number) when the file is malformed.
std::optional<std::map<int, QString>> ParseStringTable(const QByteArray& utf8, int languageBase,
                                                       QString* error);

}  // namespace qarn::kit

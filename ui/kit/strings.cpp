/*
 * Loads the texts of three languages from resource files into one map and looks them up by
 * language base plus identifier. The first lookup triggers LoadAll, which runs each file through
 * ParseStringTable and merges the results; later lookups reuse the map. FormatText stands apart
 * and fills placeholders in a text already fetched.
 */
#include "ui/kit/strings.h"

#include <QFile>
#include <QList>

namespace qarn::kit {

namespace {

struct TableFile {
    const char* path;
    int base;
};
constexpr TableFile kTables[] = {
    {":/qarn/strings/en.txt", 0},
    {":/qarn/strings/ru.txt", 1000},
    {":/qarn/strings/pl.txt", 2000},
};

std::optional<QString> Unescape(const QByteArray& quoted) {
    QByteArray out;
    for (qsizetype i = 0; i < quoted.size(); ++i) {
        const char c = quoted[i];
        if (c == '"')
            return std::nullopt;  // an unescaped quote inside the text
        // Working on bytes is enough: in UTF-8 the bytes of a multi-byte character are never equal
        // to a quote or backslash.
        if (c != '\\') {
            out.append(c);
            continue;
        }
        // A backslash at the very end has nothing to escape. A line ending in \" gets here,
        // because its last quote was taken as the closing one.
        if (++i == quoted.size())
            return std::nullopt;
        switch (quoted[i]) {
            case '"':
                out.append('"');
                break;
            case '\\':
                out.append('\\');
                break;
            case 'r':
                out.append('\r');
                break;
            case 'n':
                out.append('\n');
                break;
            case 't':
                out.append('\t');
                break;
            default:
                return std::nullopt;
        }
    }
    return QString::fromUtf8(out);
}

std::map<int, QString> LoadAll() {
    std::map<int, QString> all;
    for (const TableFile& table : kTables) {
        QFile file(table.path);
        if (!file.open(QIODevice::ReadOnly)) {
            qWarning("QarnIdentify: text table %s is missing", table.path);
            continue;
        }
        QString error;
        auto texts = ParseStringTable(file.readAll(), table.base, &error);
        if (!texts) {
            qWarning("QarnIdentify: text table %s: %s", table.path, qPrintable(error));
            continue;
        }
        // Each table is confined to its own thousand, such as 41000 to 41999 for base 1000, so no
        // keys collide and merge leaves nothing behind.
        all.merge(*texts);
    }
    return all;
}

}  // namespace

std::optional<std::map<int, QString>> ParseStringTable(const QByteArray& utf8, int languageBase,
                                                       QString* error) {
    std::map<int, QString> texts;
    const QList<QByteArray> lines = utf8.split('\n');
    for (qsizetype n = 0; n < lines.size(); ++n) {
        QByteArray line = lines[n];
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.trimmed().isEmpty() || line.startsWith('#'))
            continue;
        // The first bad line rejects the whole table. Line numbers count from 1 and include blank
        // and comment lines.
        auto fail = [&](const QString& reason) {
            if (error)
                *error = QStringLiteral("line %1: %2").arg(n + 1).arg(reason);
            return std::nullopt;
        };
        const qsizetype tab = line.indexOf('\t');
        if (tab < 0)
            return fail("no tab after the identifier");
        bool ok = false;
        const int id = line.left(tab).toInt(&ok);
        if (!ok)
            return fail("bad identifier");
        if (id < languageBase + 40000 || id > languageBase + 40999)
            return fail(QStringLiteral("identifier %1 outside this language").arg(id));
        const QByteArray rest = line.mid(tab + 1);
        // The size check stops a lone quote from passing as both the opening and the closing one.
        if (rest.size() < 2 || !rest.startsWith('"') || !rest.endsWith('"'))
            return fail("text not in double quotes");
        std::optional<QString> text = Unescape(rest.mid(1, rest.size() - 2));
        if (!text)
            return fail("bad escape or stray quote in the text");
        if (!texts.emplace(id, *text).second)
            return fail(QStringLiteral("identifier %1 twice").arg(id));
    }
    return texts;
}

const std::map<int, QString>& StringTables() {
    // Loaded once, on the first call; a table that failed then is not tried again.
    static const std::map<int, QString> tables = LoadAll();
    return tables;
}

QString LoadString(int languageBase, int id) {
    const auto& tables = StringTables();
    // With base 1000, 40104 becomes 41104. An unknown identifier gives an empty text, not an
    // error.
    auto it = tables.find(languageBase + id);
    return it == tables.end() ? QString() : it->second;
}

QString FormatText(const QString& format, const QStringList& values) {
    QString text;
    qsizetype next = 0;
    for (qsizetype at = 0; at < format.size(); ++at) {
        // Inserted values are not scanned again, and spare placeholders stay as written: "%d of
        // %s" with only "3" gives "3 of %s". There is no escape for a percent sign, so "%%d" with
        // "5" gives "%5".
        const bool placeholder = format[at] == '%' && at + 1 < format.size() &&
                                 (format[at + 1] == 's' || format[at + 1] == 'd');
        if (placeholder && next < values.size()) {
            text += values[next++];
            ++at;
        } else {
            text += format[at];
        }
    }
    return text;
}

}  // namespace qarn::kit

/*
 * Checks the built-in text tables, the parser for their file format and the placeholder filling
 * against fixed expectations. Lookups go through LoadString with a language base and an English
 * identifier, while whole-table checks walk StringTables, whose keys already have the base added.
 * The English table is the reference: the other languages are compared with it for identifiers and
 * format arguments. One test also reads the source tree named by the environment variable
 * QARN_SOURCE_DIR, so it fails where that is unset.
 */
#include "ui/kit/strings.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <set>

namespace qarn::kit {

namespace {

constexpr int kBases[] = {0, 1000, 2000};

TEST(Strings, EnglishTextsAsTheProgramShowsThem) {
    // Texts are compared exactly, including the trailing space of 40126 and the double space in
    // 40135.
    struct Case {
        int id;
        const char* text;
    } cases[] = {
        {40102, "MENU"},
        {40103, "QarnIdentify"},
        {40113, "Are you sure to exit?"},
        {40126, "Neutrons registration "},
        {40135, "Coeff. n,  neutron"},
        {40257, "Setting is currently %s. For %s enter password and tape OK."},
        {40265, "Setting is currently locked. For unlock use mode \"Setting\\Lock\\Unlock\"."},
        {40359,
         "The instruments list is empty! Please add the instrument to the list by tapping "
         "Mode\\Settings\\Communication."},
        {40360,
         "<HTML><BODY>\r\nThe %s instrument's battery is low! Please, replace the "
         "battery.\r\n</BODY></HTML>"},
        {40406, "Peak was not found at the current cursor position!"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LoadString(0, c.id), QString::fromUtf8(c.text)) << c.id;
    EXPECT_EQ(LoadString(1000, 40124), QString::fromUtf8("Настройки"));
    EXPECT_EQ(LoadString(2000, 40124), QString::fromUtf8("Ustawienia"));
    // 40999 lies in the permitted range but has no text, so the lookup must give a null string,
    // not merely an empty one.
    EXPECT_TRUE(LoadString(0, 40999).isNull());
}

TEST(Strings, EveryLanguageHoldsTheSameIdentifiers) {
    std::set<int> english;
    for (const auto& [id, text] : StringTables())
        if (id < 41000)
            english.insert(id);
    // Without this floor, empty tables would pass, since the empty sets of all languages would be
    // equal.
    ASSERT_GT(english.size(), 200u);
    EXPECT_TRUE(english.count(40102) && english.count(40406));
    for (int base : kBases) {
        std::set<int> ids;
        // Subtracting the base makes the sets comparable: key 42102 with base 2000 becomes 40102.
        for (const auto& [id, text] : StringTables())
            if (id >= base + 40000 && id < base + 41000)
                ids.insert(id - base);
        EXPECT_EQ(ids, english) << "language base " << base;
    }
    for (const auto& [id, text] : StringTables())
        EXPECT_FALSE(text.isEmpty()) << id;
}

// The texts are formatted with their arguments: a translation must keep them.
TEST(Strings, TranslationsKeepTheFormatArguments) {
    const QRegularExpression format("%[-+ #0-9.]*[a-zA-Z]");
    auto arguments = [&](const QString& text) {
        QStringList found;
        // Doubled percent signs go first, on a copy; otherwise "100%% sure" would yield a false
        // argument "% s", because the pattern permits a space after the sign.
        for (const auto& match : format.globalMatch(QString(text).replace("%%", "")))
            found << match.captured();
        return found;
    };
    for (const auto& [id, text] : StringTables()) {
        if (id >= 41000)
            continue;
        // The lists are compared in order, as FormatText hands out values by position: swapping
        // "%s" and "%d" in a translation fails here.
        for (int base : {1000, 2000})
            EXPECT_EQ(arguments(LoadString(base, id)), arguments(text)) << id + base;
    }
}

// The settings menu knows its lines by their text: no two may read the same.
TEST(Strings, SettingsMenuItemsAreDistinctInEveryLanguage) {
    const int items[] = {40179, 40134, 40135, 40180, 40182, 40181, 40183, 40184, 40120,
                         40251, 40191, 40185, 40186, 40187, 40188, 40287, 40189};
    for (int base : kBases) {
        std::set<QString> seen;
        // insert reports false in second when an equal text is already in the set.
        for (int id : items)
            EXPECT_TRUE(seen.insert(LoadString(base, id)).second) << base + id;
    }
}

// Every text identifier written in the program's sources must be in all three tables.
TEST(Strings, EveryIdentifierTheCodeUsesExistsInEveryLanguage) {
    const QString root = qEnvironmentVariable("QARN_SOURCE_DIR");
    ASSERT_FALSE(root.isEmpty());
    // Matches 40100 to 40499 standing alone; the lookarounds reject longer numbers such as 140102.
    // Numbers like 40999 or 41102, used in these tests, are therefore not collected.
    const QRegularExpression idPattern("(?<![0-9])40[1-4][0-9]{2}(?![0-9])");
    std::set<int> used;
    QDirIterator it(root, {"*.cpp", "*.h"}, QDir::Files, QDirIterator::Subdirectories);
    int files = 0;
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = path.mid(root.size());
        // relative begins with a slash only if root is given without a trailing one. The prefixes
        // skip build output and hidden entries at the top level, but not deeper down.
        if (relative.startsWith("/build") || relative.startsWith("/."))
            continue;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        ++files;
        const QString source = QString::fromUtf8(file.readAll());
        for (const auto& match : idPattern.globalMatch(source))
            used.insert(match.captured().toInt());
    }
    // A wrong directory would leave nothing to check and let the final loop pass unnoticed.
    ASSERT_GT(files, 10);
    ASSERT_TRUE(used.count(40102));  // the menu tables use it
    for (int id : used)
        for (int base : kBases)
            EXPECT_FALSE(LoadString(base, id).isNull()) << "text " << id << " base " << base;
}

TEST(Strings, TableFileFormat) {
    QString error;
    // Covers a comment, a blank line, both line endings and the escapes for quote, backslash,
    // carriage return, newline and tab. The identifiers carry base 1000, and the result keeps them
    // that way.
    auto good = ParseStringTable(
        "# comment\n\n41102\t\"A \\\"b\\\" \\\\ c\\r\\n\\t\"\r\n41103\t\"\"\n", 1000, &error);
    ASSERT_TRUE(good) << error.toStdString();
    EXPECT_EQ(good->at(41102), "A \"b\" \\ c\r\n\t");
    // The parser accepts an empty text, although the shipped tables may not contain one.
    EXPECT_EQ(good->at(41103), "");

    struct Bad {
        const char* table;
        const char* reason;
    } bad[] = {
        {"40102 \"MENU\"\n", "line 1: no tab"},
        {"x\t\"MENU\"\n", "line 1: bad identifier"},
        {"41102\t\"MENU\"\n", "outside this language"},
        {"40102\tMENU\n", "not in double quotes"},
        {"40102\t\"ME\"NU\"\n", "stray quote"},
        {"40102\t\"MENU\\q\"\n", "bad escape"},
        {"40102\t\"MENU\"\n#\n40102\t\"MODE\"\n", "line 3: identifier 40102 twice"},
    };
    for (const Bad& b : bad) {
        // Clearing keeps a message left by the previous case from satisfying this one.
        error.clear();
        EXPECT_FALSE(ParseStringTable(b.table, 0, &error)) << b.table;
        EXPECT_TRUE(error.contains(b.reason)) << error.toStdString();
    }
}

}  // namespace

namespace {

TEST(Strings, FormatTextFillsPlaceholdersInOrder) {
    EXPECT_EQ(FormatText(LoadString(0, 40257), {"locked", "unlock"}),
              "Setting is currently locked. For unlock enter password and tape OK.");
    EXPECT_EQ(FormatText("Error code %d.", {"-3"}), "Error code -3.");
    // With fewer values than placeholders, the surplus ones remain visible in the result.
    EXPECT_EQ(FormatText("%s and %s", {"one"}), "one and %s") << "a missing value keeps its mark";
    EXPECT_EQ(FormatText("100% %s%", {"sure"}), "100% sure%") << "a lone percent sign stays";
    EXPECT_EQ(FormatText("%s", {"%s"}), "%s") << "values are not formatted again";
}

}  // namespace

}  // namespace qarn::kit

/*
 * Checks the setup file's edits from plain text up to files on disk. The text cases run the find
 * and replace functions on strings; the data file cases check which read failures are tried again
 * and which are final; the fixture cases then send whole edits through SetupFile and look at the
 * resulting file, its link and its permissions. Pauses are recorded instead of slept, so the
 * number and length of the waits can be checked without waiting.
 */
#include "spectrum/setup_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "spectrum/data_file.h"
#include "spectrum/identification_test_support.h"

namespace qarn::spectrum {
namespace {

namespace fs = std::filesystem;

TEST(SetupText, ValueLinesFoundAndReplacedByKey) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<SetupValue> values;
        std::string expected;
        std::vector<bool> found;
    };
    // In the last case the value "1" at index 3 lies between the CR at 2 and the LF at 4. Removing
    // it alone gives "A:\r\nB:\n2\n", where B: has become the value of A:. The LF put in at index
    // 3 completes the key's own line end, so the old LF still ends an empty value line.
    const Case cases[] = {
        {"CR LF kept",
         "$IDENTIFY_PARAMETER:\r\n\"output\"\r\nFWHM_FWHM1:\r\n21.2\r\nX:\r\n1\r\n",
         {{"FWHM_FWHM1:", "30.5"}},
         "$IDENTIFY_PARAMETER:\r\n\"output\"\r\nFWHM_FWHM1:\r\n30.5\r\nX:\r\n1\r\n",
         {true}},
        {"key in another case, LF lines",
         "fwhm_fwhm1:\n21.2\n",
         {{"FWHM_FWHM1:", "30.5"}},
         "fwhm_fwhm1:\n30.5\n",
         {true}},
        {"a missing key is not added",
         "A:\r\n1\r\n",
         {{"B:", "2"}, {"A:", "3"}},
         "A:\r\n3\r\n",
         {false, true}},
        {"a key inside another line is no key",
         "Note: FWHM_FWHM1: ist\r\n1\r\n",
         {{"FWHM_FWHM1:", "2"}},
         "Note: FWHM_FWHM1: ist\r\n1\r\n",
         {false}},
        {"the last line without its end", "A:\r\n1", {{"A:", "22"}}, "A:\r\n22", {true}},
        {"an empty value line", "A:\r\n\r\nB:\r\n", {{"A:", "5"}}, "A:\r\n5\r\nB:\r\n", {true}},
        {"a key that ends the file gets its line", "A:", {{"A:", "5"}}, "A:\r\n5", {true}},
        {"the first of two", "A:\n1\nA:\n2\n", {{"A:", "9"}}, "A:\n9\nA:\n2\n", {true}},
        {"an emptied value line between a CR and a LF stays a line",
         "A:\r1\nB:\n2\n",
         {{"A:", ""}},
         "A:\r\n\nB:\n2\n",
         {true}},
    };
    for (const Case& c : cases) {
        std::vector<bool> found;
        EXPECT_EQ(ReplaceSetupValues(c.text, c.values, &found), c.expected) << c.what;
        EXPECT_EQ(found, c.found) << c.what;
    }
    // The key line differs in case and has a blank at its end, and both are ignored; the quotation
    // marks belong to the value and come back with it.
    EXPECT_EQ(FindSetupValue("X\r\nreportoption: \r\n\"unsurepeaks\"\r\n", "Reportoption:"),
              "\"unsurepeaks\"");
    EXPECT_FALSE(FindSetupValue("A:\r\n1\r\n", "B:"));
    // A key that ends the text has no value to read, though ReplaceSetupValues counts the same key
    // as found and appends a line for it.
    EXPECT_FALSE(FindSetupValue("A:", "A:"));
}

// Descriptors used up for a while, as another program may use them up: the
// open fails with EMFILE, which may pass, so the attempts go on.
class DescriptorsUsedUp {
  public:
    DescriptorsUsedUp() {
        getrlimit(RLIMIT_NOFILE, &m_limit);
        rlimit low = m_limit;
        // Lowering just the soft limit keeps the number of opens small and lets the destructor
        // raise it again without privileges, as the hard limit stays.
        low.rlim_cur = 64;
        setrlimit(RLIMIT_NOFILE, &low);
        // Runs until open fails, which leaves no free descriptor below the limit for the code
        // under test.
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            m_held.push_back(fd);
    }
    ~DescriptorsUsedUp() {
        Release();
        setrlimit(RLIMIT_NOFILE, &m_limit);
    }
    // May run twice, from a test and from the destructor. Clearing the list matters: a number
    // closed once may since belong to another file, which a second close would hit.
    void Release() {
        for (int fd : m_held)
            ::close(fd);
        m_held.clear();
    }

  private:
    rlimit m_limit{};
    std::vector<int> m_held;
};

TEST(DataFile, AFailureThatMayPassIsTriedFiveTimesASecondApart) {
    FactoryDataFolder data;
    const fs::path file = data.Files().identifySetup;
    std::vector<int> pauses;
    {
        DescriptorsUsedUp usedUp;
        EXPECT_FALSE(ReadDataFile(file, kSetupAttempts, [&](int ms) { pauses.push_back(ms); }));
    }
    // Five attempts have four gaps between them; there is no wait after the last one.
    EXPECT_EQ(pauses, std::vector<int>(4, 1000));
    pauses.clear();
    DescriptorsUsedUp usedUp;
    // The first attempt fails, the pause frees the descriptors and the second succeeds, so a
    // single wait is recorded. The lowered limit still holds then, but there is room below it
    // again.
    const auto text = ReadDataFile(file, kSetupAttempts, [&](int ms) {
        pauses.push_back(ms);
        usedUp.Release();  // the other program lets go
    });
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, FileText(file));
    EXPECT_EQ(pauses, std::vector<int>{1000});
}

TEST(DataFile, WhatIsNoRegularFileIsNotRead) {
    FactoryDataFolder data;
    const fs::path fifo = data.Path() / "Category.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string error;
    // A plain open of a FIFO for reading blocks until a writer appears, and this one has none, so
    // a read that did not guard against that would stop the test here.
    EXPECT_FALSE(ReadDataFile(fifo, kCategoryAttempts, nullptr, &error)) << "and does not hang";
    EXPECT_NE(error.find("not a regular file"), std::string::npos);
    EXPECT_FALSE(ReadDataFile(data.Path(), kCategoryAttempts, nullptr));
    // CR LF counts as one line end and a lone CR as another; the line end that closes the text
    // adds no empty fifth line.
    EXPECT_EQ(SplitLines("a\r\nb\nc\rd\r\n"), (std::vector<std::string_view>{"a", "b", "c", "d"}));
}

struct SetupFileTest : testing::Test {
    FactoryDataFolder data;
    std::vector<int> pauses;
    // Members are initialised in the order they are declared, so the folder has to stand before
    // the setup that takes its path. No mutex is needed, as one thread does the edits.
    SetupFile setup{data.Files().identifySetup, nullptr, [this](int ms) { pauses.push_back(ms); }};
};

TEST_F(SetupFileTest, EditsTheFactorySetupInOnePass) {
    const std::string before = FileText(setup.Path());
    const SetupValue values[] = {
        {"FWHM_FWHM1:", "30.5"}, {"Reportoption:", "\"peaks\""}, {"No_such_key:", "1"}};
    // A missing key does not fail the edit: the other two are written, and the third is reported
    // as false in its own place.
    const auto found = setup.SetSetupValues(values);
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, (std::vector<bool>{true, true, false}));
    const std::string after = FileText(setup.Path());
    EXPECT_EQ(FindSetupValue(after, "FWHM_FWHM1:"), "30.5");
    EXPECT_EQ(FindSetupValue(after, "Reportoption:"), "\"peaks\"");
    EXPECT_EQ(after.find("No_such_key"), std::string::npos);
    // Everything else stays, line ends included.
    EXPECT_EQ(ReplaceSetupValues(before, values), after);
    EXPECT_FALSE(fs::exists(setup.Path().string() + ".tmp"));
    EXPECT_TRUE(pauses.empty());
}

TEST_F(SetupFileTest, AReaderHoldingTheFileReadsTheOldTextWhole) {
    const std::string before = FileText(setup.Path());
    // The library holds the file open while the program edits it.
    std::FILE* held = std::fopen(setup.Path().c_str(), "rb");
    ASSERT_NE(held, nullptr);
    // The held stream has read nothing yet, so an edit made in place would show up in it. A rename
    // gives the path a new file, while the open stream keeps the old one, even after a second
    // edit.
    EXPECT_TRUE(setup.SetSetupValue("Temperaturschwankungen:", "4.00"));
    EXPECT_TRUE(setup.SetSetupValue("Temperaturschwankungen:", "8.00"));
    std::string seen;
    char buffer[4096];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, held)) > 0;)
        seen.append(buffer, got);
    std::fclose(held);
    EXPECT_EQ(seen, before);
    // Value opens the path anew and therefore sees the second edit, unlike the stream opened
    // before.
    EXPECT_EQ(setup.Value("temperaturschwankungen:"), "8.00");
}

TEST_F(SetupFileTest, FilesThatCannotBeEditedStayAsTheyAre) {
    const fs::path file = setup.Path();
    const std::string before = FileText(file);

    // Replacing a file by rename needs write permission on the folder, not on the file, so the
    // mark alone would not stop it; the edit itself has to refuse.
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read);
    EXPECT_FALSE(setup.SetSetupValue("FWHM_FWHM1:", "1.5")) << "marked read-only";
    EXPECT_EQ(FileText(file), before);
    // Gives the write permission back so that the next step can empty the file.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);

    WriteFile(file, "");
    EXPECT_FALSE(setup.SetSetupValue("FWHM_FWHM1:", "1.5")) << "empty";
    EXPECT_EQ(FileText(file), "");

    fs::remove(file);
    // The path cannot be resolved, so the edit ends before reading or writing and creates no file.
    EXPECT_FALSE(setup.SetSetupValue("FWHM_FWHM1:", "1.5")) << "missing";
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(setup.Read());
    EXPECT_TRUE(pauses.empty()) << "nothing that cannot pass is waited for";
}

TEST_F(SetupFileTest, ALinkStaysALinkAndItsFileIsEdited) {
    const fs::path target = data.Path() / "real.set";
    fs::rename(setup.Path(), target);
    fs::create_symlink(target, setup.Path());
    // Renaming over the link's own path would put a regular file in its place and leave real.set
    // with the old value. The edit resolves the link first and replaces what it points to.
    EXPECT_TRUE(setup.SetSetupValue("FWHM_FWHM2:", "71.0"));
    EXPECT_TRUE(fs::is_symlink(setup.Path()));
    EXPECT_EQ(FindSetupValue(FileText(target), "FWHM_FWHM2:"), "71.0");
}

TEST_F(SetupFileTest, TheNewFileKeepsThePermissions) {
    // The replacement is a new file and does not inherit the old mode, so the edit has to pass it
    // on. Mode 0640 differs from the 0644 that a common umask of 022 gives, so a default would not
    // pass by chance.
    fs::permissions(setup.Path(),
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_TRUE(setup.SetSetupValue("FWHM_FWHM2:", "71.0"));
    EXPECT_EQ(fs::status(setup.Path()).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

}  // namespace
}  // namespace qarn::spectrum

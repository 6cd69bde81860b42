/*
 * Checks where a program's data folder is placed, which file names follow from it, and how missing
 * factory files are copied into it. The fixture gives each test its own temporary tree, in which
 * the prefix and the data home are mere names until a test creates something there, so path
 * resolution runs largely on paths that do not exist. Resolution comes first, then the table of
 * names, the calls that ask for the running program, and last the seeding. Two tests change the
 * environment or the current folder, which the whole process shares, and put it back.
 */
#include "state/file_layout.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/folders/program_folders.h"

namespace qarn::state {

namespace fs = std::filesystem;

namespace {

std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The parent folders are made first because an ofstream creates none. The stream is a temporary,
// closed at the end of the statement, so the text can be read back right after the call.
void Spit(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

class FileLayoutTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "layout-test-XXXXXX").string();
        // mkdtemp replaces the six X in place, so the pattern must be a writable string and holds
        // the real folder name afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        prefix_ = root_ / "prefix";
        home_ = root_ / "home" / ".local" / "share";
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path root_, prefix_, home_;
};

// The data folder is the program's folder relative to the prefix, put below the data home:
// prefix/lib/QarnIdentify/QarnIdentify gives home/lib/QarnIdentify, and a program directly in the
// prefix gives the data home itself. The program's own file name plays no part.
TEST_F(FileLayoutTest, InstalledProgramKeepsItsDataBelowTheDataHome) {
    const struct {
        fs::path program;
        fs::path data;
    } cases[] = {
        {prefix_ / "QarnIdentify" / "QarnIdentify", home_ / "QarnIdentify"},
        {prefix_ / "Tool" / "QarnIdentify", home_ / "Tool"},
        {prefix_ / "lib" / "QarnIdentify" / "QarnIdentify", home_ / "lib" / "QarnIdentify"},
        {prefix_ / "QarnIdentify", home_},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ResolveDataFolder(c.program, prefix_, home_, std::nullopt), c.data) << c.program;
    }
    // A prefix given with a trailing separator or unnormalised is the same prefix.
    EXPECT_EQ(ResolveDataFolder(prefix_ / "Tool" / "Q", prefix_.string() + "/", home_, {}),
              home_ / "Tool");
    // The folder "x" is not created, so the ".." has to be resolved without it.
    EXPECT_EQ(ResolveDataFolder(prefix_ / "Tool" / "Q", root_ / "x" / ".." / "prefix", home_, {}),
              home_ / "Tool");
}

// An empty path is the answer for "not installed". "prefix2" starts with the same characters as
// the prefix, so comparing strings instead of whole path components would fail here.
TEST_F(FileLayoutTest, ProgramRunFromElsewhereUsesBareNames) {
    for (const fs::path& program :
         {root_ / "build" / "bin" / "QarnIdentify", root_ / "prefix2" / "Tool" / "QarnIdentify",
          root_ / "QarnIdentify"}) {
        EXPECT_EQ(ResolveDataFolder(program, prefix_, home_, std::nullopt), fs::path()) << program;
    }
    EXPECT_EQ(ResolveDataFolder(prefix_ / "Tool" / "Q", fs::path(), home_, {}), fs::path());
    // With no data folder the names stay relative to the current folder, while the library is
    // still taken from beside the program.
    const FileLayout bare = MakeFileLayout(root_ / "build" / "bin" / "QarnIdentify", {});
    EXPECT_EQ(bare.settingsFile, fs::path("IniSetting.ini"));
    EXPECT_EQ(bare.identifySetup, fs::path("Identify.set"));
    EXPECT_EQ(bare.libraryFolder, fs::path("Lib"));
    EXPECT_EQ(bare.identifyLibrary, root_ / "build" / "bin" / "libIsoscan2.so");
}

// As spelled, the program lies outside the prefix; it counts as installed only if the link is
// resolved before the comparison.
TEST_F(FileLayoutTest, LinkIntoThePrefixIsFollowed) {
    fs::create_directories(prefix_ / "Tool");
    Spit(prefix_ / "Tool" / "QarnIdentify", "program");
    fs::create_directories(root_ / "bin");
    fs::create_symlink(prefix_ / "Tool", root_ / "bin" / "tool");
    EXPECT_EQ(ResolveDataFolder(root_ / "bin" / "tool" / "QarnIdentify", prefix_, home_, {}),
              home_ / "Tool");
}

TEST_F(FileLayoutTest, DataDirOverridesBoth) {
    const fs::path mine = root_ / "mine";
    EXPECT_EQ(ResolveDataFolder(prefix_ / "Tool" / "Q", prefix_, home_, mine), mine);
    EXPECT_EQ(ResolveDataFolder(root_ / "elsewhere" / "Q", prefix_, home_, mine), mine);
}

// The three shared libraries belong to the program folder; the data files and their folders belong
// to the data folder.
TEST_F(FileLayoutTest, NamesOfTheTable) {
    const fs::path program = prefix_ / "Tool" / "QarnIdentify";
    const fs::path data = home_ / "Tool";
    const FileLayout f = MakeFileLayout(program, data);
    EXPECT_EQ(f.programFolder, prefix_ / "Tool");
    EXPECT_EQ(f.spectrumFolder, data / "Data");
    EXPECT_EQ(f.gpsLog, data / "Data" / "GPSData.txt");
    EXPECT_EQ(f.libraryFolder, data / "Lib");
    EXPECT_EQ(f.identifySetup, data / "Identify.set");
    EXPECT_EQ(f.identifyLibrary, prefix_ / "Tool" / "libIsoscan2.so");
    EXPECT_EQ(f.dataPool, data / "R5.dat");
    EXPECT_EQ(f.categoryFile, data / "Category.dat");
    EXPECT_EQ(f.backupFolder, data / "Backup");
    EXPECT_EQ(f.settingsFile, data / "IniSetting.ini");
    EXPECT_EQ(f.browserLibrary, prefix_ / "Tool" / "libSentravixBrowserDll.so");
    EXPECT_EQ(f.gpsLibrary, prefix_ / "Tool" / "libSentravixGPS.so");

    Settings s;
    StoreProgramPaths(f, s);
    // Each UTF-16 unit is narrowed to one char, which keeps the text only for an ASCII path. The
    // length check on fileName below rests on the same condition.
    EXPECT_EQ(fs::path(std::string(s.appPath.begin(), s.appPath.end())),
              (prefix_ / "Tool" / "").string());
    EXPECT_EQ(s.appPath.back(), u'/');
    EXPECT_EQ(s.fileName.size(), program.string().size());
}

TEST_F(FileLayoutTest, RunningProgramAndDataHome) {
    const fs::path self = platform::RunningProgramFile();
    EXPECT_TRUE(self.is_absolute());
    // This is the name of the test executable, so renaming that target means changing it here.
    EXPECT_EQ(self.filename(), "state_test");
    const char* oldXdg = std::getenv("XDG_DATA_HOME");
    // The value is copied because setenv may invalidate the pointer from getenv. Later oldXdg is
    // only compared with null, which tells an unset variable from an empty one.
    const std::string saved = oldXdg != nullptr ? oldXdg : "";
    setenv("XDG_DATA_HOME", "/data/home", 1);
    EXPECT_EQ(DataHome(), fs::path("/data/home"));
    setenv("XDG_DATA_HOME", "relative/ignored", 1);
    EXPECT_EQ(DataHome(), fs::path(std::getenv("HOME")) / ".local" / "share");
    if (oldXdg != nullptr) {
        setenv("XDG_DATA_HOME", saved.c_str(), 1);
    } else {
        unsetenv("XDG_DATA_HOME");
    }
}

TEST_F(FileLayoutTest, RunningProgramLayoutTakesTheOverride) {
    const FileLayout layout = RunningProgramLayout(root_ / "chosen");
    EXPECT_EQ(layout.programFile, platform::RunningProgramFile());
    EXPECT_EQ(layout.dataFolder, root_ / "chosen");
    EXPECT_EQ(layout.settingsFile, root_ / "chosen" / "IniSetting.ini");
}

TEST_F(FileLayoutTest, PreparedDataFolderExistsAndIsSeeded) {
    // The factory copy is the folder "data" beside the program, here bin/data for
    // bin/QarnIdentify.
    Spit(root_ / "bin" / "data" / "Lib" / "Roziz.lib", "library");
    const FileLayout layout = MakeFileLayout(root_ / "bin" / "QarnIdentify", root_ / "new" / "dir");
    const SeedResult result = PrepareDataFolder(layout);
    EXPECT_TRUE(result.errors.empty());
    EXPECT_EQ(Slurp(root_ / "new" / "dir" / "Lib" / "Roziz.lib"), "library");

    // Without a factory copy the folder is still made.
    const FileLayout bare = MakeFileLayout(root_ / "nofactory" / "Q", root_ / "empty");
    EXPECT_TRUE(PrepareDataFolder(bare).errors.empty());
    EXPECT_TRUE(fs::is_directory(root_ / "empty"));

    // A plain file stands where a parent folder is needed, so the data folder cannot be made; this
    // comes back as one error.
    Spit(root_ / "plain-file", "x");
    const FileLayout blocked = MakeFileLayout(root_ / "bin" / "Q", root_ / "plain-file" / "d");
    EXPECT_EQ(PrepareDataFolder(blocked).errors.size(), 1u);
}

TEST_F(FileLayoutTest, MissingFactoryFilesAreSeeded) {
    const fs::path factory = root_ / "bin" / "data";
    Spit(factory / "Identify.set", "setup");
    Spit(factory / "Category.dat", "categories");
    Spit(factory / "Lib" / "Roziz.lib", "library");
    Spit(factory / "Backup" / "IniSetting.ini", "factory settings");
    const fs::path data = home_ / "Tool";
    Spit(data / "Identify.set", "user's own setup");

    const SeedResult first = SeedFactoryFiles(factory, data);
    EXPECT_TRUE(first.errors.empty());
    // Four factory files less the one already in the data folder.
    EXPECT_EQ(first.seeded.size(), 3u);
    EXPECT_EQ(Slurp(data / "Identify.set"), "user's own setup");
    EXPECT_EQ(Slurp(data / "Category.dat"), "categories");
    EXPECT_EQ(Slurp(data / "Lib" / "Roziz.lib"), "library");
    EXPECT_EQ(Slurp(data / "Backup" / "IniSetting.ini"), "factory settings");

    Spit(data / "Category.dat", "edited");
    const SeedResult second = SeedFactoryFiles(factory, data);
    EXPECT_TRUE(second.seeded.empty());
    EXPECT_EQ(Slurp(data / "Category.dat"), "edited");
}

TEST_F(FileLayoutTest, SeedingWithoutAFactoryCopyOrIntoItselfDoesNothing) {
    EXPECT_TRUE(SeedFactoryFiles(root_ / "none", home_).seeded.empty());
    EXPECT_FALSE(fs::exists(home_));
    Spit(root_ / "data" / "R5.dat", "pool");
    // The trailing "." makes the two paths differ as text though they name the same folder.
    const SeedResult same = SeedFactoryFiles(root_ / "data", root_ / "data" / ".");
    EXPECT_TRUE(same.seeded.empty());
    EXPECT_TRUE(same.errors.empty());
}

TEST_F(FileLayoutTest, BareNamesSeedTheCurrentFolder) {
    Spit(root_ / "bin" / "data" / "R5.dat", "pool");
    fs::create_directories(root_ / "work");
    const fs::path before = fs::current_path();
    fs::current_path(root_ / "work");
    const SeedResult result = SeedFactoryFiles(root_ / "bin" / "data", {});
    // Going back at once matters: TearDown deletes the tree that holds the work folder.
    fs::current_path(before);
    EXPECT_EQ(result.seeded, std::vector<fs::path>({"R5.dat"}));
    EXPECT_EQ(Slurp(root_ / "work" / "R5.dat"), "pool");
}

}  // namespace

}  // namespace qarn::state

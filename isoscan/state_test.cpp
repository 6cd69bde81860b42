/*
 * Checks the folder rules and the run arrays of the module state. The search tests build small
 * folder trees and load a setup without parameters, which is accepted and so sets the path that
 * steers FindLibraryFile. Expected paths carry the spelling on disk, which shows which copy was
 * chosen.
 */
#include "isoscan/state.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "isoscan/isoscan_test_support.h"
#include "isoscan/setup.h"
#include "isoscan/text.h"

namespace isoscan {
namespace {

class StateTest : public IsoscanTest {};

TEST_F(StateTest, ProgramFolderIsLowerCasedWhereThatNamesTheSameFolder) {
    std::filesystem::create_directories(folder_ / "Bin");
    std::string folder = folder_.string();
    SetProgramFolderFromModulePath(FromUtf8(folder + "/Bin/libIsoscan2.so"));
    // A case-sensitive file system has no folder "bin": the name stays as found.
    EXPECT_EQ(Module().programFolder, FromUtf8(folder + "/Bin/"));
    std::filesystem::create_directories(folder_ / "lib");
    SetProgramFolderFromModulePath(FromUtf8(folder + "/lib/libIsoscan2.so"));
    EXPECT_EQ(Module().programFolder, FromUtf8(folder + "/lib/"));
}

TEST_F(StateTest, LibraryFilesAreFoundBesideTheSetupFirst) {
    WriteFile("data/Identify.set", "no parameters\r\n");
    WriteFile("data/R5.dat", "1,2\r\n");
    WriteFile("r5.dat", "1,2\r\n");
    // No setup is loaded yet, so the copy in the program folder is found.
    EXPECT_EQ(FindLibraryFile(u"r5.dat"), PathOf("r5.dat"));
    ASSERT_EQ(LoadSetupFile(PathOf("data/Identify.set")), 0);
    EXPECT_EQ(FindLibraryFile(u"r5.dat"), PathOf("data/R5.dat"));
    // standard.lib exists in neither folder, so the fallback path in the program folder comes
    // back.
    EXPECT_EQ(FindLibraryFile(u"standard.lib"), PathOf("standard.lib"));
}

// The link's own folder has no r5.dat. The file can be found only by following the link into
// "data".
TEST_F(StateTest, LibraryFilesOfALinkedSetupAreFoundBesideItsTarget) {
    WriteFile("data/Identify.set", "no parameters\r\n");
    WriteFile("data/R5.dat", "1,2\r\n");
    std::filesystem::create_symlink(folder_ / "data" / "Identify.set", folder_ / "linked.set");
    ASSERT_EQ(LoadSetupFile(PathOf("linked.set")), 0);
    EXPECT_EQ(FindLibraryFile(u"r5.dat"), PathOf("data/R5.dat"));
}

// A folder can be opened on some systems, but it must give the same 3 as a missing file.
TEST_F(StateTest, FoldersAreNoFiles) {
    std::filesystem::create_directories(folder_ / "set");
    EXPECT_EQ(LoadSetupFile(PathOf("set")), 3);
}

// Three channels make index 2 the last valid one. After Release the arrays are empty, not merely
// zeroed.
TEST_F(StateTest, PerRunArraysAreZeroFilled) {
    ASSERT_TRUE(Module().run.Allocate(3));
    EXPECT_EQ(Module().run.weightedResidual.size(), 3u);
    EXPECT_EQ(Module().run.region.size(), 3u);
    EXPECT_FLOAT_EQ(Module().run.efficiency[2], 0.0f);
    Module().run.Release();
    EXPECT_TRUE(Module().run.efficiency.empty());
}

}  // namespace
}  // namespace isoscan

/*
 * Runs OpenRegularFileForReading against real objects in the file system. One test opens a regular
 * file and looks at the descriptor's flags and contents; the other offers things that are not
 * regular files and a missing name, and expects -1 with the matching problem. The fixture gives
 * each test a fresh temporary folder and removes it with its contents afterwards.
 */
#include "platform/files/regular_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

namespace qarn::platform {

namespace {

namespace fs = std::filesystem;

class RegularFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp() replaces the six X in place, so the pattern must be a writable string and is
        // the folder's name only after the call.
        std::string pattern = (fs::temp_directory_path() / "regular-file-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override { fs::remove_all(folder); }

    fs::path folder;
};

TEST_F(RegularFileTest, OpensARegularFileForBlockingReads) {
    std::ofstream(folder / "IniSetting.ini") << "Port=COM3:\r\n\r\n";
    // Starts with a value other than the expected one, so that the check below proves that success
    // writes kNone.
    OpenProblem problem = OpenProblem::kCannotOpen;
    const int fd = OpenRegularFileForReading(folder / "IniSetting.ini", &problem);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(problem, OpenProblem::kNone);
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    // One byte more than is read: the fifth stays zero and ends the string for the comparison.
    char text[5] = {};
    EXPECT_EQ(::read(fd, text, 4), 4);
    EXPECT_STREQ(text, "Port");
    ::close(fd);
}

TEST_F(RegularFileTest, LeavesEverythingElseUnopenedAndNeverWaits) {
    // A FIFO without a writer: open() for reading would wait for ever.
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    fs::create_directory(folder / "folder");
    // bind() alone puts the socket's name into the folder; nobody has to listen on it.
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, (folder / "socket").c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    for (const char* name : {"fifo", "folder", "socket"}) {
        OpenProblem problem = OpenProblem::kNone;
        EXPECT_EQ(OpenRegularFileForReading(folder / name, &problem), -1) << name;
        EXPECT_EQ(problem, OpenProblem::kNotRegular) << name;
    }
    ::close(listener);
    OpenProblem problem = OpenProblem::kNone;
    EXPECT_EQ(OpenRegularFileForReading("/dev/null", &problem), -1);
    EXPECT_EQ(problem, OpenProblem::kNotRegular);
    EXPECT_EQ(OpenRegularFileForReading(folder / "missing", &problem), -1);
    EXPECT_EQ(problem, OpenProblem::kCannotOpen);
    // The errno of the failed open() survives the stat() that the function makes afterwards to
    // tell a socket from a missing file.
    EXPECT_EQ(errno, ENOENT);
}

}  // namespace

}  // namespace qarn::platform

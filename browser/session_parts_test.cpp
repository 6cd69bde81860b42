// The session's own pieces: its registry values, its files, the camera and
// the loading of the transfer library.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>

#include "browser/browser_registry.h"
#include "browser/browser_session.h"
#include "browser/camera.h"
#include "browser/working_files.h"
#include "platform/gui/test_app.h"
#include "platform/registry/registry.h"
#include "tests/peers/peer_process.h"

namespace qarn::browser {

namespace {

namespace fs = std::filesystem;

// Points the per-user configuration and state folders at a scratch folder. GoogleTest builds a new
// fixture for each test, so values written by one test are not met by the next.
class SessionParts : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (folder / "state").c_str(), 1);
    }

    // Reads the value as it is stored, past ReadBrowserRegistry, which would hand back the plain
    // password. The two texts in brackets keep a missing key and a missing value apart from a
    // stored empty password.
    std::u16string StoredPassword() {
        const auto key = platform::RegistryKey::Open(kBrowserRegistryKey);
        return key ? key->ReadString(u"Password").value_or(u"(none)") : u"(no key)";
    }

    ScratchFolder folder;
};

TEST_F(SessionParts, RegistryKeyIsMadeWithItsFirstValuesAndThePasswordIsProtected) {
    // This read has to come first: it makes the key, which the Open below then finds with its
    // first values.
    BrowserRegistryValues values = ReadBrowserRegistry();
    EXPECT_EQ(values.connection, 0u);
    EXPECT_TRUE(values.savePassword);
    EXPECT_EQ(values.password, u"");
    const auto key = platform::RegistryKey::Open(kBrowserRegistryKey);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->ReadUInt32(u"Save password"), 1u);
    EXPECT_EQ(key->ReadString(u"App path"), u"");

    values.password = u"Pass wort";
    values.connection = 7;
    ASSERT_TRUE(WriteBrowserRegistry(values));
    EXPECT_TRUE(StoredPassword().starts_with(u"QPROT1:"));
    // The store file is searched as raw bytes too, so a plain copy of the password under some
    // other value would also fail the test.
    EXPECT_EQ(ReadFileBytes(platform::RegistryStoreFile()).find("Pass wort"), std::string::npos);
    EXPECT_EQ(ReadBrowserRegistry().password, u"Pass wort");
    EXPECT_EQ(ReadBrowserRegistry().connection, 7u);

    // Without "Save password" nothing of the password is kept.
    values.savePassword = false;
    ASSERT_TRUE(WriteBrowserRegistry(values));
    EXPECT_EQ(StoredPassword(), u"");

    // A plain value from an older store is read, and protected when written back.
    auto plain = platform::RegistryKey::Create(kBrowserRegistryKey);
    // Written straight to the key, because WriteBrowserRegistry would protect the text. "Save
    // password" goes back to 1 since the step before turned it off, and with it off the later
    // write would store an empty password.
    ASSERT_TRUE(plain && plain->Write({{u"Password", std::u16string(u"old plain")},
                                       {u"Save password", uint32_t{1}}}));
    values = ReadBrowserRegistry();
    EXPECT_EQ(values.password, u"old plain");
    ASSERT_TRUE(WriteBrowserRegistry(values));
    EXPECT_TRUE(StoredPassword().starts_with(u"QPROT1:"));
}

TEST_F(SessionParts, WorkingFolderMirrorsAnInstalledProgramElseIsTheRootFolder) {
    const fs::path prefix = folder / "usr";
    const fs::path data = folder / "share";
    const fs::path root = folder / "state";
    // The program lies in "QarnIdentify" below the prefix, so the same folder name is expected
    // below the data folder. The attachment does not follow it and stays in the root folder.
    const WorkingFiles installed =
        MakeWorkingFiles(prefix / "QarnIdentify" / "QarnIdentify", prefix, data, root);
    EXPECT_EQ(installed.folder, data / "QarnIdentify");
    EXPECT_EQ(installed.heap, data / "QarnIdentify" / "MyHeap.dat");
    EXPECT_EQ(installed.Reply(3), data / "QarnIdentify" / "Cache" / "Data3.xml");
    EXPECT_EQ(installed.attachment, root / "file.tmp");
    // "build" is not below the prefix "usr", so nothing is mirrored and the root folder itself
    // becomes the working folder.
    const WorkingFiles elsewhere = MakeWorkingFiles(folder / "build" / "Q", prefix, data, root);
    EXPECT_EQ(elsewhere.folder, root);
    EXPECT_EQ(elsewhere.request, root / "SendData.xml");

    // The folder is made by hand here because MakeWorkingFiles only names the paths, and the old
    // reply needs a place to be written. Emptying must then remove the file and keep the folder.
    fs::create_directories(elsewhere.cache);
    WriteFileBytes(elsewhere.Reply(0), "old reply");
    ASSERT_TRUE(EmptyCacheFolder(elsewhere));
    EXPECT_TRUE(fs::is_empty(elsewhere.cache));
}

TEST_F(SessionParts, CameraPatternAndPhotos) {
    // One sample image yields both the folder to watch and the pattern: the number in
    // "IMAG0001.jpg" gives way to a star, and "P.png" leaves only its extension.
    const auto camera = CameraFromImagePath("take-photo", "/home/u/Pictures/IMAG0001.jpg");
    ASSERT_TRUE(camera);
    EXPECT_EQ(camera->folder, "/home/u/Pictures");
    EXPECT_EQ(camera->pattern, "IMAG*.jpg");
    EXPECT_EQ(CameraFromImagePath("take-photo", "/home/u/P.png")->pattern, "*.png");
    // No camera results from a name without an extension, a relative path or an empty command, nor
    // from a registry in which no camera was entered.
    EXPECT_FALSE(CameraFromImagePath("take-photo", "/home/u/noextension"));
    EXPECT_FALSE(CameraFromImagePath("take-photo", "relative/IMAG0001.jpg"));
    EXPECT_FALSE(CameraFromImagePath("", "/home/u/IMAG0001.jpg"));
    EXPECT_FALSE(CameraFromRegistry());

    platform::TestApp();
    const fs::path photos = folder / "photos";
    fs::create_directories(photos);
    WriteFileBytes(photos / "IMAG0001.jpg", "old");
    WriteFileBytes(photos / "keep.txt", "not a photo");
    // A shell command plays the camera and writes IMAG0002.jpg, which fits the pattern "IMAG*.jpg"
    // taken from the older photo. DeletePhotos runs first, so the new file is the only match when
    // TakePhoto looks for its result.
    CameraSettings settings = *CameraFromImagePath(
        QString("/bin/sh -c \"echo new > '%1/IMAG0002.jpg'\"").arg(photos.c_str()),
        (photos / "IMAG0001.jpg").c_str());
    DeletePhotos(settings);
    EXPECT_FALSE(fs::exists(photos / "IMAG0001.jpg"));
    EXPECT_TRUE(fs::exists(photos / "keep.txt"));
    EXPECT_EQ(TakePhoto(settings), QString((photos / "IMAG0002.jpg").c_str()));
    // IMAG0002.jpg from the step before is in the folder when this call begins, yet a command that
    // cannot run must not report it as a new photo.
    settings.command = "/nonexistent/camera";
    EXPECT_FALSE(TakePhoto(settings));
}

TEST_F(SessionParts, InitFailsWithFileNotFoundWithoutTheTransferLibrary) {
    platform::TestApp();
    BrowserSession session;
    const fs::path programFolder = folder / "program";
    // The program folder exists but holds nothing, so the transfer library cannot be found beside
    // the program.
    fs::create_directories(programFolder);
    // Cleared first so that the ENOENT checked below comes from Init and not from an earlier call.
    errno = 0;
    EXPECT_FALSE(session.Init({u"The Internet", u"KV", u"127.0.0.1", 0, u""},
                              {programFolder / "QarnIdentify", "/nonexistent-prefix",
                               folder / "data", folder / "state"}));
    EXPECT_EQ(errno, ENOENT);
    char16_t buffer[520] = {};
    int32_t mode = 0;
    // After a failed Init the session can still be called: Start answers 0.
    EXPECT_EQ(session.Start(buffer, &mode), 0);
}

}  // namespace

}  // namespace qarn::browser

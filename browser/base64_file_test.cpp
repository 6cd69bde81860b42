/*
 * Checks the encoder on known strings and then the file encoder on a scratch folder, where one
 * target file is reused so that leftovers of earlier contents would show.
 */
#include "browser/base64_file.h"

#include <gtest/gtest.h>

#include "tests/peers/peer_process.h"

namespace qarn::browser {

namespace {

// The last row reaches the two symbols of the standard alphabet: bytes 00 FF FE split into the
// values 0, 15, 63 and 62, which are "A", "P", "/" and "+".
TEST(Base64, Rfc4648Vectors) {
    const struct {
        std::string in;
        const char* out;
    } cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\0\xff\xfe", 3), "AP/+"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Base64Encode(c.in), c.out) << c.in;
    }
}

TEST(Base64, FileEncoderWritesOneLineAndReplacesTheTarget) {
    ScratchFolder folder;
    const auto target = folder / "file.tmp";
    WriteFileBytes(target, "an older and longer attachment text");
    const struct {
        std::string bytes;
        const char* text;
    } cases[] = {{"A", "QQ=="}, {"ABC", "QUJD"}};
    for (const auto& c : cases) {
        WriteFileBytes(folder / "source.bin", c.bytes);
        ASSERT_TRUE(EncodeFileBase64(folder / "source.bin", target));
        EXPECT_EQ(ReadFileBytes(target), c.text);
    }
    // A long file stays one line.
    WriteFileBytes(folder / "source.bin", std::string(1000, 'x'));
    ASSERT_TRUE(EncodeFileBase64(folder / "source.bin", target));
    const std::string text = ReadFileBytes(target);
    // 1000 bytes make 333 full groups of three and one padded group, so 334 groups of four
    // characters.
    EXPECT_EQ(text.size(), 4u * 334u);
    EXPECT_EQ(text.find('\n'), std::string::npos);

    EXPECT_FALSE(EncodeFileBase64(folder / "missing.bin", target));
    EXPECT_FALSE(EncodeFileBase64(folder / "source.bin", folder / "no" / "such" / "folder"));
}

}  // namespace

}  // namespace qarn::browser

/*
 * Turns a file into Base64 text in another file, holding both the bytes and the text in memory.
 * The source is read and encoded before the target is opened, so a failure up to that point leaves
 * an existing target as it was.
 */
#include "browser/base64_file.h"

#include <sodium.h>

#include <fstream>
#include <new>

namespace qarn::browser {

std::string Base64Encode(std::string_view bytes) {
    constexpr int kVariant = sodium_base64_VARIANT_ORIGINAL;
    // The length macro counts the terminating zero: three bytes need 4 + 1 characters, no bytes
    // need 1.
    std::string text(sodium_base64_ENCODED_LEN(bytes.size(), kVariant), '\0');
    sodium_bin2base64(text.data(), text.size(),
                      reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), kVariant);
    text.pop_back();  // the encoder's terminating zero
    return text;
}

bool ReadWholeFile(const std::filesystem::path& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error) {
        return false;
    }
    try {
        std::string read(size, '\0');
        if (!in.read(read.data(), static_cast<std::streamsize>(size)) ||
            static_cast<size_t>(in.gcount()) != size) {
            return false;
        }
        // The caller's string changes only here, after a full read; an empty file succeeds with an
        // empty string.
        bytes = std::move(read);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool EncodeFileBase64(const std::filesystem::path& source, const std::filesystem::path& target) {
    std::string bytes;
    if (!ReadWholeFile(source, bytes)) {
        return false;
    }
    std::string text;
    try {
        text = Base64Encode(bytes);
    } catch (const std::bad_alloc&) {
        return false;
    }
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closing flushes the buffer, so the result is taken afterwards to include a late write error.
    out.close();
    return static_cast<bool>(out);
}

}  // namespace qarn::browser

/*
 * Seals text with libsodium's secretbox under a random key kept in the user's config folder, and
 * opens it again. Protect and Unprotect both get the key from UserKey, which starts libsodium,
 * finds the path and reads the file; only Protect lets it create a missing one. Sealed bytes are
 * the nonce, the MAC and the ciphertext, written as base64 behind the prefix. No key is cached
 * between calls, so the key file is the state that threads and processes share, and CreateKey
 * settles which key wins when several start at once.
 */
#include "platform/protect/protect.h"

#include "platform/files/regular_file.h"
#include "platform/folders/user_folders.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

namespace qarn::platform {

namespace {

using Key = std::array<unsigned char, crypto_secretbox_KEYBYTES>;
constexpr int kBase64Variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;

// Reads errno, so CreateKey puts the saved value back where close or unlink has run since the
// failure.
std::string SystemError(const std::string& what, const std::filesystem::path& path) {
    return what + " " + path.string() + ": " + std::strerror(errno);
}

bool WriteAll(int fd, const unsigned char* data, size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        // A short write is not a failure: if 20 of 32 bytes went out, the next pass sends the last
        // 12.
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

std::optional<Key> ReadKey(const std::filesystem::path& path, std::string* error) {
    OpenProblem problem = OpenProblem::kNone;
    const int fd = OpenRegularFileForReading(path, &problem);
    if (fd < 0) {
        if (error != nullptr) {
            *error = problem == OpenProblem::kNotRegular
                         ? "the key file " + path.string() + " is not a regular file"
                         : SystemError("cannot open the key file", path);
        }
        return std::nullopt;
    }
    Key key;
    // The spare byte exposes a file that is too long: 33 bytes or more give got = 33, which fails
    // the length check.
    std::array<unsigned char, crypto_secretbox_KEYBYTES + 1> buffer{};
    size_t got = 0;
    while (got < buffer.size()) {
        const ssize_t n = ::read(fd, buffer.data() + got, buffer.size() - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    if (got != key.size()) {
        if (error != nullptr) {
            *error = "the key file " + path.string() + " is damaged";
        }
        return std::nullopt;
    }
    std::memcpy(key.data(), buffer.data(), key.size());
    sodium_memzero(buffer.data(), buffer.size());
    return key;
}

// Makes a new key file without ever showing a partial one: the key is written
// to a private temporary file, synced, and linked to its name. When another
// process got there first, its key is the one used.
std::optional<Key> CreateKey(const std::filesystem::path& path, std::string* error) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) {
        if (error != nullptr) {
            *error = "cannot create " + path.parent_path().string() + ": " + ec.message();
        }
        return std::nullopt;
    }
    // Made in the key's own folder, since a hard link cannot cross file systems.
    std::string temporary = (path.parent_path() / ".protect.key.XXXXXX").string();
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);  // mode 0600
    if (fd < 0) {
        if (error != nullptr) {
            *error = SystemError("cannot create a key file in", path.parent_path());
        }
        return std::nullopt;
    }
    Key key;
    randombytes_buf(key.data(), key.size());
    const bool written = WriteAll(fd, key.data(), key.size()) && ::fsync(fd) == 0;
    const int writeErrno = errno;
    ::close(fd);
    if (!written) {
        ::unlink(temporary.c_str());
        errno = writeErrno;
        if (error != nullptr) {
            *error = SystemError("cannot write the key file", path);
        }
        return std::nullopt;
    }
    // Unlike rename, link fails with EEXIST when the name is taken, so a key already in use is not
    // overwritten. The loser wipes its own key and reads the winner's.
    const bool linked = ::link(temporary.c_str(), path.c_str()) == 0;
    const int linkErrno = errno;
    ::unlink(temporary.c_str());
    if (!linked) {
        sodium_memzero(key.data(), key.size());
        if (linkErrno == EEXIST) {
            return ReadKey(path, error);
        }
        errno = linkErrno;
        if (error != nullptr) {
            *error = SystemError("cannot create the key file", path);
        }
        return std::nullopt;
    }
    // Syncing the folder lets the new name last through a power cut. A failure here is ignored, as
    // the key is already in place.
    const int dir = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return key;
}

std::optional<Key> UserKey(bool create, std::string* error) {
    if (sodium_init() < 0) {
        if (error != nullptr) {
            *error = "the cryptography library cannot start";
        }
        return std::nullopt;
    }
    const std::filesystem::path path = ProtectionKeyFile();
    if (path.empty()) {
        if (error != nullptr) {
            *error = "neither XDG_CONFIG_HOME nor HOME is set";
        }
        return std::nullopt;
    }
    struct stat info {};
    // Only ENOENT counts as a missing key. After other stat errors, or with a damaged file,
    // ReadKey reports the problem; a new key would leave earlier texts unreadable.
    if (::stat(path.c_str(), &info) != 0 && errno == ENOENT) {
        if (!create) {
            if (error != nullptr) {
                *error = "no key file " + path.string();
            }
            return std::nullopt;
        }
        return CreateKey(path, error);
    }
    return ReadKey(path, error);
}

}  // namespace

// Gives an empty path when there is no config folder, not a relative QarnIdentify/protect.key;
// UserKey turns that into an error.
std::filesystem::path ProtectionKeyFile() {
    const std::filesystem::path config = ConfigFolder();
    return config.empty() ? config : config / "QarnIdentify" / "protect.key";
}

bool IsProtected(std::string_view text) {
    return text.starts_with(kProtectedPrefix);
}

std::optional<std::string> Protect(std::string_view plain, std::string* error) {
    std::optional<Key> key = UserKey(true, error);
    if (!key) {
        return std::nullopt;
    }
    // Room for 24 nonce bytes, 16 MAC bytes and the length of the plain text: an empty text still
    // seals to 40.
    std::vector<unsigned char> sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES +
                                      plain.size());
    // A nonce must not repeat under one key, so each call draws a new one and stores it in front,
    // where opening finds it.
    randombytes_buf(sealed.data(), crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(sealed.data() + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
                          sealed.data(), key->data());
    sodium_memzero(key->data(), key->size());
    // The encoded length counts a closing NUL, which the resize below drops: 40 sealed bytes need
    // 55, and 54 characters remain.
    std::string encoded(sodium_base64_ENCODED_LEN(sealed.size(), kBase64Variant), '\0');
    sodium_bin2base64(encoded.data(), encoded.size(), sealed.data(), sealed.size(), kBase64Variant);
    encoded.resize(std::strlen(encoded.c_str()));
    return std::string(kProtectedPrefix) + encoded;
}

std::optional<std::string> Unprotect(std::string_view text) {
    if (!IsProtected(text)) {
        return std::nullopt;
    }
    const std::string_view encoded = text.substr(kProtectedPrefix.size());
    // Four characters carry three bytes, and the extra one covers rounding: 54 characters give 41
    // places for 40 bytes.
    std::vector<unsigned char> sealed(encoded.size() * 3 / 4 + 1);
    size_t sealedSize = 0;
    // With no ignore list and no end pointer, one foreign character fails the decoding. The
    // minimum of 40 bytes keeps the subtractions below from wrapping.
    if (sodium_init() < 0 ||
        sodium_base642bin(sealed.data(), sealed.size(), encoded.data(), encoded.size(), nullptr,
                          &sealedSize, nullptr, kBase64Variant) != 0 ||
        sealedSize < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) {
        return std::nullopt;
    }
    std::optional<Key> key = UserKey(false, nullptr);
    if (!key) {
        return std::nullopt;
    }
    std::string plain(sealedSize - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
    const int opened = crypto_secretbox_open_easy(
        reinterpret_cast<unsigned char*>(plain.data()), sealed.data() + crypto_secretbox_NONCEBYTES,
        sealedSize - crypto_secretbox_NONCEBYTES, sealed.data(), key->data());
    sodium_memzero(key->data(), key->size());
    if (opened != 0) {
        return std::nullopt;
    }
    return plain;
}

}  // namespace qarn::platform

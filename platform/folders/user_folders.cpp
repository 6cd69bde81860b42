/*
 * Works out the user's folders from the environment, falling back on the home folder.
 * Configuration, data and state share one lookup: the variable first, then a fixed path below
 * home. The documents folder has its own variable and also reads user-dirs.dirs, which it finds
 * through the configuration folder. Nothing is cached, so a call sees the environment as it is at
 * that moment, and no folder is created or checked for existence.
 */
#include "platform/folders/user_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace qarn::platform {

namespace fs = std::filesystem;

namespace {

// An XDG variable counts only with an absolute path.
const char* AbsoluteEnv(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] == '/' ? value : nullptr;
}

fs::path HomeFolder() {
    if (const char* home = AbsoluteEnv("HOME")) {
        return home;
    }
    const passwd* user = ::getpwuid(::getuid());
    if (user != nullptr && user->pw_dir != nullptr && user->pw_dir[0] == '/') {
        return user->pw_dir;
    }
    return {};
}

// The XDG folder `variable`, else `fallback` under the home folder.
fs::path BaseFolder(const char* variable, const fs::path& fallback) {
    if (const char* value = AbsoluteEnv(variable)) {
        return value;
    }
    const fs::path home = HomeFolder();
    // An empty home is passed on as it is: joined with the fallback it would become a relative
    // path such as ".config", below whatever the current folder is.
    return home.empty() ? home : home / fallback;
}

// XDG_DOCUMENTS_DIR="$HOME/..." or an absolute path, as user-dirs.dirs writes it.
fs::path UserDirsDocuments(const fs::path& home) {
    const fs::path file = ConfigFolder() / "user-dirs.dirs";
    std::ifstream in(file);
    const std::string key = "XDG_DOCUMENTS_DIR=\"";
    for (std::string line; std::getline(in, line);) {
        // The extra character makes sure that the last quote is not the opening one of the key
        // itself, for which the length below would wrap around.
        if (!line.starts_with(key) || line.size() < key.size() + 1 || line.back() != '"') {
            continue;
        }
        const std::string value = line.substr(key.size(), line.size() - key.size() - 1);
        if (value.starts_with("$HOME/")) {
            // 6 is the length of "$HOME/". The slash has to go too, because joining an absolute
            // path would replace `home` instead of extending it.
            return home / value.substr(6);
        }
        if (!value.empty() && value[0] == '/') {
            return value;
        }
    }
    return {};
}

}  // namespace

fs::path ConfigFolder() {
    return BaseFolder("XDG_CONFIG_HOME", ".config");
}

fs::path DataFolder() {
    return BaseFolder("XDG_DATA_HOME", fs::path(".local") / "share");
}

fs::path StateFolder() {
    return BaseFolder("XDG_STATE_HOME", fs::path(".local") / "state");
}

fs::path DocumentsFolder() {
    if (const char* overridden = AbsoluteEnv("QARN_DOCUMENTS_DIR")) {
        return overridden;
    }
    const fs::path home = HomeFolder();
    if (home.empty()) {
        return {};
    }
    if (fs::path documents = UserDirsDocuments(home); !documents.empty()) {
        return documents;
    }
    return home / "Documents";
}

}  // namespace qarn::platform

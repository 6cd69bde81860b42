#include "platform/folders/program_folders.h"

#include <optional>
#include <system_error>

namespace qarn::platform {

namespace fs = std::filesystem;

namespace {

// The path with links resolved as far as it exists, normalised.
fs::path Resolved(const fs::path& path) {
    std::error_code ec;
    fs::path resolved = fs::weakly_canonical(fs::absolute(path, ec), ec);
    if (ec) {
        resolved = fs::absolute(path, ec);
    }
    return resolved.lexically_normal();
}

// The part of `path` below `prefix`, or nothing when it is not below it.
std::optional<fs::path> Below(const fs::path& path, const fs::path& prefix) {
    auto p = path.begin();
    for (auto q = prefix.begin(); q != prefix.end(); ++q) {
        if (q->empty()) {
            continue;  // the trailing separator of "/usr/local/"
        }
        if (p == path.end() || *p != *q) {
            return std::nullopt;
        }
        ++p;
    }
    fs::path rest;
    for (; p != path.end(); ++p) {
        rest /= *p;
    }
    return rest;
}

}  // namespace

fs::path RunningProgramFile() {
    std::error_code ec;
    fs::path file = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : file;
}

fs::path ProgramFolder() {
    return RunningProgramFile().parent_path();
}

fs::path InstallPrefix() {
    return QARN_INSTALL_PREFIX;
}

fs::path MirrorBelowDataHome(const fs::path& programFile, const fs::path& installPrefix,
                             const fs::path& dataHome) {
    if (installPrefix.empty() || dataHome.empty()) {
        return {};
    }
    const std::optional<fs::path> relative =
        Below(Resolved(programFile).parent_path(), Resolved(installPrefix));
    if (!relative) {
        return {};
    }
    fs::path folder = (relative->empty() ? dataHome : dataHome / *relative).lexically_normal();
    if (!folder.has_filename() && folder.has_relative_path()) {
        folder = folder.parent_path();  // no trailing separator
    }
    return folder;
}

}  // namespace qarn::platform

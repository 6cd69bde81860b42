/*
 * Holds the module-wide state and decides where the library's own files are looked for. When the
 * module is loaded, OnModuleLoad stores its folder in the state; FindLibraryFile later falls back
 * on that folder when the loaded setup leads to no match. The run arrays are allocated and
 * released here as one unit.
 */
#include "isoscan/state.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdlib>
#include <new>

#include "isoscan/text.h"

namespace isoscan {
namespace {

// Compares device and inode, so different spellings of one folder count as equal. If either name
// can't be looked up the answer is false.
bool SameFolder(const std::u16string& a, const std::u16string& b) {
    struct stat infoA {};
    struct stat infoB {};
    return ::stat(ToUtf8(a).c_str(), &infoA) == 0 && ::stat(ToUtf8(b).c_str(), &infoB) == 0 &&
           infoA.st_dev == infoB.st_dev && infoA.st_ino == infoB.st_ino;
}

// The separator is kept, so a file name can be appended directly: "data/a.set" gives "data/". A
// bare file name gives an empty string.
std::u16string FolderOf(const std::u16string& path) {
    std::size_t slash = path.find_last_of(u"/\\");
    return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash + 1);
}

// The folder of this module's file, taken when the module is attached to the process.
__attribute__((constructor)) void OnModuleLoad() {
    Dl_info info{};
    // The address of a function in this module makes dladdr report this module's file and not the
    // host's.
    if (::dladdr(reinterpret_cast<void*>(&OnModuleLoad), &info) != 0 && info.dli_fname != nullptr) {
        SetProgramFolderFromModulePath(FromUtf8(info.dli_fname));
    }
}

}  // namespace

ModuleState& Module() {
    // Built on first use, so it is ready even when OnModuleLoad asks for it during loading.
    static ModuleState state;
    return state;
}

bool RunArrays::Allocate(int32_t channels) {
    Release();
    // A negative count is treated as zero and gives empty arrays.
    auto size = static_cast<std::size_t>(channels > 0 ? channels : 0);
    try {
        for (auto* array : {&counts, &background, &area, &sigma, &centroid, &positionUncertainty,
                            &detectionLimit, &fittedWidth, &fittedTail, &efficiency,
                            &efficiencyUncertainty, &baseline, &model, &weightedResidual}) {
            array->assign(size, 0.0f);
        }
        marker.assign(size, 0);
        region.assign(size, 0);
    } catch (const std::bad_alloc&) {
        // Some arrays may already have their new size when memory runs out, so all are dropped
        // together.
        Release();
        return false;
    }
    return true;
}

void RunArrays::Release() {
    *this = RunArrays{};
}

void SetProgramFolderFromModulePath(const std::u16string& modulePath) {
    std::u16string folder = FolderOf(modulePath);
    std::u16string lowered = LowerCase(folder);
    // The handheld's file system ignored case; here a lower-cased name may name nothing at all.
    Module().programFolder = lowered == folder || SameFolder(lowered, folder) ? lowered : folder;
}

std::u16string FindLibraryFile(std::u16string_view name) {
    const ModuleState& module = Module();
    if (!module.setupPath.empty()) {
        if (auto found = FindInFolder(FolderOf(module.setupPath), name)) {
            return *found;
        }
        // A setup that is a link keeps its data beside the file it names.
        if (char* target = ::realpath(ToUtf8(module.setupPath).c_str(), nullptr)) {
            const std::u16string folder = FolderOf(FromUtf8(target));
            // realpath allocated this buffer because it was given null. The folder has been copied
            // out by now.
            std::free(target);
            if (auto found = FindInFolder(folder, name)) {
                return *found;
            }
        }
    }
    if (auto found = FindInFolder(module.programFolder, name)) {
        return *found;
    }
    // Nothing was found, yet a full path is returned, so the result does not prove that the file
    // exists.
    return module.programFolder + std::u16string(name);
}

}  // namespace isoscan

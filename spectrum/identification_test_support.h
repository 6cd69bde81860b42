#pragma once

// What the identification tests share: a data folder of their own holding
// the factory files, the layout of a program whose folder is the build's bin
// folder (where the real libIsoscan2.so is), and small file helpers.

#include <QTemporaryDir>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "state/file_layout.h"

namespace qarn::spectrum {

inline std::filesystem::path SourceFolder() {
    const char* folder = std::getenv("QARN_SOURCE_DIR");
    return folder ? folder : ".";
}

inline std::filesystem::path BinFolder() {
    const char* folder = std::getenv("QARN_BIN_DIR");
    return folder ? folder : ".";
}

inline std::string FileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void WriteFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

class FactoryDataFolder {
  public:
    FactoryDataFolder() {
        namespace fs = std::filesystem;
        const fs::path data = Path();
        fs::copy(SourceFolder() / "data", data,
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        fs::remove(data / "CMakeLists.txt");
        m_files = state::MakeFileLayout(BinFolder() / "QarnIdentify", data);
    }

    std::filesystem::path Path() const { return m_folder.path().toStdString(); }
    const state::FileLayout& Files() const { return m_files; }
    state::FileLayout& Files() { return m_files; }

  private:
    QTemporaryDir m_folder;
    state::FileLayout m_files;
};

}  // namespace qarn::spectrum

// A setup file with some value lines replaced, for the runs of one tool call, without touching
// the user's file.
#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace isoscan_tool {

// A private folder that shows the setup's own folder (so the library finds its data pool and
// libraries as beside the original) with a changed copy of the setup. Keys that the setup
// lacks are added after the parameter marker (and the marker too, when there is none). Throws
// InputError when the setup cannot be read or the copy cannot be made.
class SetupView {
  public:
    SetupView(const std::string& setup, const std::map<std::string, std::string>& values);
    SetupView(const SetupView&) = delete;
    SetupView& operator=(const SetupView&) = delete;
    ~SetupView();

    const std::string& Path() const { return path_; }

  private:
    void Fill(const std::string& setup, std::istream& in,
              const std::map<std::string, std::string>& values);

    std::filesystem::path folder_;
    std::string path_;
};

}  // namespace isoscan_tool

// The setup and the nuclide library that the tool hands to the library, checked first: the
// library takes any file it can open and goes on without saying what it could not use.
#pragma once

#include <ostream>
#include <stdexcept>
#include <string>

namespace isoscan_tool {

// A setup or library that cannot be used; the text says which file and why.
class InputError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Loads the setup at `path` (named `shown` in messages); throws InputError when it cannot be
// opened, has no parameter section or sets none of the library's parameters.
void LoadCheckedSetup(const std::string& path, const std::string& shown);

// Loads the nuclide library at `path`; throws InputError when it cannot be opened, has no
// "$Libdata" line or no nuclide, or the library rejects it. A library of more nuclides than
// the library keeps is loaded, with a warning on `warnings` that names the ones it drops.
void LoadCheckedLibrary(const std::string& path, std::ostream& warnings);

}  // namespace isoscan_tool

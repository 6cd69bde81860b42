#pragma once

// Reference lines: the gamma lines of one nuclide of the library in use,
// drawn over the spectrum at their energies until the user switches them
// off. They only show; nothing else of the view depends on them.

#include <optional>

#include "spectrum/nuclide_library_file.h"

namespace qarn::spectrum {

// The nuclide whose lines the view shows; none: the lines are off, as they
// are when the program starts.
class ReferenceLines {
  public:
    const LibraryNuclide* Shown() const { return m_shown ? &*m_shown : nullptr; }
    void Show(LibraryNuclide nuclide) { m_shown = std::move(nuclide); }
    void SwitchOff() { m_shown.reset(); }

  private:
    std::optional<LibraryNuclide> m_shown;
};

}  // namespace qarn::spectrum

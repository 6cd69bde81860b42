#pragma once

// The identification front-end's state: the library binding, the lock that
// keeps the setup edits of the worker and of the user-interface thread apart.
// The program has one, provided as a typed slot.

#include <mutex>

#include "spectrum/identification_library.h"
#include "spectrum/setup_file.h"
#include "state/file_layout.h"

namespace qarn::frame {
class Services;
}

namespace qarn::spectrum {

class Identification {
  public:
    IdentificationLibrary& Library() { return m_library; }
    // "Identify.set" of the layout, its edits serialised with every other's.
    SetupFile Setup(const state::FileLayout& files) {
        return SetupFile(files.identifySetup, &m_setupEdits);
    }

  private:
    IdentificationLibrary m_library;
    std::mutex m_setupEdits;
};

// The program's one Identification; provided the first time it is asked for.
Identification& IdentificationOf(frame::Services& services);

}  // namespace qarn::spectrum

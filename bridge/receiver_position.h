#pragma once

// Where the GPS receiver says the program is. The program never loads the
// receiver library itself: the GPS data transfer loads libGnsslink.so from the
// program's folder and opens the receiver, and this reads the same receiver
// through the library already in the process, for the dose-rate track and the
// position of the spectrum files.

#include <filesystem>
#include <mutex>
#include <optional>

#include "bridge/dose_rate_track.h"
#include "gnss/gnsslink.h"
#include "platform/library/loaded_library.h"
#include "spectrum/position_source.h"

namespace qarn::bridge {

class ReceiverPosition : public spectrum::PositionSource {
  public:
    // Takes hold of the receiver library `file` when the process has it
    // loaded; false when it has not.
    bool Attach(const std::filesystem::path& file);
    // Lets it go (before the GPS data transfer closes it).
    void Detach();
    // The position of the last fix; nothing without a receiver or a fix.
    // Safe from any thread.
    std::optional<TrackPosition> Current() const;
    std::optional<spectrum::GeographicPosition> CurrentPosition() const override;

  private:
    mutable std::mutex m_mutex;
    std::optional<platform::LoadedLibrary> m_library;
    GetGPSDataFn m_read = nullptr;
};

}  // namespace qarn::bridge

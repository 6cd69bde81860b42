#pragma once

// The full readout one exchange at a time, for poll steps that hand the
// user-interface thread back between the blocks. Defined in readout.cpp with
// the other readouts, whose reply fields it shares; declared apart from them
// so that the spectrum state can hold a readout under way.

#include "link/commands.h"
#include "spectrum/record.h"

namespace qarn::spectrum {

// Each Step makes one exchange (the temperature's own retries aside; none
// once the readout has ended). The record it was made from is left alone;
// the spectrum read is taken once Step gave kRead.
class FullReadout {
  public:
    enum class Progress { kMore, kRead, kFailed };

    explicit FullReadout(const SpectrumRecord& record);

    Progress Step(link::InstrumentCommands& commands);
    SpectrumRecord TakeRecord() { return std::move(m_read); }

  private:
    Progress ReadBlock(link::InstrumentCommands& commands);
    // The temperature when no block gave it, and the record completed.
    Progress Finish(link::InstrumentCommands& commands);

    SpectrumRecord m_read;
    Progress m_progress = Progress::kMore;
    int m_block = 0;
    int m_attempts = 0;
    int m_failedInARow = 0;
};

}  // namespace qarn::spectrum

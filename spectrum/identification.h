#pragma once

// The identification front-end's state and its runs. A run works on a copy
// of the spectrum on the identification worker; what it found is taken on
// the user-interface thread, and only while the screen that started it is
// still shown and nothing cancelled it: a late result is dropped, never shown
// on another screen. The user-interface thread never waits for a run. The
// program has one Identification, provided as a typed slot.

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "spectrum/identification_library.h"
#include "spectrum/identification_report.h"
#include "spectrum/identification_run.h"
#include "spectrum/setup_file.h"
#include "state/file_layout.h"

namespace qarn::frame {
class Services;
}

namespace qarn::spectrum {

// The quick identification's result field on screen 26 and on the
// simple-mode search screen, and the elapsed time of the simple mode.
inline constexpr int kIdentificationResultControl = 60520;
inline constexpr int kIdentificationTimeControl = 60523;

class Identification : public std::enable_shared_from_this<Identification> {
  public:
    Identification();

    IdentificationLibrary& Library() { return m_library; }
    // "Identify.set" of the layout, its edits serialised with every other's.
    SetupFile Setup(const state::FileLayout& files) {
        return SetupFile(files.identifySetup, &m_setupEdits);
    }

    // The last report, from "E=" on (user-interface thread only).
    std::u16string_view LastReport() const { return m_report.data(); }
    // From the start of a run until its result was taken or dropped.
    bool RunUnderWay() const { return m_underWay; }

    // A quick identification of the request: its result goes to the result
    // field of the screen shown now. False, and nothing started, while a run
    // is under way.
    bool StartQuick(frame::Services& services, IdentificationRequest request);
    // The full report for screen 32, asked for on the screen shown now; a run
    // under way is cancelled and this one follows it.
    void StartReport(frame::Services& services, IdentificationRequest request);
    // The run under way ends without showing anything.
    void Cancel(frame::Services& services);

  private:
    enum class Purpose { kQuick, kReport };
    struct Run {
        Purpose purpose = Purpose::kQuick;
        int screen = -1;  // shown when the run started
        IdentificationRequest request;
        std::vector<uint32_t> original;  // the counts as the record held them
    };
    struct Outcome {
        int result = -1;
        std::vector<IdentifiedNuclide> nuclides;
        bool read = false;         // the report was parsed
        bool memoryError = false;  // the report's nuclides could not be held
        double milliseconds = 0;
        std::vector<uint32_t> counts;  // as the run left them
    };

    void Start(frame::Services& services, Run run);
    void Finish(frame::Services& services, Outcome outcome);
    void TakeQuickResult(frame::Services& services, const Outcome& outcome,
                         int32_t accumulationTime);

    IdentificationLibrary m_library;
    std::mutex m_setupEdits;
    // The last report (the user-interface thread's) and the one the worker writes.
    std::vector<char16_t> m_report;
    std::vector<char16_t> m_runReport;
    bool m_underWay = false;
    bool m_cancelled = false;
    std::optional<Run> m_current;
    std::optional<Run> m_pending;
};

// The program's one Identification; provided the first time it is asked for.
Identification& IdentificationOf(frame::Services& services);

// The quick identification of the spectrum just read in full (screen 26 and
// the simple-mode search): the spectrum is post-processed and a run started.
// False, and nothing done, while a run is under way.
bool StartQuickIdentification(frame::Services& services);
// Whether a run is under way.
bool IdentificationUnderWay(frame::Services& services);
// The cancel flag: the run under way ends without showing anything.
void CancelIdentification(frame::Services& services);

// The "Identify" command of the spectrum view: while the instrument
// accumulates, the spectrum is read in full first; the report is run in the
// user interface's language and shown on screen 32.
void IdentifyCommand(frame::Services& services);

// The category summary of the last report for the RIR server; false when the
// report is empty or names no nuclide.
bool BuildCategorySummary(frame::Services& services, std::u16string& summary);

}  // namespace qarn::spectrum

/*
 * Turns the browser's text into a start request by searching it for keywords.
 */
#include "bridge/rir_request.h"

#include "state/program_state.h"

namespace qarn::bridge {

int RequestFromBrowser(std::u16string_view text, int mode) {
    if (mode != 0)
        return state::kStartNone;
    // Checked first, so a text holding both "measure" and "spectrum" gives kStartMeasure.
    if (text.find(u"measure") != std::u16string_view::npos)
        return state::kStartMeasure;
    if (text.find(u"spectrum") != std::u16string_view::npos)
        return state::kStartSpectrum;
    if (text.find(u"identify") != std::u16string_view::npos)
        return state::kStartIdentify;
    return state::kStartNone;
}

}  // namespace qarn::bridge

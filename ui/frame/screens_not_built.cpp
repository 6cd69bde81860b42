/*
 * Describes three screens as data, so that their facts and keys can be read without a painter.
 * Entries makes the rows through Screen, and ScreensNotBuilt hands out the one list.
 */
#include "ui/frame/screens_not_built.h"

#include "ui/frame/screen_numbers.h"

namespace qarn::frame {

namespace {

using H = ScreenHandler;
using P = PollStep;
using State = kit::MenuBarState;

// The second key keeps its text 40104 and changes its popup with the state passed in.
platform::MenuBarModel AccumulationKeys(const State& s) {
    return kit::Keys(
        s, kit::PopupKey(s, 40102, kit::SpectrumPopup(s)),
        kit::PopupKey(s, 40104,
                      kit::Accumulating(s) ? kit::AccumulationPopup(s) : kit::ModePopup(s)));
}

// number, name, interval, root, keeps title, reads value, handler, poll step, keys
ScreenDefinition Screen(int number, const char* name, int interval, bool root, bool keepsTitle,
                        bool readsValue, H handler, P poll, MenuFunction menu) {
    // Fields not named here keep their defaults, so screen 25 gets its interval of 10000 and its
    // poll step but no poll function.
    return {.number = number,
            .name = name,
            .pollIntervalMs = interval,
            .root = root,
            .keepsTitleOverride = keepsTitle,
            .readsValueFirst = readsValue,
            .handler = handler,
            .pollStep = poll,
            .menu = std::move(menu)};
}

std::vector<ScreenDefinition> Entries() {
    const MenuFunction okCancel = kit::OkCancelKeys;
    return {
        Screen(25, "spectrum accumulation", 10000, true, true, false, H::kOwn, P::kAccumulation,
               AccumulationKeys),
        Screen(36, "energy calibration", 0, false, false, false, H::kOwn, P::kNone, okCancel),
        Screen(37, "automatic calibration", 0, false, false, false, H::kOwn, P::kNone, okCancel),
    };
}

}  // namespace

const std::vector<ScreenDefinition>& ScreensNotBuilt() {
    // Made on the first call and kept until the program ends, so the reference stays good between
    // calls.
    static const std::vector<ScreenDefinition> entries = Entries();
    return entries;
}

}  // namespace qarn::frame

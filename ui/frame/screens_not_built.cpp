#include "ui/frame/screens_not_built.h"

#include "ui/frame/screen_numbers.h"

namespace qarn::frame {

namespace {

using H = ScreenHandler;
using P = PollStep;
using State = kit::MenuBarState;

// number, name, interval, root, keeps title, reads value, handler, poll step, keys
ScreenDefinition Screen(int number, const char* name, int interval, bool root, bool keepsTitle,
                        bool readsValue, H handler, P poll, MenuFunction menu) {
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
        Screen(39, "RIR settings", 0, false, false, false, H::kOwn, P::kNone, okCancel),
        Screen(40, "ORNET settings", 0, false, false, false, H::kOwn, P::kNone, okCancel),
    };
}

}  // namespace

const std::vector<ScreenDefinition>& ScreensNotBuilt() {
    static const std::vector<ScreenDefinition> entries = Entries();
    return entries;
}

}  // namespace qarn::frame

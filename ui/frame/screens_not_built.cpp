#include "ui/frame/screens_not_built.h"

#include "ui/frame/screen_numbers.h"

namespace qarn::frame {

namespace {

using H = ScreenHandler;
using P = PollStep;
using State = kit::MenuBarState;

platform::MenuBarModel AccumulationKeys(const State& s) {
    return kit::Keys(
        s, kit::PopupKey(s, 40102, kit::SpectrumPopup(s)),
        kit::PopupKey(s, 40104,
                      kit::Accumulating(s) ? kit::AccumulationPopup(s) : kit::ModePopup(s)));
}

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
    const MenuFunction selectBack = kit::SelectBackKeys;
    const MenuFunction okOnly = kit::OkOnlyKeys;
    const MenuFunction none = kit::NoKeys;
    const auto menuAndMode = [](std::vector<platform::MenuItem> (*popup)(const State&)) {
        return MenuFunction([popup](const State& s) { return kit::MenuAndModeKeys(s, popup(s)); });
    };
    return {
        Screen(4, "instrument selection", 0, false, false, false, H::kSelection, P::kNone,
               okCancel),
        Screen(5, "connection to the selected", 100, false, false, false, H::kConnection,
               P::kReconnect, none),
        Screen(6, "built-in calibration progress", 100, true, true, false, H::kConnection,
               P::kBuiltInCalibration, none),
        Screen(7, "calibration progress", 100, true, false, false, H::kProgress, P::kProgress,
               none),
        Screen(8, "test progress", 100, true, false, false, H::kProgress, P::kProgress, none),
        Screen(9, "search", 100, true, false, false, H::kSearch, P::kSearch,
               menuAndMode(kit::SearchPopup)),
        Screen(10, "search, switched view", 100, true, false, false, H::kSearch, P::kSearch,
               menuAndMode(kit::SearchPopup)),
        Screen(15, "sound and vibration", 0, false, false, false, H::kSound, P::kNone, okCancel),
        Screen(16, "coefficient n, gamma", 0, false, false, true, H::kValueEditor, P::kNone,
               okCancel),
        Screen(17, "coefficient n, neutron", 0, false, false, true, H::kValueEditor, P::kNone,
               okCancel),
        Screen(18, "first dose-rate threshold", 0, false, false, true, H::kValueEditor, P::kNone,
               okCancel),
        Screen(22, "dose-rate measurement", 1000, true, false, false, H::kDoseRate, P::kDoseRate,
               menuAndMode(kit::DosePopup)),
        Screen(23, "neutron registration", 1000, true, false, false, H::kNeutron, P::kNeutron,
               menuAndMode(kit::NeutronPopup)),
        Screen(25, "spectrum accumulation", 10000, true, true, false, H::kOwn, P::kAccumulation,
               AccumulationKeys),
        Screen(36, "energy calibration", 0, false, false, false, H::kOwn, P::kNone, okCancel),
        Screen(37, "automatic calibration", 0, false, false, false, H::kOwn, P::kNone, okCancel),
        Screen(38, "communication", 0, false, false, false, H::kOwn, P::kNone, okCancel),
        Screen(39, "RIR settings", 0, false, false, false, H::kOwn, P::kNone, okCancel),
        Screen(40, "ORNET settings", 0, false, false, false, H::kOwn, P::kNone, okCancel),
        Screen(45, "second dose-rate threshold", 0, false, false, true, H::kValueEditor, P::kNone,
               okCancel),
        Screen(46, "dose threshold", 0, false, false, true, H::kValueEditor, P::kNone, okCancel),
    };
}

}  // namespace

const std::vector<ScreenDefinition>& ScreensNotBuilt() {
    static const std::vector<ScreenDefinition> entries = Entries();
    return entries;
}

}  // namespace qarn::frame

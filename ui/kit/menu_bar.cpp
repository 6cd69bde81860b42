/*
 * Turns a snapshot of the program's state into a model of two soft keys with their popups.
 * MenuBarStateFor takes the snapshot, a popup function picks the items that fit it, a key function
 * pairs a popup with a caption, and Keys joins two keys and sets their width. ApplyMenuBar then
 * hands the model to the window. The builders themselves never touch a window: they read the state
 * passed in and the text tables behind LoadString, so a new condition for an item needs a field in
 * MenuBarState.
 */
#include "ui/kit/menu_bar.h"

#include "platform/gui/main_window.h"
#include "platform/gui/soft_key_bar.h"
#include "state/program_state.h"
#include "ui/kit/strings.h"

namespace qarn::kit {

namespace {

// Builds one popup item by item; conditions decide which items are added.
class Popup {
  public:
    // Keeps a reference to the state, so the state must outlive the builder. The separator id
    // becomes the command of each separator: 20034 in start and MODE popups, 20050 in screen
    // popups.
    Popup(const MenuBarState& state, int separatorId)
        : m_state(state), m_separatorId(separatorId) {}

    Popup& Item(int command, int textId, bool greyed = false) {
        m_items.push_back({.command = command,
                           .text = LoadString(m_state.languageBase, textId),
                           .separator = false,
                           .greyed = greyed});
        return *this;
    }
    // Takes a finished text, for captions that are not a table entry as it stands, such as the
    // second threshold in DosePopup.
    Popup& Item(int command, const QString& text) {
        m_items.push_back({.command = command, .text = text, .separator = false, .greyed = false});
        return *this;
    }
    Popup& Separator() {
        m_items.push_back(
            {.command = m_separatorId, .text = {}, .separator = true, .greyed = false});
        return *this;
    }
    // Moves the items out, so call it once and last. Returning by value lets it end a chain on a
    // temporary Popup.
    std::vector<platform::MenuItem> Take() { return std::move(m_items); }

  private:
    const MenuBarState& m_state;
    int m_separatorId;
    std::vector<platform::MenuItem> m_items;
};

bool Simple(const MenuBarState& s) {
    return s.programMode == state::kSimpleMode;
}
// Looks at the kind of instrument alone; callers ask it only after ruling out that simple mode is
// already on.
bool OffersSimpleMode(const MenuBarState& s) {
    return s.instrumentKind != state::kKindNone && s.instrumentKind != state::kKindGm;
}
// Both conditions are needed: with RIR on but no start request, AddClosingItems still adds the
// service item while the send item stays out.
bool OffersSendToRir(const MenuBarState& s) {
    return s.rirEnabled && s.startRequest != state::kStartNone;
}

// The RIR item, Exit and About close both the start and the MODE popup.
void AddClosingItems(Popup& popup, const MenuBarState& s) {
    // No separator comes first, so the RIR item joins the caller's last group: an advanced start
    // popup without an instrument becomes 20027 20030 | 20028 | 20029. A caller must not end with
    // a separator, or two would meet when RIR is off.
    if (s.rirEnabled)
        popup.Item(kCmdRirService, 40121);
    popup.Separator().Item(kCmdExit, 40109).Separator().Item(kCmdAbout, 40122);
}

}  // namespace

bool Accumulating(const MenuBarState& s) {
    return s.instrumentMode == state::kModeSpectrum ||
           s.instrumentMode == state::kModeAutoCalibrationAccumulation;
}

std::vector<platform::MenuItem> StartPopup(const MenuBarState& s) {
    Popup popup(s, kModeSeparator);
    if (Simple(s)) {
        popup.Item(kCmdAdvancedMode, 40108);
    } else {
        popup.Item(kCmdSettings, 40124);
        if (OffersSimpleMode(s))
            popup.Item(kCmdSimpleMode, 40120);
    }
    AddClosingItems(popup, s);
    return popup.Take();
}

std::vector<platform::MenuItem> ModePopup(const MenuBarState& s) {
    Popup popup(s, kModeSeparator);
    if (Simple(s)) {
        popup.Item(kCmdViewHistory, 40123).Item(kCmdSettings, 40124).Separator();
        popup.Item(kCmdAdvancedMode, 40108);
    } else {
        popup.Item(kCmdSearch, 40125);
        if (s.instrumentKind == state::kKindGammaNeutron)
            popup.Item(kCmdNeutrons, 40126);
        popup.Item(kCmdMeasurementGamma, 40127).Separator();
        popup.Item(kCmdSpectrumAccumulation, 40128)
            .Item(kCmdSpectrumView, 40129)
            .Item(kCmdQuickIdentification, 40130)
            .Separator();
        popup.Item(kCmdViewHistory, 40123).Item(kCmdSettings, 40124);
        // The separator is added together with the item, so no empty group is left when the kind
        // rules out simple mode. An RIR item then joins the history and settings group.
        if (OffersSimpleMode(s))
            popup.Separator().Item(kCmdSimpleMode, 40120);
    }
    AddClosingItems(popup, s);
    return popup.Take();
}

std::vector<platform::MenuItem> AccumulationPopup(const MenuBarState& s) {
    return Popup(s, kModeSeparator).Separator().Item(kCmdExit, 40109).Separator().Take();
}

std::vector<platform::MenuItem> SearchPopup(const MenuBarState& s) {
    Popup popup(s, kScreenSeparator);
    popup.Item(20001, 40131).Separator().Item(20002, 40118).Item(20003, 40132).Separator();
    if (Simple(s)) {
        popup.Item(20006, 40136);
        if (OffersSendToRir(s))
            popup.Separator().Item(kCmdSendToRir, 40288);
        // Simple mode accepts either send setting, while the advanced branch needs
        // sendMeasurement: with sendSpectrum alone, 20061 shows in simple mode only.
        if (s.ornetEnabled && (s.sendMeasurement || s.sendSpectrum))
            popup.Separator().Item(kCmdSendToOrnet, 40289);
    } else {
        popup.Item(20007, 40134);
        if (s.instrumentKind == state::kKindGammaNeutron)
            popup.Item(20008, 40135);
        if (s.ornetEnabled && s.sendMeasurement)
            popup.Separator().Item(kCmdSendToOrnet, 40289);
    }
    return popup.Take();
}

std::vector<platform::MenuItem> DosePopup(const MenuBarState& s) {
    Popup popup(s, kScreenSeparator);
    popup.Item(20001, 40132).Separator().Item(20002, 40180);
    // The dose thresholds and the dose itself live in the instrument of kind 8.
    if (s.instrumentKind == state::kKindGm) {
        // The caption is the text of item 20002 with " 2" added, so the two stay in step when the
        // language changes.
        popup.Item(20007, LoadString(s.languageBase, 40180) + " 2")
            .Item(20005, 40369)
            .Separator()
            .Item(20006, 40370);
    }
    if (OffersSendToRir(s))
        popup.Separator().Item(kCmdSendToRir, 40288);
    if (s.ornetEnabled && s.sendMeasurement)
        popup.Separator().Item(kCmdSendToOrnet, 40289);
    return popup.Take();
}

std::vector<platform::MenuItem> NeutronPopup(const MenuBarState& s) {
    return Popup(s, kScreenSeparator).Separator().Item(20001, 40132).Separator().Take();
}

std::vector<platform::MenuItem> HistoryPopup(const MenuBarState& s) {
    return Popup(s, kScreenSeparator)
        .Item(20001, 40166)
        .Item(20002, 40167)
        .Separator()
        .Item(20003, 40168)
        .Item(20004, 40169)
        .Separator()
        .Item(20006, 40170)
        .Separator()
        .Item(20005, 40420)
        .Take();
}

std::vector<platform::MenuItem> IdentificationPopup(const MenuBarState& s) {
    Popup popup(s, kScreenSeparator);
    popup.Item(20007, 40226).Separator().Item(20001, 40211);
    if (OffersSendToRir(s))
        popup.Separator().Item(kCmdSendToRir, 40288);
    return popup.Take();
}

std::vector<platform::MenuItem> SpectrumPopup(const MenuBarState& s) {
    Popup popup(s, kScreenSeparator);
    popup.Item(20002, 40221).Item(20003, 40222).Item(20004, 40223).Item(20014, 40405);
    popup.Item(20015, 40440).Separator();  // "Reference lines"
    popup.Item(20005, 40224).Item(20006, 40225).Item(20007, 40226).Item(20011, 40245).Separator();
    // One branch runs, and 20013 then joins its last group. A held spectrum gives 20010 | 20012
    // 20013, the other-spectrum mode 20012 20013, and a mode not named here 20008 20013.
    if (Accumulating(s)) {
        popup.Item(20009, 40229);
    } else if (s.instrumentMode == state::kModeSpectrumHeld) {
        popup.Item(20010, 40230).Separator().Item(20012, 40231);
    } else if (s.instrumentMode == state::kModeOtherSpectrum) {
        popup.Item(20012, 40231);
    } else {
        popup.Item(20008, 40170);
    }
    popup.Item(20013, 40228);
    if (OffersSendToRir(s))
        popup.Separator().Item(kCmdSendToRir, 40288);
    // While accumulating, the item stays in the list but is greyed; the other conditions leave an
    // item out altogether.
    if (s.ornetEnabled && s.sendSpectrum)
        popup.Separator().Item(kCmdSendToOrnet, 40289, /*greyed=*/Accumulating(s));
    return popup.Take();
}

// The width of 80 here and in the other key makers is provisional: Keys replaces it.
platform::SoftKey HiddenKey() {
    return {.text = {}, .visible = false, .dropDown = false, .width = 80, .popup = {}};
}

platform::SoftKey PlainKey(const MenuBarState& s, int textId) {
    return {.text = LoadString(s.languageBase, textId),
            .visible = true,
            .dropDown = false,
            .width = 80,
            .popup = {}};
}

// Marks the key as a drop-down even if the popup is empty, so pass at least one item.
platform::SoftKey PopupKey(const QString& text, std::vector<platform::MenuItem> popup) {
    return {
        .text = text, .visible = true, .dropDown = true, .width = 80, .popup = std::move(popup)};
}

platform::SoftKey PopupKey(const MenuBarState& s, int textId,
                           std::vector<platform::MenuItem> popup) {
    return PopupKey(LoadString(s.languageBase, textId), std::move(popup));
}

platform::MenuBarModel Keys(const MenuBarState& s, platform::SoftKey first,
                            platform::SoftKey second) {
    platform::MenuBarModel model{{std::move(first), std::move(second)}};
    // Hidden keys get the width too. The division drops the remainder: 240 gives 80, 320 gives
    // 106.
    for (platform::SoftKey& key : model.keys)
        key.width = s.windowWidth / 3;
    return model;
}

platform::MenuBarModel StartKeys(const MenuBarState& s) {
    return Keys(s, HiddenKey(), PopupKey(s, 40104, StartPopup(s)));
}

platform::MenuBarModel NoKeys(const MenuBarState& s) {
    return Keys(s, HiddenKey(), HiddenKey());
}

platform::MenuBarModel OkCancelKeys(const MenuBarState& s) {
    return Keys(s, PlainKey(s, 40105), PlainKey(s, 40106));
}

platform::MenuBarModel SelectBackKeys(const MenuBarState& s) {
    return Keys(s, PlainKey(s, 40346), PlainKey(s, 40345));
}

platform::MenuBarModel OkOnlyKeys(const MenuBarState& s) {
    return Keys(s, PlainKey(s, 40105), HiddenKey());
}

platform::MenuBarModel MenuAndModeKeys(const MenuBarState& s,
                                       std::vector<platform::MenuItem> menuPopup) {
    return Keys(s, PopupKey(s, 40102, std::move(menuPopup)), PopupKey(s, 40104, ModePopup(s)));
}

MenuBarState MenuBarStateFor(const state::ProgramState& program, int screen,
                             const QString& firstKeyText) {
    const state::Settings& settings = program.settings;
    // Numeric switches become flags, with nonzero meaning on, and enableGps feeds ornetEnabled.
    // The result is a copy, so a later change in the program shows only after a new state is built
    // and applied. The width comes from the screen constant, not from a window.
    return {.screen = screen,
            .programMode = int(settings.programMode),
            .instrumentKind = program.instrumentKind,
            .instrumentMode = program.instrumentMode,
            .rirEnabled = settings.enableRir != 0,
            .startRequest = program.startRequest,
            .ornetEnabled = settings.enableGps != 0,
            .sendMeasurement = settings.sendMeasurement != 0,
            .sendSpectrum = settings.sendSpectrum != 0,
            .languageBase = program.languageBase,
            .firstKeyText = firstKeyText,
            .windowWidth = platform::kScreenWidth};
}

void ApplyMenuBar(platform::MainWindow* window, const platform::MenuBarModel& model) {
    if (window && window->MenuBar())
        window->MenuBar()->Apply(model);
}

// Read this before ApplyMenuBar when the next layout has to keep the caption, since applying a
// model replaces the keys.
QString FirstKeyText(const platform::MainWindow* window) {
    return window && window->MenuBar() ? window->MenuBar()->Model().keys[0].text : QString();
}

}  // namespace qarn::kit

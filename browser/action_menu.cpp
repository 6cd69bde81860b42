/*
 * Builds the soft-key bar and its popup as plain data, working only from its arguments, so it must
 * be called again whenever the flags, the camera or the language change. The items are gathered
 * first, in display order, and go into the second key at the end. The flags decide on the optional
 * items, while Update, Login and Exit are there whatever the flags.
 */
#include "browser/action_menu.h"

#include "browser/form_state.h"
#include "browser/qt_text.h"
#include "browser/string_table.h"

namespace qarn::browser {

namespace {

QString Text(int id, int languageOffset) {
    return ToQString(BrowserText(id, languageOffset));
}

}  // namespace

platform::MenuBarModel BrowserMenuBar(uint16_t menuFlags, bool cameraAvailable,
                                      int languageOffset) {
    std::vector<platform::MenuItem> items;
    const auto item = [&](int command) {
        items.push_back({.command = command,
                         .text = Text(command, languageOffset),
                         .greyed = command == kCommandGetPhoto && !cameraAvailable});
    };
    const auto separator = [&] { items.push_back({.separator = true}); };
    const auto has = [menuFlags](uint16_t flag) { return (menuFlags & flag) != 0; };

    if (has(kMenuBack)) {
        item(kCommandBack);
    }
    item(kCommandUpdate);
    if (has(kMenuHome)) {
        item(kCommandHome);
    }
    separator();
    const struct {
        uint16_t flag;
        int command;
    } kInputs[] = {{kMenuMeasurement, kCommandMeasurement},
                   {kMenuSpectrum, kCommandSpectrum},
                   {kMenuIdentify, kCommandIdentify},
                   {kMenuPhoto, kCommandGetPhoto},
                   {kMenuFile, kCommandGetFile}};
    bool anyInput = false;
    for (const auto& input : kInputs) {
        if (has(input.flag)) {
            item(input.command);
            anyInput = true;
        }
    }
    // The first group has already ended with a separator, so another is due only when an input
    // item came in between. With no flag set the popup reads Update, separator, Login, separator,
    // Exit.
    if (anyInput) {
        separator();
    }
    if (has(kMenuHelp)) {
        item(kCommandCallAdviser);
    }
    if (has(kMenuReport)) {
        item(kCommandCreateReport);
    }
    if (has(kMenuHelp)) {
        separator();
    }
    item(kCommandLogin);
    separator();
    item(kCommandExit);

    platform::MenuBarModel model;
    model.keys[0] = {.text = Text(kTextOk, languageOffset)};
    model.keys[1] = {.text = Text(kTextAction, languageOffset), .dropDown = true, .popup = items};
    return model;
}

}  // namespace qarn::browser

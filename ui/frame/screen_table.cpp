/*
 * Keeps the screen definitions in a map by number and answers questions about them. Add is the
 * gate: a definition it refuses leaves the map unchanged and adds a line to the problem list. Find
 * is the one lookup behind Built, IsRoot and MenuFor, each of which turns its null into a plain
 * answer.
 */
#include "ui/frame/screen_table.h"

#include <algorithm>

#include "ui/frame/frame_log.h"
#include "ui/frame/screen_numbers.h"

namespace qarn::frame {

ScreenTable::ScreenTable() {
    // Written straight into the map, since Add refuses both this number and a definition without
    // painter.
    m_screens[kScreenModal] = {.number = kScreenModal,
                               .name = "modal",
                               .handler = ScreenHandler::kModal,
                               .menu = kit::StartKeys};
}

bool ScreenTable::Add(ScreenDefinition definition) {
    const int number = definition.number;
    std::string problem;
    const auto existing = m_screens.find(number);
    // The first failing test gives the reason, so a number such as 12, absent from kCatalogue, is
    // reported for that alone. Polling needs all three parts or none: 10000 ms with a poll
    // function but PollStep::kNone is refused.
    if (std::find(kCatalogue.begin(), kCatalogue.end(), number) == kCatalogue.end())
        problem = "is not in the catalogue";
    else if (number == kScreenModal || (existing != m_screens.end() && existing->second.Built()))
        problem = "is defined twice";
    else if (!definition.Built())
        problem = "has no painter";
    else if ((definition.pollIntervalMs != 0) != static_cast<bool>(definition.poll) ||
             (definition.pollIntervalMs != 0) != (definition.pollStep != PollStep::kNone))
        problem = "has a poll interval without poll step or the other way round";
    else if (!definition.menu)
        problem = "has no menu function";
    if (!problem.empty()) {
        m_problems.push_back("screen " + std::to_string(number) + " (" + definition.name + ") " +
                             problem);
        qCWarning(lcFrame, "%s", m_problems.back().c_str());
        return false;
    }
    m_screens[number] = std::move(definition);
    return true;
}

const ScreenDefinition* ScreenTable::Find(int number) const {
    const auto it = m_screens.find(number);
    return it == m_screens.end() ? nullptr : &it->second;
}

bool ScreenTable::Built(int number) const {
    const ScreenDefinition* screen = Find(number);
    return screen && (screen->Built() || number == kScreenModal);
}

bool ScreenTable::IsRoot(int number) const {
    const ScreenDefinition* screen = Find(number);
    return screen && screen->root;
}

// The pointers lead into the map's own nodes, so adding another screen later does not move them.
std::vector<const ScreenDefinition*> ScreenTable::Screens() const {
    std::vector<const ScreenDefinition*> screens;
    for (const auto& [number, screen] : m_screens)
        screens.push_back(&screen);
    return screens;
}

platform::MenuBarModel MenuFor(const ScreenTable& screens, const kit::MenuBarState& state) {
    const ScreenDefinition* screen = screens.Find(state.screen);
    return screen && screen->menu ? screen->menu(state) : kit::StartKeys(state);
}

}  // namespace qarn::frame

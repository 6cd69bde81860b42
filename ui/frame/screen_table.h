#pragma once

#include <map>
#include <string>
#include <vector>

#include "ui/frame/screen_definition.h"

namespace qarn::frame {

// The screens of the catalogue by number, as the folders registered them.
class ScreenTable {
  public:
    // Holds the modal pseudo-screen of the frame.
    ScreenTable();

    // Adds a built screen. Refused, with the reason kept in Problems(), for a
    // number outside the catalogue, a number another definition already has,
    // a definition without painter, or one whose poll interval and poll step
    // disagree.
    bool Add(ScreenDefinition definition);

    // The screen's definition or entry; null for a number the program does not use.
    const ScreenDefinition* Find(int number) const;
    // Whether the screen has a painter (the modal screen needs none).
    bool Built(int number) const;
    bool IsRoot(int number) const;
    // Every screen, by number.
    std::vector<const ScreenDefinition*> Screens() const;

    // What Add refused, one line each.
    const std::vector<std::string>& Problems() const { return m_problems; }

  private:
    std::map<int, ScreenDefinition> m_screens;
    std::vector<std::string> m_problems;
};

// The keys of the state's screen; the start keys for a number the table does
// not hold (0, 1 and numbers outside the catalogue show the start popup).
platform::MenuBarModel MenuFor(const ScreenTable& screens, const kit::MenuBarState& state);

}  // namespace qarn::frame

#pragma once

// What the two soft keys of the menu bar show: built by the menu tables,
// rendered by SoftKeyBar.

#include <QString>
#include <array>
#include <vector>

namespace qarn::platform {

// Commands of the keys themselves when they carry no popup.
constexpr int kFirstKeyCommand = 40001;
constexpr int kSecondKeyCommand = 40002;

struct MenuItem {
    int command = 0;
    QString text{};
    bool separator = false;
    bool greyed = false;

    bool operator==(const MenuItem&) const = default;
};

struct SoftKey {
    QString text{};
    bool visible = true;
    bool dropDown = false;  // opens popup when pressed; otherwise sends its own command
    int width = 80;         // handheld pixels
    std::vector<MenuItem> popup{};

    bool operator==(const SoftKey&) const = default;
};

struct MenuBarModel {
    std::array<SoftKey, 2> keys;

    bool operator==(const MenuBarModel&) const = default;
};

}  // namespace qarn::platform

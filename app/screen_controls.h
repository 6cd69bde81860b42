#pragma once

// The controls the settings screens are made of, with the shared colours
// and fonts those screens use, appended to the current control list.

#include <QString>

#include "ui/kit/controls.h"

namespace qarn::app {

// Yellow text on the screen's blue.
kit::ControlDescription& AddLabel(int id, const QString& text, char align = 'l');
// A light-blue field of the settings colours; kind 'e', 'w', 'l', 'r', 'g'...
kit::ControlDescription& AddField(int id, char kind, const QString& text = {});

// Builds the current list into the screen window's client area.
bool BuildScreenControls();

// The text of a control of the current list (empty when there is none).
QString ControlTextOf(int id);
// Whether a check box or radio button of the current list is checked.
bool IsChecked(int id);
void SetChecked(int id, bool checked);

}  // namespace qarn::app

#pragma once

// The window building blocks: a screen describes its controls in a list,
// one builder creates them top to bottom, sizes text controls to their text
// and adds the client area's scroll bar when they do not fit. The list is
// kept so that the screen's handler can colour the controls and the next
// screen can destroy them. Sizes are handheld pixels.

#include <QString>
#include <functional>
#include <list>

#include "platform/gui/message.h"

class QBrush;
class QColor;
class QFont;
class QPainter;
class QWidget;

namespace qarn::kit {

struct ControlDescription;
using ControlList = std::list<ControlDescription>;

// Paints a graph control; the painter works in the control's handheld pixels.
using GraphPainter = std::function<void(QPainter& painter, QWidget& control)>;

struct ControlDescription {
    QWidget* window = nullptr;  // set by the builder
    int id = 0;                 // 0: 60000 plus the position in the list
    char kind = 's';
    // All 0: full width below the previous control. Equal top and bottom:
    // the height comes from the text.
    int left = 0, top = 0, right = 0, bottom = 0;
    const QBrush* brush = nullptr;
    const QFont* font = nullptr;
    const QColor* textColour = nullptr;
    const QColor* backgroundColour = nullptr;
    QString text;
    ControlList children;  // a container's own controls
    int extra = 0;         // progress bar: its range; spin control: its largest value
    char align = 'l';      // 'l', 'c' or 'r'
    GraphPainter paint;    // a static control with a painter is a graph control
};

// First identifier the builder assigns.
constexpr int kFirstControlId = 60000;

// The value labels that show the alarm colour while their alarm is on.
constexpr int kGammaValueLabel = 60100;
constexpr int kNeutronValueLabel = 60104;
constexpr int kDoseRateValueLabel = 60121;

// Alarm states as the measurement screens last showed them.
struct AlarmDisplay {
    bool gamma = false;
    bool neutron = false;
    bool doseRate = false;
};
AlarmDisplay& Alarms();

// The current screen's control list.
ControlList& CurrentControls();

// Appends a description of the kind with the text to the list.
ControlDescription& NewControl(ControlList& list, char kind, const QString& text = {});

// Creates the list's controls in parent; true when every control was created.
// Built into the main window's client area, the list becomes the one that
// ControlColour and ScrollScreen work on.
bool BuildControls(ControlList& list, QWidget* parent);

// Destroys the controls and empties the list; removes the scroll bar.
void DestroyControls(ControlList& list, QWidget* parent);

// Answers a control-colour message from the current list; false when the
// control is not in it.
bool ControlColour(const platform::Message& message);

// The vertical-scroll handler of the main window.
void ScrollScreen(int scrollCode, int position);

// Sets the control's text when it differs (or always with force); true when set.
bool SetTextIfChanged(QWidget* control, const QString& text, bool force = false);

// The control's text as the user sees it.
QString ControlText(const QWidget* control);

// Index of the selected line of a list box; -1 when none or when it is empty.
int SelectedListLine(const QWidget* listBox);

// The control of the current list with the identifier, or null.
QWidget* ControlById(int id);

// Height of a text control from its text, the font and its width: one line
// when left-aligned, else the text wrapped at 90 % of the width; a line is
// the font height plus a tenth.
int TextHeight(const QString& text, const QFont& font, int width, char align);

}  // namespace qarn::kit

#pragma once

// The window building blocks: a screen describes its controls in a list,
// one builder creates them top to bottom, sizes text controls to their text
// and adds the client area's scroll bar when they do not fit. The list is
// kept so that the screen's handler can colour the controls and the next
// screen can destroy them. Sizes are handheld pixels.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <list>

#include "platform/gui/message.h"

class QBrush;
class QColor;
class QFont;
class QPainter;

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
    // While it answers true the text shows the alarm colour (a value label
    // whose alarm is on); the screen that owns the alarm sets it.
    std::function<bool()> alarm;
};

// First identifier the builder assigns.
constexpr int kFirstControlId = 60000;

// Appends a description of the kind with the text to the list.
ControlDescription& NewControl(ControlList& list, char kind, const QString& text = {});

// Creates the list's controls in parent; true when every control was created.
bool BuildControls(ControlList& list, QWidget* parent);

// Destroys the controls and empties the list; removes the scroll bar.
void DestroyControls(ControlList& list, QWidget* parent);

// Sets the control's text when it differs (or always with force); true when set.
bool SetTextIfChanged(QWidget* control, const QString& text, bool force = false);

// The control's text as the user sees it.
QString ControlText(const QWidget* control);

// Index of the selected line of a list box; -1 when none or when it is empty.
int SelectedListLine(const QWidget* listBox);

// The controls of the screen shown: the list its painter built into the main
// window's client area, which the dispatcher colours and scrolls and the next
// screen destroys.
class ScreenControls {
  public:
    ScreenControls() = default;
    ~ScreenControls();
    ScreenControls(const ScreenControls&) = delete;
    ScreenControls& operator=(const ScreenControls&) = delete;

    ControlList& List() { return m_list; }
    // Appends a description to the list.
    ControlDescription& Add(char kind, const QString& text = {});
    // Yellow text on the screen's blue, in the label font.
    ControlDescription& AddLabel(int id, const QString& text, char align = 'l');
    // A light-blue field of the settings colours; kind 'e', 'w', 'l', 'r', 'g'...
    ControlDescription& AddField(int id, char kind, const QString& text = {});

    // Builds the list into parent (the client area); true when every control was created.
    bool Build(QWidget* parent);
    // Destroys the controls and empties the list.
    void Destroy();

    // The control of the list with the identifier, or null.
    QWidget* ById(int id) const;
    // The text of a control of the list (empty when there is none).
    QString TextOf(int id) const;
    // Whether a check box or radio button of the list is checked.
    bool IsChecked(int id) const;
    void SetChecked(int id, bool checked);

    // Answers a control-colour message; false when the control is not in the list.
    bool ControlColour(const platform::Message& message) const;
    // The vertical-scroll handler of the main window.
    void Scroll(int scrollCode, int position);

  private:
    ControlList m_list;
    QPointer<QWidget> m_parent;  // where the list was built
};

// Height of a text control from its text, the font and its width: one line
// when left-aligned, else the text wrapped at 90 % of the width; a line is
// the font height plus a tenth.
int TextHeight(const QString& text, const QFont& font, int width, char align);

}  // namespace qarn::kit

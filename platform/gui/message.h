#pragma once

// The messages the main window hands to the screen dispatcher. Qt events are
// turned into these so that the screens handle one small set of messages,
// whatever platform plugin draws the window.

#include <QColor>
#include <QPoint>
#include <functional>
#include <optional>

class QBrush;
class QPainter;
class QWidget;

namespace qarn::platform {

enum class MessageKind {
    Create,          // the window has been created: shared objects, first screen, menu bar
    Destroy,         // the window is going away
    Close,           // the desktop asks to close the window; unhandled, it is destroyed
    Command,         // id: command or control identifier; notification: what the control did
    Timer,           // id: timer identifier
    KeyDown,         // id: virtual key code
    KeyUp,           // id: virtual key code
    Tap,             // point: where the client area was tapped, in handheld pixels
    VerticalScroll,  // id: scroll code; position: thumb position for the thumb codes
    ControlColour,   // control: the control to colour; colours: the answer
    Redraw,          // id: kRedrawRequest; control: the control to redraw (or null)
    Paint,           // painter: paints the client area background, in handheld pixels
};

// Private window messages start here; the redraw request is the eleventh.
constexpr int kUserMessageBase = 0x0400;
constexpr int kRedrawRequest = kUserMessageBase + 10;

// Command notifications, as the handheld's controls report them.
constexpr int kNotifyClicked = 0;          // button, check box, radio button
constexpr int kNotifySelChange = 1;        // list box selection changed
constexpr int kNotifyDoubleClick = 2;      // list box line double-tapped
constexpr int kNotifyEditChange = 0x0300;  // edit text changed

// Vertical scroll codes.
constexpr int kScrollLineUp = 0;
constexpr int kScrollLineDown = 1;
constexpr int kScrollPageUp = 2;
constexpr int kScrollPageDown = 3;
constexpr int kScrollThumbPosition = 4;
constexpr int kScrollThumbTrack = 5;

// Virtual key codes of the keys the screens react to; letters and digits are
// their upper-case ASCII codes.
constexpr int kKeyBack = 0x08;
constexpr int kKeyReturn = 0x0D;
constexpr int kKeyEscape = 0x1B;
constexpr int kKeySpace = 0x20;
constexpr int kKeyLeft = 0x25;
constexpr int kKeyUp = 0x26;
constexpr int kKeyRight = 0x27;
constexpr int kKeyDown = 0x28;

// The answer to a control-colour message: colours left empty keep the control's own.
struct ControlColours {
    std::optional<QColor> text;
    std::optional<QColor> background;
    const QBrush* brush = nullptr;  // fills the control; null: the control's own
};

struct Message {
    MessageKind kind = MessageKind::Command;
    int id = 0;
    int notification = 0;
    int position = 0;
    QPoint point{};
    QWidget* control = nullptr;
    ControlColours* colours = nullptr;
    QPainter* painter = nullptr;
};

// The screen machine's window procedure: true when the message was handled.
using Dispatcher = std::function<bool(const Message&)>;

}  // namespace qarn::platform

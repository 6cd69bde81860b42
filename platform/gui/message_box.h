#pragma once

// Modal message boxes with the handheld's styles and answers (QARN_MB_* in,
// QARN_ID_* out, platform/shell/shell_api.h).

#include <QString>
#include <cstdint>
#include <functional>

class QWidget;

namespace qarn::platform {

// Shows the box owned by owner (may be null) and returns the answer. Escape
// or closing the box answers Cancel where there is one, otherwise No or OK.
int ShowMessageBox(QWidget* owner, const QString& text, const QString& caption, uint32_t style);

// The answer of a box of the style that the user dismissed without choosing.
int EscapeAnswer(uint32_t style);

// While set, boxes are answered by the hook instead of the user: it gets what
// the box would show and returns the answer (tests). An empty hook restores
// the real boxes.
using MessageBoxHook =
    std::function<int(const QString& text, const QString& caption, uint32_t style)>;
void SetMessageBoxHook(MessageBoxHook hook);

}  // namespace qarn::platform

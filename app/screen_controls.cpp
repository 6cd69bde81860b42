/*
 * Appends label and field descriptions to the current control list, builds them into widgets, then
 * reads or sets those widgets by id. Adding only records a description, so the id lookups have a
 * widget to find only after BuildScreenControls has run.
 */
#include "app/screen_controls.h"

#include <QAbstractButton>

#include "app/screens.h"
#include "platform/gui/main_window.h"
#include "ui/kit/shared_objects.h"

namespace qarn::app {

kit::ControlDescription& AddLabel(int id, const QString& text, char align) {
    kit::ControlDescription& label = kit::NewControl(kit::CurrentControls(), 's', text);
    label.id = id;
    label.align = align;
    label.font = kit::SharedFont(kit::kFont14Bold);
    label.textColour = &kit::kNormalText;
    // The brush belongs to the shared objects, which exist from the window's Create message to its
    // Destroy; outside that span it is left null.
    label.brush = kit::Shared() ? &kit::Shared()->screenBrush : nullptr;
    return label;
}

kit::ControlDescription& AddField(int id, char kind, const QString& text) {
    kit::ControlDescription& field = kit::NewControl(kit::CurrentControls(), kind, text);
    field.id = id;
    field.font = kit::SharedFont(kit::kFont14Regular);
    field.textColour = &kit::kListText;
    field.backgroundColour = &kit::kListBackground;
    field.brush = kit::Shared() ? &kit::Shared()->listBrush : nullptr;
    return field;
}

bool BuildScreenControls() {
    platform::MainWindow* window = ScreenWindow();
    return window && kit::BuildControls(kit::CurrentControls(), window->Client());
}

QString ControlTextOf(int id) {
    QWidget* control = kit::ControlById(id);
    return control ? kit::ControlText(control) : QString();
}

bool IsChecked(int id) {
    // qobject_cast passes null through, so a missing id and a control that is no button both read
    // as unchecked.
    auto* button = qobject_cast<QAbstractButton*>(kit::ControlById(id));
    return button && button->isChecked();
}

void SetChecked(int id, bool checked) {
    if (auto* button = qobject_cast<QAbstractButton*>(kit::ControlById(id)))
        button->setChecked(checked);
}

}  // namespace qarn::app

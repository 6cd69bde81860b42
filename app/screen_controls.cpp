#include "app/screen_controls.h"

#include <QAbstractButton>

#include "app/screens.h"
#include "platform/gui/main_window.h"
#include "ui/kit/shared_objects.h"

ControlDescription& AddLabel(int id, const QString& text, char align) {
    ControlDescription& label = NewControl(CurrentControls(), 's', text);
    label.id = id;
    label.align = align;
    label.font = SharedFont(kFont14Bold);
    label.textColour = &kNormalText;
    label.brush = Shared() ? &Shared()->screenBrush : nullptr;
    return label;
}

ControlDescription& AddField(int id, char kind, const QString& text) {
    ControlDescription& field = NewControl(CurrentControls(), kind, text);
    field.id = id;
    field.font = SharedFont(kFont14Regular);
    field.textColour = &kListText;
    field.backgroundColour = &kListBackground;
    field.brush = Shared() ? &Shared()->listBrush : nullptr;
    return field;
}

bool BuildScreenControls() {
    MainWindow* window = ScreenWindow();
    return window && BuildControls(CurrentControls(), window->Client());
}

QString ControlTextOf(int id) {
    QWidget* control = ControlById(id);
    return control ? ControlText(control) : QString();
}

bool IsChecked(int id) {
    auto* button = qobject_cast<QAbstractButton*>(ControlById(id));
    return button && button->isChecked();
}

void SetChecked(int id, bool checked) {
    if (auto* button = qobject_cast<QAbstractButton*>(ControlById(id)))
        button->setChecked(checked);
}

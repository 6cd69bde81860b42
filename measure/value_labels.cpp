/*
 * Writes texts and alarm states to labels looked up by their id, touching a label just where
 * something differs from what it shows.
 */
#include "measure/value_labels.h"

#include <QWidget>

#include "measure/measurement_state.h"
#include "ui/frame/services.h"

namespace qarn::measure {

void SetLabel(frame::Services& services, int id, const QString& text) {
    kit::SetTextIfChanged(services.Controls().ById(id), text);
}

void ShowValue(frame::Services& services, int id, const QString& text, const ShownAlarm& alarm,
               int alarmText) {
    QWidget* label = services.Controls().ById(id);
    if (!label)
        return;
    // An alarm that starts or ends forces the update even when the text is the same.
    kit::SetTextIfChanged(label, text, alarm.on != alarm.before);
    const QString described = alarm.on ? services.Text(alarmText) : QString();
    if (label->accessibleDescription() != described)
        label->setAccessibleDescription(described);
}

}  // namespace qarn::measure

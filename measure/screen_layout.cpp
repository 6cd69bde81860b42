/*
 * Puts a control at a fixed place by copying the edges of a box into its description, and returns
 * that same description by reference, so a caller can go on to set its font, alarm or painter.
 */
#include "measure/screen_layout.h"

#include "ui/kit/shared_objects.h"

namespace qarn::measure {

kit::ControlDescription& Place(kit::ControlDescription& control, const Box& box) {
    control.left = box.left;
    control.top = box.top;
    control.right = box.right;
    control.bottom = box.bottom;
    return control;
}

kit::ControlDescription& AddLabelAt(kit::ScreenControls& controls, int id, const QString& text,
                                    const Box& box, int font, char align) {
    kit::ControlDescription& label = Place(controls.AddLabel(id, text, align), box);
    label.font = kit::SharedFont(font);
    return label;
}

}  // namespace qarn::measure

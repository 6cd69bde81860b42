/*
 * Turns two key actions into one message handler that owns them and reports whether it handled the
 * message.
 */
#include "ui/frame/soft_keys.h"

#include "platform/gui/menu_model.h"
#include "ui/frame/services.h"

namespace qarn::frame {

HandleFunction SoftKeys(KeyAction first, KeyAction second) {
    return [first = std::move(first), second = std::move(second)](
               Services& services, const platform::Message& message) {
        if (message.kind != platform::MessageKind::Command)
            return false;
        // Another command id gives an empty action and so ends in false, like a key without one;
        // the const reference keeps the temporary alive.
        const KeyAction& action = message.id == platform::kFirstKeyCommand    ? first
                                  : message.id == platform::kSecondKeyCommand ? second
                                                                              : KeyAction();
        if (!action)
            return false;
        action(services);
        return true;
    };
}

void GoBack(Services& services) {
    services.Screens().GoBack();
}

}  // namespace qarn::frame

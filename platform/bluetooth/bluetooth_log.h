#pragma once

#include <QLoggingCategory>

namespace qarn::platform {

// "qarn.bluetooth": inquiries and serial-port-profile connections (info level).
Q_DECLARE_LOGGING_CATEGORY(lcBluetooth)

}  // namespace qarn::platform

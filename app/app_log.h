#pragma once

#include <QLoggingCategory>

namespace qarn::app {

// "qarn.app": start-up and exit.
Q_DECLARE_LOGGING_CATEGORY(lcApp)

}  // namespace qarn::app

#pragma once

#include <QLoggingCategory>

namespace qarn::frame {

// "qarn.frame": screens entered, poll steps that failed, screens refused.
Q_DECLARE_LOGGING_CATEGORY(lcFrame)

}  // namespace qarn::frame

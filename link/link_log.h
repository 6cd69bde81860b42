#pragma once

#include <QLoggingCategory>

namespace qarn::link {

// "qarn.link": every exchange with the instrument (debug level).
Q_DECLARE_LOGGING_CATEGORY(lcLink)

}  // namespace qarn::link

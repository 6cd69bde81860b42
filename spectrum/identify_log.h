#pragma once

#include <QLoggingCategory>

namespace qarn::spectrum {

// "qarn.identify": identification runs (nuclides found, their certainty and
// category, the run's time), the library binding and the setup edits.
Q_DECLARE_LOGGING_CATEGORY(lcIdentify)

}  // namespace qarn::spectrum

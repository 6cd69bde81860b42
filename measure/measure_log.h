#pragma once

#include <QLoggingCategory>

namespace qarn::measure {

// "qarn.measure": connection attempts and their outcome, history readouts.
Q_DECLARE_LOGGING_CATEGORY(lcMeasure)

}  // namespace qarn::measure

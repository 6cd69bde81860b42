#pragma once

#include <QLoggingCategory>

namespace qarn::bridge {

// "qarn.bridge": the reporting libraries loaded and closed (and why one could not
// be), the RIR hand-backs, the sending worker's records and their results.
Q_DECLARE_LOGGING_CATEGORY(lcBridge)

}  // namespace qarn::bridge

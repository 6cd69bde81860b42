#pragma once

#include <QLoggingCategory>

namespace qarn::spectrum {

// "qarn.spectrum": spectrum files written, read, refused or not deleted, and
// readouts that failed on a screen.
Q_DECLARE_LOGGING_CATEGORY(lcSpectrum)

}  // namespace qarn::spectrum

/*
 * Defines the spectrum logging category, which passes warnings and above by default.
 */
#include "spectrum/spectrum_log.h"

namespace qarn::spectrum {

Q_LOGGING_CATEGORY(lcSpectrum, "qarn.spectrum", QtWarningMsg)

}  // namespace qarn::spectrum

/*
 * Defines the identification log category, which by default passes only warnings and worse.
 */
#include "spectrum/identify_log.h"

namespace qarn::spectrum {

Q_LOGGING_CATEGORY(lcIdentify, "qarn.identify", QtWarningMsg)

}  // namespace qarn::spectrum

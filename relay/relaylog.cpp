/*
 * Defines the relay's logging category, which shows warnings and above by default.
 */
#include "relaylog.h"

Q_LOGGING_CATEGORY(relayLog, "ostrel.relay", QtWarningMsg)

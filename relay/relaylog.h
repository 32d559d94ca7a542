#pragma once

#include <QLoggingCategory>

// Opens, closes, failures with their cause and dropped bytes. Quiet unless
// enabled, for example with QT_LOGGING_RULES="ostrel.relay.debug=true".
Q_DECLARE_LOGGING_CATEGORY(relayLog)

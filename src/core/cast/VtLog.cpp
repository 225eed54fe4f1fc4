/*
 * Defines the log category; debug messages are off by default.
 */
#include "VtLog.h"

Q_LOGGING_CATEGORY(lcQvVT, "qv.vt", QtInfoMsg)

#pragma once

#include <QLoggingCategory>

// The decoder's log lines ("QvVT …"); nothing else on the media path logs.
Q_DECLARE_LOGGING_CATEGORY(lcQvVT)

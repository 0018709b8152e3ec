#pragma once

#include <QLoggingCategory>

// The messages of the application shell, "onyra.app": warnings show; QT_LOGGING_RULES="onyra.app.info=true"
// (or "onyra.*.info=true" for every folder) adds the notes.
Q_DECLARE_LOGGING_CATEGORY(appLog)

#pragma once

#include <QLoggingCategory>

// The messages of the stage folder, "onyra.stage": warnings show; QT_LOGGING_RULES turns the rest on.
Q_DECLARE_LOGGING_CATEGORY(stageLog)

#pragma once

#include <QLoggingCategory>

// The messages of the workspace folder, "onyra.workspace": warnings show; QT_LOGGING_RULES turns the rest on.
Q_DECLARE_LOGGING_CATEGORY(workspaceLog)

#include "workspace/Log.h"

Q_LOGGING_CATEGORY(workspaceLog, "onyra.workspace", QtWarningMsg)

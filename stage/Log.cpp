#include "stage/Log.h"

Q_LOGGING_CATEGORY(stageLog, "onyra.stage", QtWarningMsg)

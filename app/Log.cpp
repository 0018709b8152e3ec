#include "app/Log.h"

Q_LOGGING_CATEGORY(appLog, "onyra.app", QtWarningMsg)

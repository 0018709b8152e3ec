#include "characters/Log.h"

Q_LOGGING_CATEGORY(charactersLog, "onyra.characters", QtWarningMsg)

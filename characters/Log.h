#pragma once

#include <QLoggingCategory>

// The messages of the characters folder, "onyra.characters": warnings show; QT_LOGGING_RULES turns the rest on.
Q_DECLARE_LOGGING_CATEGORY(charactersLog)

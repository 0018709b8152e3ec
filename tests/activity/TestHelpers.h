#pragma once

#include "activity/ActivityRecorder.h"
#include "workspace/Settings.h"

#include <QDir>
#include <QFile>

// A clean support folder and the recording settings every activity test starts from.
inline void resetActivityState() {
    QDir(AppIdentity::supportURL()).removeRecursively();
    QDir().mkpath(ActivityRecorder::folderURL());
    Settings::setValue(QStringLiteral("recordActivity"), true);
    Settings::setValue(QStringLiteral("recordWindowTitles"), false);
    Settings::setValue(QStringLiteral("language"), QStringLiteral("en"));
    Settings::remove(QStringLiteral("reportModel"));
    Settings::remove(QStringLiteral("ollamaModel"));
    Settings::remove(QStringLiteral("ollamaURL"));
    Settings::remove(QStringLiteral("reportMinutes"));
}

inline QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

inline QDateTime local(int y, int mo, int d, int h, int mi, int s = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
}

#pragma once

#include "activity/ActivityRecorder.h"
#include "workspace/Settings.h"

#include <QDir>
#include <QFile>

// A clean support folder and the recording settings every activity test starts from.
inline void resetActivityState() {
    QDir(AppIdentity::supportPath()).removeRecursively();
    QDir().mkpath(ActivityRecorder::folderPath());
    Settings::setValue(SettingsKey::recordActivity, true);
    Settings::setValue(SettingsKey::recordWindowTitles, false);
    Settings::setValue(SettingsKey::language, QStringLiteral("en"));
    Settings::remove(SettingsKey::reportModel);
    Settings::remove(SettingsKey::ollamaModel);
    Settings::remove(SettingsKey::ollamaURL);
    Settings::remove(SettingsKey::reportMinutes);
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

#include "characters/CharacterPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace CharacterPaths {

std::optional<QString> charactersDirectory() {
    // An explicit override is taken as it is, even when it does not exist: a test that names an empty
    // place must not silently pick up the installed characters.
    const QString forced = qEnvironmentVariable("CORVALE_CHARACTERS_DIR");
    if (!forced.isEmpty()) {
        if (QFileInfo(forced).isDir())
            return QDir(forced).absolutePath();
        return std::nullopt;
    }
    QStringList candidates;
    const QString exeDir = QCoreApplication::applicationDirPath();
    if (!exeDir.isEmpty()) {
        candidates << exeDir + QStringLiteral("/Characters");
        candidates << exeDir + QStringLiteral("/../share/onyra-corvale-agents/Characters");
    }
    const QString installed =
        QStandardPaths::locate(QStandardPaths::GenericDataLocation, QStringLiteral("onyra-corvale-agents/Characters"),
                               QStandardPaths::LocateDirectory);
    if (!installed.isEmpty())
        candidates << installed;
    for (const QString& c : candidates) {
        if (QFileInfo(c).isDir())
            return QDir(c).canonicalPath();
    }
    return std::nullopt;
}

} // namespace CharacterPaths

#include "platform/LoginItem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

LoginItem& LoginItem::system() {
    static AutostartLoginItem item(QCoreApplication::applicationFilePath());
    return item;
}

AutostartLoginItem::AutostartLoginItem(QString program, QString folder)
    : m_program(std::move(program)), m_folder(std::move(folder)) {}

QString AutostartLoginItem::filePath() const {
    const QString folder =
        m_folder.isEmpty()
            ? QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart")
            : m_folder;
    return folder + u'/' + QString::fromUtf8(fileName);
}

std::optional<QString> AutostartLoginItem::execArgument(const QString& path) {
    QString quoted = QStringLiteral("\"");
    for (const QChar c : path) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return std::nullopt;
        // Inside double quotes these four keep their meaning unless escaped.
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        // A lone "%" would start a field code.
        if (c == u'%')
            quoted += u'%';
        quoted += c;
    }
    quoted += u'"';
    // The entry file's own string escaping comes on top: every backslash is written twice.
    quoted.replace(u'\\', QStringLiteral("\\\\"));
    return quoted;
}

std::optional<QByteArray> AutostartLoginItem::entry() const {
    if (m_program.isEmpty() || !QFileInfo(m_program).isAbsolute())
        return std::nullopt;
    const auto exec = execArgument(m_program);
    if (!exec)
        return std::nullopt;
    QByteArray text = "[Desktop Entry]\n"
                      "Type=Application\n"
                      "Name=Onyra Corvale Agents\n";
    text += "Exec=" + exec->toUtf8() + '\n';
    text += "Terminal=false\n"
            "X-GNOME-Autostart-enabled=true\n";
    return text;
}

bool AutostartLoginItem::isEnabled() const {
    QFile file(filePath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // An entry switched off by the desktop's own settings stays in place with one of these.
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QByteArray l = line.trimmed();
        if (l == "Hidden=true" || l == "X-GNOME-Autostart-enabled=false")
            return false;
    }
    return true;
}

LoginItem::Result AutostartLoginItem::enable() {
    const auto text = entry();
    if (!text)
        return std::unexpected(LoginItemError{LoginItemError::Kind::badProgramPath, m_program});
    const QString path = filePath();
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return std::unexpected(LoginItemError{LoginItemError::Kind::createFolder, folder});
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(*text) != text->size() || !file.commit())
        return std::unexpected(LoginItemError{LoginItemError::Kind::write, file.errorString()});
    return {};
}

LoginItem::Result AutostartLoginItem::disable() {
    QFile file(filePath());
    if (!file.exists() || file.remove())
        return {};
    return std::unexpected(LoginItemError{LoginItemError::Kind::remove, file.errorString()});
}

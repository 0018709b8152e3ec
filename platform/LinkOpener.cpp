#include "platform/LinkOpener.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>

namespace {

const QStringList recordedSchemes{QStringLiteral("http"),   QStringLiteral("https"),
                                  QStringLiteral("file"),   QStringLiteral("javascript"),
                                  QStringLiteral("mailto"), QStringLiteral("onyracorvale")};

// Names that run something when handed to their default application (Wine, a Java launcher, an installer, an
// interpreter), whatever the MIME database of this machine knows about them.
const QStringList& programExtensions() {
    static const QStringList list =
        QStringLiteral(
            // programs and libraries
            "exe com scr pif dll so bin run elf out app appimage "
            // scripts
            "sh bash zsh csh ksh fish command bat cmd ps1 psm1 vbs vbe js jse mjs wsf wsh hta py pyc pyw pl rb php "
            "lua tcl applescript scpt "
            // launchers and shortcuts
            "desktop lnk url reg jnlp flatpakref flatpakrepo "
            // archives of code
            "jar war ear class apk xpi crx whl egg "
            // installers
            "msi msix msp appx deb rpm snap flatpak pkg mpkg dmg xbps")
            .split(u' ');
    return list;
}

// The same kinds as the MIME database names them; a type inheriting one of these counts as one too.
const QStringList& programTypes() {
    static const QStringList list{
        QStringLiteral("application/x-executable"),
        QStringLiteral("application/x-pie-executable"),
        QStringLiteral("application/x-sharedlib"),
        QStringLiteral("application/x-object"),
        QStringLiteral("application/x-ms-dos-executable"),
        QStringLiteral("application/x-msdownload"),
        QStringLiteral("application/x-ms-ne-executable"),
        QStringLiteral("application/vnd.microsoft.portable-executable"),
        QStringLiteral("application/x-msi"),
        QStringLiteral("application/x-ms-shortcut"),
        QStringLiteral("application/x-shellscript"),
        QStringLiteral("application/x-desktop"),
        QStringLiteral("application/x-java-archive"),
        QStringLiteral("application/x-java"),
        QStringLiteral("application/x-java-jnlp-file"),
        QStringLiteral("application/vnd.android.package-archive"),
        QStringLiteral("application/vnd.debian.binary-package"),
        QStringLiteral("application/x-rpm"),
        QStringLiteral("application/x-source-rpm"),
        QStringLiteral("application/vnd.flatpak"),
        QStringLiteral("application/vnd.flatpak.ref"),
        QStringLiteral("application/vnd.flatpak.repo"),
        QStringLiteral("application/vnd.snap"),
        QStringLiteral("application/vnd.appimage"),
        QStringLiteral("application/x-iso9660-appimage"),
        QStringLiteral("application/x-perl"),
        QStringLiteral("text/x-python"),
        QStringLiteral("text/x-python3"),
        QStringLiteral("application/x-python-bytecode"),
        QStringLiteral("application/x-ruby"),
        QStringLiteral("application/x-php"),
        QStringLiteral("application/javascript"),
        QStringLiteral("text/javascript"),
        QStringLiteral("application/x-bat"),
        QStringLiteral("text/x-msdos-batch"),
        QStringLiteral("application/x-apple-diskimage"),
    };
    return list;
}

bool isProgramType(const QMimeType& type) {
    return std::any_of(programTypes().cbegin(), programTypes().cend(),
                       [&](const QString& name) { return type.inherits(name); });
}

} // namespace

bool LinkOpener::isOpenable(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

bool LinkOpener::open(const QUrl& url) {
    if (!isOpenable(url))
        return false;
    return QDesktopServices::openUrl(url);
}

bool LinkOpener::isDocument(const QString& path) {
    const QFileInfo info(path);
    if (!info.isFile() || info.isExecutable())
        return false;
    if (programExtensions().contains(info.suffix().toLower()))
        return false;
    // By name and by content apart: a script renamed to .txt still starts with its interpreter line.
    const QMimeDatabase types;
    return !isProgramType(types.mimeTypeForFile(info, QMimeDatabase::MatchExtension)) &&
           !isProgramType(types.mimeTypeForFile(info, QMimeDatabase::MatchContent));
}

void LinkOpener::openFile(const QString& path) {
    if (path.isEmpty())
        return;
    if (isDocument(path))
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    else
        reveal(path);
}

void LinkOpener::reveal(const QString& path) {
    const QString clean = QDir::cleanPath(path);
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(clean).absolutePath());
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        QDesktopServices::openUrl(folder);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(clean).toString()} << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [folder](QDBusPendingCallWatcher* w) {
        if (w->isError())
            QDesktopServices::openUrl(folder);
        w->deleteLater();
    });
}

bool LinkOpener::openFolder(const QString& path) {
    if (!QFileInfo(path).isDir())
        return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

RecordedLinks::RecordedLinks() {
    for (const auto& scheme : recordedSchemes)
        QDesktopServices::setUrlHandler(scheme, this, "openUrl");
}

RecordedLinks::~RecordedLinks() {
    for (const auto& scheme : recordedSchemes)
        QDesktopServices::unsetUrlHandler(scheme);
}

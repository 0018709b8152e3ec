#include "platform/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PrivateFiles {

bool makeFolder(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    if (!QFileInfo(path).isDir()) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        if (::mkdir(native.constData(), S_IRWXU) != 0 && !QFileInfo(path).isDir())
            return false;
    }
    struct stat info {};
    if (::stat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    if (info.st_uid == ::getuid() && (info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        ::chmod(native.constData(), info.st_mode & S_IRWXU);
    return true;
}

bool makeFile(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    const int fd =
        ::open(native.constData(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, S_IRUSR | S_IWUSR);
    if (fd < 0)
        return false;
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (ok && (info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        ok = ::fchmod(fd, info.st_mode & (S_IRUSR | S_IWUSR)) == 0;
    ::close(fd);
    return ok;
}

} // namespace PrivateFiles

#include "characters/Capture.h"

#include "platform/Clock.h"
#include "workspace/Language.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QImage>
#include <QMimeData>
#include <QSet>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr auto uriListType = "text/uri-list";
constexpr auto gnomeFilesType = "x-special/gnome-copied-files";
constexpr auto pngType = "image/png";
constexpr auto tiffType = "image/tiff";
constexpr auto tabularType = "text/tab-separated-values";
constexpr auto plainType = "text/plain";
// Mail programs on X11 drag a message as its raw data; there are no file promises to receive.
constexpr auto messageType = "message/rfc822";
constexpr auto secretHintType = "x-kde-passwordManagerHint";

constexpr auto folderName = "Onyra Corvale Agents Capture";
// An application's name in a file name is cut to this many UTF-8 bytes, well within NAME_MAX.
constexpr qsizetype maxSourceBytes = 80;

QString systemError(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

// Local file paths from the URI list and from GNOME's copied-files list, without repeats.
QStringList fileLocations(const QMimeData& data) {
    QStringList paths;
    QSet<QString> seen;
    auto add = [&](const QUrl& url) {
        if (!url.isLocalFile())
            return;
        const QString path = QDir::cleanPath(url.toLocalFile());
        if (path.isEmpty() || seen.contains(path))
            return;
        seen.insert(path);
        paths.append(path);
    };
    if (data.hasFormat(QString::fromLatin1(uriListType))) {
        for (const QUrl& url : data.urls())
            add(url);
    }
    if (data.hasFormat(QString::fromLatin1(gnomeFilesType))) {
        // "copy" or "cut", then one URL per line.
        const QStringList lines = QString::fromUtf8(data.data(QString::fromLatin1(gnomeFilesType))).split(u'\n');
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QString line = lines[i].trimmed();
            if (!line.isEmpty())
                add(QUrl(line));
        }
    }
    return paths;
}

bool isEmailName(const QString& path) { return QFileInfo(path).suffix().toLower() == u"eml"; }

// Regular files and folders are taken; devices, pipes, sockets and missing paths are not.
void addLocations(Capture& capture, const QStringList& paths) {
    for (const QString& path : paths) {
        struct stat st {};
        if (::stat(QFile::encodeName(path).constData(), &st) != 0)
            continue;
        if (S_ISREG(st.st_mode)) {
            (isEmailName(path) ? capture.emails : capture.files).append(path);
        } else if (S_ISDIR(st.st_mode)) {
            capture.files.append(path);
        }
    }
}

bool hasAnyImage(const QMimeData& data) {
    return data.hasFormat(QString::fromLatin1(pngType)) || data.hasFormat(QString::fromLatin1(tiffType)) ||
           data.hasImage();
}

QImage imageOf(const QMimeData& data) {
    if (data.hasImage()) {
        const QImage image = qvariant_cast<QImage>(data.imageData());
        if (!image.isNull())
            return image;
    }
    for (const char* type : {pngType, tiffType}) {
        const QString name = QString::fromLatin1(type);
        if (data.hasFormat(name)) {
            const QImage image = QImage::fromData(data.data(name));
            if (!image.isNull())
                return image;
        }
    }
    return {};
}

std::optional<QByteArray> pngBytes(const QImage& image) {
    if (image.isNull())
        return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG") || bytes.isEmpty())
        return std::nullopt;
    return bytes;
}

// Checks that `path` is a folder of ours that nobody else can enter, creating it when missing.
std::expected<void, QString> ensurePrivateFolder(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return std::unexpected(path + QStringLiteral(": ") + systemError(errno));
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0)
        return std::unexpected(path + QStringLiteral(": ") + systemError(errno));
    if (S_ISLNK(st.st_mode))
        return std::unexpected(tr2("%1 is a link, not a folder", "%1 on link, mitte kaust").arg(path));
    if (!S_ISDIR(st.st_mode))
        return std::unexpected(tr2("%1 is not a folder", "%1 ei ole kaust").arg(path));
    if (st.st_uid != ::geteuid())
        return std::unexpected(tr2("%1 belongs to another user", "%1 kuulub teisele kasutajale").arg(path));
    if ((st.st_mode & 077) != 0 && ::chmod(native.constData(), 0700) != 0)
        return std::unexpected(path + QStringLiteral(": ") + systemError(errno));
    return {};
}

// Writes `bytes` as a new owner-only file; never replaces or follows anything already there.
std::expected<void, QString> writeNewFile(const QString& path, const QByteArray& bytes) {
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return std::unexpected(systemError(errno));
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int code = n < 0 ? errno : EIO;
            ::close(fd);
            ::unlink(native.constData());
            return std::unexpected(systemError(code));
        }
        done += n;
    }
    if (::close(fd) != 0) {
        const int code = errno;
        ::unlink(native.constData());
        return std::unexpected(systemError(code));
    }
    return {};
}

QString failure(const QString& name, const QString& reason) {
    return name + QStringLiteral(" (") + tr2("couldn't write it: ", "ei saanud kirjutada: ") + reason +
           QStringLiteral(")");
}

// Writes one copy into a new capture folder; the path, or the failure line for the result.
std::expected<QString, QString> writeCopy(const QString& name, const QByteArray& bytes) {
    const auto folder = Capture::makeCaptureFolder();
    if (!folder)
        return std::unexpected(failure(name, folder.error()));
    const QString path = *folder + u'/' + name;
    if (auto written = writeNewFile(path, bytes); !written)
        return std::unexpected(failure(name, written.error()));
    return path;
}

void keep(Capture& capture, QStringList Capture::*list, const std::expected<QString, QString>& written) {
    if (written)
        (capture.*list).append(*written);
    else
        capture.failed.append(written.error());
}

QString cleanSource(const QString& source) {
    QString cleaned;
    cleaned.reserve(source.size());
    for (const QChar c : source) {
        if (c == u'/')
            cleaned += u'-';
        else if (c == u':')
            cleaned += u'.';
        else if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            cleaned += u' ';
        else
            cleaned += c;
    }
    cleaned = cleaned.simplified();
    if (cleaned.toUtf8().size() > maxSourceBytes) {
        QString cut;
        qsizetype bytes = 0;
        for (qsizetype i = 0; i < cleaned.size(); ++i) {
            const bool pair = cleaned[i].isHighSurrogate() && i + 1 < cleaned.size();
            const QString unit = cleaned.mid(i, pair ? 2 : 1);
            bytes += unit.toUtf8().size();
            if (bytes > maxSourceBytes)
                break;
            cut += unit;
            if (pair)
                ++i;
        }
        cleaned = cut.trimmed();
    }
    return cleaned;
}

} // namespace

std::optional<QString> Capture::csv(const QString& tabSeparated) {
    QString text = tabSeparated;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    QStringList lines = text.split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    if (lines.isEmpty())
        return std::nullopt;

    QList<QStringList> rows;
    rows.reserve(lines.size());
    qsizetype widest = 0;
    for (const QString& line : lines) {
        rows.append(line.split(u'\t'));
        widest = std::max(widest, rows.last().size());
    }
    if (widest < 2)
        return std::nullopt;
    if (rows.size() > 1) {
        const auto full =
            std::count_if(rows.cbegin(), rows.cend(), [&](const QStringList& r) { return r.size() == widest; });
        // At least 60 % of the rows are full; integers keep the boundary exact.
        if (full * 5 < rows.size() * 3)
            return std::nullopt;
    }

    QString out;
    for (const QStringList& row : rows) {
        for (qsizetype i = 0; i < row.size(); ++i) {
            if (i > 0)
                out += u',';
            const QString& cell = row[i];
            if (cell.contains(u',') || cell.contains(u'"') || cell.contains(u'\n') || cell.contains(u';')) {
                QString quoted = cell;
                quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
                out += u'"' + quoted + u'"';
            } else {
                out += cell;
            }
        }
        out += u'\n';
    }
    return out;
}

std::unique_ptr<QMimeData> Capture::snapshot(const QMimeData* data) {
    auto copy = std::make_unique<QMimeData>();
    if (!data)
        return copy;
    QStringList types = draggedTypes();
    types.removeAll(QString::fromLatin1(plainType)); // taken as text below, whatever its encoding on the wire
    types << QString::fromLatin1(secretHintType);
    for (const QString& type : std::as_const(types))
        if (data->hasFormat(type))
            copy->setData(type, data->data(type));
    // Other image formats reach `read` only through the image conversion.
    if (!copy->hasFormat(QString::fromLatin1(pngType)) && data->hasImage())
        copy->setImageData(data->imageData());
    if (data->hasText())
        copy->setText(data->text());
    return copy;
}

bool Capture::isSecret(const QMimeData* data) {
    const QString type = QString::fromLatin1(secretHintType);
    return data && data->hasFormat(type) && data->data(type).trimmed() == "secret";
}

void Capture::answer(QDropEvent* event, bool take) {
    if (take) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

std::optional<Capture::Kind> Capture::kind(const QMimeData* data) {
    if (!data)
        return std::nullopt;
    if (!fileLocations(*data).isEmpty())
        return Kind::files;
    if (data->hasFormat(QString::fromLatin1(messageType)))
        return Kind::files;
    if (hasAnyImage(*data))
        return Kind::image;
    if (data->hasText() || data->hasFormat(QString::fromLatin1(plainType)) ||
        data->hasFormat(QString::fromLatin1(tabularType)))
        return Kind::text;
    return std::nullopt;
}

QStringList Capture::draggedTypes() {
    return {QString::fromLatin1(uriListType), QString::fromLatin1(gnomeFilesType), QString::fromLatin1(pngType),
            QString::fromLatin1(tiffType),    QString::fromLatin1(tabularType),    QString::fromLatin1(plainType),
            QString::fromLatin1(messageType)};
}

QString Capture::fileName(Content content, const std::optional<QString>& source, const QDateTime& at) {
    QString from = source ? cleanSource(*source) : QString();
    if (from.isEmpty())
        from = tr2("Clipboard", "Lõikelaud");
    QString word;
    QString extension;
    switch (content) {
    case Content::image:
        word = tr2("image", "pilt");
        extension = QStringLiteral(".png");
        break;
    case Content::table:
        word = tr2("copied cells", "kopeeritud lahtrid");
        extension = QStringLiteral(".csv");
        break;
    case Content::text:
        word = tr2("copied text", "kopeeritud tekst");
        extension = QStringLiteral(".txt");
        break;
    case Content::email:
        word = tr2("e-mail", "e-kiri");
        extension = QStringLiteral(".eml");
        break;
    }
    QString name = from + QStringLiteral(" \u2013 ") + word + u' ' + at.toString(QStringLiteral("HH.mm")) + extension;
    name.replace(u'/', u'-');
    name.replace(u':', u'.');
    return name;
}

QString Capture::captureRoot() {
    // The session's runtime folder is the user's own and is emptied at log-out; without one, a
    // name of our own in the shared temporary folder, kept apart per user.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime)) {
        struct stat st {};
        if (::lstat(QFile::encodeName(runtime).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
            st.st_uid == ::geteuid() && (st.st_mode & 077) == 0)
            return QDir::cleanPath(runtime) + u'/' + QString::fromLatin1(folderName);
    }
    return QDir::tempPath() + u'/' + QString::fromLatin1(folderName) + u'-' + QString::number(::geteuid());
}

std::expected<QString, QString> Capture::makeCaptureFolder() {
    const QString root = captureRoot();
    if (auto ok = ensurePrivateFolder(root); !ok)
        return std::unexpected(ok.error());
    const QString folder = root + u'/' + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0)
        return std::unexpected(folder + QStringLiteral(": ") + systemError(errno));
    return folder;
}

Capture Capture::readNow(const QMimeData* data, const std::optional<QString>& source) {
    return readNow(data, source, Clock::system());
}

Capture Capture::readNow(const QMimeData* data, const std::optional<QString>& source, const Clock& clock) {
    Capture capture;
    if (!data || isSecret(data))
        return capture;

    if (const QStringList paths = fileLocations(*data); !paths.isEmpty()) {
        addLocations(capture, paths);
        return capture;
    }

    const QDateTime at = clock.now();
    const QString message = QString::fromLatin1(messageType);
    if (data->hasFormat(message)) {
        const QByteArray bytes = data->data(message);
        if (!bytes.trimmed().isEmpty()) {
            keep(capture, &Capture::emails, writeCopy(fileName(Content::email, source, at), bytes));
            return capture;
        }
    }

    if (kind(data) == Kind::image) {
        if (const auto png = pngBytes(imageOf(*data))) {
            keep(capture, &Capture::files, writeCopy(fileName(Content::image, source, at), *png));
            return capture;
        }
    }

    QString text;
    if (data->hasFormat(QString::fromLatin1(tabularType)))
        text = QString::fromUtf8(data->data(QString::fromLatin1(tabularType)));
    if (text.isEmpty() && data->hasText())
        text = data->text();
    if (text.trimmed().isEmpty())
        return capture;

    if (const auto table = csv(text))
        keep(capture, &Capture::files, writeCopy(fileName(Content::table, source, at), table->toUtf8()));
    else
        keep(capture, &Capture::files, writeCopy(fileName(Content::text, source, at), text.toUtf8()));
    return capture;
}

void Capture::read(const QMimeData* data, const std::optional<QString>& source, std::function<void(Capture)> completion,
                   QObject* context) {
    Capture capture = readNow(data, source);
    QObject* receiver = context ? context : QCoreApplication::instance();
    QTimer::singleShot(0, receiver, [capture = std::move(capture), completion = std::move(completion)]() mutable {
        if (completion)
            completion(std::move(capture));
    });
}

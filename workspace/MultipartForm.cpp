#include "workspace/MultipartForm.h"

#include "workspace/Language.h"

#include <QFile>
#include <QFileInfo>
#include <QUuid>

namespace MultipartForm {

namespace {
const QByteArray crlf = QByteArrayLiteral("\r\n");
}

QString newBoundary() {
    return QStringLiteral("onyra-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QByteArray contentType(const QString& boundary) { return "multipart/form-data; boundary=" + boundary.toUtf8(); }

QString fileName(const QString& localPath) {
    QString name = QFileInfo(localPath).fileName();
    name.replace(u'"', u'\'');
    // Each break character on its own, so CR LF becomes two blanks.
    for (QChar& c : name) {
        const char16_t u = c.unicode();
        if ((u >= 0x000A && u <= 0x000D) || u == 0x0085 || u == 0x2028 || u == 0x2029)
            c = u' ';
    }
    return name;
}

QByteArray field(const QString& boundary, const QString& name, const QString& value) {
    QByteArray out;
    out += "--" + boundary.toUtf8() + crlf;
    out += "Content-Disposition: form-data; name=\"" + name.toUtf8() + "\"" + crlf;
    out += crlf;
    out += value.toUtf8() + crlf;
    return out;
}

QByteArray filePart(const QString& boundary, const QString& fileName, const QByteArray& mimeType,
                    const QByteArray& bytes) {
    QByteArray out;
    out.reserve(bytes.size() + 256);
    out += "--" + boundary.toUtf8() + crlf;
    out += "Content-Disposition: form-data; name=\"file\"; filename=\"" + fileName.toUtf8() + "\"" + crlf;
    out += "Content-Type: " + mimeType + crlf;
    out += crlf;
    out += bytes;
    out += crlf + "--" + boundary.toUtf8() + "--" + crlf;
    return out;
}

QByteArray uploadBody(const QString& boundary, const QString& fileName, const QByteArray& bytes) {
    return field(boundary, QStringLiteral("folder"), QStringLiteral("Uploads")) +
           filePart(boundary, fileName, "application/octet-stream", bytes);
}

QByteArray emailBody(const QString& boundary, const QString& fileName, const QByteArray& bytes) {
    return filePart(boundary, fileName, "message/rfc822", bytes);
}

ClientResult<QByteArray> readFile(const QString& localPath) {
    const QString name = QFileInfo(localPath).fileName();
    auto failure = [&] {
        return std::unexpected(ClientError::api(
            tr2(QStringLiteral("The file “%1” could not be read."), QStringLiteral("Faili „%1“ ei saanud lugeda."))
                .arg(name)));
    };
    if (!QFileInfo(localPath).isFile())
        return failure();
    QFile file(localPath);
    if (!file.open(QIODevice::ReadOnly))
        return failure();
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return failure();
    return bytes;
}

} // namespace MultipartForm

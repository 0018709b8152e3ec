#pragma once

#include "workspace/ClientError.h"

#include <QByteArray>
#include <QString>

// The multipart form of uploads and e-mail forwarding, byte for byte.
namespace MultipartForm {

// "onyra-" and a fresh upper-case UUID; a new one for every request.
QString newBoundary();
QByteArray contentType(const QString& boundary);

// The local file's name as written into the form: quotes become apostrophes, every line break a blank.
QString fileName(const QString& localPath);

// One form field: boundary line, disposition, empty line, value.
QByteArray field(const QString& boundary, const QString& name, const QString& value);
// One file part followed by the closing boundary.
QByteArray filePart(const QString& boundary, const QString& fileName, const QByteArray& mimeType,
                    const QByteArray& bytes);

// The knowledge upload: folder "Uploads" and the file.
QByteArray uploadBody(const QString& boundary, const QString& fileName, const QByteArray& bytes);
// The inbox forward: the e-mail as the only part.
QByteArray emailBody(const QString& boundary, const QString& fileName, const QByteArray& bytes);

// The whole file, copied into memory (never mapped: a file cut short under a mapping kills the process).
ClientResult<QByteArray> readFile(const QString& localPath);

} // namespace MultipartForm

#include "workspace/MultipartForm.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QString boundary = QStringLiteral("onyra-0F8FAD5B-D9CB-469F-A165-70867728950E");

TEST(MultipartForm, UploadBodyIsByteExact) {
    static const char expected[] = "--onyra-0F8FAD5B-D9CB-469F-A165-70867728950E\r\n"
                                   "Content-Disposition: form-data; name=\"folder\"\r\n"
                                   "\r\n"
                                   "Uploads\r\n"
                                   "--onyra-0F8FAD5B-D9CB-469F-A165-70867728950E\r\n"
                                   "Content-Disposition: form-data; name=\"file\"; filename=\"Q1 plan.pdf\"\r\n"
                                   "Content-Type: application/octet-stream\r\n"
                                   "\r\n"
                                   "%PDF\r\n\x00\xff"
                                   "\r\n--onyra-0F8FAD5B-D9CB-469F-A165-70867728950E--\r\n";
    const QByteArray bytes("%PDF\r\n\x00\xff", 8);
    EXPECT_EQ(MultipartForm::uploadBody(boundary, "Q1 plan.pdf", bytes), QByteArray(expected, sizeof(expected) - 1));
}

TEST(MultipartForm, EmailBodyHasOnlyTheFilePartAndAnEmptyFileStaysEmpty) {
    EXPECT_EQ(MultipartForm::emailBody(boundary, QString::fromUtf8("Arve ÕÄ.eml"), QByteArray()),
              QByteArray("--onyra-0F8FAD5B-D9CB-469F-A165-70867728950E\r\n"
                         "Content-Disposition: form-data; name=\"file\"; filename=\"Arve \xc3\x95\xc3\x84.eml\"\r\n"
                         "Content-Type: message/rfc822\r\n"
                         "\r\n"
                         "\r\n--onyra-0F8FAD5B-D9CB-469F-A165-70867728950E--\r\n"));
}

TEST(MultipartForm, FileNameLosesQuotesAndLineBreaks) {
    struct Case {
        QString path;
        QString expected;
    };
    const Case cases[] = {
        {"/tmp/a\"b\".txt", "a'b'.txt"},
        {"/tmp/one\ntwo", "one two"},
        {"/tmp/one\r\ntwo", "one  two"},
        {QString::fromUtf8("/tmp/x\u2028y\u2029z\u0085w\vv\fu"), "x y z w v u"},
        {QString::fromUtf8("/tmp/päev.txt"), QString::fromUtf8("päev.txt")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MultipartForm::fileName(c.path), c.expected) << c.path.toStdString();
}

TEST(MultipartForm, BoundariesAreFreshUpperCaseUuids) {
    static const QRegularExpression form(
        QStringLiteral("^onyra-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    const QString a = MultipartForm::newBoundary();
    const QString b = MultipartForm::newBoundary();
    EXPECT_TRUE(form.match(a).hasMatch()) << a.toStdString();
    EXPECT_NE(a, b);
    EXPECT_EQ(MultipartForm::contentType(a), "multipart/form-data; boundary=" + a.toUtf8());
}

TEST(MultipartForm, ReadsWholeFilesAndRefusesUnreadableOnes) {
    QTemporaryDir dir;
    const QString path = dir.filePath("data.bin");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QByteArray bytes(70'000, '\x07');
    file.write(bytes);
    file.close();
    EXPECT_EQ(MultipartForm::readFile(path), bytes);

    const QString locked = dir.filePath("locked.bin");
    QFile::copy(path, locked);
    QFile::setPermissions(locked, QFileDevice::Permissions{});
    const bool canStillRead = QFile(locked).open(QIODevice::ReadOnly); // root reads anything
    for (const QString& bad : {dir.filePath("missing.txt"), dir.path(), canStillRead ? QString() : locked}) {
        if (bad.isEmpty())
            continue;
        const auto result = MultipartForm::readFile(bad);
        ASSERT_FALSE(result) << bad.toStdString();
        EXPECT_EQ(result.error().kind, ClientError::Kind::api);
        EXPECT_TRUE(result.error().text.contains(QFileInfo(bad).fileName())) << result.error().text.toStdString();
    }
}

} // namespace

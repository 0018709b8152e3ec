#include "platform/LinkOpener.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct LinkCase {
    const char* name;
    const char* url;
    bool opens;
};

class OpeningLinks : public ::testing::TestWithParam<LinkCase> {};

TEST_P(OpeningLinks, OnlyWebAddressesReachTheDesktop) {
    RecordedLinks recorded;
    const QUrl url(QString::fromUtf8(GetParam().url));
    EXPECT_EQ(LinkOpener::open(url), GetParam().opens);
    EXPECT_EQ(recorded.links.size(), GetParam().opens ? 1 : 0);
    if (GetParam().opens && !recorded.links.isEmpty()) {
        EXPECT_EQ(recorded.links.first(), url);
    }
}

INSTANTIATE_TEST_SUITE_P(Schemes, OpeningLinks,
                         ::testing::Values(LinkCase{"Https", "https://acme.example/approvals", true},
                                           LinkCase{"Http", "http://127.0.0.1:8080/settings?x=1", true},
                                           LinkCase{"UpperCaseScheme", "HTTPS://acme.example/", true},
                                           LinkCase{"File", "file:///etc/passwd", false},
                                           LinkCase{"Script", "javascript:alert(1)", false},
                                           LinkCase{"Mail", "mailto:someone@acme.example", false},
                                           LinkCase{"OwnScheme", "onyracorvale://ask?q=hi", false},
                                           LinkCase{"NoHost", "https:///settings", false},
                                           LinkCase{"Relative", "/settings", false}, LinkCase{"Empty", "", false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

struct FileCase {
    const char* name;
    const char* file; // made in a fresh folder; a trailing slash makes a folder
    const char* content;
    bool executable;
    bool document;
};

class LocalFiles : public ::testing::TestWithParam<FileCase> {};

// Only a document goes to its default application; whatever could run there is shown in the file manager.
TEST_P(LocalFiles, OnlyDocumentsOpenAndEverythingElseIsRevealed) {
    const FileCase& c = GetParam();
    QTemporaryDir dir;
    const QString name = QString::fromUtf8(c.file);
    const QString path = dir.filePath(name.endsWith(u'/') ? name.chopped(1) : name);
    if (name.endsWith(u'/')) {
        ASSERT_TRUE(QDir().mkpath(path));
    } else if (name != u"missing.pdf") {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.content);
        file.close();
        QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
        if (c.executable)
            permissions |= QFile::ExeOwner;
        ASSERT_TRUE(file.setPermissions(permissions));
    }
    EXPECT_EQ(LinkOpener::isDocument(path), c.document);

    RecordedLinks recorded;
    LinkOpener::openFile(path);
    // Revealing asks the file manager on the session bus; the test session has none, so the folder opens.
    const QUrl expected = c.document ? QUrl::fromLocalFile(path) : QUrl::fromLocalFile(dir.path());
    QDeadlineTimer deadline(5000);
    while (recorded.links.isEmpty() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(recorded.links, QList<QUrl>{expected});
}

INSTANTIATE_TEST_SUITE_P(Kinds, LocalFiles,
                         ::testing::Values(FileCase{"Text", "notes.txt", "hello\n", false, true},
                                           FileCase{"Pdf", "payslip.pdf", "%PDF-1.4\n", false, true},
                                           FileCase{"Image", "photo.PNG", "\x89PNG\r\n\x1a\n", false, true},
                                           FileCase{"Markdown", "2026-12-18.md", "# Day\n", false, true},
                                           FileCase{"WindowsProgram", "setup.exe", "MZ\x90", false, false},
                                           FileCase{"WindowsInstaller", "setup.msi", "x", false, false},
                                           FileCase{"JavaArchive", "tool.jar", "PK\x03\x04", false, false},
                                           FileCase{"ShellScript", "run.sh", "echo hi\n", false, false},
                                           FileCase{"PythonScript", "tool.py", "print(1)\n", false, false},
                                           FileCase{"Launcher", "tool.desktop", "[Desktop Entry]\nExec=x\n", false,
                                                    false},
                                           FileCase{"AppImage", "Tool.AppImage", "x", false, false},
                                           FileCase{"DebianPackage", "tool.deb", "!<arch>\n", false, false},
                                           FileCase{"ScriptByContent", "README", "#!/bin/sh\nrm -rf ~\n", false, false},
                                           FileCase{"ExecutableBit", "report.txt", "hello\n", true, false},
                                           FileCase{"Folder", "reports/", "", false, false},
                                           FileCase{"Missing", "missing.pdf", "", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

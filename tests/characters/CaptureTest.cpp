// Reading drops and the clipboard into files and e-mails, and the CSV rule for spreadsheet text.
#include <gtest/gtest.h>

#include "characters/Capture.h"
#include "support/FakeClock.h"
#include "workspace/Settings.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMimeData>
#include <QPointer>
#include <QTemporaryDir>
#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// ---- the CSV rule ----

struct CsvCase {
    const char* name;
    QString input;
    std::optional<QString> table;
};

QString rows(int full, int shorter) {
    QString text;
    for (int i = 0; i < full; ++i)
        text += QStringLiteral("a%1\tb\tc\n").arg(i);
    for (int i = 0; i < shorter; ++i)
        text += QStringLiteral("x%1\ty\n").arg(i);
    return text;
}

void PrintTo(const CsvCase& c, std::ostream* os) { *os << c.name; }

class CsvRule : public ::testing::TestWithParam<CsvCase> {};

TEST_P(CsvRule, GivesTheTableOrNothing) {
    const CsvCase& c = GetParam();
    const auto table = Capture::csv(c.input);
    ASSERT_EQ(table.has_value(), c.table.has_value()) << (table ? table->toStdString() : "no table");
    if (table) {
        EXPECT_EQ(table->toStdString(), c.table->toStdString());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CsvRule,
    ::testing::Values(
        CsvCase{"AllRowsFull", QStringLiteral("a\tb\tc\nd\te\tf"), QStringLiteral("a,b,c\nd,e,f\n")},
        CsvCase{"HalfFullStaysText", rows(5, 5), std::nullopt},
        CsvCase{"FiveOfNineFullStaysText", rows(5, 4), std::nullopt},
        CsvCase{"SixtyPercentIsATable", rows(6, 4),
                QStringLiteral("a0,b,c\na1,b,c\na2,b,c\na3,b,c\na4,b,c\na5,b,c\nx0,y\nx1,y\nx2,y\nx3,y\n")},
        CsvCase{"ThreeOfFiveFullIsATable", rows(3, 2), QStringLiteral("a0,b,c\na1,b,c\na2,b,c\nx0,y\nx1,y\n")},
        CsvCase{"SingleTwoCellRow", QStringLiteral("left\tright"), QStringLiteral("left,right\n")},
        CsvCase{"SingleLineWithoutTabs", QStringLiteral("just words, no tabs"), std::nullopt},
        CsvCase{"SeveralLinesWithoutTabs", QStringLiteral("one\ntwo\nthree\n"), std::nullopt},
        CsvCase{"TrailingLineFeedAddsNoRow", QStringLiteral("a\tb\nc\td\n"), QStringLiteral("a,b\nc,d\n")},
        // Only one trailing empty line is dropped; the second counts as a short row (1 of 2 full).
        CsvCase{"TwoTrailingLineFeeds", QStringLiteral("a\tb\n\n"), std::nullopt},
        CsvCase{"WindowsLineEndings", QStringLiteral("a\tb\r\nc\td\r\n"), QStringLiteral("a,b\nc,d\n")},
        CsvCase{"OldMacLineEndings", QStringLiteral("a\tb\rc\td\r"), QStringLiteral("a,b\nc,d\n")},
        CsvCase{"EmptyLineInsideIsAShortRow", QStringLiteral("a\tb\n\nc\td"), QStringLiteral("a,b\n\nc,d\n")},
        CsvCase{"EmptyCellsKept", QStringLiteral("a\t\tc\n\tb\t"), QStringLiteral("a,,c\n,b,\n")},
        CsvCase{"CommaQuoted", QStringLiteral("Smith, John\t42"), QStringLiteral("\"Smith, John\",42\n")},
        CsvCase{"QuoteDoubled", QStringLiteral("say \"hi\"\tok"), QStringLiteral("\"say \"\"hi\"\"\",ok\n")},
        CsvCase{"SemicolonQuoted", QStringLiteral("a;b\tc"), QStringLiteral("\"a;b\",c\n")},
        // A spreadsheet's quoted cell with a line break is split into lines like any other text.
        CsvCase{"LineBreakInsideSpreadsheetCell", QStringLiteral("a\tb\n\"x\ny\"\tc"),
                QStringLiteral("a,b\n\"\"\"x\"\n\"y\"\"\",c\n")},
        CsvCase{"EmptyText", QString(), std::nullopt}, CsvCase{"OnlyLineFeed", QStringLiteral("\n"), std::nullopt}),
    [](const ::testing::TestParamInfo<CsvCase>& info) { return std::string(info.param.name); });

// ---- fixture: a private runtime folder, a fixed language and time ----

class CaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(runtime.isValid());
        ::chmod(QFile::encodeName(runtime.path()).constData(), 0700);
        savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        hadRuntime = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        Settings::setValue(SettingsKey::language, QStringLiteral("en"));
    }
    void TearDown() override {
        if (hadRuntime)
            qputenv("XDG_RUNTIME_DIR", savedRuntime);
        else
            qunsetenv("XDG_RUNTIME_DIR");
        Settings::remove(SettingsKey::language);
    }

    QString root() const { return runtime.path() + QStringLiteral("/Onyra Corvale Agents Capture"); }

    static QByteArray contents(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static mode_t modeOf(const QString& path) {
        struct stat st {};
        ::lstat(QFile::encodeName(path).constData(), &st);
        return st.st_mode & 07777;
    }

    QTemporaryDir runtime;
    QByteArray savedRuntime;
    bool hadRuntime = false;
    FakeClock clock{QDateTime(QDate(2026, 3, 2), QTime(14, 5, 37))};
};

std::unique_ptr<QMimeData> textData(const QString& text) {
    auto md = std::make_unique<QMimeData>();
    md->setText(text);
    return md;
}

QByteArray pngOf(QSize size) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// ---- classification ----

struct KindCase {
    const char* name;
    std::function<void(QMimeData&)> fill;
    std::optional<Capture::Kind> kind;
};

void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }

class DropKind : public ::testing::TestWithParam<KindCase> {};

TEST_P(DropKind, IsClassified) {
    QMimeData data;
    GetParam().fill(data);
    EXPECT_EQ(Capture::kind(&data), GetParam().kind);
    // What an offer keeps of the clipboard reads as the same kind.
    EXPECT_EQ(Capture::kind(Capture::snapshot(&data).get()), GetParam().kind);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DropKind,
    ::testing::Values(
        KindCase{"FileUrls", [](QMimeData& d) { d.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.pdf"))}); },
                 Capture::Kind::files},
        KindCase{"FileUrlsAndText",
                 [](QMimeData& d) {
                     d.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.pdf"))});
                     d.setText(QStringLiteral("a.pdf"));
                 },
                 Capture::Kind::files},
        KindCase{
            "GnomeCopiedFiles",
            [](QMimeData& d) { d.setData(QStringLiteral("x-special/gnome-copied-files"), "copy\nfile:///tmp/a.pdf"); },
            Capture::Kind::files},
        KindCase{"MessageData",
                 [](QMimeData& d) { d.setData(QStringLiteral("message/rfc822"), "Subject: hi\r\n\r\nbody"); },
                 Capture::Kind::files},
        // A dragged web link is not a file; its text is what can be captured.
        KindCase{"WebLinkWithText",
                 [](QMimeData& d) {
                     d.setUrls({QUrl(QStringLiteral("https://example.org/"))});
                     d.setText(QStringLiteral("https://example.org/"));
                 },
                 Capture::Kind::text},
        KindCase{"Png",
                 [](QMimeData& d) {
                     d.setData(QStringLiteral("image/png"), pngOf({2, 2}));
                 },
                 Capture::Kind::image},
        KindCase{"Tiff", [](QMimeData& d) { d.setData(QStringLiteral("image/tiff"), "II*\0"); }, Capture::Kind::image},
        KindCase{"QtImage", [](QMimeData& d) { d.setImageData(QImage(2, 2, QImage::Format_RGB32)); },
                 Capture::Kind::image},
        KindCase{"PngAndText",
                 [](QMimeData& d) {
                     d.setData(QStringLiteral("image/png"), pngOf({2, 2}));
                     d.setText(QStringLiteral("caption"));
                 },
                 Capture::Kind::image},
        KindCase{"PlainText", [](QMimeData& d) { d.setText(QStringLiteral("hello")); }, Capture::Kind::text},
        KindCase{"TabularText", [](QMimeData& d) { d.setData(QStringLiteral("text/tab-separated-values"), "a\tb"); },
                 Capture::Kind::text},
        KindCase{"HtmlOnly", [](QMimeData& d) { d.setHtml(QStringLiteral("<b>x</b>")); }, std::nullopt},
        KindCase{"Nothing", [](QMimeData&) {}, std::nullopt}),
    [](const ::testing::TestParamInfo<KindCase>& info) { return std::string(info.param.name); });

TEST(CaptureSnapshot, KeepsTheContentAndTheSecretMarkButNotTheOriginal) {
    QMimeData data;
    data.setText(QStringLiteral("first words"));
    data.setData(QStringLiteral("x-kde-passwordManagerHint"), "secret");
    const auto copy = Capture::snapshot(&data);
    data.setText(QStringLiteral("later words"));
    EXPECT_EQ(copy->text(), QStringLiteral("first words"));
    EXPECT_TRUE(Capture::isSecret(copy.get()));
    EXPECT_EQ(Capture::kind(Capture::snapshot(nullptr).get()), std::nullopt);
}

TEST(DropKindNull, NoDataIsNoKind) {
    EXPECT_EQ(Capture::kind(nullptr), std::nullopt);
    EXPECT_TRUE(Capture::readNow(nullptr, std::nullopt).isEmpty());
}

// ---- dropped files ----

TEST_F(CaptureTest, DroppedFilesSplitIntoEmailsAndFilesKeepingOrder) {
    QTemporaryDir dir;
    const QString d = dir.path();
    for (const char* name : {"Mail.eml", "Report.PDF", "NOTE.EML", "notes.txt"}) {
        QFile f(d + u'/' + QString::fromLatin1(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    ASSERT_TRUE(QDir(d).mkdir(QStringLiteral("Folder")));
    ASSERT_TRUE(QDir(d).mkdir(QStringLiteral("Box.eml")));

    QMimeData data;
    data.setUrls(
        {QUrl::fromLocalFile(d + QStringLiteral("/Mail.eml")), QUrl::fromLocalFile(d + QStringLiteral("/Report.PDF")),
         QUrl::fromLocalFile(d + QStringLiteral("/Folder")), QUrl::fromLocalFile(d + QStringLiteral("/NOTE.EML")),
         QUrl::fromLocalFile(d + QStringLiteral("/Box.eml")), QUrl(QStringLiteral("https://example.org/page.pdf"))});
    data.setText(QStringLiteral("ignored when files are there"));
    // GNOME's list repeats one of them and adds another.
    data.setData(QStringLiteral("x-special/gnome-copied-files"),
                 ("copy\n" + QUrl::fromLocalFile(d + QStringLiteral("/Mail.eml")).toEncoded() + "\n" +
                  QUrl::fromLocalFile(d + QStringLiteral("/notes.txt")).toEncoded() + "\n"));

    const Capture capture = Capture::readNow(&data, QStringLiteral("Files"), clock);
    EXPECT_EQ(capture.emails, (QStringList{d + QStringLiteral("/Mail.eml"), d + QStringLiteral("/NOTE.EML")}));
    // Folders stay for the intake, which walks them; a folder named like a message is no message.
    EXPECT_EQ(capture.files, (QStringList{d + QStringLiteral("/Report.PDF"), d + QStringLiteral("/Folder"),
                                          d + QStringLiteral("/Box.eml"), d + QStringLiteral("/notes.txt")}));
    EXPECT_TRUE(capture.failed.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(root())) << "dropped files are taken where they are";
}

TEST_F(CaptureTest, OnlyRegularFilesAndFoldersAreTakenFromADrop) {
    QTemporaryDir dir;
    const QString d = dir.path();
    ASSERT_EQ(::mkfifo(QFile::encodeName(d + QStringLiteral("/pipe.eml")).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), d + QStringLiteral("/zero.eml")));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/null"), d + QStringLiteral("/null.pdf")));
    {
        QFile f(d + QStringLiteral("/real.pdf"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QFile::link(d + QStringLiteral("/real.pdf"), d + QStringLiteral("/link.pdf")));

    QMimeData data;
    data.setUrls(
        {QUrl::fromLocalFile(d + QStringLiteral("/pipe.eml")), QUrl::fromLocalFile(d + QStringLiteral("/zero.eml")),
         QUrl::fromLocalFile(d + QStringLiteral("/null.pdf")), QUrl::fromLocalFile(d + QStringLiteral("/missing.pdf")),
         QUrl::fromLocalFile(d + QStringLiteral("/link.pdf"))});
    const Capture capture = Capture::readNow(&data, std::nullopt, clock);
    EXPECT_TRUE(capture.emails.isEmpty());
    EXPECT_EQ(capture.files, QStringList{d + QStringLiteral("/link.pdf")});
}

// ---- written copies ----

TEST_F(CaptureTest, ImageIsWrittenAsPngNamedByTimeInAnOwnerOnlyFolder) {
    QMimeData data;
    data.setData(QStringLiteral("image/png"), pngOf({3, 2}));
    data.setText(QStringLiteral("caption"));

    const Capture capture = Capture::readNow(&data, std::nullopt, clock);
    ASSERT_EQ(capture.files.size(), 1);
    EXPECT_TRUE(capture.emails.isEmpty());
    const QFileInfo file(capture.files.first());
    EXPECT_EQ(file.fileName(), QStringLiteral("Clipboard \u2013 image 14.05.png"));
    EXPECT_EQ(QImage(file.filePath()).size(), QSize(3, 2));

    const QString folder = file.absolutePath();
    EXPECT_EQ(QFileInfo(folder).absolutePath(), root());
    EXPECT_EQ(QFileInfo(folder).fileName().size(), 36);
    EXPECT_EQ(QFileInfo(folder).fileName(), QFileInfo(folder).fileName().toUpper());
    EXPECT_EQ(modeOf(root()), 0700u);
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(file.filePath()), 0600u);
}

TEST_F(CaptureTest, EachReadGetsItsOwnFolder) {
    const auto data = textData(QStringLiteral("same text"));
    const Capture first = Capture::readNow(data.get(), std::nullopt, clock);
    const Capture second = Capture::readNow(data.get(), std::nullopt, clock);
    ASSERT_EQ(first.files.size(), 1);
    ASSERT_EQ(second.files.size(), 1);
    EXPECT_NE(QFileInfo(first.files[0]).absolutePath(), QFileInfo(second.files[0]).absolutePath());
    EXPECT_EQ(QFileInfo(first.files[0]).fileName(), QFileInfo(second.files[0]).fileName());
}

TEST_F(CaptureTest, EstonianNamesFollowTheLanguageAtWritingTime) {
    Settings::setValue(SettingsKey::language, QStringLiteral("et"));
    QMimeData image;
    image.setImageData(QImage(2, 2, QImage::Format_RGB32));
    EXPECT_EQ(QFileInfo(Capture::readNow(&image, std::nullopt, clock).files.value(0)).fileName(),
              QStringLiteral("L\u00f5ikelaud \u2013 pilt 14.05.png"));
    EXPECT_EQ(
        QFileInfo(
            Capture::readNow(textData(QStringLiteral("a\tb")).get(), QStringLiteral("Calc"), clock).files.value(0))
            .fileName(),
        QStringLiteral("Calc \u2013 kopeeritud lahtrid 14.05.csv"));
    EXPECT_EQ(QFileInfo(Capture::readNow(textData(QStringLiteral("tere")).get(), std::nullopt, clock).files.value(0))
                  .fileName(),
              QStringLiteral("L\u00f5ikelaud \u2013 kopeeritud tekst 14.05.txt"));
}

TEST_F(CaptureTest, SpreadsheetTextBecomesCsvAndOtherTextStaysAsItIs) {
    const Capture table = Capture::readNow(textData(QStringLiteral("Name\tCity\r\nSmith, J\tTallinn\r\n")).get(),
                                           QStringLiteral("Calc"), clock);
    ASSERT_EQ(table.files.size(), 1);
    EXPECT_EQ(QFileInfo(table.files[0]).fileName(), QStringLiteral("Calc \u2013 copied cells 14.05.csv"));
    EXPECT_EQ(contents(table.files[0]), QByteArray("Name,City\n\"Smith, J\",Tallinn\n"));

    const QString prose = QStringLiteral("  Tere, \u00fcks rida\n\n");
    const Capture text = Capture::readNow(textData(prose).get(), QStringLiteral("Editor"), clock);
    ASSERT_EQ(text.files.size(), 1);
    EXPECT_EQ(QFileInfo(text.files[0]).fileName(), QStringLiteral("Editor \u2013 copied text 14.05.txt"));
    EXPECT_EQ(contents(text.files[0]), prose.toUtf8()) << "text is written untrimmed";
}

TEST_F(CaptureTest, TabularTypeIsPreferredOverPlainText) {
    QMimeData data;
    data.setData(QStringLiteral("text/tab-separated-values"), "a\tb\n");
    data.setText(QStringLiteral("a b"));
    const Capture capture = Capture::readNow(&data, std::nullopt, clock);
    ASSERT_EQ(capture.files.size(), 1);
    EXPECT_EQ(contents(capture.files[0]), QByteArray("a,b\n"));
}

TEST_F(CaptureTest, WhitespaceOnlyTextWritesNothing) {
    const Capture capture = Capture::readNow(textData(QStringLiteral(" \n\t \r\n")).get(), std::nullopt, clock);
    EXPECT_TRUE(capture.isEmpty());
}

TEST_F(CaptureTest, DraggedMessageIsSavedAsEml) {
    const QByteArray message = "From: a@example.org\r\nSubject: ../../etc/passwd\r\n\r\nHello\r\n";
    QMimeData data;
    data.setData(QStringLiteral("message/rfc822"), message);
    data.setText(QStringLiteral("Hello"));
    const Capture capture = Capture::readNow(&data, QStringLiteral("Evolution"), clock);
    EXPECT_TRUE(capture.files.isEmpty());
    ASSERT_EQ(capture.emails.size(), 1);
    EXPECT_EQ(QFileInfo(capture.emails[0]).fileName(), QStringLiteral("Evolution \u2013 e-mail 14.05.eml"));
    EXPECT_EQ(QFileInfo(capture.emails[0]).absolutePath().section(u'/', 0, -2), root());
    EXPECT_EQ(contents(capture.emails[0]), message);
}

TEST_F(CaptureTest, SecretCopiesAreNeverWritten) {
    auto data = textData(QStringLiteral("hunter2"));
    data->setData(QStringLiteral("x-kde-passwordManagerHint"), "secret");
    EXPECT_TRUE(Capture::readNow(data.get(), QStringLiteral("KeePassXC"), clock).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(root()));
}

struct NameCase {
    const char* name;
    std::optional<QString> source;
    QString expected;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class CopyName : public ::testing::TestWithParam<NameCase> {};

TEST_P(CopyName, IsSafeAsOneFileName) {
    Settings::setValue(SettingsKey::language, QStringLiteral("en"));
    const QString name =
        Capture::fileName(Capture::Content::text, GetParam().source, QDateTime(QDate(2026, 3, 2), QTime(9, 7)));
    Settings::remove(SettingsKey::language);
    EXPECT_EQ(name, GetParam().expected);
    EXPECT_LE(name.toUtf8().size(), 255);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CopyName,
    ::testing::Values(NameCase{"NoSource", std::nullopt, QStringLiteral("Clipboard \u2013 copied text 09.07.txt")},
                      NameCase{"EmptySource", QString(), QStringLiteral("Clipboard \u2013 copied text 09.07.txt")},
                      NameCase{"BlankSource", QStringLiteral(" \t\n"),
                               QStringLiteral("Clipboard \u2013 copied text 09.07.txt")},
                      NameCase{"SlashAndColon", QStringLiteral("AC/DC: Live"),
                               QStringLiteral("AC-DC. Live \u2013 copied text 09.07.txt")},
                      NameCase{"ControlCharacters", QStringLiteral("Bad\nName\u0000\u0007X"),
                               QStringLiteral("Bad Name X \u2013 copied text 09.07.txt")},
                      NameCase{"LongNameCut", QString(200, u'w'),
                               QString(80, u'w') + QStringLiteral(" \u2013 copied text 09.07.txt")},
                      // Cut on a character boundary: 40 two-byte letters fill the 80 bytes, an emoji never splits.
                      NameCase{"LongWideNameCut", QString(60, QChar(0x00f5)),
                               QString(40, QChar(0x00f5)) + QStringLiteral(" \u2013 copied text 09.07.txt")},
                      NameCase{"EmojiNotSplit", QString(79, u'a') + QStringLiteral("\U0001F600"),
                               QString(79, u'a') + QStringLiteral(" \u2013 copied text 09.07.txt")}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.name); });

TEST_F(CaptureTest, LongApplicationNameStillWrites) {
    const QString source = QString(300, QChar(0x00e4)) + QStringLiteral("/x");
    const Capture capture = Capture::readNow(textData(QStringLiteral("hello")).get(), source, clock);
    ASSERT_EQ(capture.files.size(), 1) << capture.failed.join(u'\n').toStdString();
    EXPECT_TRUE(capture.failed.isEmpty());
}

// ---- the capture folder ----

TEST_F(CaptureTest, LoosePermissionsOnOurOwnRootAreTightened) {
    ASSERT_TRUE(QDir().mkpath(root()));
    ASSERT_EQ(::chmod(QFile::encodeName(root()).constData(), 0777), 0);
    const auto folder = Capture::makeCaptureFolder();
    ASSERT_TRUE(folder.has_value()) << folder.error().toStdString();
    EXPECT_EQ(modeOf(root()), 0700u);
}

TEST_F(CaptureTest, LinkedRootIsRefusedAndTheFailureReported) {
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QFile::link(elsewhere.path(), root()));

    const Capture capture = Capture::readNow(textData(QStringLiteral("private notes")).get(), std::nullopt, clock);
    EXPECT_TRUE(capture.files.isEmpty());
    ASSERT_EQ(capture.failed.size(), 1);
    EXPECT_TRUE(capture.failed[0].startsWith(QStringLiteral("Clipboard \u2013 copied text 14.05.txt (")))
        << capture.failed[0].toStdString();
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty()) << "nothing is written through the link";
}

TEST_F(CaptureTest, RootThatIsAFileIsReported) {
    {
        QFile f(root());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QMimeData data;
    data.setData(QStringLiteral("message/rfc822"), "Subject: x\r\n\r\n");
    const Capture capture = Capture::readNow(&data, std::nullopt, clock);
    EXPECT_TRUE(capture.emails.isEmpty());
    EXPECT_EQ(capture.failed.size(), 1);
    EXPECT_FALSE(capture.isEmpty()) << "a failed write is not the same as nothing to write";
}

TEST_F(CaptureTest, RootOwnedByAnotherUserIsRefused) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs to hand a folder to another user";
    ASSERT_TRUE(QDir().mkpath(root()));
    ASSERT_EQ(::chmod(QFile::encodeName(root()).constData(), 0700), 0);
    ASSERT_EQ(::chown(QFile::encodeName(root()).constData(), 65534, 65534), 0);
    EXPECT_FALSE(Capture::makeCaptureFolder().has_value());
}

TEST_F(CaptureTest, WithoutAPrivateRuntimeFolderAUserNamedTemporaryFolderIsUsed) {
    QTemporaryDir tmp;
    const QByteArray savedTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", tmp.path().toUtf8());
    ::chmod(QFile::encodeName(runtime.path()).constData(), 0755); // not private: not used
    const QString expected = QDir(tmp.path()).canonicalPath() + QStringLiteral("/Onyra Corvale Agents Capture-") +
                             QString::number(::geteuid());
    const QString rootWhenShared = Capture::captureRoot();
    qunsetenv("XDG_RUNTIME_DIR");
    const QString rootWhenUnset = Capture::captureRoot();
    const auto folder = Capture::makeCaptureFolder();
    if (savedTmp.isEmpty())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", savedTmp);
    EXPECT_EQ(QDir(QFileInfo(rootWhenShared).absolutePath()).canonicalPath() + u'/' +
                  QFileInfo(rootWhenShared).fileName(),
              expected);
    EXPECT_EQ(rootWhenUnset, rootWhenShared);
    ASSERT_TRUE(folder.has_value());
    EXPECT_EQ(modeOf(QFileInfo(*folder).absolutePath()), 0700u);
}

// ---- asynchronous completion ----

TEST_F(CaptureTest, ReadCompletesLaterExactlyOnce) {
    auto data = textData(QStringLiteral("later"));
    int calls = 0;
    Capture received;
    Capture::read(data.get(), std::nullopt, [&](Capture c) {
        ++calls;
        received = std::move(c);
    });
    data.reset(); // a drop's data is gone once the drop returns
    EXPECT_EQ(calls, 0);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(received.files.size(), 1);
}

TEST_F(CaptureTest, ReadSkipsTheCompletionWhenItsContextIsGone) {
    auto context = std::make_unique<QObject>();
    int calls = 0;
    QMimeData empty;
    Capture::read(
        &empty, std::nullopt, [&](Capture) { ++calls; }, context.get());
    context.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 0);
}

} // namespace

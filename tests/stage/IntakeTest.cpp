#include "StageFixture.h"
#include "support/FakeFrontmostApp.h"
#include "support/characters/FakeClipboard.h"

#include "characters/Capture.h"
#include "characters/ClipboardWatcher.h"
#include "platform/FrontmostApp.h"
#include "support/FakeWorkspace.h"
#include "workspace/CorvaleClient.h"
#include "workspace/CorvaleEvents.h"
#include "workspace/Language.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QMimeData>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

using namespace stagefix;
using namespace std::chrono_literals;

namespace {

const QString uploadPath = QStringLiteral("/api/knowledge/documents");
const QString forwardPath = QStringLiteral("/api/inbox/forward");
const QString leftOutTail = QStringLiteral(": Corvale takes emails, PDFs, images, Word, Excel, PowerPoint, text and "
                                           "CSV up to 100 MB, 50 at a time.");

// The stage's character with the intake's own animations, each on a cell of its own.
const QMap<QString, int>& intakeCells() {
    static const QMap<QString, int> map{
        {QStringLiteral("DropReady"), 12},    {QStringLiteral("DropNearby"), 13}, {QStringLiteral("Catch"), 14},
        {QStringLiteral("Congratulate"), 15}, {QStringLiteral("Confused"), 16},
    };
    return map;
}

QJsonObject intakeDefinition(const QString& id) {
    QJsonObject def = definition(id);
    QJsonObject animations = def.value(u"animations").toObject();
    for (auto it = intakeCells().cbegin(); it != intakeCells().cend(); ++it)
        animations.insert(it.key(), QJsonArray{fixtures::step(it.value(), 100), fixtures::step(it.value(), 100)});
    def[QStringLiteral("animations")] = animations;
    def[QStringLiteral("columns")] = 5;
    def[QStringLiteral("rows")] = 4;
    return def;
}

void writeBytes(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

// A file of the given size that takes no room on disk.
void writeSparse(const QString& path, qint64 size) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_TRUE(f.resize(size));
}

std::unique_ptr<QMimeData> dropOf(const QStringList& paths) {
    auto data = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls << QUrl::fromLocalFile(path);
    data->setUrls(urls);
    return data;
}

QString fileNameIn(const RecordedRequest& request) {
    static const QRegularExpression name(QStringLiteral(R"re(filename="([^"]*)")re"));
    return name.match(QString::fromUtf8(request.body)).captured(1);
}

QStringList names(const QStringList& paths) {
    QStringList out;
    for (const QString& path : paths)
        out << QFileInfo(path).fileName();
    return out;
}

class IntakeTest : public StageTest {
protected:
    void writeCharacters() override {
        for (const QString& id : ids())
            fixtures::writeCharacter(folder.path(), id, intakeDefinition(id), fixtures::asymmetricAtlas(5, 4));
    }

    void SetUp() override {
        StageTest::SetUp();
        // Every upload and forward is held until the test lets it through (`released` counts them).
        server.onHandler("POST", uploadPath, [this](const RecordedRequest& request) {
            const QString name = fileNameIn(request);
            CannedReply reply =
                failing.contains(name)
                    ? CannedReply::json(500, R"({"error":"disk full"})")
                    : CannedReply::json(QJsonDocument(QJsonObject{{"id", "doc-" + name},
                                                                  {"name", name},
                                                                  {"folder", "Uploads"},
                                                                  {"webViewLink", "http://127.0.0.1/doc/" + name}})
                                            .toJson());
            hold(reply);
            return reply;
        });
        server.onHandler("POST", forwardPath, [this](const RecordedRequest& request) {
            const QString subject = QFileInfo(fileNameIn(request)).completeBaseName();
            CannedReply reply = CannedReply::json(QJsonDocument(QJsonObject{{"subject", subject},
                                                                            {"fromName", "Mari Maasikas"},
                                                                            {"fromEmail", "mari@example.com"},
                                                                            {"attachments", QJsonArray{"offer.pdf"}}})
                                                      .toJson());
            hold(reply);
            return reply;
        });
        showStage();
    }
    void TearDown() override {
        StageTest::TearDown();
        CorvaleEvents::shared().turnListeners.clear();
        CorvaleClient::TokenStore::shared().clear();
    }

    void hold(CannedReply& reply) {
        const int n = ++answered;
        reply.after = [this, n] { return released >= n; };
    }
    // The sends the workspace saw, as (path, file name), in order.
    QList<std::pair<QString, QString>> sends() const {
        QList<std::pair<QString, QString>> out;
        for (const RecordedRequest& r : server.requests())
            if (r.path == uploadPath || r.path == forwardPath)
                out.append({r.path, fileNameIn(r)});
        return out;
    }
    qsizetype sendCount() const { return sends().size(); }
    bool drop(const QStringList& paths) {
        const auto data = dropOf(paths);
        return stage->receiveDrop(data.get());
    }
    QString file(const QString& relative, const QByteArray& bytes = "%PDF-1.4 x") {
        const QString path = files.path() + u'/' + relative;
        writeBytes(path, bytes);
        return path;
    }

    FakeWorkspace server;
    QTemporaryDir files;
    QSet<QString> failing;
    int answered = 0;
    int released = 1000; // a test that steps through the sends sets it to 0
};

// ---- choosing the files ----

TEST(IntakeCollect, AFolderSendsFiftyFilesCountsTheRestAndPassesHiddenItemsAndLinksBy) {
    QTemporaryDir dir;
    const QString root = dir.path() + QStringLiteral("/Scans");
    for (int i = 0; i < 60; ++i)
        writeBytes(root + QStringLiteral("/scan-%1.pdf").arg(i, 2, 10, QChar(u'0')), "pdf");
    writeBytes(root + QStringLiteral("/.secret.pdf"), "pdf");
    writeBytes(root + QStringLiteral("/.git/config.txt"), "x");
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/scan-00.pdf"), root + QStringLiteral("/link.pdf")));
    ASSERT_TRUE(QFile::link(root, root + QStringLiteral("/loop"))); // a walk that followed it would never end

    const auto picked = StageViewController::collect({root});
    EXPECT_EQ(picked.files.size(), 50);
    EXPECT_EQ(picked.leftOut, 10);
    EXPECT_TRUE(picked.skipped.isEmpty()) << picked.skipped.join(u',').toStdString();
    EXPECT_EQ(QFileInfo(picked.files.first()).fileName(), QStringLiteral("scan-00.pdf"));
    EXPECT_EQ(QFileInfo(picked.files.last()).fileName(), QStringLiteral("scan-49.pdf"));
    for (const QString& f : picked.files)
        EXPECT_FALSE(f.contains(u"/.")) << f.toStdString();
}

TEST(IntakeCollect, TypesSizesAndOrderDecideWhatIsSentAndWhatIsNamed) {
    QTemporaryDir dir;
    const QString atLimit = dir.path() + QStringLiteral("/limit.pdf");
    const QString overLimit = dir.path() + QStringLiteral("/over.pdf");
    writeSparse(atLimit, StageViewController::maxUploadBytes);
    writeSparse(overLimit, StageViewController::maxUploadBytes + 1);
    const QString photo = dir.path() + QStringLiteral("/Photo.HEIC");
    const QString notes = dir.path() + QStringLiteral("/notes.md");
    const QString nested = dir.path() + QStringLiteral("/Folder/deep/Budget.XLSX");
    const QString plain = dir.path() + QStringLiteral("/noextension");
    for (const QString& p : {photo, notes, nested, plain})
        writeBytes(p, "x");

    const auto picked =
        StageViewController::collect({atLimit, overLimit, photo, notes, dir.path() + QStringLiteral("/Folder"), plain,
                                      dir.path() + QStringLiteral("/missing.pdf")});
    EXPECT_EQ(names(picked.files), (QStringList{"limit.pdf", "Photo.HEIC", "Budget.XLSX"}));
    EXPECT_EQ(picked.skipped, (QStringList{"over.pdf", "notes.md", "noextension"}));
    EXPECT_EQ(picked.leftOut, 0);
}

// Past the bound the walk stops counting, and once it has its files it stops altogether.
TEST(IntakeCollect, AHugeFolderIsCountedOnlyUpToTheBound) {
    QTemporaryDir dir;
    const QString root = dir.path() + QStringLiteral("/Huge");
    for (int i = 0; i < StageViewController::maxCountedLeftOut + 100; ++i)
        writeBytes(root + QStringLiteral("/a/lib-%1.so").arg(i, 4, 10, QChar(u'0')), "x");
    for (int i = 0; i < 60; ++i)
        writeBytes(root + QStringLiteral("/b/scan-%1.pdf").arg(i, 2, 10, QChar(u'0')), "pdf");
    writeBytes(root + QStringLiteral("/c/never-reached.pdf"), "pdf");

    StageViewController::WalkCount count;
    const auto picked = StageViewController::collect({root}, &count);
    EXPECT_EQ(picked.files.size(), 50);
    EXPECT_EQ(picked.skipped.size() + picked.leftOut, StageViewController::maxCountedLeftOut);
    EXPECT_TRUE(picked.countStopped);
    EXPECT_EQ(QFileInfo(picked.files.last()).fileName(), QStringLiteral("scan-49.pdf"));
    EXPECT_LT(count.seen.load(), StageViewController::maxCountedLeftOut + 100 + 60 + 3) << "the walk ended early";

    StageViewController::WalkCount stopped;
    stopped.stop = true;
    EXPECT_TRUE(StageViewController::collect({root}, &stopped).skipped.isEmpty());
}

TEST(IntakeCollect, ProgressText) {
    Settings::setValue(SettingsKey::language, QStringLiteral("en"));
    EXPECT_EQ(StageViewController::progress(0, 1), QStringLiteral("Saving it to Corvale…"));
    EXPECT_EQ(StageViewController::progress(1, 2), QStringLiteral("Saving to Corvale… 1/2"));
    EXPECT_EQ(StageViewController::progress(1000, 1200), QStringLiteral("Saving to Corvale… 1000/1200"));
    Settings::setValue(SettingsKey::language, QStringLiteral("et"));
    EXPECT_EQ(StageViewController::progress(0, 1), QStringLiteral("Salvestan Corvalesse…"));
    EXPECT_EQ(StageViewController::progress(3, 7), QStringLiteral("Salvestan Corvalesse… 3/7"));
    EXPECT_EQ(StageViewController::walkProgress(12345), QStringLiteral("Vaatan faile läbi… seni 12345"));
    Settings::setValue(SettingsKey::language, QStringLiteral("en"));
    EXPECT_EQ(StageViewController::walkProgress(12345), QStringLiteral("Looking through the files… 12345 so far"));
    Settings::remove(SettingsKey::language);
}

// ---- the drop zone ----

TEST_F(IntakeTest, TheDropZoneFollowsTheDragAndStaysHiddenWhileReceiving) {
    using Zone = CharacterView::DropZone;
    CharacterView& view = *stage->characterView();
    stage->setFileDragActive(true);
    EXPECT_EQ(view.dropZone(), Zone::nearby);
    EXPECT_EQ(cell(), intakeCells().value("DropNearby"));

    emit view.filesOver(true); // over the character
    EXPECT_EQ(view.dropZone(), Zone::ready);
    EXPECT_EQ(cell(), intakeCells().value("DropReady"));
    scheduler.advance(1s);
    EXPECT_EQ(cell(), intakeCells().value("DropReady")) << "ready loops";

    emit view.filesOver(false);
    EXPECT_EQ(view.dropZone(), Zone::nearby);

    stage->setFileDragActive(false); // the drag ended elsewhere
    EXPECT_EQ(view.dropZone(), Zone::hidden);
    scheduler.advance(1s);
    EXPECT_FALSE(stage->player().isPlaying()) << "the loop winds down after its pass";

    stage->isReceivingFiles = true;
    stage->setFileDragActive(true);
    EXPECT_EQ(view.dropZone(), Zone::hidden) << "frozen while a drop is sent";
    stage->isReceivingFiles = false;

    stage->player().setHidden(true);
    stage->updateDropZone();
    EXPECT_EQ(view.dropZone(), Zone::hidden) << "no zone around a hidden character";
}

// ---- drops ----

TEST_F(IntakeTest, ADropWithNothingUsableIsRefusedOrEndsConfusedWithoutABalloon) {
    WorkspaceLink connected(server.baseUrl());
    QMimeData empty;
    EXPECT_FALSE(stage->receiveDrop(&empty));
    EXPECT_FALSE(stage->isReceivingFiles);

    // A location that is gone by the time it is read.
    EXPECT_TRUE(drop({files.path() + QStringLiteral("/vanished.pdf")}));
    EXPECT_TRUE(stage->isReceivingFiles);
    EXPECT_EQ(cell(), intakeCells().value("Catch"));
    ASSERT_TRUE(until([&] { return cell() == intakeCells().value("Confused"); }));
    EXPECT_FALSE(stage->isReceivingFiles);
    EXPECT_EQ(stage->balloonPanel(), nullptr);
    EXPECT_EQ(sendCount(), 0);

    // A folder of hidden files, looked through long enough to show it: the progress goes with the walk.
    file(QStringLiteral("Hidden/.a.pdf"));
    Capture capture;
    capture.files = {files.path() + QStringLiteral("/Hidden")};
    stage->receive(capture);
    scheduler.advance(StageViewController::walkProgressDelay);
    ASSERT_TRUE(balloon());
    ASSERT_TRUE(until([&] { return !stage->isReceivingFiles; }));
    EXPECT_EQ(stage->balloonPanel(), nullptr);
    EXPECT_EQ(sendCount(), 0);
}

TEST_F(IntakeTest, AnEmailIsForwardedBeforeAFileIsUploadedWithProgressAfterEach) {
    WorkspaceLink connected(server.baseUrl());
    released = 0;
    const QString pdf = file(QStringLiteral("Report.pdf"));
    const QString mail = file(QStringLiteral("Offer.eml"), "From: mari@example.com\r\nSubject: Offer\r\n\r\nHi");
    ASSERT_TRUE(drop({pdf, mail}));

    ASSERT_TRUE(until([&] { return sendCount() == 1; }));
    EXPECT_EQ(state().message, QStringLiteral("Saving to Corvale… 0/2"));
    EXPECT_EQ(state().status, BalloonStatus::working);
    EXPECT_TRUE(state().inputHidden);
    EXPECT_TRUE(stage->isReceivingFiles);
    EXPECT_EQ(sends().first(), std::make_pair(forwardPath, QStringLiteral("Offer.eml")));

    released = 1;
    ASSERT_TRUE(until([&] { return sendCount() == 2; }));
    EXPECT_EQ(state().message, QStringLiteral("Saving to Corvale… 1/2"));
    EXPECT_EQ(sends().last(), std::make_pair(uploadPath, QStringLiteral("Report.pdf")));

    released = 2;
    ASSERT_TRUE(until([&] { return !stage->isReceivingFiles; }));
    EXPECT_EQ(state().message,
              QStringLiteral("Filed “Offer” from Mari Maasikas (with offer.pdf) in Corvale, as if you'd forwarded it."
                             "\n\nSaved 1 file in Corvale → Uploads."
                             "\n\nTell me what to do with them, or I'll leave them there."));
    EXPECT_EQ(state().status, BalloonStatus::success);
    EXPECT_EQ(state().linkUrls, QList<QUrl>{QUrl("http://127.0.0.1/doc/Report.pdf")});
    EXPECT_FALSE(state().inputHidden);
    ASSERT_EQ(stage->droppedEmails.size(), 1);
    ASSERT_EQ(stage->droppedDocuments.size(), 1);

    // The next question carries both: the e-mail as context, the document as an attachment.
    server.onJson("POST", QStringLiteral("/api/chat/threads"), 200, R"({"id":"th-1"})");
    server.onJson("POST", QStringLiteral("/api/chat/threads/th-1/turn"), 200,
                  R"({"reply":"Done.","thread":{"id":"th-1"}})");
    stage->sendTyped(QStringLiteral("Reply to Mari"));
    ASSERT_TRUE(until([&] { return server.count("POST", QStringLiteral("/api/chat/threads/th-1/turn")) == 1; }));
    const QJsonObject turn =
        server.requests("POST", QStringLiteral("/api/chat/threads/th-1/turn")).first().json().object();
    EXPECT_EQ(turn.value(u"message").toString(),
              QStringLiteral("[Email I just forwarded to Corvale: „Offer” — Mari Maasikas <mari@example.com>]\n\n"
                             "Reply to Mari"));
    EXPECT_EQ(turn.value(u"attachmentIds").toArray(), QJsonArray{"doc-Report.pdf"});
    EXPECT_TRUE(stage->droppedEmails.isEmpty());
    EXPECT_TRUE(stage->droppedDocuments.isEmpty());
}

TEST_F(IntakeTest, FiftyEmailsAreForwardedAndTheRestAreNamedWithAWarning) {
    WorkspaceLink connected(server.baseUrl());
    Capture capture;
    for (int i = 0; i < 51; ++i)
        capture.emails << file(QStringLiteral("mail-%1.eml").arg(i, 2, 10, QChar(u'0')), "Subject: x\r\n\r\nx");
    stage->receive(capture);
    ASSERT_TRUE(until([&] { return !stage->isReceivingFiles; }));
    EXPECT_EQ(sendCount(), 50);
    EXPECT_EQ(sends().last().second, QStringLiteral("mail-49.eml"));
    const QStringList lines = state().message.split(QStringLiteral("\n\n"));
    ASSERT_EQ(lines.size(), 6);
    EXPECT_EQ(lines[3], QStringLiteral("…and 47 more emails."));
    EXPECT_EQ(lines[4], QStringLiteral("Tell me what to do with them, or I'll leave them there."));
    EXPECT_EQ(lines[5], QStringLiteral("Left out mail-50.eml") + leftOutTail);
    EXPECT_EQ(state().status, BalloonStatus::warning);
}

// An e-mail saved inside a dropped folder goes to the inbox like a dropped one, before the files.
TEST_F(IntakeTest, AnEmailInADroppedFolderIsForwarded) {
    WorkspaceLink connected(server.baseUrl());
    file(QStringLiteral("Case/offer.eml"), "Subject: Offer\r\n\r\nx");
    file(QStringLiteral("Case/plan.pdf"));
    ASSERT_TRUE(drop({files.path() + QStringLiteral("/Case")}));
    ASSERT_TRUE(until([&] { return !stage->isReceivingFiles; }));
    ASSERT_EQ(sendCount(), 2);
    EXPECT_EQ(sends()[0], std::make_pair(forwardPath, QStringLiteral("offer.eml")));
    EXPECT_EQ(sends()[1], std::make_pair(uploadPath, QStringLiteral("plan.pdf")));
    const QStringList lines = state().message.split(QStringLiteral("\n\n"));
    ASSERT_EQ(lines.size(), 3) << state().message.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("Filed “offer” from Mari Maasikas (with offer.pdf) in Corvale, as if you'd "
                                       "forwarded it."));
    EXPECT_EQ(lines[1], QStringLiteral("Saved 1 file in Corvale → Uploads."));
    EXPECT_EQ(state().status, BalloonStatus::success);
}

TEST_F(IntakeTest, ASingleFileSaysSavingItUntilTheResult) {
    WorkspaceLink connected(server.baseUrl());
    released = 0;
    ASSERT_TRUE(drop({file(QStringLiteral("Only.docx"))}));
    ASSERT_TRUE(until([&] { return sendCount() == 1; }));
    EXPECT_EQ(state().message, QStringLiteral("Saving it to Corvale…"));
    released = 1;
    ASSERT_TRUE(until([&] { return !stage->isReceivingFiles; }));
    EXPECT_EQ(
        state().message,
        QStringLiteral("Saved 1 file in Corvale → Uploads.\n\nTell me what to do with it, or I'll leave it there."));
    ASSERT_TRUE(until([&] { return cell() == intakeCells().value("Congratulate"); }));
}

TEST_F(IntakeTest, AFailedUploadIsNamedWithItsReasonAndTheRestAreStillSent) {
    WorkspaceLink connected(server.baseUrl());
    failing = {QStringLiteral("b.pdf")};
    ASSERT_TRUE(
        drop({file(QStringLiteral("a.pdf")), file(QStringLiteral("b.pdf")), file(QStringLiteral("c.txt"), "t")}));
    ASSERT_TRUE(until([&] { return !stage->isReceivingFiles; }));
    EXPECT_EQ(names({sends()[0].second, sends()[1].second, sends()[2].second}),
              (QStringList{"a.pdf", "b.pdf", "c.txt"}));
    const QStringList lines = state().message.split(QStringLiteral("\n\n"));
    ASSERT_EQ(lines.size(), 3) << state().message.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("Saved 2 files in Corvale → Uploads."));
    EXPECT_EQ(lines[1], QStringLiteral("Tell me what to do with them, or I'll leave them there."));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("Couldn't save: b.pdf ("))) << lines[2].toStdString();
    EXPECT_TRUE(lines[2].endsWith(u')'));
    EXPECT_EQ(state().status, BalloonStatus::warning);
    EXPECT_EQ(state().linkUrls, (QList<QUrl>{QUrl("http://127.0.0.1/doc/a.pdf"), QUrl("http://127.0.0.1/doc/c.txt")}));
    EXPECT_EQ(stage->droppedDocuments.size(), 2);
}

TEST_F(IntakeTest, ADroppedFolderIsWalkedAndWhatStaysBehindIsNamed) {
    WorkspaceLink connected(server.baseUrl());
    file(QStringLiteral("Project/plan.pdf"));
    file(QStringLiteral("Project/sub/budget.xlsx"), "xlsx");
    file(QStringLiteral("Project/notes.md"), "md");
    file(QStringLiteral("Project/.cache/old.pdf"));
    ASSERT_TRUE(drop({files.path() + QStringLiteral("/Project")}));
    ASSERT_TRUE(until([&] { return !stage->isReceivingFiles; }));
    QStringList sent;
    for (const auto& [path, name] : sends())
        sent << name;
    EXPECT_EQ(sent, (QStringList{"plan.pdf", "budget.xlsx"}));
    const QStringList lines = state().message.split(QStringLiteral("\n\n"));
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[2], QStringLiteral("Left out notes.md") + leftOutTail);
    EXPECT_EQ(state().status, BalloonStatus::warning);
}

// The walk runs on a worker: the stage returns at once, and a walk that takes more than a moment says so. (The
// fake clock moves only when the test moves it, so the walk's result waits for the event loop meanwhile.)
TEST_F(IntakeTest, AFolderIsWalkedOffTheMainThreadAndALongWalkShowsItsProgress) {
    WorkspaceLink connected(server.baseUrl());
    for (int i = 0; i < 30; ++i)
        file(QStringLiteral("Big/part-%1/doc.pdf").arg(i));
    stage->openChat(false);
    const QString greeting = state().message;
    Capture capture;
    capture.files = {files.path() + QStringLiteral("/Big")};
    stage->receive(capture);
    EXPECT_TRUE(stage->isReceivingFiles);
    EXPECT_EQ(state().message, greeting) << "nothing shows before a moment has passed";

    scheduler.advance(StageViewController::walkProgressDelay);
    EXPECT_TRUE(state().message.startsWith(QStringLiteral("Looking through the files… ")))
        << state().message.toStdString();
    EXPECT_EQ(state().status, BalloonStatus::working);
    EXPECT_TRUE(state().inputHidden);

    ASSERT_TRUE(until([&] { return !stage->isReceivingFiles; }));
    EXPECT_EQ(sendCount(), 30);
    EXPECT_TRUE(state().message.startsWith(QStringLiteral("Saved 30 files in Corvale → Uploads.")));
    scheduler.advance(1s);
    EXPECT_TRUE(state().message.startsWith(QStringLiteral("Saved 30 files"))) << "the progress stopped with the walk";
}

// The walk's progress belongs to the walk: a chat opened over it keeps its balloon against the walk's later
// progress and the intake that follows, whose result waits for the chat and then leaves the keyboard alone.
TEST_F(IntakeTest, AChatOpenedOverAWalksProgressKeepsItsBalloonAndTheResultWaitsForIt) {
    WorkspaceLink connected(server.baseUrl());
    released = 0;
    for (int i = 0; i < 3; ++i)
        file(QStringLiteral("Big/part-%1/doc.pdf").arg(i));
    Capture capture;
    capture.files = {files.path() + QStringLiteral("/Big")};
    stage->receive(capture);
    scheduler.advance(StageViewController::walkProgressDelay);
    ASSERT_TRUE(state().message.startsWith(QStringLiteral("Looking through the files… ")));

    stage->openChat(false); // the same balloon, now the chat's
    const QString greeting = state().message;
    scheduler.advance(StageViewController::walkProgressInterval);
    EXPECT_EQ(state().message, greeting) << "no walk progress over the chat";

    ASSERT_TRUE(until([&] { return sendCount() == 1; }));
    EXPECT_EQ(state().message, greeting) << "the intake after the walk does not take the balloon";
    EXPECT_FALSE(state().inputHidden);
    released = 3;
    ASSERT_TRUE(until([&] { return !stage->isReceivingFiles; }));
    EXPECT_EQ(sendCount(), 3);
    EXPECT_EQ(state().message, greeting) << "the result waits for the chat";

    stage->closeChat();
    ASSERT_TRUE(until([&] { return stage->balloonPanel() != nullptr; }));
    EXPECT_FALSE(stage->balloonPanel()->acceptsFocus()) << "a late result never takes the keyboard";
    EXPECT_TRUE(state().message.startsWith(QStringLiteral("Saved 3 files in Corvale → Uploads.")));
    EXPECT_EQ(stage->droppedDocuments.size(), 3);
}

// A stage gone while its drop is walked leaves the walk to end by itself.
TEST_F(IntakeTest, AStageGoneMidWalkIsLeftQuietly) {
    WorkspaceLink connected(server.baseUrl());
    file(QStringLiteral("Big/doc.pdf"));
    Capture capture;
    capture.files = {files.path() + QStringLiteral("/Big")};
    stage->receive(capture);
    stage.reset();
    ASSERT_TRUE(settle::workers());
    ASSERT_TRUE(settle::sent(server));
    EXPECT_EQ(sendCount(), 0);
}

TEST_F(IntakeTest, OnlyUnsupportedFilesShowTheLeftOutLineAndSendNothing) {
    WorkspaceLink connected(server.baseUrl());
    ASSERT_TRUE(drop({file(QStringLiteral("notes.md"), "md"), file(QStringLiteral("archive.zip"), "zip")}));
    ASSERT_TRUE(until([&] { return stage->balloonPanel() && !stage->isReceivingFiles; }));
    EXPECT_EQ(state().message, QStringLiteral("Left out notes.md, archive.zip") + leftOutTail);
    EXPECT_EQ(state().status, BalloonStatus::failure);
    EXPECT_TRUE(state().inputHidden);
    ASSERT_TRUE(until([&] { return cell() == intakeCells().value("Confused"); }));
    EXPECT_EQ(sendCount(), 0);
}

TEST_F(IntakeTest, WithoutAWorkspaceADropShowsTheNotConnectedMessageAndSendsNothing) {
    ASSERT_TRUE(drop({file(QStringLiteral("a.pdf"))}));
    ASSERT_TRUE(until([&] { return stage->balloonPanel() && !stage->isReceivingFiles; }));
    EXPECT_EQ(state().message,
              QStringLiteral("Connect me to your Corvale workspace first: Personal settings → Connect desktop app."));
    EXPECT_FALSE(stage->isReceivingFiles);
    ASSERT_TRUE(settle::sent(server));
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(IntakeTest, CopiesThatCouldNotBeWrittenAreReportedAsFailures) {
    WorkspaceLink connected(server.baseUrl());
    Capture capture;
    capture.failed = {QStringLiteral("Clipboard – copied text 14.05.txt (couldn't write it: No space left on device)")};
    stage->receive(capture);
    EXPECT_EQ(state().message, QStringLiteral("Couldn't save: Clipboard – copied text 14.05.txt (couldn't write it: "
                                              "No space left on device)"));
    EXPECT_EQ(state().status, BalloonStatus::failure);
    EXPECT_FALSE(stage->isReceivingFiles);

    capture.files = {file(QStringLiteral("a.pdf"))};
    stage->receive(capture);
    ASSERT_TRUE(until([&] { return !stage->isReceivingFiles; }));
    const QStringList lines = state().message.split(QStringLiteral("\n\n"));
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("Couldn't save: Clipboard – copied text")));
    EXPECT_EQ(state().status, BalloonStatus::warning);
}

TEST_F(IntakeTest, ClosingTheBalloonMidIntakeDropsLateProgressButTheResultStillComes) {
    WorkspaceLink connected(server.baseUrl());
    released = 0;
    ASSERT_TRUE(drop({file(QStringLiteral("a.pdf")), file(QStringLiteral("b.pdf")), file(QStringLiteral("c.pdf"))}));
    ASSERT_TRUE(until([&] { return sendCount() == 1; }));
    stage->closeChat();
    ASSERT_EQ(stage->balloonPanel(), nullptr);

    released = 1;
    ASSERT_TRUE(until([&] { return sendCount() == 2; }));
    EXPECT_EQ(stage->balloonPanel(), nullptr) << "the progress of a closed balloon goes nowhere";

    stage->openChat(false);
    const QString greeting = state().message;
    released = 2;
    ASSERT_TRUE(until([&] { return sendCount() == 3; }));
    EXPECT_EQ(state().message, greeting) << "nor into the balloon that replaced it";

    released = 3;
    ASSERT_TRUE(until([&] { return !stage->isReceivingFiles; }));
    EXPECT_EQ(state().message, greeting) << "the result waits for the chat that has the balloon";
    stage->closeChat();
    ASSERT_TRUE(until([&] { return stage->balloonPanel() != nullptr; }));
    EXPECT_FALSE(stage->balloonPanel()->acceptsFocus()) << "a late result never takes the keyboard";
    EXPECT_TRUE(state().message.startsWith(QStringLiteral("Saved 3 files in Corvale → Uploads.")));
    EXPECT_EQ(stage->droppedDocuments.size(), 3) << "kept for the next question";
}

TEST_F(IntakeTest, AChatOpenedInTheProgressBalloonKeepsItAgainstLateProgressAndTheResult) {
    WorkspaceLink connected(server.baseUrl());
    released = 0;
    ASSERT_TRUE(drop({file(QStringLiteral("a.pdf")), file(QStringLiteral("b.pdf"))}));
    ASSERT_TRUE(until([&] { return sendCount() == 1; }));
    stage->openChat(false); // the same balloon, now the chat's
    const QString greeting = state().message;
    released = 1;
    ASSERT_TRUE(until([&] { return sendCount() == 2; }));
    EXPECT_EQ(state().message, greeting) << "no progress over the chat";
    released = 2;
    ASSERT_TRUE(until([&] { return !stage->isReceivingFiles; }));
    EXPECT_EQ(state().message, greeting) << "nor the result";
    EXPECT_FALSE(state().inputHidden);
}

TEST_F(IntakeTest, AStageGoneMidIntakeLeavesTheLoopQuietly) {
    WorkspaceLink connected(server.baseUrl());
    released = 0;
    ASSERT_TRUE(drop({file(QStringLiteral("a.pdf")), file(QStringLiteral("b.pdf"))}));
    ASSERT_TRUE(until([&] { return sendCount() == 1; }));
    stage.reset();
    released = 2;
    ASSERT_TRUE(FakeServer::waitUntil([&] { return sendCount() == 2; }));
    ASSERT_TRUE(replies.waitFor(uploadPath, 2));
}

TEST_F(IntakeTest, TheSourceOfADroppedTextIsTheFrontmostOtherApplication) {
    WorkspaceLink connected(server.baseUrl());
    FakeFrontmostApp front;
    stage->frontmostApp = &front;
    const auto dropText = [&](const QString& text) {
        QMimeData data;
        data.setText(text);
        const auto before = sendCount();
        EXPECT_TRUE(stage->receiveDrop(&data));
        EXPECT_TRUE(until([&] { return sendCount() > before && !stage->isReceivingFiles; }));
        return sends().last().second;
    };
    front.app = FrontmostAppInfo{.name = QStringLiteral("Firefox"), .bundleId = QStringLiteral("firefox")};
    EXPECT_TRUE(dropText(QStringLiteral("one")).startsWith(QStringLiteral("Firefox – copied text ")));
    front.app = FrontmostAppInfo{.name = QStringLiteral("Agents"), .isThisProgram = true};
    EXPECT_TRUE(dropText(QStringLiteral("two")).startsWith(QStringLiteral("Clipboard – copied text ")));
    front.app.reset();
    EXPECT_TRUE(dropText(QStringLiteral("three")).startsWith(QStringLiteral("Clipboard – copied text ")));
}

// ---- the clipboard offer ----

class IntakeClipboard : public IntakeTest {
protected:
    void SetUp() override {
        IntakeTest::SetUp();
        stage->clipboardWatcher = &watcher;
    }
    FakeClipboard clipboard;
    FakeFrontmostApp front;
    ClipboardWatcher watcher{clipboard, front, clock};
};

TEST_F(IntakeClipboard, ARecentCopyIsOfferedOnceAndAcceptingSendsWhatWasOffered) {
    WorkspaceLink connected(server.baseUrl());
    front.app = FrontmostAppInfo{.name = QStringLiteral("Firefox"), .bundleId = QStringLiteral("firefox")};
    clipboard.copyText(QStringLiteral("first words"));
    watcher.check();
    clock.advance(4min);

    stage->openChat(false);
    ASSERT_EQ(state().chipRows.size(), 1);
    EXPECT_EQ(state().chipRows.first(), QStringList{"📎 Attach what you copied from Firefox"});

    // Changed under the offer without a new copy being announced: what was offered still goes.
    auto later = std::make_unique<QMimeData>();
    later->setText(QStringLiteral("later words"));
    clipboard.data = std::move(later);
    balloon()->chipPicked(0);
    EXPECT_EQ(cell(), intakeCells().value("Catch"));
    ASSERT_TRUE(until([&] { return sendCount() == 1 && !stage->isReceivingFiles; }));
    const RecordedRequest upload = server.requests("POST", uploadPath).first();
    EXPECT_TRUE(fileNameIn(upload).startsWith(QStringLiteral("Firefox – copied text ")))
        << fileNameIn(upload).toStdString();
    EXPECT_TRUE(upload.body.contains("first words"));
    EXPECT_FALSE(upload.body.contains("later words"));
    EXPECT_EQ(state().status, BalloonStatus::success);

    stage->closeChat();
    stage->openChat(false);
    EXPECT_TRUE(state().chipRows.isEmpty()) << "one offer per copy";
}

// Copied text was offered; then three payslips were copied in the file manager. The unchanged chip sends nothing.
TEST_F(IntakeClipboard, AfterANewCopyThePickSendsNothingAndSaysWhy) {
    WorkspaceLink connected(server.baseUrl());
    const QStringList payslips{file(QStringLiteral("jan.pdf")), file(QStringLiteral("feb.pdf")),
                               file(QStringLiteral("mar.pdf"))};
    const std::map<QString, QString> says{
        {QStringLiteral("en"), QStringLiteral("That copy has changed since. Copy it again and I'll offer it anew.")},
        {QStringLiteral("et"),
         QStringLiteral("Kopeeritu on vahepeal muutunud. Kopeeri uuesti, siis pakun seda jälle.")},
    };
    for (const auto& [language, text] : says) {
        SCOPED_TRACE(language.toStdString());
        Settings::setValue(SettingsKey::language, language);
        front.app = FrontmostAppInfo{.name = QStringLiteral("Firefox"), .bundleId = QStringLiteral("firefox")};
        clipboard.copyText(QStringLiteral("some words"));
        watcher.check();
        stage->openChat(false);
        ASSERT_EQ(state().chipRows.size(), 1);

        front.app = FrontmostAppInfo{.name = QStringLiteral("Files"), .bundleId = QStringLiteral("nautilus")};
        clipboard.copy(dropOf(payslips));
        balloon()->chipPicked(0);
        EXPECT_EQ(state().message, text);
        EXPECT_EQ(state().status, BalloonStatus::warning);
        EXPECT_FALSE(state().inputHidden) << "the chat stays open";
        EXPECT_FALSE(stage->isReceivingFiles);
        stage->closeChat();
    }
    Settings::remove(SettingsKey::language);

    // The chip speaks only into the chat it was offered in, not into a newer fill of the same balloon.
    clipboard.copyText(QStringLiteral("more words"));
    watcher.check();
    stage->openChat(false);
    ASSERT_EQ(state().chipRows.size(), 1);
    const QString greeting = state().message;
    stage->makeBalloon(false);
    clipboard.copy(dropOf(payslips));
    balloon()->chipPicked(0);
    EXPECT_EQ(state().message, greeting);
    ASSERT_TRUE(settle::sent(server));
    EXPECT_EQ(sendCount(), 0);
}

TEST_F(IntakeClipboard, TheOfferNamesTheKindAndIsOnlyMadeWhenConnectedAndRecent) {
    // Not connected: no offer, and the copy is still there to offer later.
    clipboard.copyText(QStringLiteral("x"));
    watcher.check();
    stage->openChat(false);
    EXPECT_TRUE(state().chipRows.isEmpty());
    stage->closeChat();

    WorkspaceLink connected(server.baseUrl());
    Settings::setValue(SettingsKey::language, QStringLiteral("et"));
    auto image = std::make_unique<QMimeData>();
    QImage pixels(4, 4, QImage::Format_ARGB32);
    pixels.fill(Qt::red);
    image->setImageData(pixels);
    clipboard.copy(std::move(image)); // no frontmost application to name
    watcher.check();
    stage->openChat(false);
    ASSERT_EQ(state().chipRows.size(), 1);
    EXPECT_EQ(state().chipRows.first(), QStringList{"📎 Lisa kopeeritud pildi"});
    stage->closeChat();

    front.app = FrontmostAppInfo{.name = QStringLiteral("Nautilus"), .bundleId = QStringLiteral("nautilus")};
    auto copied = std::make_unique<QMimeData>();
    copied->setUrls({QUrl::fromLocalFile(file(QStringLiteral("a.pdf")))});
    clipboard.copy(std::move(copied));
    watcher.check();
    stage->openChat(false);
    ASSERT_EQ(state().chipRows.size(), 1);
    EXPECT_EQ(state().chipRows.first(), QStringList{"📎 Lisa kopeeritud failid (Nautilus)"});
    stage->closeChat();
    Settings::remove(SettingsKey::language);

    clipboard.copyText(QStringLiteral("old"));
    watcher.check();
    clock.advance(5min);
    stage->openChat(false);
    EXPECT_TRUE(state().chipRows.isEmpty()) << "older than five minutes";
}

} // namespace

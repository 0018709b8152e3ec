#include "StageFixture.h"

#include "workspace/Language.h"

#include <QJsonArray>

using namespace stagefix;
using namespace std::chrono_literals;

namespace {

using Received = StageViewController::Received;
using Picked = StageViewController::Picked;

const QString leftOutTail = QStringLiteral(": Corvale takes emails, PDFs, images, Word, Excel, PowerPoint, text and "
                                           "CSV up to 100 MB, 50 at a time.");

CorvaleDocument document(const QString& name, const QString& folder = QStringLiteral("Uploads"),
                         std::optional<QUrl> link = std::nullopt) {
    return CorvaleDocument{QStringLiteral("id-") + name, name, folder, std::move(link)};
}

ForwardedEmail email(const QString& subject, const QString& fromName = QStringLiteral("Mari"),
                     const QString& fromEmail = QStringLiteral("mari@example.com"), QStringList attachments = {},
                     bool duplicate = false) {
    return ForwardedEmail{subject, fromName, fromEmail, std::move(attachments), duplicate};
}

QList<ForwardedEmail> emails(int n) {
    QList<ForwardedEmail> out;
    for (int i = 1; i <= n; ++i)
        out << email(QStringLiteral("Mail %1").arg(i));
    return out;
}

struct ResultCase {
    const char* name;
    Received received;
    Picked picked;
    QStringList lines;
    BalloonStatus status;
};

class IntakeResultLines : public ::testing::TestWithParam<ResultCase> {
protected:
    void SetUp() override { Settings::setValue(SettingsKey::language, QStringLiteral("en")); }
    void TearDown() override { Settings::remove(SettingsKey::language); }
};

TEST_P(IntakeResultLines, LinesAndStatus) {
    const ResultCase& c = GetParam();
    EXPECT_EQ(StageViewController::resultLines(c.received, c.picked), c.lines);
    EXPECT_EQ(StageViewController::resultStatus(c.received, c.picked), c.status);
}

const QStringList sevenSkipped{"a.md", "b.md", "c.md", "d.md", "e.md", "f.md", "g.md"};

INSTANTIATE_TEST_SUITE_P(
    Cases, IntakeResultLines,
    ::testing::Values(
        ResultCase{"OnePdf",
                   {.documents = {document("Report.pdf")}},
                   {},
                   {"Saved 1 file in Corvale → Uploads.", "Tell me what to do with it, or I'll leave it there."},
                   BalloonStatus::success},
        ResultCase{"TwoFilesOneFailing",
                   {.documents = {document("a.pdf", "Inbox")}, .failed = {"b.pdf (The server said no.)"}},
                   {},
                   {"Saved 1 file in Corvale → Inbox.", "Tell me what to do with it, or I'll leave it there.",
                    "Couldn't save: b.pdf (The server said no.)"},
                   BalloonStatus::warning},
        ResultCase{"FiveEmails",
                   {.emails = emails(5)},
                   {},
                   {"Filed “Mail 1” from Mari in Corvale, as if you'd forwarded it.",
                    "Filed “Mail 2” from Mari in Corvale, as if you'd forwarded it.",
                    "Filed “Mail 3” from Mari in Corvale, as if you'd forwarded it.", "…and 2 more emails.",
                    "Tell me what to do with them, or I'll leave them there."},
                   BalloonStatus::success},
        ResultCase{"OnlySkipped",
                   {},
                   {.skipped = {"notes.md"}},
                   {QStringLiteral("Left out notes.md") + leftOutTail},
                   BalloonStatus::failure},
        ResultCase{"SevenSkippedAndThreeOverTheLimit",
                   {.documents = {document("x.pdf")}},
                   {.skipped = sevenSkipped, .leftOut = 3},
                   {"Saved 1 file in Corvale → Uploads.", "Tell me what to do with it, or I'll leave it there.",
                    QStringLiteral("Left out a.md, b.md, c.md, d.md, e.md and 5 more") + leftOutTail},
                   BalloonStatus::warning},
        ResultCase{"SevenSkippedOnly",
                   {},
                   {.skipped = sevenSkipped},
                   {QStringLiteral("Left out a.md, b.md, c.md, d.md, e.md and 2 more") + leftOutTail},
                   BalloonStatus::failure},
        ResultCase{"OnlyOverTheLimit",
                   {.documents = {document("a.pdf"), document("b.pdf")}},
                   {.leftOut = 10},
                   {"Saved 2 files in Corvale → Uploads.", "Tell me what to do with them, or I'll leave them there.",
                    QStringLiteral("Left out 10 more files") + leftOutTail},
                   BalloonStatus::warning},
        ResultCase{"CountStoppedAfterNames",
                   {.documents = {document("x.pdf")}},
                   {.skipped = sevenSkipped, .leftOut = 993, .countStopped = true},
                   {"Saved 1 file in Corvale → Uploads.", "Tell me what to do with it, or I'll leave it there.",
                    QStringLiteral("Left out a.md, b.md, c.md, d.md, e.md and more than 995 more") + leftOutTail},
                   BalloonStatus::warning},
        ResultCase{"CountStoppedOverTheLimitOnly",
                   {.documents = {document("a.pdf")}},
                   {.leftOut = 1000, .countStopped = true},
                   {"Saved 1 file in Corvale → Uploads.", "Tell me what to do with it, or I'll leave it there.",
                    QStringLiteral("Left out more than 1000 files") + leftOutTail},
                   BalloonStatus::warning},
        ResultCase{"NothingCameBack",
                   {.failed = {"a.pdf (timed out)", "b.pdf (timed out)"}},
                   {},
                   {"Couldn't save: a.pdf (timed out), b.pdf (timed out)"},
                   BalloonStatus::failure}),
    [](const ::testing::TestParamInfo<ResultCase>& info) { return std::string(info.param.name); });

TEST(IntakeResultTexts, EstonianLines) {
    Settings::setValue(SettingsKey::language, QStringLiteral("et"));
    const Received received{
        .documents = {document("a.pdf"), document("b.pdf")}, .emails = emails(4), .failed = {"c.pdf (viga)"}};
    EXPECT_EQ(StageViewController::resultLines(received, {.skipped = {"d.md"}, .leftOut = 1}),
              (QStringList{"Panin kirja „Mail 1” (Mari) Corvalesse, nagu oleksid selle edasi saatnud.",
                           "Panin kirja „Mail 2” (Mari) Corvalesse, nagu oleksid selle edasi saatnud.",
                           "Panin kirja „Mail 3” (Mari) Corvalesse, nagu oleksid selle edasi saatnud.",
                           "…ja veel 1 kirja.", "Salvestasin 2 faili Corvalesse → Uploads.",
                           "Ütle, mida nendega teha, või jätan need sinna.", "Ei saanud salvestada: c.pdf (viga)",
                           "Jätsin välja d.md ja veel 1: Corvale võtab kirju, PDF-e, pilte, Wordi, Exceli, "
                           "PowerPointi, teksti ja CSV-d kuni 100 MB, korraga 50."}));
    const QString tail =
        QStringLiteral(": Corvale võtab kirju, PDF-e, pilte, Wordi, Exceli, PowerPointi, teksti ja CSV-d kuni 100 MB, "
                       "korraga 50.");
    EXPECT_EQ(StageViewController::resultLines({}, {.skipped = sevenSkipped, .leftOut = 993, .countStopped = true}),
              QStringList{QStringLiteral("Jätsin välja a.md, b.md, c.md, d.md, e.md ja veel üle 995") + tail});
    EXPECT_EQ(StageViewController::resultLines({}, {.leftOut = 1000, .countStopped = true}),
              QStringList{QStringLiteral("Jätsin välja üle 1000 faili") + tail});
    EXPECT_EQ(
        StageViewController::resultLines({.documents = {document("a.pdf")}}, {}),
        (QStringList{"Salvestasin 1 faili Corvalesse → Uploads.", "Ütle, mida sellega teha, või jätan selle sinna."}));
    Settings::remove(SettingsKey::language);
}

TEST(IntakeResultTexts, DescribingAnEmail) {
    Settings::setValue(SettingsKey::language, QStringLiteral("en"));
    EXPECT_EQ(StageViewController::describe(email("Invoice", "", "bills@example.com", {}, true)),
              QStringLiteral("Corvale already has “Invoice” from bills@example.com."));
    EXPECT_EQ(
        StageViewController::describe(email("Offer", "Mari", "m@example.com", {"a.pdf", "b.png", "c.csv", "d.txt"})),
        QStringLiteral("Filed “Offer” from Mari (with a.pdf, b.png, c.csv) in Corvale, as if you'd forwarded it."));
    // Outside text stays as it came, never read as a format.
    EXPECT_EQ(StageViewController::describe(email("%1 <b>50%</b>", "%2")),
              QStringLiteral("Filed “%1 <b>50%</b>” from %2 in Corvale, as if you'd forwarded it."));
    Settings::setValue(SettingsKey::language, QStringLiteral("et"));
    EXPECT_EQ(StageViewController::describe(email("Arve", "Mari", "m@example.com", {}, true)),
              QStringLiteral("Corvales on kiri „Arve” (Mari) juba olemas."));
    EXPECT_EQ(StageViewController::describe(email("Pakkumine", "", "m@example.com", {"a.pdf"})),
              QStringLiteral("Panin kirja „Pakkumine” (m@example.com) (koos failidega a.pdf) Corvalesse, nagu oleksid "
                             "selle edasi saatnud."));
    Settings::remove(SettingsKey::language);
}

TEST(IntakeResultTexts, EmailContextForTheNextQuestion) {
    Settings::setValue(SettingsKey::language, QStringLiteral("en"));
    EXPECT_EQ(StageViewController::emailContext({email("Offer", "Mari Maasikas", "mari@example.com")}),
              QStringLiteral("[Email I just forwarded to Corvale: „Offer” — Mari Maasikas <mari@example.com>]"));
    const QList<ForwardedEmail> two{email("A", "", "a@example.com"), email("B", "Bo", "b@example.com")};
    EXPECT_EQ(StageViewController::emailContext(two),
              QStringLiteral("[Emails I just forwarded to Corvale: „A” — a@example.com; „B” — Bo <b@example.com>]"));
    Settings::setValue(SettingsKey::language, QStringLiteral("et"));
    EXPECT_EQ(
        StageViewController::emailContext(two),
        QStringLiteral("[Kirjad, mille just Corvalesse edastasin: „A” — a@example.com; „B” — Bo <b@example.com>]"));
    EXPECT_EQ(StageViewController::emailContext({two.first()}),
              QStringLiteral("[Kiri, mille just Corvalesse edastasin: „A” — a@example.com]"));
    Settings::remove(SettingsKey::language);
}

// ---- the result balloon ----

class IntakeResults : public StageTest {
protected:
    static constexpr int congratulate = 12;
    static constexpr int confused = 13;
    // Moves the animation clock on until the cell shows, for at most two seconds.
    bool reaches(int wanted) {
        for (int i = 0; i < 40 && cell() != wanted; ++i)
            scheduler.advance(50ms);
        return cell() == wanted;
    }
    void writeCharacters() override {
        for (const QString& id : ids()) {
            QJsonObject def = definition(id);
            QJsonObject animations = def.value(u"animations").toObject();
            animations.insert(QStringLiteral("Congratulate"),
                              QJsonArray{fixtures::step(congratulate, 100), fixtures::step(congratulate, 100)});
            animations.insert(QStringLiteral("Confused"),
                              QJsonArray{fixtures::step(confused, 100), fixtures::step(confused, 100)});
            def[QStringLiteral("animations")] = animations;
            def[QStringLiteral("columns")] = 5;
            def[QStringLiteral("rows")] = 4;
            fixtures::writeCharacter(folder.path(), id, def, fixtures::asymmetricAtlas(5, 4));
        }
    }
    void SetUp() override {
        StageTest::SetUp();
        showStage();
    }
};

TEST_F(IntakeResults, ASavedDocumentInvitesAQuestionWithItsLink) {
    stage->isReceivingFiles = true;
    stage->player().play({QStringLiteral("Processing")}, true);
    stage->finishReceiving(
        {.documents = {document("Report.pdf", "Uploads", QUrl(QStringLiteral("http://127.0.0.1/doc/1"))),
                       document("NoLink.pdf")}},
        {});
    EXPECT_FALSE(stage->isReceivingFiles);
    EXPECT_EQ(state().message,
              QStringLiteral("Saved 2 files in Corvale → Uploads.\n\nTell me what to do with them, or I'll leave them "
                             "there."));
    EXPECT_EQ(state().status, BalloonStatus::success);
    EXPECT_EQ(state().linkUrls, QList<QUrl>{QUrl(QStringLiteral("http://127.0.0.1/doc/1"))})
        << "only documents with a link are listed";
    EXPECT_FALSE(state().inputHidden);
    EXPECT_EQ(state().placeholder, QStringLiteral("What should I do with it?"));
    EXPECT_FALSE(state().clickable);
    EXPECT_TRUE(reaches(congratulate)) << "the working loop gave way to the ending";
}

TEST_F(IntakeResults, NothingReceivedHidesTheInputAndLooksConfused) {
    stage->finishReceiving({}, {.skipped = {"notes.md"}});
    EXPECT_EQ(state().message, QStringLiteral("Left out notes.md") + leftOutTail);
    EXPECT_EQ(state().status, BalloonStatus::failure);
    EXPECT_TRUE(state().inputHidden);
    EXPECT_TRUE(reaches(confused));
}

TEST_F(IntakeResults, TheResultOutlastsTheCloseOfAMessageShownDuringTheIntake) {
    // A message that came while the files were being sent leaves its 30-second close behind.
    stage->notify(QStringLiteral("Meeting in 5 minutes"), std::nullopt, 30);
    stage->finishReceiving({.failed = {"a.pdf (timed out)"}}, {});
    scheduler.advance(31s);
    ASSERT_TRUE(stage->balloonPanel()) << "the result has no auto-dismiss";
    EXPECT_EQ(state().message, QStringLiteral("Couldn't save: a.pdf (timed out)"));
}

TEST_F(IntakeResults, KeptDocumentsAndEmailsAreCappedAtTwentyAndDuplicatesAreNotKept) {
    for (int round = 0; round < 5; ++round) {
        Received received;
        for (int i = 0; i < 5; ++i)
            received.documents << document(QStringLiteral("doc-%1-%2.pdf").arg(round).arg(i));
        received.emails = {email(QStringLiteral("new %1").arg(round)),
                           email(QStringLiteral("dup %1").arg(round), "Mari", "m@example.com", {}, true)};
        stage->finishReceiving(received, {});
    }
    ASSERT_EQ(stage->droppedDocuments.size(), 20);
    EXPECT_EQ(stage->droppedDocuments.first().name, QStringLiteral("doc-1-0.pdf")) << "the oldest drop out first";
    EXPECT_EQ(stage->droppedDocuments.last().name, QStringLiteral("doc-4-4.pdf"));
    ASSERT_EQ(stage->droppedEmails.size(), 5);
    for (const ForwardedEmail& kept : stage->droppedEmails)
        EXPECT_FALSE(kept.duplicate);

    stage->finishReceiving({.emails = emails(30)}, {});
    ASSERT_EQ(stage->droppedEmails.size(), 20);
    EXPECT_EQ(stage->droppedEmails.first().subject, QStringLiteral("Mail 11"));

    // Closing the chat forgets the documents; the e-mails wait for the next question.
    stage->closeChat();
    EXPECT_TRUE(stage->droppedDocuments.isEmpty());
    EXPECT_EQ(stage->droppedEmails.size(), 20);
}

} // namespace

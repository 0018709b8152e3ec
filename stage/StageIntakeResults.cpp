// The outcome of an intake in one balloon, and what it leaves for the next question.
#include "stage/StageIntake.h"
#include "stage/StageViewController.h"

#include "characters/BalloonPanel.h"
#include "characters/BalloonView.h"
#include "workspace/Language.h"

namespace {

constexpr qsizetype describedEmails = 3;
constexpr qsizetype namedSkips = 5;
constexpr qsizetype namedAttachments = 3;
constexpr qsizetype linkedDocuments = 4;

QString senderOf(const ForwardedEmail& email) { return email.fromName.isEmpty() ? email.fromEmail : email.fromName; }

template <typename T> void keepLast(QList<T>& list, qsizetype count) {
    if (list.size() > count)
        list.remove(0, list.size() - count);
}

} // namespace

QString StageIntake::describe(const ForwardedEmail& email) {
    const QString sender = senderOf(email);
    if (email.duplicate)
        return tr2(QStringLiteral("Corvale already has “") + email.subject + QStringLiteral("” from ") + sender +
                       QStringLiteral("."),
                   QStringLiteral("Corvales on kiri „") + email.subject + QStringLiteral("” (") + sender +
                       QStringLiteral(") juba olemas."));
    QString with;
    if (!email.attachments.isEmpty()) {
        const QString names = email.attachments.mid(0, namedAttachments).join(QStringLiteral(", "));
        with = tr2(QStringLiteral(" (with ") + names + QStringLiteral(")"),
                   QStringLiteral(" (koos failidega ") + names + QStringLiteral(")"));
    }
    return tr2(QStringLiteral("Filed “") + email.subject + QStringLiteral("” from ") + sender + with +
                   QStringLiteral(" in Corvale, as if you'd forwarded it."),
               QStringLiteral("Panin kirja „") + email.subject + QStringLiteral("” (") + sender + QStringLiteral(")") +
                   with + QStringLiteral(" Corvalesse, nagu oleksid selle edasi saatnud."));
}

QString StageIntake::emailContext(const QList<ForwardedEmail>& emails) {
    QStringList items;
    for (const ForwardedEmail& email : emails) {
        const QString who = email.fromName.isEmpty()
                                ? email.fromEmail
                                : email.fromName + QStringLiteral(" <") + email.fromEmail + QStringLiteral(">");
        items << QStringLiteral("„") + email.subject + QStringLiteral("” — ") + who;
    }
    const QString joined = items.join(QStringLiteral("; "));
    if (emails.size() == 1)
        return tr2(QStringLiteral("[Email I just forwarded to Corvale: "),
                   QStringLiteral("[Kiri, mille just Corvalesse edastasin: ")) +
               joined + QStringLiteral("]");
    return tr2(QStringLiteral("[Emails I just forwarded to Corvale: "),
               QStringLiteral("[Kirjad, mille just Corvalesse edastasin: ")) +
           joined + QStringLiteral("]");
}

QStringList StageIntake::resultLines(const Received& received, const Picked& picked) {
    QStringList lines;
    for (const ForwardedEmail& email : received.emails.mid(0, describedEmails))
        lines << describe(email);
    if (received.emails.size() > describedEmails) {
        const QString more = QString::number(received.emails.size() - describedEmails);
        lines << tr2(QStringLiteral("…and ") + more + QStringLiteral(" more emails."),
                     QStringLiteral("…ja veel ") + more + QStringLiteral(" kirja."));
    }
    if (const auto count = received.documents.size(); count > 0) {
        const QString folder = received.documents.first().folder;
        const QString files = count == 1 ? QStringLiteral("1 file") : QString::number(count) + QStringLiteral(" files");
        lines << tr2(QStringLiteral("Saved ") + files + QStringLiteral(" in Corvale → ") + folder + QStringLiteral("."),
                     QStringLiteral("Salvestasin ") + QString::number(count) + QStringLiteral(" faili Corvalesse → ") +
                         folder + QStringLiteral("."));
    }
    if (const auto n = received.emails.size() + received.documents.size(); n > 0) {
        lines << (n == 1 ? tr2("Tell me what to do with it, or I'll leave it there.",
                               "Ütle, mida sellega teha, või jätan selle sinna.")
                         : tr2("Tell me what to do with them, or I'll leave them there.",
                               "Ütle, mida nendega teha, või jätan need sinna."));
    }
    if (!received.failed.isEmpty())
        lines << tr2(QStringLiteral("Couldn't save: "), QStringLiteral("Ei saanud salvestada: ")) +
                     received.failed.join(QStringLiteral(", "));
    if (!picked.skipped.isEmpty() || picked.leftOut >= 1 || picked.countStopped) {
        const qsizetype extra = std::max<qsizetype>(0, picked.skipped.size() - namedSkips) + picked.leftOut;
        QString names = picked.skipped.mid(0, namedSkips).join(QStringLiteral(", "));
        const QString count = QString::number(extra);
        // Past the bound the walk stopped counting: the count is a floor.
        if (names.isEmpty() && picked.countStopped)
            names = tr2(QStringLiteral("more than %1 files").arg(count), QStringLiteral("üle %1 faili").arg(count));
        else if (names.isEmpty()) // only files over the count limit: say how many
            names = tr2(QStringLiteral("%1 more files").arg(count), QStringLiteral("veel %1 faili").arg(count));
        else if (picked.countStopped)
            names += tr2(QStringLiteral(" and more than ") + count + QStringLiteral(" more"),
                         QStringLiteral(" ja veel üle ") + count);
        else if (extra >= 1)
            names +=
                tr2(QStringLiteral(" and ") + count + QStringLiteral(" more"), QStringLiteral(" ja veel ") + count);
        const QString limit = QString::number(maxFilesPerIntake);
        lines << tr2(QStringLiteral("Left out ") + names +
                         QStringLiteral(": Corvale takes emails, PDFs, images, Word, Excel, PowerPoint, text and CSV "
                                        "up to 100 MB, ") +
                         limit + QStringLiteral(" at a time."),
                     QStringLiteral("Jätsin välja ") + names +
                         QStringLiteral(": Corvale võtab kirju, PDF-e, pilte, Wordi, Exceli, PowerPointi, teksti ja "
                                        "CSV-d kuni 100 MB, korraga ") +
                         limit + QStringLiteral("."));
    }
    return lines;
}

BalloonStatus StageIntake::resultStatus(const Received& received, const Picked& picked) {
    const bool gotSomething = !received.emails.isEmpty() || !received.documents.isEmpty();
    if (!gotSomething)
        return BalloonStatus::failure;
    if (!received.failed.isEmpty() || !picked.skipped.isEmpty() || picked.leftOut >= 1 || picked.countStopped)
        return BalloonStatus::warning;
    return BalloonStatus::success;
}

StageIntake::KeptDrops StageIntake::takeDrops(CorvaleAgent agent) {
    if (droppedFor != agent)
        return {};
    return {std::exchange(droppedDocuments, {}), std::exchange(droppedEmails, {})};
}

void StageIntake::giveBack(const KeptDrops& drops, CorvaleAgent agent) {
    if (drops.documents.isEmpty() && drops.emails.isEmpty())
        return;
    droppedDocuments = drops.documents + droppedDocuments;
    droppedEmails = drops.emails + droppedEmails;
    droppedFor = agent;
}

void StageIntake::personaLeaving(const QString& nextId) {
    if (droppedFor && CorvaleAgents::rawValue(*droppedFor) != nextId) {
        droppedEmails.clear();
        droppedFor.reset();
    }
}

void StageIntake::finishReceiving(const Received& received, const Picked& picked,
                                  std::optional<BalloonLease> progress) {
    isReceivingFiles = false;
    m_stage.trimHeapSoon(); // the files read for the upload are freed by now

    const bool late = progress && !progress->isHeld();
    // In its own balloon it shows at once; else it is a result the user waits for, and the core says when.
    if (progress && !late) {
        showReceived(received, picked, true);
        return;
    }
    m_stage.requestBalloon(late ? BalloonJob::result : BalloonJob::userOpened,
                           [self = QPointer<StageIntake>(this), received, picked, late] {
                               if (self)
                                   self->showReceived(received, picked, !late);
                           });
}

void StageIntake::showReceived(const Received& received, const Picked& picked, bool mayTakeKeyboard) {
    // Kept from the moment the user sees them, for the persona they see them with.
    droppedDocuments << received.documents;
    keepLast(droppedDocuments, maxKeptDrops);
    // The workspace had the duplicates already: mentioning them again would only repeat them.
    for (const ForwardedEmail& email : received.emails)
        if (!email.duplicate)
            droppedEmails << email;
    keepLast(droppedEmails, maxKeptDrops);
    if (!droppedDocuments.isEmpty() || !droppedEmails.isEmpty())
        droppedFor = m_stage.corvaleAgent();

    const bool gotSomething = !received.emails.isEmpty() || !received.documents.isEmpty();
    m_stage.appearIfHidden();
    // The result stays until the user acts: its own fill has no auto-close.
    BalloonPanel* panel = m_stage.makeBalloon(gotSomething && mayTakeKeyboard);
    m_stage.markAwaited(m_stage.lease());
    BalloonView* balloon = panel->balloon();
    balloon->setInputHidden(!gotSomething);
    balloon->setPlaceholder(tr2("What should I do with it?", "Mida sellega teha?"));
    m_stage.present(panel, resultLines(received, picked).join(QStringLiteral("\n\n")), resultStatus(received, picked));

    QList<WebLink> links;
    for (const CorvaleDocument& document : received.documents.mid(0, linkedDocuments))
        if (document.link)
            links << WebLink{document.name, *document.link};
    balloon->showLinks(links);

    m_stage.placeBalloon();
    if (gotSomething)
        balloon->focusInput();

    const QStringList ending = gotSomething ? QStringList{QStringLiteral("Congratulate"), QStringLiteral("Explain")}
                                            : QStringList{QStringLiteral("Confused"), QStringLiteral("Alert")};
    m_stage.player().stop([self = QPointer<StageIntake>(this), ending] {
        if (self)
            self->m_stage.player().play(ending);
    });
}

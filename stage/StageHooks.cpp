#include "stage/StageViewController.h"

#include "workspace/Language.h"

// Entry points that the intake of files and e-mails and the menus fill in. Until then a drop is not taken,
// the drop zone keeps its look, no copy is offered and a right click shows no menu.

void StageViewController::updateDropZone() {}

bool StageViewController::receiveDrop(const QMimeData*) { return false; }

void StageViewController::offerClipboard(BalloonPanel*) {}

QString StageViewController::emailContext(const QList<ForwardedEmail>& emails) {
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

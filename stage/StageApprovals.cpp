#include "stage/StageNotifications.h"
#include "stage/StageViewController.h"

#include "characters/BalloonPanel.h"
#include "characters/BalloonView.h"
#include "platform/Graphemes.h"
#include "workspace/CorvaleClient.h"
#include "workspace/Language.h"

namespace {

constexpr qsizetype detailLimit = 600; // user-perceived characters

QString cutDetails(const QString& details) { return Graphemes::elided(details, detailLimit, detailLimit); }

} // namespace

std::optional<QString> StageNotifications::decisionBody(const CorvaleApproval& approval) {
    QStringList parts;
    for (const QString& part : {approval.rationale, approval.details ? cutDetails(*approval.details) : QString()}) {
        const QString trimmed = part.trimmed();
        if (!trimmed.isEmpty())
            parts << trimmed;
    }
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(QStringLiteral("\n\n"));
}

void StageNotifications::presentDecision(const QString& approvalId, const CorvaleNotification& notification) {
    const BalloonLease lease = m_stage.openBalloon();
    BalloonPanel* panel = lease.panel();
    BalloonView* balloon = panel->balloon();
    balloon->setTitle(notification.title);
    balloon->setInputHidden(true);
    m_stage.present(panel, notification.message.isEmpty() ? notification.title : notification.message,
                    BalloonStatus::working);
    m_stage.markStanding(lease);
    m_stage.placeBalloon();
    m_stage.player().play({QStringLiteral("GetAttention"), QStringLiteral("Explain")});
    loadDecision(approvalId, lease, notification);
}

QCoro::Task<> StageNotifications::loadDecision(QString approvalId, BalloonLease lease,
                                               CorvaleNotification notification) {
    const QPointer<StageNotifications> self(this);
    const auto approval = co_await CorvaleClient::approval(approvalId);
    // Whatever took the balloon meanwhile stays; the notification stays unread for the workspace to show.
    if (!self || !lease)
        co_return;
    BalloonPanel* panel = lease.panel();
    if (!approval || !approval->canDecide) {
        // Not ours to decide, or not readable: the notification is still worth showing.
        self->presentPlainNotification(notification);
        co_return;
    }
    const std::optional<QString> warning =
        approval->isWeighty
            ? std::optional(tr2("Once approved, this can't be undone.", "Kinnitatut ei saa tagasi võtta."))
            : std::nullopt;
    BalloonView::Decision decision;
    const CorvaleApproval request = *approval;
    decision.approve = [self, request, lease, notification](std::optional<QString> comment) {
        if (self)
            self->decisionPicked(request, true, comment, lease, notification);
    };
    decision.decline = [self, request, lease, notification](std::optional<QString> comment) {
        if (self)
            self->decisionPicked(request, false, comment, lease, notification);
    };
    decision.review = [self, notification] {
        CorvaleClient::markRead(notification.id, self.data());
        if (notification.to)
            CorvaleClient::openDashboard(*notification.to);
        if (self)
            self->m_stage.closeChat();
    };
    panel->balloon()->showDecision(approval->action, decisionBody(*approval), warning, std::move(decision));
    self->m_stage.placeBalloon();
}

void StageNotifications::decisionPicked(const CorvaleApproval& approval, bool approve,
                                        const std::optional<QString>& comment, const BalloonLease& lease,
                                        const CorvaleNotification& notification) {
    if (!lease)
        return;
    if (lease.panel()->balloon()->hasDecision())
        lease.panel()->balloon()->decisionSending();
    m_stage.placeBalloon();
    m_stage.noteInteraction();
    decide(approval, approve, comment, lease, notification);
}

QCoro::Task<> StageNotifications::decide(CorvaleApproval approval, bool approve, std::optional<QString> comment,
                                         BalloonLease lease, CorvaleNotification notification) {
    const QPointer<StageNotifications> self(this);
    const auto sent = co_await CorvaleClient::decide(approval.id, approve, comment);
    if (!sent) {
        if (!self)
            co_return;
        if (!lease) {
            // The form is gone: the user still learns that the decision did not go through.
            const QString text = sent.error().description();
            self->m_stage.whenBalloonFree([self, text] {
                if (self)
                    self->m_stage.showMessage(text, QStringLiteral("Alert"), 0, std::nullopt, std::nullopt,
                                              BalloonStatus::failure, {});
            });
            co_return;
        }
        BalloonPanel* panel = lease.panel();
        // The form stays, with the typed comment, for another try; the notification stays unread.
        if (panel->balloon()->hasDecision())
            panel->balloon()->decisionFailed(sent.error().description());
        self->m_stage.placeBalloon();
        self->m_stage.player().play({QStringLiteral("Confused"), QStringLiteral("Alert")});
        co_return;
    }
    CorvaleClient::markRead(notification.id, self.data());
    if (!self)
        co_return;
    const QString who =
        !approval.agent.isEmpty() ? approval.agent : CorvaleAgents::capitalisedName(self->m_stage.corvaleAgent());
    const bool commented = comment && !comment->trimmed().isEmpty();
    QString text;
    if (approve)
        text = tr2(QStringLiteral("Approved. ") + who + QStringLiteral(" takes it from here."),
                   QStringLiteral("Kinnitatud. ") + who + QStringLiteral(" jätkab siit."));
    else if (commented)
        text = tr2(QStringLiteral("Declined. ") + who + QStringLiteral(" has your comment."),
                   QStringLiteral("Tagasi lükatud. ") + who + QStringLiteral(" sai su kommentaari."));
    else
        text = tr2("Declined.", "Tagasi lükatud.");
    if (!lease) {
        // Replaced meanwhile: the outcome comes as a message of its own once the balloon is free.
        self->m_stage.whenBalloonFree([self, text] {
            if (self)
                self->m_stage.showMessage(text, QStringLiteral("Explain"), 5, std::nullopt, std::nullopt,
                                          BalloonStatus::success, {});
        });
        co_return;
    }
    BalloonPanel* panel = lease.panel();
    panel->balloon()->setInputHidden(true);
    self->m_stage.present(panel, text, BalloonStatus::success);
    self->m_stage.placeBalloon();
    const QStringList ending = approve ? QStringList{QStringLiteral("Congratulate"), QStringLiteral("Explain")}
                                       : QStringList{QStringLiteral("Reassure"), QStringLiteral("Explain")};
    self->m_stage.player().stop([self, ending] {
        if (self)
            self->m_stage.player().play(ending);
    });
    self->m_stage.autoClose(lease, std::chrono::seconds(5));
}

#include "stage/StageNotifications.h"
#include "stage/StageViewController.h"

#include "characters/BalloonPanel.h"
#include "characters/BalloonView.h"
#include "platform/Clock.h"
#include "platform/LinkOpener.h"
#include "workspace/CorvaleClient.h"
#include "workspace/Language.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString colleague = QStringLiteral("person");

// The persona a notification belongs to; a colleague's message or an unknown id has none.
std::optional<CorvaleAgent> personaOf(const CorvaleNotification& notification) {
    if (!notification.agentId)
        return std::nullopt;
    return CorvaleAgents::fromRaw(notification.agentId->toLower());
}

QString replyPlaceholder(CorvaleAgent agent) {
    return tr2(QStringLiteral("Reply to ") + CorvaleAgents::capitalisedName(agent) + QStringLiteral("…"),
               QStringLiteral("Vasta ") + CorvaleAgents::estonianGenitive(agent) + QStringLiteral("le…"));
}

// A click without a persona opens the notification's page, so only a page that can be opened gets a hint.
bool hasPage(const CorvaleNotification& notification) {
    return notification.to && CorvaleClient::dashboardURL(*notification.to);
}

} // namespace

StageNotifications::StageNotifications(StageViewController& stage) : m_stage(stage) {}

// ---- what the stage hands over ----

void StageViewController::showCorvaleNotification(const CorvaleNotification& notification) {
    m_notifications->showCorvaleNotification(notification);
}
void StageViewController::notifyWithURL(const QString& message, const std::optional<QString>& animation, double seconds,
                                        const QUrl& url) {
    m_notifications->notifyWithURL(message, animation, seconds, url);
}
void StageViewController::presentDecision(const QString& approvalId, const CorvaleNotification& notification) {
    m_notifications->presentDecision(approvalId, notification);
}
std::optional<QString> StageViewController::decisionBody(const CorvaleApproval& approval) {
    return StageNotifications::decisionBody(approval);
}

// ---- routing ----

void StageNotifications::showCorvaleNotification(const CorvaleNotification& notification) {
    const QPointer<StageNotifications> self(this);
    // Who presents it is settled on arrival: a running hand-over keeps its target, and a message that waited
    // never drags back the persona the user switched away from meanwhile.
    std::optional<QString> bring;
    if (!m_stage.isHandOverRunning()) {
        const auto persona = personaOf(notification);
        const QString dorak = CorvaleAgents::rawValue(CorvaleAgent::dorak);
        if (notification.agentId == colleague) {
            if (m_stage.corvaleAgent() != CorvaleAgent::dorak && m_stage.available().contains(dorak))
                bring = dorak;
        } else if (persona && *persona != m_stage.corvaleAgent() &&
                   m_stage.available().contains(CorvaleAgents::rawValue(*persona))) {
            bring = CorvaleAgents::rawValue(*persona);
        }
    }
    auto waited = std::make_shared<bool>(false);
    const CorvaleAgent onStage = m_stage.corvaleAgent();
    const auto present = [self, notification] {
        if (!self)
            return;
        if (notification.agentId == colleague)
            self->presentColleagueMessage(notification);
        else
            self->routeNotification(notification);
    };
    const auto verdict = m_stage.requestBalloon(BalloonJob::notification, [self, bring, waited, onStage, present] {
        if (!self)
            return;
        const bool switched = *waited && self->m_stage.corvaleAgent() != onStage;
        if (bring && !switched && CorvaleAgents::rawValue(self->m_stage.corvaleAgent()) != *bring) {
            // The switch closes every balloon: the message asks again once its persona is on stage.
            self->m_stage.bringOn(*bring, [self, present] {
                if (self)
                    self->m_stage.requestBalloon(BalloonJob::notification, present);
            });
            return;
        }
        present();
    });
    if (verdict == BalloonVerdict::hold)
        *waited = true;
}

void StageNotifications::routeNotification(const CorvaleNotification& notification) {
    m_stage.noteNotificationShown();
    if (const auto approval = CorvaleClient::approvalId(notification.to))
        presentDecision(*approval, notification);
    else
        presentPlainNotification(notification);
}

// ---- the two message forms ----

void StageNotifications::presentColleagueMessage(const CorvaleNotification& notification) {
    const QString arrow = QStringLiteral(" → ");
    const QStringList parts = notification.title.split(arrow);
    QString headline;
    if (parts.size() >= 2) {
        const QString sender = parts.first();
        const QString thread = parts.mid(1).join(arrow);
        headline = tr2(sender + QStringLiteral(" wrote in ") + thread,
                       sender + QStringLiteral(" kirjutas vestlusesse ") + thread);
    } else {
        const QString& sender = notification.title;
        headline = tr2(sender + QStringLiteral(" sent you a message"), sender + QStringLiteral(" saatis sulle sõnumi"));
    }
    const QString text = notification.message.isEmpty()
                             ? headline
                             : tr2(QStringLiteral("“") + notification.message + QStringLiteral("”"),
                                   QStringLiteral("„") + notification.message + QStringLiteral("”"));
    const auto hint = hasPage(notification) ? std::optional(tr2("Open in Corvale ›", "Ava Corvales ›")) : std::nullopt;
    m_stage.showMessage(text, QStringLiteral("GetAttention"), 30, hint, headline, BalloonStatus::notice,
                        [self = QPointer<StageNotifications>(this), notification] {
                            if (self)
                                self->openCorvaleNotification(notification, std::nullopt);
                        });
}

void StageNotifications::presentPlainNotification(const CorvaleNotification& notification) {
    const auto persona = personaOf(notification);
    QString titleText = notification.title;
    if (persona && *persona != m_stage.corvaleAgent())
        titleText = CorvaleAgents::capitalisedName(*persona) + QStringLiteral(" · ") + notification.title;
    QString text;
    QString balloonTitle;
    if (!notification.message.isEmpty() && notification.message != notification.title) {
        text = notification.message;
        balloonTitle = titleText;
    } else {
        text = notification.title;
        balloonTitle = persona ? CorvaleAgents::capitalisedName(*persona) : titleText;
    }
    const bool alarming = notification.tone == u"warning" || notification.tone == u"error";
    std::optional<QString> hint;
    if (persona)
        hint = tr2("Click to reply ›", "Vasta ›");
    else if (hasPage(notification))
        hint = tr2("Click to open in Corvale ›", "Ava Corvales ›");
    m_stage.showMessage(text, alarming ? QStringLiteral("Alert") : QStringLiteral("GetAttention"), 30, hint,
                        balloonTitle, alarming ? BalloonStatus::warning : BalloonStatus::notice,
                        [self = QPointer<StageNotifications>(this), notification, persona] {
                            if (self)
                                self->openCorvaleNotification(notification, persona);
                        });
}

// ---- a click on a notification ----

void StageNotifications::openCorvaleNotification(const CorvaleNotification& notification,
                                                 std::optional<CorvaleAgent> from) {
    CorvaleClient::markRead(notification.id, this);
    if (!from) {
        if (notification.to)
            CorvaleClient::openDashboard(*notification.to);
        return;
    }
    if (m_stage.corvaleAgent() == *from) {
        openThread(notification, *from, true);
        return;
    }
    // The switch to the other character closes whatever balloon is open, so the thread opens once it is on stage.
    m_stage.bringOn(CorvaleAgents::rawValue(*from),
                    [self = QPointer<StageNotifications>(this), notification, agent = *from] {
                        if (self)
                            self->openThread(notification, agent, false);
                    });
}

void StageNotifications::openThread(const CorvaleNotification& notification, CorvaleAgent from, bool wasOnStage) {
    const BalloonLease lease = m_stage.takeBalloon(true);
    BalloonView* balloon = lease.panel()->balloon();
    balloon->setTitle(CorvaleAgents::capitalisedName(from));
    balloon->setPlaceholder(replyPlaceholder(from));
    balloon->showThinking();
    m_stage.placeBalloon();
    if (wasOnStage)
        m_stage.player().play({QStringLiteral("Thinking"), QStringLiteral("Think"), QStringLiteral("Processing")},
                              true);
    fetchThread(notification, from, lease);
}

QCoro::Task<> StageNotifications::fetchThread(CorvaleNotification notification, CorvaleAgent from, BalloonLease lease) {
    const QPointer<StageNotifications> self(this);
    const auto thread = co_await CorvaleClient::thread(notification.id);
    if (!self || !lease)
        co_return; // the balloon was closed or replaced meanwhile
    BalloonPanel* panel = lease.panel();
    if (!thread) {
        self->m_stage.show(thread.error(), panel);
        co_return;
    }
    const CorvaleAgent agent =
        thread->agentId ? CorvaleAgents::fromRaw(thread->agentId->toLower()).value_or(from) : from;
    ChatSession& chat = self->m_stage.chatSession();
    self->m_stage.cancelQuestion();
    chat.setAgent(agent);
    chat.setThreadId(thread->threadId);
    ChatSession::remember(thread->threadId, agent, self->m_stage.clock());

    ChatSession::Answer shown{notification.message, {}};
    if (thread->lastMessage)
        shown = ChatSession::extractLinks(*thread->lastMessage, false);
    self->m_stage.present(panel, shown.text, BalloonStatus::plain);
    panel->balloon()->showLinks(shown.links);
    if (!thread->options.isEmpty())
        self->m_stage.offer(thread->options, panel);
    self->m_stage.placeBalloon();
    panel->balloon()->focusInput();
    self->m_stage.player().stop([self] {
        if (self)
            self->m_stage.player().play({QStringLiteral("Explain"), QStringLiteral("GetAttention")});
    });
}

// ---- a message with a link ----

void StageNotifications::notifyWithURL(const QString& message, const std::optional<QString>& animation, double seconds,
                                       const QUrl& url) {
    // Only a link whose click does something gets a hint and an action.
    const bool isFile = url.isValid() && url.scheme().compare(u"file", Qt::CaseInsensitive) == 0;
    const bool opens = isFile ? !url.toLocalFile().isEmpty() : LinkOpener::isOpenable(url);
    if (!opens) {
        m_stage.notify(message, animation, seconds, std::nullopt, std::nullopt, BalloonStatus::notice, {});
        return;
    }
    QString name;
    if (isFile) {
        const QString path = QDir::cleanPath(url.path());
        name = path == u"/" ? path : QFileInfo(path).fileName();
    } else {
        name = url.host();
    }
    m_stage.notify(message, animation, seconds,
                   tr2(QStringLiteral("Click to open ") + name + QStringLiteral(" ›"),
                       QStringLiteral("Ava ") + name + QStringLiteral(" ›")),
                   std::nullopt, BalloonStatus::notice, [url] { open(url); });
}

void StageNotifications::open(const QUrl& notificationURL) {
    if (notificationURL.scheme().compare(u"file", Qt::CaseInsensitive) != 0) {
        LinkOpener::open(notificationURL);
        return;
    }
    const QString path = notificationURL.toLocalFile();
    // A folder named with a closing slash is shown, like any folder.
    if (notificationURL.path().endsWith(u'/'))
        LinkOpener::reveal(path);
    else
        LinkOpener::openFile(path);
}
